/*
 * Checks how Logga builds a line and how it hands lines to a sink. A line carries a time, a level
 * letter, a thread mark, an optional tag and the message, with the time taken from the clock that
 * was set. Clock and sink are shared by the whole process, so the fixture clears both after each
 * test. The later tests enter the sink from several threads, log or replace it from inside, and
 * use a deadline that turns a deadlock into an abort.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "platform/fixture/fixture_platform.hpp"
#include "platform/log.hpp"

namespace sysvane {
namespace {

class LoggaTest : public ::testing::Test {
protected:
    // Logga is given only a pointer to the clock, so the platform is stored in the fixture first
    // and has to live until TearDown. A second call swaps the platform, so no other thread may be
    // logging at that moment.
    void useFixture(const std::string& json) {
        platform_ = platform::makeFixturePlatformFromText(json, "logga");
        Logga::setClock(&platform_->clock());
    }
    // Runs before platform_ is destroyed, so Logga lets go of the clock while it still exists. The
    // sinks capture locals of the test bodies and must not stay installed for the next test.
    void TearDown() override {
        Logga::setClock(nullptr);
        Logga::setSink(nullptr);
    }
    std::unique_ptr<platform::Platform> platform_;
};

TEST_F(LoggaTest, LevelsAndTags) {
    useFixture(R"({"clock": {"now": "2026-03-01T14:05:09Z"}})");
    struct Case {
        std::optional<std::string> tag;
        int level;
        std::string expected;
    };
    // Level 7 has no letter and prints *; zero and negative levels give the bare message, without
    // time or tag.
    const std::vector<Case> cases{
        {std::nullopt, 1, "[2026-03-01 14:05:09 +0000][D|MAIN] hello"},
        {std::nullopt, 2, "[2026-03-01 14:05:09 +0000][I|MAIN] hello"},
        {std::nullopt, 3, "[2026-03-01 14:05:09 +0000][W|MAIN] hello"},
        {std::nullopt, 4, "[2026-03-01 14:05:09 +0000][E|MAIN] hello"},
        {std::nullopt, 7, "[2026-03-01 14:05:09 +0000][*|MAIN] hello"},
        {std::string("net"), 2, "[2026-03-01 14:05:09 +0000][I|MAIN] (net) hello"},
        {std::nullopt, 0, "hello"},
        {std::string("net"), -3, "hello"},
    };
    for (const auto& c : cases) EXPECT_EQ(Logga::format(c.tag, "hello", c.level), c.expected) << c.level;
}

TEST_F(LoggaTest, LocalWallClockWithUtcLabel) {
    // Two hours ahead of UTC: 10:00 UTC prints as 12:00:00 with the +0000 label.
    useFixture(R"({"clock": {"now": "2026-06-01T10:00:00Z"}, "timeZone": "Etc/GMT-2"})");
    EXPECT_EQ(Logga::format(std::nullopt, "x", 1), "[2026-06-01 12:00:00 +0000][D|MAIN] x");
    // A zone with daylight saving uses the offset in force at that moment.
    useFixture(R"({"clock": {"now": "2026-07-01T23:30:00Z"}, "timeZone": "Europe/Rome"})");
    // Rome is two hours ahead in July, so 23:30 becomes 01:30 on the next day.
    EXPECT_EQ(Logga::format(std::nullopt, "x", 1), "[2026-07-02 01:30:00 +0000][D|MAIN] x");
    useFixture(R"({"clock": {"now": "2026-01-01T00:30:00Z"}, "timeZone": "America/New_York"})");
    EXPECT_EQ(Logga::format(std::nullopt, "x", 1), "[2025-12-31 19:30:00 +0000][D|MAIN] x");
}

TEST_F(LoggaTest, ThreadTagAndNil) {
    useFixture(R"({"clock": {"now": "2026-03-01T14:05:09Z"}})");
    std::vector<std::string> lines;
    Logga::setSink([&](std::string_view line) { lines.emplace_back(line); });
    Logga::log(std::nullopt);
    Logga::log(std::optional<int>{});
    Logga::log(42);
    // Joined before `lines` is read, as the sink appends to it without a lock.
    std::thread([] { Logga::log("from a worker"); }).join();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[2026-03-01 14:05:09 +0000][D|MAIN] nil");
    EXPECT_EQ(lines[1], "[2026-03-01 14:05:09 +0000][D|MAIN] nil");
    EXPECT_EQ(lines[2], "[2026-03-01 14:05:09 +0000][D|MAIN] 42");
    EXPECT_EQ(lines[3], "[2026-03-01 14:05:09 +0000][D|BKG] from a worker");
}

TEST_F(LoggaTest, OutsideTextCannotForgeALineOrDriveTheTerminal) {
    useFixture(R"({"clock": {"now": "2026-03-01T14:05:09Z"}})");
    std::vector<std::string> lines;
    Logga::setSink([&](std::string_view line) { lines.emplace_back(line); });
    Logga::log("opened x\n[2026-03-01 14:05:09 +0000][E|MAIN] forged\x1b[31m red\r");
    Logga::setSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[2026-03-01 14:05:09 +0000][D|MAIN] opened x\\n[2026-03-01 14:05:09 +0000][E|MAIN] "
              "forged\\e[31m red\\r");
    // The literal is split because \x07 directly followed by "ag" would take the a as a further
    // hex digit.
    EXPECT_EQ(Logga::format(std::string("t\x07"
                                        "ag"),
                            "m\tx", 2),
              "[2026-03-01 14:05:09 +0000][I|MAIN] (t\\x07ag) m\\tx");
}

TEST_F(LoggaTest, RealClockLineShape) {
    std::string line = Logga::format(std::nullopt, "m", 1);
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\]\[D\|MAIN\] m)")))
        << line;
}

// Runs `body` on a thread of its own; a body that never returns is a deadlock,
// which no later test could survive, so the run stops there.
void withinDeadline(const std::function<void()>& body) {
    // launch::async forces a separate thread; a deferred task would not start during wait_for.
    // Lines logged directly by the body therefore carry BKG.
    auto done = std::async(std::launch::async, body);
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fputs("log sink deadlocked\n", stderr);
        // Returning would not help, since the destructor of the future would wait for the stuck
        // thread.
        std::abort();
    }
    done.get();
}

// Locked because the sink may run on two threads at once. add() keeps what follows the first "] ",
// so each line passed in must contain it.
struct Lines {
    std::mutex mutex;
    std::vector<std::string> list;
    void add(std::string_view line) {
        std::lock_guard lock(mutex);
        list.emplace_back(line.substr(line.find("] ") + 2));
    }
};

TEST_F(LoggaTest, SinkMayWaitForAThreadThatLogs) {
    useFixture(R"({"clock": {"now": "2026-03-01T14:05:09Z"}})");
    Lines lines;
    withinDeadline([&] {
        Logga::setSink([&](std::string_view line) {
            lines.add(line);
            // The check for "first" keeps the worker's own line from starting yet another worker.
            // While the sink waits in join, Logga must not hold a lock that the worker needs.
            if (line.ends_with("first")) std::thread([] { Logga::log("from the worker"); }).join();
        });
        Logga::log("first");
        Logga::setSink(nullptr);
    });
    EXPECT_EQ(lines.list, (std::vector<std::string>{"first", "from the worker"}));
}

TEST_F(LoggaTest, LineLoggedInsideTheSinkGoesToStandardOutput) {
    useFixture(R"({"clock": {"now": "2026-03-01T14:05:09Z"}})");
    Lines lines;
    ::testing::internal::CaptureStdout();
    withinDeadline([&] {
        Logga::setSink([&](std::string_view line) {
            lines.add(line);
            // Handing this line back to the sink would recurse without end.
            Logga::log("nested");
        });
        Logga::log("outer");
        Logga::setSink(nullptr);
    });
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines.list, std::vector<std::string>{"outer"});
    EXPECT_EQ(out, "[2026-03-01 14:05:09 +0000][D|BKG] nested\n");
}

TEST_F(LoggaTest, SinkMayReplaceItself) {
    Lines lines;
    withinDeadline([&] {
        Logga::setSink([&](std::string_view line) {
            lines.add(line);
            // setSink runs here inside the sink it replaces, so waiting for that call to end would
            // block forever.
            Logga::setSink([&](std::string_view) { lines.add("] replaced"); });
        });
        Logga::log("one");
        Logga::log("two");
        Logga::setSink(nullptr);
    });
    EXPECT_EQ(lines.list, (std::vector<std::string>{"one", "replaced"}));
}

TEST_F(LoggaTest, ReplacingTheSinkWaitsForCallsStillInIt) {
    std::atomic<bool> entered{false}, release{false}, replaced{false};
    withinDeadline([&] {
        Logga::setSink([&](std::string_view) {
            entered = true;
            while (!release) std::this_thread::yield();
        });
        std::thread writer([] { Logga::log("slow"); });
        while (!entered) std::this_thread::yield();
        // Started only once the writer is known to be inside the sink; otherwise the replacement
        // could rightly finish at once.
        std::thread replacer([&] {
            Logga::setSink(nullptr);
            replaced = true;
        });
        // The owner of the old sink may free it once setSink returns, so it must not return early.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The short pause may let an early return go unnoticed, but it cannot make a setSink that
        // waits fail.
        EXPECT_FALSE(replaced);
        release = true;
        replacer.join();
        writer.join();
        EXPECT_TRUE(replaced);
    });
}

}  // namespace
}  // namespace sysvane
