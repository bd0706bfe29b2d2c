// The queue's delivery side: due times, claims, the feed, the ids the desktop
// gave, and what happens when no notification server answers.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/freedesktop/desktop_notifications.hpp"
#include "platform/sqlite/notification_queue.hpp"
#include "notifications/support.hpp"
#include "platform/time_format.hpp"
#include "support/temp_dir.hpp"

namespace sysvane::platform {
namespace {

using namespace std::chrono_literals;

using testing::kNoon;

// Category and thread are derived from the identifier, so a value mixed up between two requests
// would show. The 30 s trigger makes a request accepted at noon due at 12:00:30.
NotificationRequest request(const std::string& id, const std::string& body) {
    NotificationRequest r;
    r.identifier = id;
    r.content = {"Memory", body, "notificationSound.caf", {{"ram_info", 96.5}}, "cat." + id, "thread." + id};
    r.trigger = {30, false};
    return r;
}

// Answers from a script: an id, or a failure text.
class ScriptedNotifier final : public DesktopNotifier {
public:
    // Kept in call order, including the calls that are answered with a failure.
    std::vector<DesktopNotification> calls;
    // While this is set, every call fails with its text and uses up no id.
    std::optional<std::string> failure;
    // Incremented before use, so the ids handed out are 42, 43, 44 and so on.
    std::uint32_t nextId = 41;
    NotifyResult notify(const DesktopNotification& n) override {
        calls.push_back(n);
        if (failure) return {std::nullopt, *failure};
        return {++nextId, {}};
    }
};

// `delivery` is built from the queue, the notifier and a callback that writes to `logged`, so it
// is declared after all three and destroyed before them.
struct Delivering : ::testing::Test {
    testing::TempDir dir;
    NotificationQueue queue{dir.path()};
    ScriptedNotifier notifier;
    std::vector<std::string> logged;
    NotificationDelivery delivery{queue, notifier, SYSVANE_RESOURCE_DIR,
                                  [this](std::string_view line) { logged.emplace_back(line); }};
};

TEST_F(Delivering, NothingBeforeItIsDueThenOnceOnTheDesktop) {
    queue.accept(request("n.ram", "96.5%"), kNoon);
    EXPECT_EQ(delivery.nextDue(), kNoon + 30s);
    // One second early gives nothing, while the call at exactly 30 s delivers: the due time itself
    // counts as due.
    EXPECT_TRUE(delivery.deliverDue(kNoon + 29s).empty());
    auto shown = delivery.deliverDue(kNoon + 30s);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].route, DeliveryRoute::desktop);
    EXPECT_EQ(shown[0].serverId, 42u);
    ASSERT_EQ(notifier.calls.size(), 1u);
    const auto& call = notifier.calls[0];
    EXPECT_EQ(call.appName, "Sysvane");
    // 0 is the desktop protocol's way of saying that no earlier notification is replaced.
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.summary, "Memory");
    EXPECT_EQ(call.body, "96.5%");
    EXPECT_EQ(call.category, "cat.n.ram");
    EXPECT_EQ(call.desktopEntry, "sysvane");
    ASSERT_TRUE(call.soundFile);
    // The notification server is another process with its own working directory, so a relative
    // path would not lead it to the file.
    EXPECT_TRUE(std::filesystem::path(*call.soundFile).is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(*call.soundFile));

    // Gone from the pending list, in the feed, and never shown twice.
    EXPECT_TRUE(queue.pending().empty());
    EXPECT_EQ(delivery.nextDue(), std::nullopt);
    EXPECT_TRUE(delivery.deliverDue(kNoon + 60s).empty());
    auto feed = delivery.feed();
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0].identifier, "n.ram");
    EXPECT_EQ(feed[0].deliveredAt, kNoon + 30s);
    EXPECT_DOUBLE_EQ(feed[0].content.userInfo.at("ram_info"), 96.5);
    EXPECT_TRUE(logged.empty());
}

// Ids are given in order: "first" gets 42, "other" 43 and "second" 44. The last call must
// therefore replace 42, and 44 becomes the id that the next "n.ram" would replace.
TEST_F(Delivering, ALaterOneOfTheSameIdentifierReplacesTheOneOnScreen) {
    queue.accept(request("n.ram", "first"), kNoon);
    queue.accept(request("n.temp", "other"), kNoon);
    delivery.deliverDue(kNoon + 30s);
    queue.accept(request("n.ram", "second"), kNoon + 1h);
    delivery.deliverDue(kNoon + 1h + 30s);
    ASSERT_EQ(notifier.calls.size(), 3u);
    EXPECT_EQ(notifier.calls[2].body, "second");
    // The id of the first "n.ram", not of the "n.temp" shown after it.
    EXPECT_EQ(notifier.calls[2].replacesId, 42u);
    EXPECT_EQ(queue.lastShownId("n.ram"), 44u);
}

// A failed call is not tried again: the request leaves the pending list and is kept in the feed,
// with the notifier's text as the reason.
TEST_F(Delivering, WithoutAServerItGoesToTheFeedWithTheReasonLogged) {
    notifier.failure = "org.freedesktop.DBus.Error.ServiceUnknown: no server";
    queue.accept(request("n.ram", "96.5%"), kNoon);
    auto out = delivery.deliverDue(kNoon + 31s);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].route, DeliveryRoute::feed);
    EXPECT_TRUE(queue.pending().empty());
    auto feed = queue.feed();
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(feed[0].route, DeliveryRoute::feed);
    EXPECT_EQ(feed[0].reason, *notifier.failure);
    EXPECT_EQ(feed[0].content.body, "96.5%");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("ServiceUnknown"), std::string::npos);
    // A notification that never reached the screen is nothing a later one replaces.
    EXPECT_EQ(queue.lastShownId("n.ram"), std::nullopt);
}

// Claims are kept in the file, so a second queue object, like a second process, sees them. The
// claim is made at 30 s and never followed by delivered(); one second later it still holds, and
// one second past kClaimTimeout the request can be claimed again.
TEST_F(Delivering, AClaimedRequestIsNotOfferedTwiceUnlessItsDelivererDied) {
    queue.accept(request("n.ram", "x"), kNoon);
    NotificationQueue other(dir.path());  // a second deliverer on the same file
    auto first = queue.claimDue(kNoon + 30s);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(other.claimDue(kNoon + 31s).empty());
    // Never recorded: after the claim timeout another deliverer takes it over.
    EXPECT_EQ(other.claimDue(kNoon + 30s + NotificationQueue::kClaimTimeout + 1s).size(), 1u);
}

// The old request is claimed, replaced under the same identifier, and only then recorded as
// delivered. Recording must remove just the claimed one; a removal by identifier alone would also
// drop "new" before it was shown.
TEST_F(Delivering, AReplacementWhileDeliveringStaysPending) {
    queue.accept(request("n.ram", "old"), kNoon);
    auto claimed = queue.claimDue(kNoon + 30s);
    ASSERT_EQ(claimed.size(), 1u);
    queue.accept(request("n.ram", "new"), kNoon + 31s);
    queue.delivered(claimed[0], kNoon + 31s, DeliveryRoute::desktop, 7, "");
    auto pending = queue.pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].request.content.body, "new");
}

TEST_F(Delivering, TheFeedIsBoundedAndClearEmptiesBothLists) {
    // Five more than the feed may hold, all accepted at noon and so all due in the single delivery
    // below.
    for (int i = 0; i < NotificationQueue::kFeedLimit + 5; ++i) {
        queue.accept(request("n." + std::to_string(i), std::to_string(i)), kNoon);
    }
    delivery.deliverDue(kNoon + 30s);
    auto feed = queue.feed();
    ASSERT_EQ(feed.size(), static_cast<std::size_t>(NotificationQueue::kFeedLimit));
    // Leaves one request pending beside the full feed, so that clear() has something to remove
    // from both lists.
    queue.accept(request("late", "late"), kNoon + 1h);
    queue.clear();
    EXPECT_TRUE(queue.pending().empty());
    EXPECT_TRUE(queue.feed().empty());
}

// The two requests fall due on either side of the switch: "n.ram" at 12:00:30 while notifications
// are off, "n.temp" at 12:00:50 after they are on again.
TEST_F(Delivering, RequestsFallingDueWhileTurnedOffAreShownNowhereAndNotLater) {
    queue.accept(request("n.ram", "96.5%"), kNoon);
    queue.accept(request("n.temp", "serious"), kNoon + 20s);
    queue.setAllowed(false);
    // Delivery still has to run while turned off, since this is the step that discards what has
    // fallen due; otherwise "n.ram" would be waiting when the switch is turned back on.
    EXPECT_TRUE(delivery.deliverDue(kNoon + 30s).empty());
    EXPECT_TRUE(notifier.calls.empty());
    // The one due is gone unshown, with a line that says why; the later one still waits.
    ASSERT_EQ(queue.pending().size(), 1u);
    EXPECT_EQ(queue.pending()[0].request.identifier, "n.temp");
    EXPECT_TRUE(delivery.feed().empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("n.ram"), std::string::npos);
    EXPECT_NE(logged[0].find("turned off"), std::string::npos);

    // Turned on again: what fell due meanwhile is not shown after all, what falls due now is.
    queue.setAllowed(true);
    // Exactly the due time of "n.temp", 20 s plus the 30 s trigger. A single result shows that
    // "n.ram" did not come back.
    auto shown = delivery.deliverDue(kNoon + 50s);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].identifier, "n.temp");
    ASSERT_EQ(notifier.calls.size(), 1u);
    EXPECT_EQ(notifier.calls[0].body, "serious");
}

// The inner scope destroys the first queue before the second one opens the folder, so the request
// and the switch can only come from the file. A new queue starts out allowed.
TEST(NotificationQueue, SurvivesTheProcessAndKeepsTheSwitch) {
    testing::TempDir dir;
    {
        NotificationQueue q(dir.path());
        EXPECT_TRUE(q.allowed());
        q.accept(request("n.ram", "kept"), kNoon);
        q.setAllowed(false);
    }
    NotificationQueue reopened(dir.path());
    EXPECT_FALSE(reopened.allowed());
    ASSERT_EQ(reopened.pending().size(), 1u);
    EXPECT_EQ(reopened.pending()[0].request.content.body, "kept");
    EXPECT_TRUE(std::filesystem::exists(NotificationQueue::file(dir.path())));
}

TEST(NotificationQueue, UnusableDataDirectoryIsAnError) {
    testing::TempDir dir;
    auto blocker = dir.path() / "file";
    std::ofstream(blocker) << "x";
    // Constructing the queue on an unusable path must not throw, as that would end the test here;
    // the error is expected from the first use.
    NotificationQueue q(blocker);  // a file where the folder should be
    EXPECT_THROW(q.pending(), NotificationQueueError);
}

// The name in the request ends in .caf, but the file found is the .wav of the same stem. A name
// with no shipped file, one that climbs out of its folder and an empty one give nullopt, not a
// path that leads nowhere.
TEST(SoundFile, MapsTheResourceNameToTheShippedChime) {
    auto file = soundFile(SYSVANE_RESOURCE_DIR, "notificationSound.caf");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename(), "notificationSound.wav");
    // The lower bound on the size catches an empty or stub file, which the name check alone would
    // let through.
    EXPECT_GT(std::filesystem::file_size(*file), 1000u);
    EXPECT_EQ(soundFile(SYSVANE_RESOURCE_DIR, "missing.caf"), std::nullopt);
    EXPECT_EQ(soundFile(SYSVANE_RESOURCE_DIR, "../strings/en.caf"), std::nullopt);
    EXPECT_EQ(soundFile(SYSVANE_RESOURCE_DIR, ""), std::nullopt);
}

}  // namespace
}  // namespace sysvane::platform
