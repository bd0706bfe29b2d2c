// The notification centre over its durable queue, and the scheduling step's
// use of it: permission, acceptance, replacement, the stored dates, the log.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "notifications/local_notifications.hpp"
#include "notifications/support.hpp"
#include "platform/fixture/fixture_platform.hpp"
#include "platform/sqlite/notification_queue.hpp"
#include "platform/sqlite/queued_notification_center.hpp"
#include "platform/time_format.hpp"
#include "settings/shared_settings.hpp"
#include "support/temp_dir.hpp"

namespace sysvane {
namespace {

using namespace std::chrono_literals;
using platform::NotificationQueue;

using testing::kNoon;

// A memory-use warning is due at noon (96.5 % used), unless `extra` keys say otherwise.
std::string fixture(const std::string& extra = "") {
    // The warning level comes from these numbers: 16384000 bytes in pages of 16384 make 1000
    // pages, 35 are free, so 965 of 1000 or 96.5 % are in use. `extra` is spliced in as further
    // top-level keys, so it must come without outer braces or a leading comma.
    return R"({"clock": {"now": "2026-03-02T12:00:00Z"}, "pageSize": 16384, "physicalMemory": 16384000,
               "vmStatistics64": {"free_count": 35})" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

// Members are destroyed in reverse order, so the context goes before the platform it was built
// from, and the temporary folder goes last. Keep this order when adding members.
struct World {
    testing::TempDir dir;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<Context> ctx;
    explicit World(const std::string& json) {
        // The main application provisions the shared suite's folder.
        std::filesystem::create_directories(dir.path() / appGroupIdentifier());
        // The data folder given here is the one pending() opens, so the tests look into the same
        // queue file that the platform's centre writes.
        platform = platform::makeFixturePlatformFromText(json, "test", {std::nullopt, dir.path()});
        ctx = std::make_unique<Context>(*platform, SYSVANE_RESOURCE_DIR);
        // The memory warning is switched on for every World, so the denied and failing cases
        // differ from the accepted one only in their fixture keys.
        ctx->settings().save(true, keys::ramLocalNotification);
    }
    // Waits for the centre after evaluating, because the outcome may arrive on another thread.
    // Without the wait, checks of the queue, the stored date or the log could run before the
    // callback has.
    void evaluate() {
        evaluateLocalNotifications(*ctx);
        platform->notifications().waitUntilIdle();
    }
    std::optional<platform::PreferenceValue> lastRam() {
        return ctx->settings().localObject(keys::lastRamLocalNotificationDate);
    }
    // Opens a new queue object on the folder at each call, so a test sees what was written to disk
    // and not what the centre holds in memory.
    std::vector<platform::PendingNotification> pending() { return NotificationQueue(dir.path()).pending(); }
};

TEST(Centre, AcceptedRequestIsStoredDueIn30SecondsAndDated) {
    testing::LogCapture log;
    World w(fixture());
    w.evaluate();
    auto pending = w.pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].request.identifier, "notification.org.sysvane.app.ram");
    EXPECT_EQ(pending[0].request.content.body, "Memory use has reached 96.5%.");
    EXPECT_DOUBLE_EQ(pending[0].request.content.userInfo.at("ram_info"), 96.5);
    EXPECT_EQ(pending[0].acceptedAt, kNoon);
    EXPECT_EQ(pending[0].dueAt, kNoon + 30s);
    auto stored = w.lastRam();
    // Stops the test unless a date is stored, since std::get on another alternative would throw
    // instead of reporting a plain failure.
    ASSERT_TRUE(stored && std::holds_alternative<platform::TimePoint>(*stored));
    EXPECT_EQ(std::get<platform::TimePoint>(*stored), kNoon);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Notifica locale registrata correttamente"});
    // The date now holds the next evaluation back.
    w.evaluate();
    // A second accepted request would have logged the line again, so a count still at one shows
    // that nothing more was submitted.
    EXPECT_EQ(log.lines().size(), 1u);
}

// A refusal is silent, unlike a submission error, which is logged. No date is stored either, so
// the refusal does not count as a warning given.
TEST(Centre, DeniedPermissionStoresAndLogsNothing) {
    testing::LogCapture log;
    World w(fixture(R"("notifications": {"authorization": false})"));
    w.evaluate();
    EXPECT_TRUE(w.pending().empty());
    EXPECT_FALSE(w.lastRam());
    EXPECT_TRUE(log.lines().empty());
}

TEST(Centre, SubmissionErrorIsLoggedAndNothingStored) {
    testing::LogCapture log;
    World w(fixture(R"("notifications": {"authorization": true, "submitError": "The queue is full."})"));
    w.evaluate();
    EXPECT_TRUE(w.pending().empty());
    EXPECT_FALSE(w.lastRam());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"The queue is full."});
    // The gap stays open: the next evaluation tries again.
    w.evaluate();
    // The second line is the same error from a second try. Had the failed try stored a date, this
    // evaluation would have been held back and the count would still be one.
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(Centre, TheUsersSwitchDecidesOnLinux) {
    testing::TempDir dir;
    auto clock = platform::makeFixturePlatformFromText(fixture());
    auto queue = std::make_shared<NotificationQueue>(dir.path());
    platform::QueuedNotificationCenter centre(clock->clock(), queue);
    // Turns the callback into a return value: get() blocks until the centre has answered, on
    // whichever thread that happens.
    auto ask = [&] {
        std::promise<bool> answer;
        centre.requestAuthorization({true, true}, [&](bool granted, const std::optional<std::string>& error) {
            EXPECT_FALSE(error);
            answer.set_value(granted);
        });
        return answer.get_future().get();
    };
    EXPECT_TRUE(ask());  // on unless turned off
    // Written through a separate queue object on the same folder, so the centre must look the
    // switch up in the file at each request; a value remembered from the first ask would fail
    // here.
    NotificationQueue(dir.path()).setAllowed(false);
    EXPECT_FALSE(ask());
    NotificationQueue(dir.path()).setAllowed(true);
    EXPECT_TRUE(ask());
}

TEST(Centre, SameIdentifierReplacesThePendingRequestAndCallsBackOffTheCallersThread) {
    testing::TempDir dir;
    auto fixturePlatform =
        platform::makeFixturePlatformFromText(R"({"clock": {"now": "2026-03-02T12:00:00Z", "step": 5}})");
    auto queue = std::make_shared<NotificationQueue>(dir.path());
    platform::QueuedNotificationCenter centre(fixturePlatform->clock(), queue);
    auto caller = std::this_thread::get_id();
    // Filled by the callbacks on another thread and read only after waitUntilIdle() has returned,
    // which is why it needs no lock.
    std::vector<std::thread::id> callbackThreads;
    auto submit = [&](const std::string& id, const std::string& body) {
        platform::NotificationRequest r;
        r.identifier = id;
        r.content.body = body;
        r.trigger = {30, false};
        centre.add(r, [&](const std::optional<std::string>& error) {
            EXPECT_FALSE(error);
            callbackThreads.push_back(std::this_thread::get_id());
        });
    };
    submit("a", "first");
    submit("b", "other");
    submit("a", "second");
    centre.waitUntilIdle();
    ASSERT_EQ(callbackThreads.size(), 3u);
    for (auto id : callbackThreads) EXPECT_NE(id, caller);

    auto pending = NotificationQueue(dir.path()).pending();
    // Three submissions leave two requests, since the second "a" takes the place of the first.
    // With the clock stepping 5 s per reading, "b" is due at 12:00:35 and the new "a" at 12:00:40,
    // so "b" comes first.
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].request.identifier, "b");
    EXPECT_EQ(pending[1].request.identifier, "a");
    EXPECT_EQ(pending[1].request.content.body, "second");
    EXPECT_EQ(pending[1].dueAt, kNoon + 10s + 30s);  // the third clock reading, plus the trigger
}

// The refusal still arrives through the callback, so a caller that waits for an answer is not left
// waiting.
TEST(Centre, PlatformWithoutACentreNeverGrants) {
    std::promise<bool> answer;
    platform::unavailableNotificationCenter().requestAuthorization(
        {true, true}, [&](bool granted, const std::optional<std::string>&) { answer.set_value(granted); });
    EXPECT_FALSE(answer.get_future().get());
}

// Three wrong types: a number for the whole object, a string for a boolean, a number for a text.
// They are refused when the fixture is read, before a notification is requested.
TEST(NotificationFixture, NotificationsKeyIsChecked) {
    for (const char* bad : {R"({"notifications": 3})", R"({"notifications": {"authorization": "yes"}})",
                            R"({"notifications": {"submitError": 5}})"})
        EXPECT_THROW(platform::makeFixturePlatformFromText(bad), platform::FixtureError) << bad;
}

}  // namespace
}  // namespace sysvane
