// Reading and writing preference values as `sysvane settings` does, for
// other parts of the host (the HTTP API) that must validate the same way.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/preferences.hpp"
#include "settings/settings_keys.hpp"

namespace sysvane::host {

nlohmann::ordered_json settingValueJson(const std::string& key, const std::string& domain,
                                        const platform::PreferenceValue& value);
// Throws CommandError (nothing written) when the text is not a value of the type, or
// not one the key may hold (a configuration base address the download cannot use).
platform::PreferenceValue parseSettingValue(SettingDomain domain, const std::string& key, const std::string& type,
                                            const std::string& text);
// The type a known key is written as by default.
std::string settingNaturalType(SettingKind kind);
// Whether the extension's reader of `kind` makes something of a value of `type`.
bool settingTypeReadable(SettingKind kind, const std::string& type);
bool isSettingType(const std::string& type);

}  // namespace sysvane::host
