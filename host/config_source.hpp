// Where the configuration document is downloaded from: the three own-domain
// settings, read and written by `sysvane config source` and the host's API.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "context.hpp"

namespace sysvane::host {

struct ConfigSourceChange {
    std::optional<std::string> baseAddress;  // empty text clears a setting; nothing leaves it
    std::optional<std::string> masterKey;
    std::optional<std::string> developKey;
};

// Checks the whole change first (CommandError, nothing written), then writes it.
void writeConfigSource(Context& ctx, const ConfigSourceChange& change);

// channel, document, configurationsBaseAddress, and "set" / "not set" for each key
// (keys are secrets and never leave the store).
nlohmann::ordered_json configSourceJson(Context& ctx);

}  // namespace sysvane::host
