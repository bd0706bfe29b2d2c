// The threshold check: quiet hours, spacing, thresholds and the requests it composes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notifications/local_notifications.hpp"
#include "notifications/support.hpp"
#include "platform/fixture/fixture_platform.hpp"
#include "platform/time_format.hpp"
#include "settings/shared_settings.hpp"
#include "timeline/provider.hpp"

// The case table names only the settings that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace sysvane {
namespace {

using namespace std::chrono_literals;
using testing::RecordingCenter;

// A fixture platform whose notification centre records instead of storing.
class RecordingPlatform final : public platform::Platform {
public:
    // All accessors but notifications() hand on the fixture's own part, so clock, memory, thermal
    // state and settings follow the JSON while requests land in `centre`.
    explicit RecordingPlatform(const std::string& json) : base_(platform::makeFixturePlatformFromText(json)) {}
    platform::Clock& clock() override { return base_->clock(); }
    platform::HostStatistics& host() override { return base_->host(); }
    platform::Volumes& volumes() override { return base_->volumes(); }
    platform::Network& network() override { return base_->network(); }
    platform::Device& device() override { return base_->device(); }
    platform::Preferences& preferences() override { return base_->preferences(); }
    platform::NotificationCenter& notifications() override { return centre; }
    // Public so that a test can read the requests after the check; add() stores and completes
    // within the call, so there is nothing to wait for.
    RecordingCenter centre;

private:
    std::unique_ptr<platform::Platform> base_;
};

// The defaults describe the plainest case: memory check on, thermal check off, quiet hours in
// force. An empty optional or list means that evaluate() leaves the key unwritten, which is how
// the cases reach the behaviour for a missing setting.
struct Settings {
    bool all = false;
    bool ram = true;
    bool temp = false;
    // Kept as text because the setting is saved as text, which lets a case put in something that
    // is not a number.
    std::optional<std::string> threshold;
    std::vector<std::int64_t> states;
    std::optional<int> ramMinutesAgo;   // lastRamLocalNotificationDate
    std::optional<int> tempMinutesAgo;  // lastTempLocalNotificationDate
};

struct Case {
    const char* name;
    const char* now;  // RFC 3339
    Settings settings;
    int freePages = 35;  // of 1000: 96.5 % used
    // In these cases 0 is nominal, 2 serious and 3 critical.
    int thermal = 0;
    const char* zone = "UTC";
    std::vector<std::string> bodies;  // the requests expected, in order
};

// 1000 pages of 16 KiB: the free page count sets the percentage in steps of 0.1.
std::string fixture(const Case& c) {
    // The total is 1000 * 16384 = 16384000 bytes, so 35 free pages leave 965 used, or 96.5 %. The
    // date and the zone go into the JSON unescaped and must hold no quotes or backslashes.
    return std::string(R"({"clock": {"now": ")") + c.now + R"("}, "timeZone": ")" + c.zone +
           R"(", "pageSize": 16384, "physicalMemory": 16384000, "vmStatistics64": {"free_count": )" +
           std::to_string(c.freePages) + R"(}, "thermalState": )" + std::to_string(c.thermal) + "}";
}

// Plays one case on a platform of its own: writes the settings, back-dates the last notifications,
// runs the check once and returns what was requested.
std::vector<platform::NotificationRequest> evaluate(const Case& c) {
    RecordingPlatform p(fixture(c));
    Context ctx(p, SYSVANE_RESOURCE_DIR);
    const auto& s = ctx.settings();
    const Settings& in = c.settings;
    // The three switches are written even at their defaults, so no case depends on what the check
    // assumes for a switch that was never saved.
    s.save(in.all, keys::allLocalNotification);
    s.save(in.ram, keys::ramLocalNotification);
    s.save(in.temp, keys::tempLocalNotification);
    if (in.threshold) s.save(*in.threshold, keys::usedRamPercentForNotification);
    if (!in.states.empty()) s.save(SharedSettings::toData(in.states), keys::tempLocalNotificationThermalState);
    // Read from the same text as the fixture's clock, so the gaps below are exact: 45 minutes
    // before 12:00 is 11:15. The text must parse, as the result is used unchecked.
    auto now = *platform::parseRfc3339(c.now);
    if (in.ramMinutesAgo)
        s.saveLocal(platform::PreferenceValue(now - std::chrono::minutes(*in.ramMinutesAgo)),
                    keys::lastRamLocalNotificationDate);
    if (in.tempMinutesAgo)
        s.saveLocal(platform::PreferenceValue(now - std::chrono::minutes(*in.tempMinutesAgo)),
                    keys::lastTempLocalNotificationDate);
    evaluateLocalNotifications(ctx);
    // Returns a copy, since the recording centre goes away with the platform at the end of this
    // function.
    return p.centre.requests;
}

// These strings must stay above kCases: both are set up at program start in order of definition,
// and the table copies them.
const std::string kRam96 = "Memory use has reached 96.5%.";
const std::string kCritical = "The device's thermal state is now critical.";
const std::string kSerious = "The device's thermal state is now serious.";
const std::string kFair = "The device's thermal state is now fair.";

// After the settings come free pages, thermal state, zone and expected bodies. Limits are tried
// from both sides: 35 free pages give 96.5, which rounds to 97, and 36 give 96.4, which rounds to
// 96; the gaps are tried at 44 and 45 minutes for memory and at 14 and 15 for thermal. At 20
// minutes for both kinds only the thermal request is due. Cases that are not about the hour or the
// zone play at noon UTC, away from quiet hours.
const Case kCases[] = {
    // Quiet hours.
    {"before 07:00 nothing", "2026-03-02T06:59:00Z", {}, 35, 0, "UTC", {}},
    {"before 07:00 with every hour allowed", "2026-03-02T06:59:00Z", {.all = true}, 35, 0, "UTC", {kRam96}},
    {"07:00 is open", "2026-03-02T07:00:00Z", {}, 35, 0, "UTC", {kRam96}},
    {"22:59 is open", "2026-03-02T22:59:59Z", {}, 35, 0, "UTC", {kRam96}},
    {"23:00 is quiet", "2026-03-02T23:00:00Z", {}, 35, 0, "UTC", {}},
    {"quiet hours also stop the thermal check",
     "2026-03-02T03:00:00Z",
     {.temp = true, .states = {3}},
     35,
     3,
     "UTC",
     {}},
    // The hour is the local one: 06:30 UTC is 07:30 in Rome (CET), 22:30 UTC is 23:30.
    {"local morning", "2026-03-02T06:30:00Z", {}, 35, 0, "Europe/Rome", {kRam96}},
    {"local night", "2026-03-02T22:30:00Z", {}, 35, 0, "Europe/Rome", {}},
    // Memory threshold: the percentage rounds half away from zero; the text keeps one decimal.
    {"96.5 % reaches the default 97", "2026-03-02T12:00:00Z", {}, 35, 0, "UTC", {kRam96}},
    {"96.4 % does not", "2026-03-02T12:00:00Z", {}, 36, 0, "UTC", {}},
    {"a threshold that is not a number reads 97",
     "2026-03-02T12:00:00Z",
     {.threshold = "lots"},
     35,
     0,
     "UTC",
     {kRam96}},
    {"a non-numeric threshold still holds back 96.4", "2026-03-02T12:00:00Z", {.threshold = "x"}, 36, 0, "UTC", {}},
    // 48.5 rounds away from zero to 49 (to even it would be 48).
    {"a half rounds up to a lower threshold",
     "2026-03-02T12:00:00Z",
     {.threshold = "49"},
     515,
     0,
     "UTC",
     {"Memory use has reached 48.5%."}},
    {"below a lower threshold", "2026-03-02T12:00:00Z", {.threshold = "49"}, 516, 0, "UTC", {}},
    {"memory switch off", "2026-03-02T12:00:00Z", {.ram = false}, 0, 0, "UTC", {}},
    // Spacing.
    {"memory 44 minutes after the last", "2026-03-02T12:00:00Z", {.ramMinutesAgo = 44}, 35, 0, "UTC", {}},
    {"memory 45 minutes after the last", "2026-03-02T12:00:00Z", {.ramMinutesAgo = 45}, 35, 0, "UTC", {kRam96}},
    {"thermal 14 minutes after the last",
     "2026-03-02T12:00:00Z",
     {.ram = false, .temp = true, .states = {3}, .tempMinutesAgo = 14},
     35,
     3,
     "UTC",
     {}},
    {"thermal 15 minutes after the last",
     "2026-03-02T12:00:00Z",
     {.ram = false, .temp = true, .states = {3}, .tempMinutesAgo = 15},
     35,
     3,
     "UTC",
     {kCritical}},
    {"each kind keeps its own gap",
     "2026-03-02T12:00:00Z",
     {.temp = true, .states = {3}, .ramMinutesAgo = 20, .tempMinutesAgo = 20},
     35,
     3,
     "UTC",
     {kCritical}},
    // Thermal states.
    {"serious is not in [3]", "2026-03-02T12:00:00Z", {.ram = false, .temp = true, .states = {3}}, 35, 2, "UTC", {}},
    {"critical is", "2026-03-02T12:00:00Z", {.ram = false, .temp = true, .states = {3}}, 35, 3, "UTC", {kCritical}},
    {"serious in [2, 3]",
     "2026-03-02T12:00:00Z",
     {.ram = false, .temp = true, .states = {2, 3}},
     35,
     2,
     "UTC",
     {kSerious}},
    {"nominal in the list reads fair",
     "2026-03-02T12:00:00Z",
     {.ram = false, .temp = true, .states = {0}},
     35,
     0,
     "UTC",
     {kFair}},
    // A platform reports only the four named states (a fixture refuses others); an unknown one stored in the list is
    // harmless.
    {"an unknown state in the list is harmless",
     "2026-03-02T12:00:00Z",
     {.ram = false, .temp = true, .states = {7, 0}},
     35,
     0,
     "UTC",
     {kFair}},
    {"thermal switch off", "2026-03-02T12:00:00Z", {.ram = false, .temp = false, .states = {3}}, 35, 3, "UTC", {}},
    {"no thermal list", "2026-03-02T12:00:00Z", {.ram = false, .temp = true}, 35, 3, "UTC", {}},
    // Both in one evaluation: thermal first.
    {"both kinds, thermal first",
     "2026-03-02T12:00:00Z",
     {.temp = true, .states = {3}},
     35,
     3,
     "UTC",
     {kCritical, kRam96}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Only the TEST_P below uses this class. The plain tests share its name but derive from
// ::testing::Test, and the table's cases are registered as Cases/Evaluation.
class Evaluation : public ::testing::TestWithParam<Case> {};

TEST_P(Evaluation, SendsWhatTheSettingsAndReadingsCallFor) {
    const Case& c = GetParam();
    auto requests = evaluate(c);
    std::vector<std::string> bodies;
    for (const auto& r : requests) bodies.push_back(r.content.body);
    EXPECT_EQ(bodies, c.bodies);
}

// GoogleTest accepts only letters, digits and underscores here and wants each name once: "07:00 is
// open" becomes 07_00_is_open. Two names that differ only in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Cases, Evaluation, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    // The cast matters because isalnum is undefined for negative char values.
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(Evaluation, ComposesBothRequestsInFull) {
    auto requests = evaluate({"both", "2026-03-02T12:00:00Z", {.temp = true, .states = {3}}, 35, 3, "UTC", {}});
    ASSERT_EQ(requests.size(), 2u);
    const auto& temp = requests[0];
    EXPECT_EQ(temp.identifier, "notification.org.sysvane.app.temp");
    EXPECT_EQ(temp.content.title, "Thermal state");
    EXPECT_TRUE(temp.content.userInfo.empty());
    EXPECT_EQ(temp.content.categoryIdentifier, "notification.category.temp.org.sysvane.app");
    EXPECT_EQ(temp.content.threadIdentifier, "notification.thread.temp.org.sysvane.app");
    const auto& ram = requests[1];
    EXPECT_EQ(ram.identifier, "notification.org.sysvane.app.ram");
    EXPECT_EQ(ram.content.title, "Memory");
    // Asserted first because at() throws when the key is missing.
    ASSERT_EQ(ram.content.userInfo.count("ram_info"), 1u);
    EXPECT_DOUBLE_EQ(ram.content.userInfo.at("ram_info"), 96.5);  // unrounded
    EXPECT_EQ(ram.content.categoryIdentifier, "notification.category.ram.org.sysvane.app");
    EXPECT_EQ(ram.content.threadIdentifier, "notification.thread.ram.org.sysvane.app");
    for (const auto& r : requests) {
        EXPECT_EQ(r.content.sound, "notificationSound.caf");
        EXPECT_DOUBLE_EQ(r.trigger.seconds, 30);
        EXPECT_FALSE(r.trigger.repeats);
    }
}

// The platform is built directly because fixture() has no place for a locale. The expected body is
// composed from the same text table, so rewording a translation leaves it valid; the title is the
// one German text spelled out.
TEST(Evaluation, TextsFollowTheLocale) {
    RecordingPlatform p(R"({"clock": {"now": "2026-03-02T12:00:00Z"}, "locale": "de_DE", "thermalState": 3})");
    Context ctx(p, SYSVANE_RESOURCE_DIR);
    ctx.settings().save(true, keys::tempLocalNotification);
    ctx.settings().save(SharedSettings::toData(std::vector<std::int64_t>{3}), keys::tempLocalNotificationThermalState);
    evaluateLocalNotifications(ctx);
    ASSERT_EQ(p.centre.requests.size(), 1u);
    // The state name is lower-cased inside the localised sentence.
    EXPECT_EQ(p.centre.requests[0].content.body,
              ctx.text().format("notification_TEMPTEXT", text::lowerCased(ctx.text().text("home_CRITICAL"))));
    EXPECT_EQ(p.centre.requests[0].content.title, "Temperaturzustand");
}

TEST(Evaluation, MissingMemoryFiguresSendNothingAndSaySo) {
    // Declared first so that it is destroyed last and captures lines during the context's whole
    // life.
    testing::LogCapture log;
    // The host refuses its counters: the breakdown is empty.
    RecordingPlatform refused(R"({"clock": {"now": "2026-03-02T12:00:00Z"}, "vmStatistics64": null})");
    Context ctx(refused, SYSVANE_RESOURCE_DIR);
    ctx.settings().save(true, keys::ramLocalNotification);
    // A threshold of 0 lets a low reading through, so the empty list comes from the missing
    // figures and not from the limit.
    ctx.settings().save(std::string("0"), keys::usedRamPercentForNotification);
    evaluateLocalNotifications(ctx);
    EXPECT_TRUE(refused.centre.requests.empty());

    // A total of 0 is no figure either; fixtures refuse a physical memory of 0, so that case is
    // covered where the percentage is computed (UsedMemoryPercent.NeedsBothFiguresAndATotal).
    evaluateLocalNotifications(ctx);
    // The second run in the same process is what would bring out a repeated log line.
    EXPECT_TRUE(refused.centre.requests.empty());

    // At most one is expected, not exactly one: an earlier check in the same process may already
    // have used up the message.
    auto lines = log.lines();
    // Said once per process, not at every timeline request.
    EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("no memory figures") != std::string::npos; }),
              1);
}

// At noon with 35 free pages a memory request is due, so the empty list after the first two calls
// shows that they skip the check, not that it found nothing to send.
TEST(Evaluation, RunsForTimelinesButNeverForPlaceholdersOrSnapshots) {
    RecordingPlatform p(R"({"clock": {"now": "2026-03-02T12:00:00Z"}, "pageSize": 16384, "physicalMemory": 16384000,
                          "vmStatistics64": {"free_count": 35}})");
    Context ctx(p, SYSVANE_RESOURCE_DIR);
    ctx.settings().save(true, keys::ramLocalNotification);
    WETimelineProvider provider(ctx, DataWidgetToLoadType::ram);
    provider.placeholder({});
    provider.getSnapshot({}, [](WETimelineEntry) {});
    EXPECT_TRUE(p.centre.requests.empty());
    provider.getTimeline({}, [](Timeline) {});
    EXPECT_EQ(p.centre.requests.size(), 1u);
}

TEST(UsedMemoryPercent, NeedsBothFiguresAndATotal) {
    // Absent keys and a total of zero or less give no value, rather than a division by zero or a
    // negative percentage.
    EXPECT_EQ(usedMemoryPercent({}), std::nullopt);
    EXPECT_EQ(usedMemoryPercent({{"total", 100}}), std::nullopt);
    EXPECT_EQ(usedMemoryPercent({{"used", 100}}), std::nullopt);
    EXPECT_EQ(usedMemoryPercent({{"used", 5}, {"total", 0}}), std::nullopt);
    EXPECT_EQ(usedMemoryPercent({{"used", 5}, {"total", -1}}), std::nullopt);
    EXPECT_DOUBLE_EQ(*usedMemoryPercent({{"used", 965}, {"total", 1000}}), 96.5);
    // Whole percentages stay whole, so a threshold of 57 is reached at 57,000 of 100,000 pages.
    constexpr std::int64_t page = 4096;
    // Compared exactly: in doubles 0.29 * 100 is 28.999999999999996, so dividing before
    // multiplying by 100 would miss whole figures such as these.
    for (std::int64_t k : {29, 57, 58})
        EXPECT_EQ(*usedMemoryPercent({{"used", k * 1000 * page}, {"total", 100000 * page}}), k);
}

TEST(PercentText, OneDecimalAtLeastThreeWide) {
    // The decimal is kept in 100.0 and 5.0, and rounding can carry into the whole part: 96.96
    // becomes 97.0.
    EXPECT_EQ(percentText(96.5), "96.5%");
    EXPECT_EQ(percentText(100), "100.0%");
    EXPECT_EQ(percentText(5.04), "5.0%");
    EXPECT_EQ(percentText(96.96), "97.0%");
}

}  // namespace
}  // namespace sysvane
