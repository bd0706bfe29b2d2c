#include <gtest/gtest.h>

#include "serve/scheduler.hpp"

namespace sysvane::host {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Ids = std::vector<std::string>;

// Two RAM placements and one CPU placement, all served once at t = 0.
class Scheduler : public ::testing::Test {
protected:
    void SetUp() override {
        s.add("ram-s", "WE_RAM", MonoTime(0));
        s.add("ram-m", "WE_RAM", MonoTime(0));
        s.add("cpu-s", "WE_CPU", MonoTime(0));
        ASSERT_EQ(s.takeDue(MonoTime(0)).size(), 3u);
    }
    ReloadScheduler s;
};

TEST_F(Scheduler, NothingIsAskedTwiceWhileARequestIsOut) {
    EXPECT_EQ(s.nextDue(), std::nullopt);
    EXPECT_TRUE(s.takeDue(seconds(100)).empty());
}

// The policy's delay, clamped up to the floor after the last request.
TEST_F(Scheduler, PolicyDelayIsHonouredAboveTheFloor) {
    struct Case {
        MonoTime delay;
        MonoTime due;
    } cases[] = {
        {seconds(2), seconds(2)},        // the default interval
        {seconds(3600), seconds(3600)},  // a long one
        {seconds(0), seconds(1)},        // zero: the floor
        {milliseconds(3), seconds(1)},   // tiny: the floor
        {seconds(-30), seconds(1)},      // a date in the past: the floor, no busy loop
    };
    for (const auto& c : cases) {
        ReloadScheduler one;
        one.add("p", "WE_RAM", MonoTime(0));
        ASSERT_EQ(one.takeDue(MonoTime(0)), Ids{"p"});
        one.answered("p", MonoTime(0), c.delay);
        EXPECT_EQ(one.dueOf("p"), c.due) << c.delay.count();
        EXPECT_TRUE(one.takeDue(c.due - milliseconds(6)).empty());
        EXPECT_EQ(one.takeDue(c.due), Ids{"p"});
    }
}

TEST_F(Scheduler, RequestsDueWithinTheWindowAreServedTogether) {
    s.answered("ram-s", MonoTime(0), seconds(2));
    s.answered("ram-m", MonoTime(0), seconds(2) + milliseconds(4));   // within the window
    s.answered("cpu-s", MonoTime(0), seconds(2) + milliseconds(50));  // outside it
    EXPECT_EQ(s.takeDue(seconds(2)), (Ids{"ram-m", "ram-s"}));
    EXPECT_EQ(s.nextDue(), seconds(2) + milliseconds(50));
    EXPECT_EQ(s.takeDue(seconds(2) + milliseconds(50)), Ids{"cpu-s"});
}

TEST_F(Scheduler, ReloadByKindReachesOnlyThatKindAndKeepsTheFloor) {
    for (const auto& id : {"ram-s", "ram-m", "cpu-s"}) s.answered(id, MonoTime(0), seconds(60));
    EXPECT_EQ(s.reloadKind("WE_RAM", milliseconds(300)), 2);
    EXPECT_EQ(s.reloadKind("Sysvane_Widget_Extension", milliseconds(300)), 0);
    // Asked at 0, so not again before 1 s.
    EXPECT_TRUE(s.takeDue(milliseconds(900)).empty());
    EXPECT_EQ(s.takeDue(seconds(1)), (Ids{"ram-m", "ram-s"}));
    EXPECT_EQ(s.dueOf("cpu-s"), seconds(60));
    // Long after the floor a reload is served at once.
    s.answered("ram-s", seconds(1), seconds(60));
    s.reloadKind("WE_RAM", seconds(10));
    EXPECT_EQ(s.takeDue(seconds(10)), Ids{"ram-s"});
}

TEST_F(Scheduler, ReloadAllReachesEveryPlacementOnce) {
    for (const auto& id : {"ram-s", "ram-m", "cpu-s"}) s.answered(id, MonoTime(0), seconds(60));
    EXPECT_EQ(s.reloadAll(seconds(5)), 3);
    EXPECT_EQ(s.reloadAll(seconds(5)), 3);  // asked twice, served once
    EXPECT_EQ(s.takeDue(seconds(5)).size(), 3u);
    EXPECT_TRUE(s.takeDue(seconds(5)).empty());
}

TEST_F(Scheduler, AReloadWhileARequestIsOutHappensAfterTheAnswer) {
    s.reloadKind("WE_CPU", milliseconds(100));
    s.answered("cpu-s", MonoTime(0), seconds(60));
    EXPECT_EQ(s.dueOf("cpu-s"), seconds(1));
}

TEST_F(Scheduler, AFailedRequestIsRetriedAfterTheFloor) {
    s.failed("cpu-s", MonoTime(0));
    EXPECT_EQ(s.dueOf("cpu-s"), seconds(1));
}

// After a long pause every due placement is served once, in one batch, not a storm.
TEST_F(Scheduler, ALongPauseGivesOneBatch) {
    for (const auto& id : {"ram-s", "ram-m", "cpu-s"}) s.answered(id, MonoTime(0), seconds(2));
    EXPECT_EQ(s.takeDue(seconds(7200)).size(), 3u);
    for (const auto& id : {"ram-s", "ram-m", "cpu-s"}) s.answered(id, seconds(7200), seconds(2));
    EXPECT_EQ(s.nextDue(), seconds(7202));
}

TEST_F(Scheduler, RemovedPlacementsAreNeverDue) {
    s.answered("ram-s", MonoTime(0), seconds(2));
    s.remove("ram-s");
    s.answered("ram-s", MonoTime(0), seconds(2));  // a late answer for it is ignored
    EXPECT_FALSE(s.contains("ram-s"));
    EXPECT_TRUE(s.takeDue(seconds(10)).empty());
}

}  // namespace
}  // namespace sysvane::host
