// The JSON configuration document about memory cleaning and the memory live
// activity: its typed form, a strict decoder and encoder, and the order in
// which a document is found when none comes fresh from the network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sysvane {

class SettingsContext;

// Every field is optional and an absent field stays absent: nothing is filled in.
struct MemoryAllocation {
    std::optional<std::int64_t> physicalMemory;
    std::optional<std::int64_t> value;
    bool operator==(const MemoryAllocation&) const = default;
};

struct MemoryConfigurations {
    std::optional<bool> isRamCleaningActive;
    std::optional<bool> areSettingMenuHidden;
    std::optional<std::vector<MemoryAllocation>> allocations;
    std::optional<std::vector<MemoryAllocation>> allocationsAppleWatch;
    bool operator==(const MemoryConfigurations&) const = default;
};

struct LiveConfigurations {
    std::optional<bool> isRamLiveActivityActive;
    bool operator==(const LiveConfigurations&) const = default;
};

struct Configurations {
    std::optional<MemoryConfigurations> ram;
    std::optional<LiveConfigurations> liveActivity;
    bool operator==(const Configurations&) const = default;
};

// Why a document did not decode: where, and what was wrong, in plain words.
struct ConfigurationsDecodingError {
    std::string path;    // "ram.allocations[0].physicalMemory"; empty for the document itself
    std::string reason;  // "expected an integer, found a number with a fraction or an exponent"
    // "path: reason", the detail the localised description carries.
    std::string detail() const;
};

// A decoded document, or why there is none.
struct ConfigurationsDecoding {
    std::optional<Configurations> document;
    ConfigurationsDecodingError error;
    explicit operator bool() const { return document.has_value(); }
};

// Keys are matched exactly; missing or null gives an absent field; unknown keys
// are ignored; any value of the wrong JSON type fails the whole document.
ConfigurationsDecoding decodeConfigurations(std::string_view json);

// Absent fields are left out; keys in the order of the document's schema.
nlohmann::ordered_json toJson(const Configurations& document);
std::string encodeConfigurations(const Configurations& document);

// Name of the packaged copy in the resource folder.
inline constexpr std::string_view kDefaultConfigurationsFile = "Default configurations.json";
// Key of the cached copy, in the shared suite and in the own domain.
inline constexpr std::string_view kConfigurationsKey = "configurations";

// The localised description of a decoding error, as it is logged.
std::string localizedDescription(SettingsContext& ctx, const ConfigurationsDecodingError& error);

// The cached copy, else the packaged one; nothing when neither gives a
// document. A cached copy that does not decode gives nothing: it is logged, and
// the packaged copy is not tried.
std::optional<Configurations> loadConfigurations(SettingsContext& ctx);

}  // namespace sysvane
