// Where the configuration document is downloaded from: the three own-domain
// settings, read and written by `sysvane config source` and the host's API.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "context.hpp"

namespace sysvane::host {

struct ConfigSourceChange {
    std::optional<std::string> baseAddress;  // empty text clears a setting; nothing leaves it
    std::optional<std::string> masterKey;
    std::optional<std::string> developKey;
};

// A configuration base address the download can use, or a CommandError that
// calls it `name`: https with a host, no user information, ending in "/" and
// with no query or fragment (the document name is appended to it as text).
void checkConfigBaseAddress(const std::string& base, const std::string& name);

// A change that passed its checks but did not reach the own domain's store (a full disk, a
// damaged store); the message names the setting and the store.
class ConfigSourceNotStored : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks the whole change first (CommandError, nothing written), then writes it; a
// ConfigSourceNotStored when a write fails (the settings before it stay written).
void writeConfigSource(Context& ctx, const ConfigSourceChange& change);

// channel, document, configurationsBaseAddress, and "set" / "not set" for each key
// (keys are secrets and never leave the store).
nlohmann::ordered_json configSourceJson(Context& ctx);

}  // namespace sysvane::host
