/*
 * Turns a live activity's id and memory content into JSON and back, refusing documents that do not
 * fit. Encoding builds ordered objects. Decoding passes each value it needs, with the dotted path
 * to blame, through small checkers that throw ActivityCodingError at the first misfit, so a
 * half-filled result is not returned. The text overload parses and then hands over to the JSON
 * one. Ids take one upper-case form both when made and when decoded, so they compare as plain
 * strings.
 */
#include "liveactivity/activity_attributes.hpp"

#include <uuid/uuid.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>

namespace sysvane {

using Json = nlohmann::json;

// The base class is built before key_, so the message can still read key; the move empties it only
// afterwards.
ActivityCodingError::ActivityCodingError(std::string key, const std::string& problem)
    : std::runtime_error(key.empty() ? problem : "\"" + key + "\": " + problem), key_(std::move(key)) {}

std::size_t ActivityContentState::hashValue() const {
    std::size_t h = std::hash<bool>{}(isAutoCleanRAMActive);
    // The result depends on the order of the entries, so equal states hash alike as long as equal
    // maps iterate alike.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    for (const auto& [key, value] : RAMInfo) {
        mix(std::hash<std::string>{}(key));
        mix(std::hash<std::int64_t>{}(value));
    }
    return h;
}

std::string newActivityId() {
    uuid_t raw;
    uuid_generate_random(raw);
    // 36 characters of UUID text plus the closing NUL.
    char text[37];
    uuid_unparse_upper(raw, text);
    return text;
}

std::optional<std::string> canonicalUuid(std::string_view text) {
    // uuid_parse reads exactly 36 characters from a NUL-terminated buffer.
    if (text.size() != 36) return std::nullopt;
    // A string_view need not end in NUL, so the text is copied before the C call.
    std::string copy(text);
    uuid_t raw;
    if (uuid_parse(copy.c_str(), raw) != 0) return std::nullopt;
    char out[37];
    uuid_unparse_upper(raw, out);
    return std::string(out);
}

namespace {

std::string typeName(const Json& v) {
    // type_name() says just "number" for integers and fractions alike, which would read "expected
    // an integer, found number".
    if (v.is_number_float()) return "a number with a fraction";
    return v.type_name();
}

// Returns a reference into the document, which must outlive it. Run objectAt first: find on a
// non-object also gives end(), and the error would then say "missing".
const Json& member(const Json& object, const std::string& key, const std::string& path) {
    auto it = object.find(key);
    if (it == object.end()) throw ActivityCodingError(path, "missing");
    return *it;
}

const Json& objectAt(const Json& value, const std::string& path) {
    if (!value.is_object()) throw ActivityCodingError(path, "expected an object, found " + typeName(value));
    return value;
}

std::int64_t int64At(const Json& value, const std::string& path) {
    // The parser stores 5 as unsigned and -5 as signed, and is_number_integer() is true for both,
    // hence the second test.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        throw ActivityCodingError(path, "integer beyond the signed 64-bit range");
    }
    if (value.is_number_float()) {
        // The parser keeps integers too long for 64 bits as floating point.
        double d = value.get<double>();
        // The bound is 2^63. For example 18446744073709551616 arrives as a double and gets the
        // range message, while 2.5 and 1e3 fall through to the next one.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) >= 9.2233720368547758e18)
            throw ActivityCodingError(path, "integer beyond the signed 64-bit range");
        // Whole values written as 2.0 or 1e3 are refused too: a count is written as an integer.
        throw ActivityCodingError(path, "expected an integer, found a number with a fraction or exponent");
    }
    throw ActivityCodingError(path, "expected an integer, found " + typeName(value));
}

bool boolAt(const Json& value, const std::string& path) {
    if (!value.is_boolean()) throw ActivityCodingError(path, "expected true or false, found " + typeName(value));
    return value.get<bool>();
}

}  // namespace

nlohmann::ordered_json encode(const WEMemoryActivityAttributes& attributes) { return {{"id", attributes.id}}; }

nlohmann::ordered_json encode(const ActivityContentState& state) {
    // Starting from object() makes an empty map encode as {}; a default value would be null, which
    // decodeContentState refuses.
    nlohmann::ordered_json ram = nlohmann::ordered_json::object();
    for (const auto& [key, value] : state.RAMInfo) ram[key] = value;
    nlohmann::ordered_json out;
    out["RAMInfo"] = std::move(ram);
    out["isAutoCleanRAMActive"] = state.isAutoCleanRAMActive;
    return out;
}

WEMemoryActivityAttributes decodeAttributes(const Json& document) {
    objectAt(document, "");
    const Json& id = member(document, "id", "id");
    if (!id.is_string()) throw ActivityCodingError("id", "expected a UUID text, found " + typeName(id));
    auto canonical = canonicalUuid(id.get<std::string>());
    if (!canonical) throw ActivityCodingError("id", "not a UUID: \"" + id.get<std::string>() + "\"");
    return {*canonical};
}

ActivityContentState decodeContentState(const Json& document) {
    objectAt(document, "");
    ActivityContentState state;
    const Json& ram = objectAt(member(document, "RAMInfo", "RAMInfo"), "RAMInfo");
    for (const auto& [key, value] : ram.items()) state.RAMInfo[key] = int64At(value, "RAMInfo." + key);
    state.isAutoCleanRAMActive =
        boolAt(member(document, "isAutoCleanRAMActive", "isAutoCleanRAMActive"), "isAutoCleanRAMActive");
    return state;
}

ActivityContentState decodeContentState(std::string_view text) {
    Json document;
    try {
        document = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        throw ActivityCodingError("", std::string("not valid JSON: ") + e.what());
    }
    return decodeContentState(document);
}

}  // namespace sysvane
