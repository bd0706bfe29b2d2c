// The real Notify call: a private session bus (dbus-daemon) with a small
// notification server of the test's own, reached through the session-bus
// notifier exactly as `sysvane notifications deliver` reaches a desktop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/freedesktop/desktop_notifications.hpp"
#include "platform/sqlite/notification_queue.hpp"
#include "notifications/support.hpp"
#include "platform/time_format.hpp"
#include "support/private_bus.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace sysvane::platform {
namespace {

using namespace std::chrono_literals;

using testing::NotificationServer;
using testing::PrivateBus;
using testing::ReceivedCall;
using testing::SessionAddress;

using testing::kNoon;

// All but the body is the same from call to call, so two requests stand for one notification
// raised twice, and the first test expects the second to replace the first.
NotificationRequest memoryWarning(const std::string& body) {
    NotificationRequest r;
    r.identifier = "notification.org.sysvane.app.ram";
    // Filled by position: title, body, sound, user info, category, thread.
    r.content = {"Memory",
                 body,
                 "notificationSound.caf",
                 {{"ram_info", 97.2}},
                 "notification.category.ram.org.sysvane.app",
                 "notification.thread.ram.org.sysvane.app"};
    // Thirty seconds, once: a request accepted at kNoon is due at kNoon + 30s.
    r.trigger = {30, false};
    return r;
}

// One queue and one delivery object go through three stages: no server, a first notification, then
// a second that replaces it. Times are passed in as arguments, so nothing sleeps through the
// thirty seconds.
TEST(SessionBus, NotifyCarriesTheNotificationAndReplacesTheLastOneShown) {
    testing::TempDir dir;
    PrivateBus bus(dir.path());
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    SessionAddress session(bus.address());

    NotificationQueue queue(dir.path() / "data");
    SessionBusNotifier notifier;
    std::vector<std::string> logged;
    // The callback holds `logged` by reference, so the list is declared before the delivery and
    // outlives it.
    NotificationDelivery delivery(queue, notifier, SYSVANE_RESOURCE_DIR,
                                  [&](std::string_view line) { logged.emplace_back(line); });

    // No server on the bus yet: the request goes to the feed, with the bus's reason.
    queue.accept(memoryWarning("before the server"), kNoon);
    auto unserved = delivery.deliverDue(kNoon + 30s);
    ASSERT_EQ(unserved.size(), 1u);
    EXPECT_EQ(unserved[0].route, DeliveryRoute::feed);
    // Part of the D-Bus error name for a destination that nobody owns; it shows that the bus was
    // reached and only the server was absent.
    EXPECT_NE(unserved[0].reason.find("ServiceUnknown"), std::string::npos) << unserved[0].reason;
    EXPECT_EQ(logged.size(), 1u);

    // The server joins the bus only now, so the calls below also show that a failed delivery does
    // not keep the same notifier from working later.
    NotificationServer server(bus.address());
    ASSERT_TRUE(server.ready());
    queue.accept(memoryWarning("Memory use has reached 97.2%."), kNoon + 1h);
    auto first = delivery.deliverDue(kNoon + 1h + 30s);
    queue.accept(memoryWarning("Memory use has reached 98.0%."), kNoon + 2h);
    auto second = delivery.deliverDue(kNoon + 2h + 30s);

    auto calls = server.calls();
    // Two calls for three requests: the one already sent to the feed is not repeated once a server
    // exists.
    ASSERT_EQ(calls.size(), 2u);
    auto c = calls[0];
    EXPECT_EQ(c.appName, "Sysvane");
    // 0 asks for a new notification.
    EXPECT_EQ(c.replacesId, 0u);
    EXPECT_EQ(c.summary, "Memory");
    EXPECT_EQ(c.body, "Memory use has reached 97.2%.");
    // -1 leaves the display time to the server.
    EXPECT_EQ(c.timeout, -1);
    EXPECT_EQ(c.hints["category"], "notification.category.ram.org.sysvane.app");
    EXPECT_EQ(c.hints["desktop-entry"], "sysvane");
    ASSERT_EQ(c.hints.count("sound-file"), 1u);
    // The request names a .caf file while the hint points to a .wav of the same stem, which has to
    // exist on disk because only its path is sent.
    EXPECT_EQ(std::filesystem::path(c.hints["sound-file"]).filename(), "notificationSound.wav");
    EXPECT_TRUE(std::filesystem::is_regular_file(c.hints["sound-file"]));

    EXPECT_EQ(calls[1].body, "Memory use has reached 98.0%.");
    EXPECT_EQ(calls[1].replacesId, 100u);  // the id the server gave the first
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].route, DeliveryRoute::desktop);
    EXPECT_EQ(second[0].serverId, 101u);
    EXPECT_EQ(logged.size(), 1u);  // only the unserved one
}

TEST(SessionBus, NoBusAtAllKeepsTheRequestInTheFeed) {
    testing::TempDir dir;
    // Here the connection itself fails, unlike the test above, where the bus answers.
    SessionAddress session("unix:path=" + (dir.path() / "no-such-socket").string());
    NotificationQueue queue(dir.path() / "data");
    SessionBusNotifier notifier;
    std::vector<std::string> logged;
    NotificationDelivery delivery(queue, notifier, SYSVANE_RESOURCE_DIR,
                                  [&](std::string_view line) { logged.emplace_back(line); });
    queue.accept(memoryWarning("kept"), kNoon);
    auto out = delivery.deliverDue(kNoon + 30s);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].route, DeliveryRoute::feed);
    EXPECT_FALSE(out[0].reason.empty());
    EXPECT_EQ(queue.feed().at(0).content.body, "kept");
    EXPECT_EQ(logged.size(), 1u);
}

}  // namespace
}  // namespace sysvane::platform
