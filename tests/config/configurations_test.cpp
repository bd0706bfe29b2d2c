/*
 * Runs configuration documents through decoding, encoding and loading, and compares whole values,
 * error paths and log lines. The decode tests are tables of JSON texts, one of accepted and one of
 * refused documents, and the encode test feeds its output back into the decoder. The load tests
 * first prepare what a Context will find, a cached value under kConfigurationsKey or a packaged
 * file, and start a LogCapture last, so that the lines they compare come from loadConfigurations.
 */
#include "settings/configurations.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "config/support.hpp"
#include "support/fixtures.hpp"

namespace sysvane {
namespace {

using testing::FixtureWorld;
using testing::LogCapture;
using testing::ScratchDir;

struct GoodCase {
    const char* name;
    const char* json;
    // Equality tells an absent object from a present one without fields: {} in an object's place
    // is absent, LiveConfigurations{} is there but empty. Members go by position, so the false in
    // MemoryConfigurations{{}, false, {}, {}} is areSettingMenuHidden.
    Configurations expected;
};

// Keys match by exact case: "Ram":5 would be a wrong type if it were taken for "ram", yet the
// document decodes. A null field counts as absent, while the object around it stays.
TEST(ConfigurationsDecode, AcceptsWhatTheSchemaAllows) {
    const std::vector<GoodCase> cases = {
        {"empty object", "{}", {}},
        {"one flag", R"({"ram":{"isRamCleaningActive":true}})", {MemoryConfigurations{true, {}, {}, {}}, {}}},
        {"empty list stays a list",
         R"({"ram":{"allocations":[]}})",
         {MemoryConfigurations{{}, {}, std::vector<MemoryAllocation>{}, {}}, {}}},
        {"null is absent",
         R"({"ram":null,"liveActivity":{"isRamLiveActivityActive":null}})",
         {{}, LiveConfigurations{}}},
        {"unknown and differently cased keys are ignored",
         R"({"extra":[1,"x"],"Ram":5,"ram":{"IsRamCleaningActive":"x","areSettingMenuHidden":false}})",
         {MemoryConfigurations{{}, false, {}, {}}, {}}},
        {"64-bit extremes",
         R"({"ram":{"allocationsAppleWatch":[{"physicalMemory":9223372036854775807,"value":-9223372036854775808},{}]}})",
         {MemoryConfigurations{{}, {}, {}, std::vector<MemoryAllocation>{{INT64_MAX, INT64_MIN}, {}}}, {}}},
        {"whitespace around the document",
         " \n{ \"liveActivity\" : { \"isRamLiveActivityActive\" : false } }\n",
         {{}, LiveConfigurations{false}}},
    };
    for (const auto& c : cases) {
        auto decoded = decodeConfigurations(c.json);
        // Ends the test at the first refused row, before a document that is not there would be
        // dereferenced.
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error.detail();
        EXPECT_EQ(*decoded.document, c.expected) << c.name;
    }
}

// The path joins keys with dots and counts list elements from zero, so
// ram.allocationsAppleWatch[1].value lies in the second element. It is "document" when valid JSON
// has no object at the top, and empty when the text does not parse.
struct BadCase {
    const char* name;
    std::string json;
    const char* path;  // where the decoder says the fault is
};

// Integers are judged by their spelling as well as their value: 6.0 and 1e3 are whole but refused.
// 9223372036854775808 is one above the signed maximum yet fits an unsigned 64-bit integer,
// 18446744073709551616 fits neither, and -9223372036854775809 is one below the minimum. Null,
// accepted for a field, is refused as a list element.
TEST(ConfigurationsDecode, AnyWrongTypeFailsTheWholeDocument) {
    const std::vector<BadCase> cases = {
        {"string for a boolean", R"({"ram":{"isRamCleaningActive":"true"}})", "ram.isRamCleaningActive"},
        {"number for a boolean", R"({"liveActivity":{"isRamLiveActivityActive":1}})",
         "liveActivity.isRamLiveActivityActive"},
        {"fraction for an integer", R"({"ram":{"allocations":[{"physicalMemory":6.5}]}})",
         "ram.allocations[0].physicalMemory"},
        {"whole number written as a fraction", R"({"ram":{"allocations":[{"value":6.0}]}})",
         "ram.allocations[0].value"},
        {"exponent", R"({"ram":{"allocations":[{"value":1e3}]}})", "ram.allocations[0].value"},
        {"2^63", R"({"ram":{"allocations":[{"value":9223372036854775808}]}})", "ram.allocations[0].value"},
        {"beyond 64 bits", R"({"ram":{"allocations":[{"value":18446744073709551616}]}})", "ram.allocations[0].value"},
        {"below -2^63", R"({"ram":{"allocations":[{"value":-9223372036854775809}]}})", "ram.allocations[0].value"},
        {"string for an integer", R"({"ram":{"allocationsAppleWatch":[{},{"value":"5"}]}})",
         "ram.allocationsAppleWatch[1].value"},
        {"array for an object", R"({"ram":[]})", "ram"},
        {"object for an array", R"({"ram":{"allocations":{}}})", "ram.allocations"},
        {"null element of a list", R"({"ram":{"allocations":[null]}})", "ram.allocations[0]"},
        {"a later fault after good fields", R"({"ram":{"isRamCleaningActive":true},"liveActivity":"on"})",
         "liveActivity"},
        {"top level is a list", "[]", "document"},
        {"top level is a string", "\"{}\"", "document"},
        {"not JSON", "<html>", ""},
        {"empty", "", ""},
        {"trailing text", "{} {}", ""},
        {"invalid UTF-8", "{\"x\":\"\xff\"}", ""},
    };
    for (const auto& c : cases) {
        auto decoded = decodeConfigurations(c.json);
        EXPECT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error.path, c.path) << c.name;
        EXPECT_FALSE(decoded.error.reason.empty()) << c.name;
    }
}

// A wrong string is reported by its type alone, while a wrong number is quoted, as in "found 6.5".
TEST(ConfigurationsDecode, ErrorsNameTheFaultButNeverEchoText) {
    auto decoded = decodeConfigurations(R"({"ram":{"isRamCleaningActive":"secret-looking text"}})");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error.detail(), "ram.isRamCleaningActive: expected a boolean, found a string");
    decoded = decodeConfigurations(R"({"ram":{"allocations":[{"physicalMemory":6.5}]}})");
    EXPECT_EQ(decoded.error.detail(), "ram.allocations[0].physicalMemory: expected a signed 64-bit integer, found 6.5");
}

TEST(ConfigurationsEncode, LeavesAbsentFieldsOutAndRoundTrips) {
    EXPECT_EQ(encodeConfigurations({}), "{}");
    // The text is compared exactly, so the order of the keys and the lack of spaces are fixed too.
    EXPECT_EQ(encodeConfigurations({MemoryConfigurations{true, {}, std::vector<MemoryAllocation>{{{}, 3}}, {}}, {}}),
              R"({"ram":{"isRamCleaningActive":true,"allocations":[{"value":3}]}})");
    EXPECT_EQ(encodeConfigurations({{}, LiveConfigurations{}}), R"({"liveActivity":{}})");

    // Mixes an allocation without a value and an empty list into the round trip: both would come
    // back different if the encoder treated empty as absent or wrote a default for a missing
    // number.
    Configurations full{MemoryConfigurations{false, true, std::vector<MemoryAllocation>{{1, 2}, {INT64_MIN, {}}},
                                             std::vector<MemoryAllocation>{}},
                        LiveConfigurations{true}};
    auto decoded = decodeConfigurations(encodeConfigurations(full));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded.document, full);
}

TEST(ConfigurationsPackaged, TheShippedDocumentDecodes) {
    std::ifstream in(std::filesystem::path(SYSVANE_RESOURCE_DIR) / std::string(kDefaultConfigurationsFile));
    ASSERT_TRUE(in);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = decodeConfigurations(text);
    ASSERT_TRUE(decoded) << decoded.error.detail();
    ASSERT_TRUE(decoded.document->ram);
    // The list is optional, so its presence is tested before empty() is called on it.
    EXPECT_TRUE(decoded.document->ram->allocations && !decoded.document->ram->allocations->empty());
    EXPECT_TRUE(decoded.document->liveActivity);
}

TEST(ConfigurationsPackaged, TheBuildInstallsItBesideTheBinary) {
    auto installed =
        std::filesystem::path(SYSVANE_BINARY).parent_path() / "resources" / std::string(kDefaultConfigurationsFile);
    EXPECT_TRUE(std::filesystem::is_regular_file(installed)) << installed;
}

// A resource folder of its own, with the string tables so log lines read as they do for real.
struct ResourceFolder {
    ScratchDir dir;
    // Copies the string tables and nothing else, so the folder has no configuration document until
    // write() is called. The test of a missing packaged copy depends on that.
    ResourceFolder() {
        std::filesystem::copy(std::filesystem::path(SYSVANE_RESOURCE_DIR) / "strings", dir.path() / "strings",
                              std::filesystem::copy_options::recursive);
    }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a load reads it. Binary mode keeps line ends as given.
    void write(const std::string& text) {
        std::ofstream(dir.path() / std::string(kDefaultConfigurationsFile), std::ios::binary) << text;
    }
};

TEST(ConfigurationsLoad, WithoutACachedCopyThePackagedOneIsUsedSilently) {
    FixtureWorld world;
    LogCapture log;
    auto loaded = loadConfigurations(*world.context);
    ASSERT_TRUE(loaded);
    // The flag is optional, and this checks that it is present; the cache table below compares its
    // value.
    EXPECT_TRUE(loaded->ram && loaded->ram->isRamCleaningActive);
    EXPECT_TRUE(log.lines().empty());
}

TEST(ConfigurationsLoad, AMissingPackagedCopyGivesNothingSilently) {
    ResourceFolder resources;
    // The variable shares its name with the namespace. Lookup of a name before :: passes over
    // variables, so platform:: still means the namespace.
    auto platform = platform::makeFixturePlatformFromText("{}");
    Context ctx(*platform, resources.dir.path());
    LogCapture log;
    EXPECT_FALSE(loadConfigurations(ctx));
    EXPECT_TRUE(log.lines().empty());
}

TEST(ConfigurationsLoad, APackagedCopyThatDoesNotDecodeIsLoggedAndGivesNothing) {
    ResourceFolder resources;
    resources.write(R"({"ram":{"allocations":[{"physicalMemory":6.5}]}})");
    auto platform = platform::makeFixturePlatformFromText("{}");
    Context ctx(*platform, resources.dir.path());
    LogCapture log;
    EXPECT_FALSE(loadConfigurations(ctx));
    // The error's detail() stands between the fixed opening and a closing full stop, hence "6.5."
    // at the end.
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "The configuration document could not be read: ram.allocations[0].physicalMemory: "
                               "expected a signed 64-bit integer, found 6.5."});
}

}  // namespace
}  // namespace sysvane

namespace sysvane {
namespace {

// What the shared suite may hold under the key, and what the load then gives.
struct CacheCase {
    const char* name;
    std::optional<platform::PreferenceValue> stored;
    bool packagedExpected;  // else nothing
    // Compared whole and in order; an empty list means the load must stay silent.
    std::vector<std::string> lines;
};

platform::Bytes bytesOf(std::string_view text) { return platform::Bytes(text.begin(), text.end()); }

// Wraps a value the way the settings store keeps it. If that fails, the exception fails the test
// instead of letting a row run with other data than its name says.
platform::Bytes archived(const ArchivedValue& value) {
    auto data = SharedSettings::toData(value);
    if (!data) throw std::runtime_error("the settings store cannot archive yet");
    return *data;
}

// The cached text has no ram, whereas the packaged document does, so a load that took the packaged
// copy would not compare equal.
TEST(ConfigurationsLoad, TheCachedCopyComesFirst) {
    FixtureWorld world;
    const std::string cachedText = R"({"liveActivity":{"isRamLiveActivityActive":false}})";
    world.context->settings().save(platform::PreferenceValue(archived(bytesOf(cachedText))), kConfigurationsKey);
    LogCapture log;
    EXPECT_EQ(loadConfigurations(*world.context), decodeConfigurations(cachedText).document);
    EXPECT_TRUE(log.lines().empty());
}

// The packaged copy steps in when the store yields no bytes, not when the bytes it yields are a
// bad document. The raw text {"ram":{}} would decode as JSON, but it is no archive, so it is
// logged and passed over. The archived list {1, 2} opens but holds no bytes, and is passed over
// without a line.
TEST(ConfigurationsLoad, WhatTheCacheHoldsDecidesWhetherThePackagedCopyIsUsed) {
    const std::vector<CacheCase> cases = {
        {"a cached copy that does not decode gives nothing",
         platform::PreferenceValue(archived(bytesOf(R"({"ram":{"allocations":[{"physicalMemory":6.5}]}})"))),
         false,
         {"The configuration document could not be read: ram.allocations[0].physicalMemory: expected a signed "
          "64-bit integer, found 6.5."}},
        {"bytes that are no keyed archive",
         platform::PreferenceValue(bytesOf("{\"ram\":{}}")),
         true,
         {"ERRORE in funzione fromData() di Config"}},
        {"an archive of something else",
         platform::PreferenceValue(archived(std::vector<std::int64_t>{1, 2})),
         true,
         {}},
        {"text instead of bytes", platform::PreferenceValue(std::string("{}")), true, {}},
        {"nothing", std::nullopt, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row, so that the value saved for one row is not what the next one
        // loads.
        FixtureWorld world;
        world.context->settings().save(c.stored, kConfigurationsKey);
        LogCapture log;
        auto loaded = loadConfigurations(*world.context);
        if (c.packagedExpected) {
            ASSERT_TRUE(loaded);
            EXPECT_TRUE(loaded->ram && loaded->ram->isRamCleaningActive == true);
        } else {
            EXPECT_FALSE(loaded);
        }
        EXPECT_EQ(log.lines(), c.lines);
    }
}

}  // namespace
}  // namespace sysvane
