// The activity's documents: round trips, and the strict decoding that names
// the key at fault while ignoring keys it does not know.
#include <gtest/gtest.h>

#include <limits>

#include "liveactivity/activity_attributes.hpp"

namespace sysvane {
namespace {

// The counts include both ends of the signed 64-bit range. The largest, 2^63 - 1, has no exact
// double, so a round trip through floating point anywhere would change it and fail the comparison.
TEST(ActivityCoding, ContentStateRoundTripsWithExactlyItsKeys) {
    ActivityContentState state{{{"used", 3LL << 30},
                                {"total", 8LL << 30},
                                {"free+inactive", 0},
                                {"pressure", std::numeric_limits<std::int64_t>::max()},
                                {"negative", std::numeric_limits<std::int64_t>::min()}},
                               true};
    auto encoded = encode(state);
    // The comparison covers the order in which the object yields its keys as well as their names,
    // so an extra, missing or moved key fails.
    std::vector<std::string> keys;
    for (auto& [k, v] : encoded.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"RAMInfo", "isAutoCleanRAMActive"}));
    // Through text, as the documents travel.
    EXPECT_EQ(decodeContentState(std::string_view(encoded.dump())), state);
    // Equal states must hash alike. The decoded state is a separate object, so its hash has to
    // come from the contents.
    EXPECT_EQ(std::hash<ActivityContentState>{}(decodeContentState(std::string_view(encoded.dump()))),
              std::hash<ActivityContentState>{}(state));

    // An empty map is a valid state, unlike an absent RAMInfo, which the strict test below
    // refuses. This call also goes through the overload that takes parsed JSON instead of text.
    ActivityContentState empty{{}, false};
    EXPECT_EQ(decodeContentState(nlohmann::json::parse(encode(empty).dump())), empty);
}

// A new id must already be in canonical form, because decoding canonicalises what it reads. An id
// made in another form would come back changed, and the attributes would no longer equal the ones
// encoded.
TEST(ActivityCoding, AttributesRoundTripAndIdsAreFreshUuids) {
    std::string a = newActivityId(), b = newActivityId();
    EXPECT_NE(a, b);
    EXPECT_EQ(canonicalUuid(a), a);  // upper case, 8-4-4-4-12
    WEMemoryActivityAttributes attributes{a};
    EXPECT_EQ(encode(attributes).dump(), "{\"id\":\"" + a + "\"}");
    EXPECT_EQ(decodeAttributes(nlohmann::json::parse(encode(attributes).dump())), attributes);
    // Lower-case text decodes to the same id.
    std::string lower = a;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, and char may be signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(decodeAttributes(nlohmann::json{{"id", lower}}).id, a);
}

TEST(ActivityCoding, UnknownKeysAreIgnored) {
    auto state = decodeContentState(std::string_view(
        R"({"RAMInfo": {"used": 1, "total": 2}, "isAutoCleanRAMActive": false, "staleDate": "x", "v": [1]})"));
    EXPECT_EQ(state, (ActivityContentState{{{"used", 1}, {"total", 2}}, false}));
    EXPECT_EQ(
        decodeAttributes(nlohmann::json::parse(R"({"id": "6B29FC40-CA47-1067-B31D-00DD010662DA", "name": 3})")).id,
        "6B29FC40-CA47-1067-B31D-00DD010662DA");
}

// One document that must be refused. A count inside RAMInfo is named by its path, as in
// RAMInfo.used; an empty key means the document as a whole is at fault.
struct BadDocument {
    const char* what;
    const char* text;
    const char* key;  // the key the message must name
};

TEST(ActivityCoding, StrictDecodingNamesTheKeyAtFault) {
    // The number cases reach the decoder in different forms. 2.0 is parsed as floating point and
    // refused although its value is whole; 2^63 still fits an unsigned 64-bit integer, one above
    // the signed limit; the value below -2^63 and the thirty-digit one fit neither integer type
    // and arrive as doubles.
    const BadDocument cases[] = {
        {"missing RAMInfo", R"({"isAutoCleanRAMActive": true})", "RAMInfo"},
        {"missing auto clean", R"({"RAMInfo": {}})", "isAutoCleanRAMActive"},
        {"RAMInfo not an object", R"({"RAMInfo": [1, 2], "isAutoCleanRAMActive": true})", "RAMInfo"},
        {"auto clean as a number", R"({"RAMInfo": {}, "isAutoCleanRAMActive": 1})", "isAutoCleanRAMActive"},
        {"auto clean null", R"({"RAMInfo": {}, "isAutoCleanRAMActive": null})", "isAutoCleanRAMActive"},
        {"count as text", R"({"RAMInfo": {"used": "3"}, "isAutoCleanRAMActive": true})", "RAMInfo.used"},
        {"count as boolean", R"({"RAMInfo": {"total": true}, "isAutoCleanRAMActive": true})", "RAMInfo.total"},
        {"fraction", R"({"RAMInfo": {"used": 1.5}, "isAutoCleanRAMActive": true})", "RAMInfo.used"},
        {"whole number with a point", R"({"RAMInfo": {"used": 2.0}, "isAutoCleanRAMActive": true})", "RAMInfo.used"},
        {"2^63", R"({"RAMInfo": {"free": 9223372036854775808}, "isAutoCleanRAMActive": true})", "RAMInfo.free"},
        {"below -2^63", R"({"RAMInfo": {"free": -9223372036854775809}, "isAutoCleanRAMActive": true})", "RAMInfo.free"},
        {"far beyond 64 bits", R"({"RAMInfo": {"wire": 123456789012345678901234567890}, "isAutoCleanRAMActive": true})",
         "RAMInfo.wire"},
        {"not an object", R"([1])", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            decodeContentState(std::string_view(c.text));
            // Reached only if decoding succeeded. ADD_FAILURE records the failure without leaving
            // the test, so the remaining cases still run.
            ADD_FAILURE() << "decoded";
        } catch (const ActivityCodingError& e) {
            EXPECT_EQ(e.key(), c.key);
            // With an empty key there is no name to look for in the message.
            if (*c.key) {
                EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.key + "\""), std::string::npos) << e.what();
            }
        }
    }
    // Beyond 64 bits is told apart from a fraction.
    try {
        // The 2^63 row of the table already requires this document to throw, so only the wording
        // is checked here.
        decodeContentState(
            std::string_view(R"({"RAMInfo": {"free": 9223372036854775808}, "isAutoCleanRAMActive": true})"));
    } catch (const ActivityCodingError& e) {
        EXPECT_NE(std::string(e.what()).find("64-bit"), std::string::npos) << e.what();
    }
    // Text that breaks off must surface as ActivityCodingError too, not as the JSON library's own
    // parse exception.
    EXPECT_THROW(decodeContentState(std::string_view("{\"RAMInfo\": ")), ActivityCodingError);
}

// The last id is a well-formed UUID with one character too many, so matching only the first 36
// characters is not enough.
TEST(ActivityCoding, AttributesRefuseAMissingOrMalformedId) {
    for (const char* text :
         {R"({})", R"({"id": 7})", R"({"id": "not-a-uuid"})", R"({"id": "6B29FC40-CA47-1067-B31D-00DD010662DAX"})"}) {
        SCOPED_TRACE(text);
        try {
            decodeAttributes(nlohmann::json::parse(text));
            ADD_FAILURE() << "decoded";
        } catch (const ActivityCodingError& e) {
            EXPECT_EQ(e.key(), "id");
        }
    }
}

}  // namespace
}  // namespace sysvane
