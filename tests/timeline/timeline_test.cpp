/*
 * Checks how a timeline is made for a widget: one entry with the current figures, and a reload
 * date a whole number of seconds after that entry's date. The interval comes from a text in the
 * shared suite, is truncated to whole seconds, and becomes 2 when it is absent or unusable. Most
 * tests build a FixtureWorld with a set clock, hand its context to a provider and catch the result
 * in a callback. The stored-setting tests also open a second handle on the same directory, which
 * plays the main application writing the preference.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/time_format.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"
#include "timeline/entry_json.hpp"
#include "timeline/provider.hpp"

namespace sysvane {
namespace {

using std::chrono::seconds;

// The parse result is dereferenced straight away, so `text` must be a valid RFC 3339 time.
platform::TimePoint at(const char* text) { return *platform::parseRfc3339(text); }

TEST(Timeline, OneEntryReloadingTwoSecondsLater) {
    testing::FixtureWorld world(R"({"clock": {"now": "2026-03-02T10:00:00.750Z"}})");
    WETimelineProvider provider(*world.context, DataWidgetToLoadType::ram);
    int calls = 0;
    Timeline timeline;
    // The count is read right after the call returns, so the completion has to run exactly once
    // and before getTimeline comes back.
    provider.getTimeline({}, [&](Timeline t) {
        ++calls;
        timeline = std::move(t);
    });
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_EQ(platform::formatRfc3339(timeline.entries[0].date), "2026-03-02T10:00:00.750Z");
    // The reload date builds on the entry's own date and keeps its fraction: 10:00:00.750 gives
    // 10:00:02.750.
    EXPECT_EQ(timeline.reloadAfter, timeline.entries[0].date + seconds(2));
}

TEST(Timeline, ReloadDateTruncatesTowardZero) {
    auto date = at("2026-03-02T10:00:00Z");
    struct Case {
        double interval;
        long long expectedOffset;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Negative intervals tell truncation from rounding down: -2.7 gives -2, where a floor would
    // give -3. A zero or negative interval is kept as it is and not replaced by the default. 1e19
    // is finite but above 2^63, about 9.22e18, so it counts as unusable.
    for (auto c : std::vector<Case>{{2.9, 2},
                                    {5.9, 5},
                                    {0, 0},
                                    {0.99, 0},
                                    {-0.5, 0},
                                    {-1, -1},
                                    {-2.7, -2},
                                    // not finite, or not a 64-bit count: the default of 2 seconds
                                    {inf, 2},
                                    {-inf, 2},
                                    {std::numeric_limits<double>::quiet_NaN(), 2},
                                    {1e19, 2},
                                    {-1e19, 2}})
        EXPECT_EQ(reloadDate(date, c.interval), date + seconds(c.expectedOffset)) << c.interval;
}

// Here the interval does fit a 64-bit count, so the default does not apply. It is the sum with the
// date that leaves the range of TimePoint, and that is clamped to the nearer end instead of
// wrapping round.
TEST(Timeline, HugeButWholeIntervalsSaturate) {
    auto date = at("2026-03-02T10:00:00Z");
    EXPECT_EQ(reloadDate(date, 9e18), platform::TimePoint::max());
    EXPECT_EQ(reloadDate(date, -9e18), platform::TimePoint::min());
    EXPECT_EQ(wholeSeconds(9223372036854775807.0), std::nullopt);  // rounds to 2^63
    // The lower limit is exactly -2^63, which a double holds without rounding, so it is accepted
    // while its positive counterpart is refused.
    EXPECT_EQ(wholeSeconds(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
}

TEST(Timeline, PlaceholderAndSnapshotHaveFixedProcessorFigures) {
    testing::FixtureWorld world;
    WETimelineProvider provider(*world.context, DataWidgetToLoadType::cpu);
    // The figures agree with each other: 8 system and 12 user make 20 used, which leaves 80 idle.
    // One check serves both calls, so placeholder and snapshot cannot drift apart.
    auto check = [](const WETimelineEntry& e) {
        EXPECT_EQ(e.CPUInfo.system, 8);
        EXPECT_EQ(e.CPUInfo.user, 12);
        EXPECT_EQ(e.CPUInfo.idle, 80);
        EXPECT_EQ(e.CPUInfo.nice, 0);
        EXPECT_EQ(e.CPUInfo.totalUsed, 20);
    };
    check(provider.placeholder({}));
    int calls = 0;
    provider.getSnapshot({}, [&](WETimelineEntry e) {
        ++calls;
        check(e);
    });
    EXPECT_EQ(calls, 1);
}

TEST(Timeline, EveryKindCarriesTheSameFigures) {
    testing::FixtureWorld world(R"({"clock": {"now": "2026-03-02T10:00:00Z"}})");
    // The network entry is the reference for the other three. The comparison takes in the date as
    // well, so the clock must give the same time for each entry.
    auto reference = toJson(makeTimelineEntry(*world.context, DataWidgetToLoadType::network, false));
    for (auto type : {DataWidgetToLoadType::device, DataWidgetToLoadType::ram, DataWidgetToLoadType::chartAndDate})
        EXPECT_EQ(toJson(makeTimelineEntry(*world.context, type, false)), reference);
}

TEST(Timeline, EntryJsonHasEveryField) {
    testing::FixtureWorld world(R"({"clock": {"now": "2026-03-02T10:00:00Z"}})");
    auto json = toJson(makeTimelineEntry(*world.context, DataWidgetToLoadType::ram, false));
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    // Comparing vectors checks the order of the keys as well as their names. A new or moved field
    // in the entry has to be repeated here, and the size checks below need the same care.
    EXPECT_EQ(keys, (std::vector<std::string>{"date", "RAMInfo", "STORAGEInfo", "CPUInfo", "DEVICEInfo", "DISPLAYInfo",
                                              "NETWORKInfo", "BATTERYInfo"}));
    EXPECT_EQ(json["date"], "2026-03-02T10:00:00.000Z");
    EXPECT_EQ(json["DEVICEInfo"].size(), 17u);
    EXPECT_EQ(json["DISPLAYInfo"].size(), 13u);
    EXPECT_EQ(json["NETWORKInfo"]["generic"].size(), 6u);
    // The four counters, and the wired pair kept apart from Wi-Fi.
    EXPECT_EQ(json["NETWORKInfo"]["dataUsage"].size(), 6u);
    EXPECT_EQ(json["DEVICEInfo"]["thermalStateColorHex"].get<std::string>().size(), 9u);
}

TEST(Timeline, ReloadFollowsTheStoredRefreshSecondsAtEveryTimeline) {
    // Declared first so that it is destroyed last, after the preferences and the world that use
    // the directory.
    testing::TempDir dir;
    // The main application's side provisions the suite and writes the text.
    platform::SqlitePreferences mainApp(dir.path());
    auto suite = mainApp.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create);
    ASSERT_TRUE(suite);
    // Given the same directory, the world reads the suite that `suite` writes to.
    testing::FixtureWorld world(R"({"clock": {"now": "2026-03-02T10:00:00Z"}})", dir.path());
    // One provider serves all the rows, so a value remembered from an earlier timeline would fail
    // the next row.
    WETimelineProvider provider(*world.context, DataWidgetToLoadType::cpu);
    struct Case {
        std::optional<std::string> text;
        long long offset;
    };
    // The whole text has to be a number: a leading space or a trailing unit gives the default of
    // 2, not 5. Usable values are truncated as in reloadDate, so "-0.5" reloads at the entry's own
    // date and "-3" three seconds before it.
    for (const auto& c : std::vector<Case>{{"5.9", 5},
                                           {"2.5", 2},
                                           {"-0.5", 0},
                                           {"-3", -3},
                                           {"", 2},
                                           {" 5", 2},
                                           {"5s", 2},
                                           {"1e400", 2},  // infinite
                                           {"nan", 2},
                                           {"-1e19", 2},  // beyond a 64-bit count of seconds
                                           {std::nullopt, 2}}) {
        // A row without text writes nullopt, which stands for a setting that is absent. It comes
        // last, when the row before has left a value to clear.
        ASSERT_TRUE(suite->write(keys::refreshSeconds,
                                 c.text ? std::optional<platform::PreferenceValue>(*c.text) : std::nullopt));
        Timeline timeline;
        provider.getTimeline({}, [&](Timeline t) { timeline = std::move(t); });
        ASSERT_EQ(timeline.entries.size(), 1u);
        EXPECT_EQ(timeline.reloadAfter, timeline.entries[0].date + seconds(c.offset)) << c.text.value_or("(absent)");
    }
}

TEST(Timeline, UnavailableSuiteGivesTheDefaultInterval) {
    testing::TempDir dir;
    platform::SqlitePreferences mainApp(dir.path());
    // The stored 30 differs from the default, so a provider that still reached the suite would
    // give 30 seconds instead of 2.
    ASSERT_TRUE(mainApp.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create)
                    ->write(keys::refreshSeconds, platform::PreferenceValue(std::string("30"))));
    testing::FixtureWorld world(R"({"sharedSuiteAvailable": false})", dir.path());
    WETimelineProvider provider(*world.context, DataWidgetToLoadType::ram);
    Timeline timeline;
    provider.getTimeline({}, [&](Timeline t) { timeline = std::move(t); });
    EXPECT_EQ(timeline.reloadAfter, timeline.entries[0].date + seconds(2));
}

}  // namespace
}  // namespace sysvane
