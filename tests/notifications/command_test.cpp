// The command line end to end: a timeline request queues a warning, `deliver`
// hands it on when due, `list` shows both lists, `deny` and `clear` work.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "support/private_bus.hpp"
#include "support/run_command.hpp"

namespace sysvane {
namespace {

using testing::runSysvane;
using testing::ScratchDir;

// GoogleTest builds a new fixture object for each test, so every test starts with an empty data
// folder. Within a test each command is a process of its own, and what one leaves for the next
// passes through that folder. `data_` is built from `scratch_` and must stay declared after it.
class NotificationsCommand : public ::testing::Test {
protected:
    ScratchDir scratch_;
    std::string data_ = (scratch_.path() / "data").string();

    // A fixture at `now` with 96.5 % of memory in use.
    std::string at(const std::string& now) {
        // The file name carries the time, so fixtures for different moments stand side by side and
        // a test moves time on by passing another one to the next command.
        auto file =
            scratch_.write("fixture-" + now + ".json", R"({"clock": {"now": ")" + now + R"("}, "pageSize": 16384,
                                       "physicalMemory": 16384000, "vmStatistics64": {"free_count": 35}})");
        // The paths are quoted for the shell, and the trailing space lets the caller append the
        // subcommand directly.
        return "--platform 'fixture:" + file.string() + "' --data-dir '" + data_ + "' ";
    }
    testing::CommandResult run(const std::string& args) { return runSysvane(args, scratch_); }
    // The same with no session bus reachable: deliveries can only go to the feed.
    testing::CommandResult runWithoutBus(const std::string& args) {
        auto out = scratch_.path() / "stdout";
        auto err = scratch_.path() / "stderr";
        // The address names a socket that the tests never create, so connecting fails even on a
        // machine with a desktop session. `env` sets it for this one command and leaves the test
        // process as it was.
        std::string command = "env DBUS_SESSION_BUS_ADDRESS='unix:path=" + (scratch_.path() / "none").string() + "' '" +
                              SYSVANE_BINARY + "' " + args + " >'" + out.string() + "' 2>'" + err.string() +
                              "' </dev/null";
        int raw = std::system(command.c_str());
        // std::system returns a wait status, not an exit code. A command ended by a signal has no
        // exit code and is reported as -1, which no check for 0 can mistake for success.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing::readWhole(out), testing::readWhole(err)};
    }
    // Needs no fixture platform, since it only shows what the data folder holds. The status is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value; output
    // that is not JSON makes parse() throw and fails the test.
    nlohmann::json list() {
        auto r = run("--data-dir '" + data_ + "' notifications list --json");
        EXPECT_EQ(r.status, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }
};

// Follows one warning through its whole life: queued at 12:00:00, due 30 s later, left alone at
// 12:00:29, delivered at 12:00:31, then cleared.
TEST_F(NotificationsCommand, TimelineQueuesDeliverHandsOnListShows) {
    ASSERT_EQ(run(at("2026-03-02T12:00:00Z") + "settings set ramLocalNotification true").status, 0);
    auto timeline = run(at("2026-03-02T12:00:00Z") + "timeline --kind WE_RAM");
    ASSERT_EQ(timeline.status, 0) << timeline.err;
    EXPECT_NE(timeline.out.find("Notifica locale registrata correttamente"), std::string::npos) << timeline.out;

    auto queued = list();
    ASSERT_EQ(queued["pending"].size(), 1u);
    EXPECT_EQ(queued["pending"][0]["identifier"], "notification.org.sysvane.app.ram");
    EXPECT_EQ(queued["pending"][0]["body"], "Memory use has reached 96.5%.");
    EXPECT_EQ(queued["pending"][0]["dueAt"], "2026-03-02T12:00:30.000Z");
    EXPECT_TRUE(queued["delivered"].empty());

    // Not due yet at 12:00:29.
    auto early = runWithoutBus(at("2026-03-02T12:00:29Z") + "notifications deliver");
    ASSERT_EQ(early.status, 0) << early.err;
    EXPECT_EQ(early.out, "");
    EXPECT_EQ(list()["pending"].size(), 1u);

    auto due = runWithoutBus(at("2026-03-02T12:00:31Z") + "notifications deliver");
    // Having no server to show the notification is not a failure of the command: it exits with 0
    // and says where the notification went.
    ASSERT_EQ(due.status, 0) << due.err;
    EXPECT_NE(due.out.find("kept in the feed only"), std::string::npos) << due.out;
    auto delivered = list();
    EXPECT_TRUE(delivered["pending"].empty());
    ASSERT_EQ(delivered["delivered"].size(), 1u);
    EXPECT_EQ(delivered["delivered"][0]["route"], "feed");
    EXPECT_FALSE(delivered["delivered"][0]["reason"].get<std::string>().empty());
    // The delivery time is the fixture's clock, not the machine's, which is what lets the test
    // compare it exactly.
    EXPECT_EQ(delivered["delivered"][0]["deliveredAt"], "2026-03-02T12:00:31.000Z");

    auto text = run("--data-dir '" + data_ + "' notifications list");
    EXPECT_NE(text.out.find("delivered  notification.org.sysvane.app.ram"), std::string::npos) << text.out;

    ASSERT_EQ(run("--data-dir '" + data_ + "' notifications clear").status, 0);
    auto cleared = list();
    EXPECT_TRUE(cleared["pending"].empty());
    EXPECT_TRUE(cleared["delivered"].empty());
}

// The program loads libsystemd only when it first notifies: the binary itself (which does
// not link it) must still reach a notification server on the session bus.
TEST_F(NotificationsCommand, TheBinaryReachesTheDesktopServerOnTheSessionBus) {
    testing::PrivateBus bus(scratch_.path());
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    testing::NotificationServer server(bus.address());
    // The server must be up before the command runs, or delivery would fall back to the feed and
    // the test would fail for the wrong reason.
    ASSERT_TRUE(server.ready());
    ASSERT_EQ(run(at("2026-03-02T12:00:00Z") + "settings set ramLocalNotification true").status, 0);
    ASSERT_EQ(run(at("2026-03-02T12:00:00Z") + "timeline --kind WE_RAM").status, 0);

    auto out = scratch_.path() / "stdout";
    auto err = scratch_.path() / "stderr";
    // Written out like runWithoutBus(), but with the private bus's address, so the notification
    // cannot reach the desktop of whoever runs the tests.
    std::string command = "env DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "' '" + SYSVANE_BINARY + "' " +
                          at("2026-03-02T12:00:31Z") + "notifications deliver >'" + out.string() + "' 2>'" +
                          err.string() + "' </dev/null";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << testing::readWhole(err);
    ASSERT_EQ(server.calls().size(), 1u) << testing::readWhole(err);
    EXPECT_FALSE(server.calls()[0].summary.empty());
    auto delivered = list()["delivered"];
    // The route tells the two outcomes apart: "desktop" is recorded only here, where a server took
    // the call, against "feed" in the test without a bus.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]["route"], "desktop");
}

// The setting stays on throughout, so the centre's switch alone decides whether the timeline
// queues a request.
TEST_F(NotificationsCommand, DenyStopsQueueingAndAllowResumes) {
    ASSERT_EQ(run(at("2026-03-02T12:00:00Z") + "settings set ramLocalNotification true").status, 0);
    ASSERT_EQ(run("--data-dir '" + data_ + "' notifications deny").status, 0);
    auto denied = run(at("2026-03-02T12:00:00Z") + "timeline --kind WE_RAM");
    ASSERT_EQ(denied.status, 0) << denied.err;
    EXPECT_EQ(denied.out.find("Notifica"), std::string::npos);
    EXPECT_TRUE(list()["pending"].empty());
    // The switch is the centre's own: no preference domain holds it.
    auto own = run("--data-dir '" + data_ + "' settings list --own --json");
    EXPECT_EQ(own.out.find("allow"), std::string::npos);

    ASSERT_EQ(run("--data-dir '" + data_ + "' notifications allow").status, 0);
    ASSERT_EQ(run(at("2026-03-02T12:00:00Z") + "timeline --kind WE_RAM").status, 0);
    // The same fixture time as the denied run now gives a request, so the refusal left no date
    // behind that would hold the warning back.
    EXPECT_EQ(list()["pending"].size(), 1u);
}

}  // namespace
}  // namespace sysvane
