// Notifications and the live activity in the host, on a manual monotonic
// clock: a reload queues the warning, the worker's wake delivers it at its
// date, and the feed, the permission and the event stream follow.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "cleaning/allocate_memory.hpp"
#include "liveactivity/activity_render.hpp"
#include "platform/main_actor.hpp"
#include "platform/memory_blocks.hpp"
#include "serve/activity_host.hpp"
#include "serve/host_service.hpp"
#include "serve/notification_host.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "settings/settings_keys.hpp"
#include "settings/shared_settings.hpp"
#include "support/fixtures.hpp"
#include "support/no_notification_server.hpp"
#include "support/temp_dir.hpp"
#include "notifications/support.hpp"

namespace sysvane::host {
namespace {

using nlohmann::json;
using std::chrono::seconds;

using NoServer = testing::NoNotificationServer;

// 96.5 % of memory in use at noon (UTC), with the warning switched on.
constexpr const char* kBusyMemory = R"({"clock": {"now": "2026-03-02T12:00:00Z"}, "pageSize": 16384,
    "physicalMemory": 16384000, "vmStatistics64": {"free_count": 35}})";

// The host is driven by hand here: a test calls runDue() to reload and notifications.service() to
// deliver what is due, and time passes only through clock.advance(). Only the test that calls
// host.start() brings in the worker thread.
class HostNotifications : public ::testing::Test {
protected:
    HostNotifications()
        : world(kBusyMemory, dir.path()),
          cleaner(platform::mainRunLoopTimers(), blocks),
          notifications(*world.context, dir.path(), clock, bus, notifier),
          activity(*world.context, dir.path(), bus),
          host(*world.context, CleaningServices{*world.context, cleaner}, io, clock, bus,
               {dir.path(),
                {},
                [this](const WETimelineEntry& e) { activity.onEntry(e); },
                [this] { return notifications.service(); },
                {}}) {
        // Stored before any test body runs, so the first reload already finds the warning switched
        // on.
        setShared(keys::ramLocalNotification, true);
    }

    // Written as the main application writes the shared suite (which the reads never create).
    void setShared(std::string_view key, bool value) {
        // gtest's ASSERT macros return from the function they stand in, so they need a void helper
        // and cannot sit in the constructor itself.
        platform::SqlitePreferences store(dir.path());
        auto suite = store.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create);
        ASSERT_TRUE(suite);
        ASSERT_TRUE(suite->write(std::string(key), platform::PreferenceValue(value)));
    }

    // Filters what the bus has kept since the fixture was built, so the counts are running totals:
    // a later check of 2 includes the event checked earlier.
    std::vector<json> eventsOf(const std::string& type) {
        std::vector<json> out;
        for (const auto& e : bus.recent()) {
            auto j = json::parse(e.data);
            if (j["type"] == type) out.push_back(j);
        }
        return out;
    }
    // The round trip through text lets the tests compare the serialized form.
    json feed() { return json::parse(notifications.json().dump()); }

    // Members are built in this order and destroyed in reverse, so the directory comes first: the
    // world, the notifications, the activity and the host are all given its path.
    testing::TempDir dir;
    testing::FixtureWorld world;
    platform::SimulatedMemoryBlocks blocks;
    AllocateMemory cleaner;
    asio::io_context io;
    ManualClock clock;
    EventBus bus;
    NoServer notifier;
    NotificationHost notifications;
    ActivityHost activity;
    // Kept last because its callbacks reach activity and notifications through this; it is then
    // destroyed before either of them.
    HostService host;
};

TEST_F(HostNotifications, AReloadQueuesTheWarningAndTheWakeDeliversItAtItsDate) {
    testing::LogCapture log;
    EXPECT_EQ(feed()["authorization"], "notDetermined");
    EXPECT_EQ(notifications.service(), std::nullopt);  // nothing pending: no wake wanted

    // Nothing has been loaded yet, so a reload is due without moving the clock.
    ASSERT_GT(host.runDue(), 0);
    auto wake = notifications.service();
    ASSERT_TRUE(wake) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(*wake, clock.now() + seconds(30));  // on the monotonic clock, 30 s on
    json queued = feed();
    EXPECT_EQ(queued["authorization"], "allowed");  // the first question was answered
    ASSERT_EQ(queued["pending"].size(), 1u);
    EXPECT_EQ(queued["pending"][0]["identifier"], "notification.org.sysvane.app.ram");
    EXPECT_EQ(queued["pending"][0]["title"], "Memory");
    // The fixture has 16384000 / 16384 = 1000 pages with 35 free, so 965 are in use: 96.5 %.
    EXPECT_EQ(queued["pending"][0]["body"], "Memory use has reached 96.5%.");
    EXPECT_EQ(queued["pending"][0]["fireDate"], "2026-03-02T12:00:30.000Z");
    EXPECT_TRUE(queued["delivered"].empty());
    EXPECT_EQ(eventsOf("notificationsChanged").size(), 1u);

    // The fixture's wall clock stands still: only the monotonic wait brings the date.
    clock.advance(seconds(29));
    // One second short of the date, servicing must leave the request alone.
    notifications.service();
    EXPECT_EQ(notifier.calls, 0);
    clock.advance(seconds(1));
    // At exactly 30 s the request counts as due, and with nothing left pending no further wake is
    // asked for.
    EXPECT_EQ(notifications.service(), std::nullopt);
    EXPECT_EQ(notifier.calls, 1);

    json delivered = feed();
    EXPECT_TRUE(delivered["pending"].empty());
    ASSERT_EQ(delivered["delivered"].size(), 1u);
    EXPECT_EQ(delivered["delivered"][0]["body"], "Memory use has reached 96.5%.");
    // The wall clock still reads noon, so this stamp cannot be a plain reading of it: it is noon
    // plus the 30 s waited.
    EXPECT_EQ(delivered["delivered"][0]["deliveredAt"], "2026-03-02T12:00:30.000Z");
    auto shown = eventsOf("notificationDelivered");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["identifier"], "notification.org.sysvane.app.ram");
    EXPECT_EQ(shown[0]["title"], "Memory");
    EXPECT_EQ(shown[0]["body"], "Memory use has reached 96.5%.");
    EXPECT_EQ(eventsOf("notificationsChanged").size(), 2u);  // the pending list emptied

    // Each matching line adds one, so the check below fails both when the message is missing and
    // when it is repeated.
    int said = 0;
    for (const auto& line : log.lines()) said += line.find("feed only") != std::string::npos;
    EXPECT_EQ(said, 1);
}

TEST_F(HostNotifications, TheWorkerWakesForTheDueDateWithoutAReload) {
    host.runDue();
    host.start();
    // The worker's own wake finds the pending request; the clock then passes its date.
    for (int i = 0; i < 200 && eventsOf("notificationsChanged").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The wait gives up after 200 x 20 ms = 4 s; this assertion then stops the test before the
    // clock is moved with nothing queued.
    ASSERT_EQ(eventsOf("notificationsChanged").size(), 1u);
    // Moved before the wake, and one second past the 30 s date, so that the worker finds the
    // request due when it looks at the clock.
    clock.advance(seconds(31));
    host.wake();
    for (int i = 0; i < 200 && eventsOf("notificationDelivered").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The worker is stopped before the final count, so it cannot deliver again while the events
    // are read.
    host.stop();
    EXPECT_EQ(eventsOf("notificationDelivered").size(), 1u);
}

TEST_F(HostNotifications, ThePermissionSwitchIsStoredAndAnnounced) {
    EXPECT_EQ(notifications.setAuthorization(false)["authorization"], "denied");
    EXPECT_EQ(eventsOf("notificationsChanged").size(), 1u);
    // Denied: the next reload submits nothing.
    host.runDue();
    // Memory is still at 96.5 %, which queues a request when permission is given; servicing as
    // well shows that the list stays empty after both steps.
    notifications.service();
    EXPECT_TRUE(feed()["pending"].empty());
    EXPECT_EQ(notifications.setAuthorization(true)["authorization"], "allowed");
    // Going from 1 to 2 also shows that the reload made while denied announced nothing.
    EXPECT_EQ(eventsOf("notificationsChanged").size(), 2u);
    EXPECT_EQ(notifications.setAuthorization(true)["authorization"], "allowed");
    EXPECT_EQ(eventsOf("notificationsChanged").size(), 2u);  // no change, nothing said
}

// The request is queued while notifications are allowed and the denial comes before its date, so
// permission has to be looked at again on delivery.
TEST_F(HostNotifications, ARequestFallingDueAfterADenyIsNotShownAndTheLogSaysSo) {
    testing::LogCapture log;
    ASSERT_GT(host.runDue(), 0);
    ASSERT_TRUE(notifications.service());
    ASSERT_EQ(feed()["pending"].size(), 1u);
    notifications.setAuthorization(false);
    clock.advance(seconds(30));
    notifications.service();
    EXPECT_EQ(notifier.calls, 0);
    EXPECT_TRUE(eventsOf("notificationDelivered").empty());
    json after = feed();
    // The request is dropped: it leaves the pending list without entering the delivered one.
    EXPECT_TRUE(after["pending"].empty());
    EXPECT_TRUE(after["delivered"].empty());
    int said = 0;
    for (const auto& line : log.lines())
        said += line.find("not shown: notifications are turned off") != std::string::npos;
    EXPECT_EQ(said, 1) << ::testing::PrintToString(log.lines());
}

TEST_F(HostNotifications, ARunningActivityGetsAFreshStateAtEveryReload) {
    activity.start(nullptr);
    host.runDue();
    clock.advance(seconds(1));
    EXPECT_EQ(host.runDue(), 0);  // the reload interval (2 s) has not passed
    clock.advance(seconds(1));
    EXPECT_GT(host.runDue(), 0);
    // Reloads ran at 0 s and 2 s but not at 1 s, hence two updates; starting the activity adds
    // none of its own.
    EXPECT_EQ(eventsOf("activity-updated").size(), 2u);
    activity.end();
    clock.advance(seconds(2));
    // Two more seconds make a reload due again, so the unchanged count comes from the ended
    // activity and not from the interval.
    host.runDue();
    EXPECT_EQ(eventsOf("activity-updated").size(), 2u);  // none once ended
}

TEST_F(HostNotifications, ActivityTapsFollowThePresentationsHitRegions) {
    // The memory screen rather than a clean, so the tap starts nothing on the main actor.
    setShared("preventCleanRAMFromWidget", true);
    activity.start(nullptr);
    ui::Layout layout = activity.layout(ActivityPresentation::lockScreen);
    auto regions = ui::hitRegions(layout);
    // Fatal on purpose: front() on an empty list is undefined.
    ASSERT_FALSE(regions.empty());
    const auto& r = regions.front();
    // The centre of the region is tapped, well away from its edges.
    TapResult hit = host.routeTap(layout, r.rect.x + r.rect.width / 2, r.rect.y + r.rect.height / 2);
    EXPECT_EQ(hit.action, "link");
    EXPECT_EQ(hit.target, r.target);
    EXPECT_EQ(r.target, "sysvane://action?showRam");
    EXPECT_EQ(eventsOf("link").size(), 1u);
    // Points left of the canvas and just past its right edge are ordinary misses, answered with
    // "none".
    EXPECT_EQ(host.routeTap(layout, -5, 10).action, "none");
    EXPECT_EQ(host.routeTap(layout, layout.canvas.width + 1, 10).action, "none");
    // Every ordered comparison with NaN is false, so it could slip through a bounds check; it is
    // refused with an exception instead of counting as a miss.
    EXPECT_THROW(host.routeTap(layout, std::nan(""), 10), HostError);
    activity.end();
    // A layout can be asked for only while an activity is running.
    EXPECT_THROW(activity.layout(ActivityPresentation::lockScreen), HostError);
}

}  // namespace
}  // namespace sysvane::host
