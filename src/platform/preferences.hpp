// Preference domains: the shared suite of the application group and the
// extension's own domain. Values are typed; nothing is cached between reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.hpp"

namespace sysvane::platform {

// The main application's bundle identifier: the shared suite is "group." + it.
inline constexpr std::string_view kAppBundleIdentifier = "org.sysvane.app";
// The extension's own bundle identifier, which names its standard domain.
inline constexpr std::string_view kExtensionBundleIdentifier = "org.sysvane.app.widget";

using Bytes = std::vector<std::uint8_t>;

// One stored value: boolean, integer, double, text, date or data.
using PreferenceValue = std::variant<bool, std::int64_t, double, std::string, TimePoint, Bytes>;

class PreferenceDomain {
public:
    virtual ~PreferenceDomain() = default;
    // objectForKey: nothing when absent.
    virtual std::optional<PreferenceValue> object(std::string_view key) = 0;
    // setObject:forKey: followed by synchronize; nothing removes the key.
    virtual void set(std::string_view key, const std::optional<PreferenceValue>& value) = 0;
    // The same write, checked: nothing when the value reached the store, else what went wrong
    // (naming the store). A store that cannot fail keeps this default.
    virtual std::optional<std::string> checkedSet(std::string_view key, const std::optional<PreferenceValue>& value) {
        set(key, value);
        return std::nullopt;
    }
    // Every key with its value, in key order (for listings).
    virtual std::vector<std::pair<std::string, PreferenceValue>> all() = 0;
};

class Preferences {
public:
    virtual ~Preferences() = default;
    // initWithSuiteName:; nothing when the suite cannot be opened.
    virtual std::unique_ptr<PreferenceDomain> openSuite(std::string_view name) = 0;
    // standardUserDefaults: the extension's own domain.
    virtual std::unique_ptr<PreferenceDomain> standard() = 0;
};

}  // namespace sysvane::platform
