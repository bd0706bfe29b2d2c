/*
 * Checks version comparison, RFC 3339 times, the fixture and Linux platforms, and the localizer
 * with its string tables. A fixture platform is built from JSON text and then asked for its clock
 * and device values, and its times are compared through the same formatter that the time tests
 * cover. The Linux platform gets a temporary root folder, so its version does not depend on the
 * machine. Localizer lookups and the duplicate check read the real files under
 * SYSVANE_RESOURCE_DIR, so changing those texts can change results here; the parser tests use
 * inline tables.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/fixture/fixture_platform.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/text/localizer.hpp"
#include "platform/time_format.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace sysvane::platform {
namespace {

TEST(VersionTest, ComparesMajorMinorPatch) {
    struct Case {
        const char* version;
        bool atLeast18;
    };
    // Missing parts count as zero, so "18" equals 18.0.0. A text that is not a version in full,
    // such as "18.x", is never new enough, even though it starts with 18.
    for (auto c : std::vector<Case>{{"18.0", true},
                                    {"18", true},
                                    {"18.0.0", true},
                                    {"18.2", true},
                                    {"19.0", true},
                                    {"17.9", false},
                                    {"17.9.9", false},
                                    {"9.0", false},
                                    {"", false},
                                    {"eighteen", false},
                                    {"18.x", false}})
        EXPECT_EQ(versionAtLeast(c.version, 18, 0, 0), c.atLeast18) << c.version;
    EXPECT_TRUE(versionAtLeast("18.0.1", 18, 0, 1));
    // "18.0" is read as 18.0.0, which is one patch below 18.0.1.
    EXPECT_FALSE(versionAtLeast("18.0", 18, 0, 1));
}

TEST(Rfc3339, RoundTripsAndRejects) {
    auto t = parseRfc3339("2026-03-02T10:00:00Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(formatRfc3339(*t), "2026-03-02T10:00:00.000Z");
    // The offset is subtracted to reach UTC: 12:00:00.25 at +02:00 is 10:00:00.250Z.
    EXPECT_EQ(formatRfc3339(*parseRfc3339("2026-03-02T12:00:00.25+02:00")), "2026-03-02T10:00:00.250Z");
    // This is half a second before 1970, a count of -0.5 s. It has to round down to second -1 plus
    // 500 ms; rounding towards zero would land in 1970.
    EXPECT_EQ(formatRfc3339(*parseRfc3339("1969-12-31T23:59:59.5Z")), "1969-12-31T23:59:59.500Z");
    // The first two lie close to the ends of the range, and the third has a leap day and fields
    // that need their leading zeros.
    for (const char* edge : {"1677-09-23T00:00:00.001Z", "2262-04-09T23:59:59.999Z", "2024-02-29T09:08:07.060Z"})
        EXPECT_EQ(formatRfc3339(*parseRfc3339(edge)), edge);
    // Each text breaks one rule: no time, no zone, a day or hour that does not exist, text after
    // the end, or a dot without digits.
    for (const char* bad : {"", "2026-03-02", "2026-03-02T10:00:00", "2026-02-30T10:00:00Z", "2026-03-02T25:00:00Z",
                            "2026-03-02T10:00:00Zjunk", "2026-03-02T10:00:00.Z"})
        EXPECT_FALSE(parseRfc3339(bad)) << bad;
}

TEST(FixturePlatform, ReadsClockZoneLocaleAndVersion) {
    auto p = makeFixturePlatformFromText(R"({"clock": {"now": "2026-03-02T10:00:00Z", "step": 1.5},
        "timeZone": "Europe/Rome", "locale": "de_DE", "systemVersion": "17.4"})");
    EXPECT_EQ(formatRfc3339(p->clock().now()), "2026-03-02T10:00:00.000Z");
    // Reading the clock moves it on: the first call gives the start, the next one start plus step,
    // 10:00:00 + 1.5 s. The order and number of now() calls therefore matter in tests that use a
    // step.
    EXPECT_EQ(formatRfc3339(p->clock().now()), "2026-03-02T10:00:01.500Z");
    EXPECT_EQ(p->clock().timeZone(), "Europe/Rome");
    EXPECT_EQ(p->clock().locale(), "de_DE");
    EXPECT_EQ(p->device().systemVersion(), "17.4");
    EXPECT_FALSE(p->device().systemVersionAtLeast(18, 0, 0));
}

TEST(FixturePlatform, MissingKeysGiveNeutralValues) {
    auto p = makeFixturePlatformFromText("{}");
    EXPECT_EQ(p->clock().timeZone(), "UTC");
    EXPECT_EQ(p->clock().locale(), "en_US");
    EXPECT_EQ(p->device().systemVersion(), "18.0");
    EXPECT_TRUE(p->device().systemVersionAtLeast(18, 0, 0));
    // Taken before the platform's clock is read, so a real clock can only be equal or later.
    auto before = std::chrono::system_clock::now();
    EXPECT_GE(p->clock().now(), before);  // the real clock
}

TEST(FixturePlatform, GlobalLocaleWins) {
    // The locale in the third argument overrides the document's own.
    auto p = makeFixturePlatformFromText(R"({"locale": "de_DE"})", "f", {std::string("en_GB")});
    EXPECT_EQ(p->clock().locale(), "en_GB");
}

TEST(FixturePlatform, MalformedDocumentsNameTheKey) {
    struct Case {
        const char* json;
        const char* mentions;
    };
    // A key that is present must have the right type. A null locale is an error, while a missing
    // one gives the default; a numeric 18 is not accepted as a version.
    for (auto c : std::vector<Case>{{R"({"clock": {"now": "yesterday"}})", "'clock.now'"},
                                    {R"({"clock": {"now": 5}})", "'clock.now'"},
                                    {R"({"clock": {"step": "1"}})", "'clock.step'"},
                                    {R"({"clock": 3})", "'clock'"},
                                    {R"({"timeZone": 2})", "'timeZone'"},
                                    {R"({"locale": null})", "'locale'"},
                                    {R"({"systemVersion": 18})", "'systemVersion'"},
                                    {R"({"clock": )", "not valid JSON"},
                                    {R"([1, 2])", "must be a JSON object"}}) {
        try {
            makeFixturePlatformFromText(c.json, "doc.json");
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const FixtureError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
            // Searching backwards from position 0 can match only at the start, so the document's
            // name has to come first in the message.
            EXPECT_EQ(std::string(e.what()).rfind("doc.json", 0), 0u) << e.what();
        }
    }
}

TEST(FixturePlatform, UnreadableFileIsAnError) {
    // A file that cannot be read raises the same type as a malformed document, so callers need to
    // catch only one.
    EXPECT_THROW(makeFixturePlatform("no/such/fixture.json"), FixtureError);
}

TEST(LinuxPlatform, LocaleFromEnvironment) {
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* expected;
    };
    // LC_ALL wins over LANG, but an empty LC_ALL counts as unset. The encoding after the dot and
    // the modifier after the at sign are cut off. "C" in LC_ALL settles the matter as en_US and
    // does not fall through to the German LANG.
    for (auto c : std::vector<Case>{{"", "de_DE.UTF-8", "de_DE"},
                                    {"it_IT@euro", "de_DE.UTF-8", "it_IT"},
                                    {"C", "de_DE", "en_US"},
                                    {"", "", "en_US"},
                                    {"", "POSIX", "en_US"}}) {
        // LC_MESSAGES is cleared so that a value from the machine running the tests cannot decide
        // the result.
        testing::ScopedEnv env;
        env.set("LC_ALL", c.lcAll).unset("LC_MESSAGES").set("LANG", c.lang);
        EXPECT_EQ(localeFromEnvironment(), c.expected) << c.lcAll << " / " << c.lang;
    }
}

TEST(LinuxPlatform, HasTheControlGroupWhateverTheDistributionsNumberAndARealClock) {
    // A distribution numbers its releases its own way (Debian 12): compared as the phone's system
    // version it would be "older than 18" and the controls would vanish. The control group
    // hinges on what our host implements, not on that number.
    sysvane::testing::TempDir root;
    std::filesystem::create_directories(root.path() / "etc");
    std::ofstream(root.path() / "etc/os-release") << "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n";
    auto p = makeLinuxPlatform({root.path().string(), std::string("en_US")});
    EXPECT_EQ(p->device().systemVersion(), "12");
    EXPECT_FALSE(versionAtLeast(p->device().systemVersion(), 18, 0, 0));
    EXPECT_TRUE(p->device().systemVersionAtLeast(18, 0, 0));

    EXPECT_FALSE(p->clock().timeZone().empty());
    auto delta = std::chrono::system_clock::now() - p->clock().now();
    // The two clocks are read at slightly different moments, so a few seconds are allowed.
    EXPECT_LT(std::chrono::abs(delta), std::chrono::seconds(5));
}

TEST(Localizer, FallsBackToEnglishThenTheKey) {
    // There is no table for Austria, so the language part alone selects the German one.
    text::Localizer de(SYSVANE_RESOURCE_DIR, "de_AT");
    EXPECT_EQ(de.text("welcome_TITLE7"), "Gerät");
    EXPECT_EQ(de.text("no_SUCHKEY"), "no_SUCHKEY");
    text::Localizer fr(SYSVANE_RESOURCE_DIR, "fr_FR");
    EXPECT_EQ(fr.text("welcome_TITLE7"), "Device");
    EXPECT_EQ(fr.inProgress("home_FREEINGMEMORY"), "Freeing memory...");
}

TEST(Localizer, StringsTableFormat) {
    // The raw literal hands the backslashes to the parser untouched. The escape after \U takes
    // four hex digits, so 00E9 becomes the UTF-8 bytes C3 A9.
    auto t = text::parseStringsTable(R"(/* c */ "a" = "x \"q\" \\ \n\U00E9"; // tail
"fmt" = "Released %@ of memory";)");
    EXPECT_EQ(t.at("a"), "x \"q\" \\ \n\xC3\xA9");
    EXPECT_EQ(t.at("fmt"), "Released %@ of memory");
    // The semicolon is required even after the last entry.
    EXPECT_THROW(text::parseStringsTable("\"a\" = \"b\""), std::runtime_error);
    try {
        text::parseStringsTable("\"a\" = \"b\";\n\"c\" \"d\";", "x.strings");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // The error counts lines from 1 and points at the entry lacking its equals sign, here the
        // second line.
        EXPECT_EQ(std::string(e.what()), "x.strings:2: expected '='");
    }
}

TEST(Localizer, SurrogatePairsDecodeAndLoneSurrogatesAreErrors) {
    // A pair is joined as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. U+20AC fits in one unit and
    // stands alone.
    auto t = text::parseStringsTable(R"("grin" = "a\UD83D\UDE00b"; "lower" = "\ud83d\ude00"; "bmp" = "\U20AC";)");
    EXPECT_EQ(t.at("grin"),
              "a\xF0\x9F\x98\x80"
              "b");  // U+1F600
    EXPECT_EQ(t.at("lower"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(t.at("bmp"), "\xE2\x82\xAC");

    // In turn: a high half at the end of the text, a low half alone, and a high half followed by
    // an ordinary escape, by a plain letter and by another high half.
    for (const char* bad : {R"("k" = "\UD83D";)", R"("k" = "\UDE00";)", R"("k" = "\UD83D\U0041";)",
                            R"("k" = "\UD83Dx";)", R"("k" = "\UD83D\UD83D";)"}) {
        try {
            text::parseStringsTable(std::string("\"ok\" = \"fine\";\n") + bad, "x.strings");
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            EXPECT_EQ(what.rfind("x.strings:2: ", 0), 0u) << what;
            EXPECT_NE(what.find("surrogate"), std::string::npos) << what;
        }
    }
}

TEST(Localizer, UpperCasingIsFullAndLocaleIndependent) {
    // One character may become two, as with ß or the fi ligature, so the result can have more
    // letters than the input.
    EXPECT_EQ(text::upperCased("straße"), "STRASSE");
    EXPECT_EQ(text::upperCased("istanbul"), "ISTANBUL");  // no Turkish dotted I
    EXPECT_EQ(text::upperCased("ﬁx"), "FIX");
}

}  // namespace
}  // namespace sysvane::platform

namespace sysvane::platform {
namespace {

// Each area keeps its texts in a file of its own; a key written in two files of
// one language would silently take whichever file sorts last.
TEST(Localizer, NoKeyIsDefinedTwiceInALanguage) {
    for (const char* language : {"en", "de"}) {
        // Starts empty for each language, since the same key is meant to appear in both.
        std::map<std::string, std::string> owner;
        for (const auto& item :
             std::filesystem::directory_iterator(std::filesystem::path(SYSVANE_RESOURCE_DIR) / "strings" / language)) {
            std::ifstream in(item.path());
            std::stringstream buffer;
            buffer << in.rdbuf();
            for (const auto& [key, value] : text::parseStringsTable(buffer.str())) {
                // A failed insertion keeps the earlier entry, so it->second still names the file
                // that had the key first and the message can show both. The directory order is
                // unspecified, so which of the two comes first may vary.
                auto [it, fresh] = owner.emplace(key, item.path().filename().string());
                EXPECT_TRUE(fresh) << language << ": " << key << " is in " << it->second << " and "
                                   << item.path().filename().string();
            }
        }
    }
}

}  // namespace
}  // namespace sysvane::platform
