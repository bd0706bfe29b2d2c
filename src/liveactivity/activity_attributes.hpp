// The live activity's data: its static attributes and its changing content,
// and their JSON coding. These documents are the whole exchange between the
// main application (here, `sysvane activity`) and the views that draw them.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "metrics/records.hpp"

namespace sysvane {

// A document that does not decode. `key()` is the path of the offending key
// ("RAMInfo.used"), or empty when the document itself is at fault.
class ActivityCodingError : public std::runtime_error {
public:
    ActivityCodingError(std::string key, const std::string& problem);
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

struct WEMemoryActivityAttributes {
    std::string id;  // a UUID, upper-case canonical text

    struct ContentState {
        sysvane::RAMInfo RAMInfo;
        bool isAutoCleanRAMActive = false;
        bool operator==(const ContentState&) const = default;
        std::size_t hashValue() const;
    };

    bool operator==(const WEMemoryActivityAttributes&) const = default;
};
using ActivityContentState = WEMemoryActivityAttributes::ContentState;

// A fresh random UUID (libuuid), upper-case like the phone's UUID text.
std::string newActivityId();
// The canonical upper-case text of a UUID, or nothing when `text` is not one.
std::optional<std::string> canonicalUuid(std::string_view text);

nlohmann::ordered_json encode(const WEMemoryActivityAttributes& attributes);
nlohmann::ordered_json encode(const ActivityContentState& state);

// Strict decoding: a missing key, a value of the wrong type, a fraction or an
// integer outside the signed 64-bit range throws ActivityCodingError naming the
// key. Keys the format does not know are ignored, so either side may add some.
WEMemoryActivityAttributes decodeAttributes(const nlohmann::json& document);
ActivityContentState decodeContentState(const nlohmann::json& document);

// The same from text; text that is not JSON throws ActivityCodingError too.
// Callers bound what they read before handing it over (kMaxActivityDocumentBytes).
ActivityContentState decodeContentState(std::string_view text);
inline constexpr std::size_t kMaxActivityDocumentBytes = 1 << 20;

}  // namespace sysvane

template <>
struct std::hash<sysvane::ActivityContentState> {
    std::size_t operator()(const sysvane::ActivityContentState& s) const { return s.hashValue(); }
};
