#include <gtest/gtest.h>

#include "cleaning_support.hpp"

namespace sysvane {
namespace {

using testing::CapturedLog;
using testing::CleaningWorld;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kBlock = 12 * kMiB;

TEST(AllocateMemory, NeverUsedInstanceIsIdleAndItsCountDoesNotLeakIntoTheFirstCycle) {
    CleaningWorld w;
    // Never used: idle to every reader, nothing held, the score untouched. Its count is 9999,
    // the one mark a never-used cleaner carries.
    EXPECT_FALSE(w.cleaner.isBusy());
    EXPECT_FALSE(w.cleaner.hasTimer());
    EXPECT_EQ(w.blocks.allocations, 0u);
    EXPECT_FALSE(w.blocks.scoreRaised);
    EXPECT_EQ(w.cleaner.allocationCount(), 9999);

    // The first cycle counts from 0, not from 9999: it claims the full limit of 12 MiB blocks,
    // and afterwards the cleaner reads like any used one (count 0), never like a new one.
    auto resumed = w.startCycle(1);
    EXPECT_EQ(w.blocks.held, kBlock);
    w.runUntil([&] { return *resumed > 0; });
    EXPECT_EQ(w.blocks.allocations, 265u);
    EXPECT_EQ(w.cleaner.allocationCount(), 0);
    EXPECT_FALSE(w.cleaner.isBusy());
}

TEST(AllocateMemory, OneCycleStepByStep) {
    CapturedLog log;
    CleaningWorld w;
    auto resumed = w.spawn(w.cleaner.startToAllocateMemory(w.ctx));
    w.io.poll();  // runs up to the suspension

    // Starting: the timer is set with its interval and tolerance, no block yet, so not busy.
    EXPECT_EQ(*resumed, 0);
    EXPECT_TRUE(w.cleaner.hasTimer());
    EXPECT_EQ(w.timers.lastInterval(), std::chrono::milliseconds(10));
    EXPECT_EQ(w.timers.lastTolerance(), std::chrono::milliseconds(5));
    EXPECT_EQ(w.cleaner.maxAllocationCount(), 265);
    EXPECT_EQ(w.cleaner.allocationCount(), 0);
    EXPECT_FALSE(w.cleaner.isBusy());
    EXPECT_TRUE(w.blocks.scoreRaised);

    for (int tick = 1; tick <= 265; ++tick) {
        w.timers.advance(std::chrono::milliseconds(10));
        ASSERT_EQ(w.cleaner.allocatedMemoryIndex(), tick);
        ASSERT_EQ(w.cleaner.allocationCount(), tick);
        ASSERT_EQ(w.cleaner.allocatedBlocks(), static_cast<std::size_t>(tick));
        ASSERT_TRUE(w.cleaner.isBusy());
        ASSERT_EQ(w.blocks.held, tick * kBlock);
        w.io.poll();
        ASSERT_EQ(*resumed, 0) << "resumed before the cycle ended";
    }
    // The 266th tick releases everything; the caller resumes after it.
    w.timers.advance(std::chrono::milliseconds(10));
    EXPECT_FALSE(w.cleaner.isBusy());
    EXPECT_FALSE(w.cleaner.hasTimer());
    EXPECT_EQ(w.timers.liveTimers(), 0u);
    EXPECT_EQ(w.cleaner.allocatedBlocks(), 0u);
    EXPECT_EQ(w.cleaner.allocatedMemoryIndex(), 0);
    EXPECT_EQ(w.cleaner.allocationCount(), 0);
    EXPECT_EQ(w.cleaner.maxAllocationCount(), 0);
    EXPECT_EQ(w.blocks.held, 0u);
    EXPECT_EQ(w.blocks.releases, 265u);
    EXPECT_FALSE(w.blocks.scoreRaised);
    w.io.restart();
    w.io.poll();
    EXPECT_EQ(*resumed, 1);

    // More time changes nothing: the caller is resumed exactly once.
    w.timers.advance(std::chrono::seconds(1));
    w.io.restart();
    w.io.poll();
    EXPECT_EQ(*resumed, 1);
    EXPECT_EQ(w.cleaner.completedCycles(), 1u);

    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "maxAllocationCount 265");
    EXPECT_EQ(lines[1], "Manual memory warning received, with allocationCount = 265");
    EXPECT_NE(log.rawLines()[0].find("|MAIN]"), std::string::npos);
}

TEST(AllocateMemory, LimitDoublesOnlyForAnAppOnADesktop) {
    struct Case {
        bool onMac;
        platform::Idiom idiom;
        std::int64_t limit;
    };
    for (auto c : {Case{false, platform::Idiom::phone, 265}, Case{false, platform::Idiom::pad, 265},
                   Case{false, platform::Idiom::mac, 265}, Case{true, platform::Idiom::pad, 530}}) {
        CapturedLog log;
        CleaningWorld w(R"({"physicalMemory": 1073741824})");
        w.platform.deviceOverride.onMac = c.onMac;
        w.platform.deviceOverride.idiomValue = c.idiom;
        auto resumed = w.spawn(w.cleaner.startToAllocateMemory(w.ctx));
        w.runUntil([&] { return *resumed > 0; });
        EXPECT_EQ(w.blocks.allocations, static_cast<std::size_t>(c.limit));
        EXPECT_TRUE(log.contains("maxAllocationCount " + std::to_string(c.limit)));
        EXPECT_TRUE(log.contains("with allocationCount = " + std::to_string(c.limit)));
    }
}

TEST(AllocateMemory, BlockThatCannotBeAllocatedEndsTheCycleAsAtTheLimit) {
    CapturedLog log;
    CleaningWorld w;
    w.blocks.failAt = 7;
    auto resumed = w.spawn(w.cleaner.startToAllocateMemory(w.ctx));
    w.runUntil([&] { return *resumed > 0; });
    EXPECT_EQ(*resumed, 1);
    EXPECT_EQ(w.blocks.releases, 6u);
    EXPECT_EQ(w.blocks.held, 0u);
    EXPECT_FALSE(w.cleaner.hasTimer());
    EXPECT_EQ(w.timers.liveTimers(), 0u);
    EXPECT_FALSE(w.blocks.scoreRaised);
    EXPECT_TRUE(log.contains("Block 7 could not be allocated"));
    EXPECT_TRUE(log.contains("Manual memory warning received, with allocationCount = 6"));
}

TEST(AllocateMemory, SafetyFloorIsFivePercentOrHalfAGibibyte) {
    EXPECT_EQ(AllocateMemory::safetyFloor(4ULL << 30), 512 * kMiB);
    EXPECT_EQ(AllocateMemory::safetyFloor(10ULL << 30), 512 * kMiB);
    EXPECT_EQ(AllocateMemory::safetyFloor(11ULL << 30), (11ULL << 30) / 20);
    EXPECT_EQ(AllocateMemory::safetyFloor(64ULL << 30), (64ULL << 30) / 20);
}

TEST(AllocateMemory, StopsBeforeABlockThatWouldCrossTheFloor) {
    struct Case {
        const char* name;
        std::optional<platform::MemoryAvailability> start;
        std::size_t blocks;  // blocks claimed before the cycle ends
        const char* logged;
    };
    const std::uint64_t gib = 1ULL << 30;
    const std::vector<Case> cases{
        // 8 GiB machine: floor 512 MiB; room for exactly 5 blocks above it.
        {"small", platform::MemoryAvailability{512 * kMiB + 5 * kBlock, 8 * gib}, 5, "Memory floor reached"},
        {"one short", platform::MemoryAvailability{512 * kMiB + 5 * kBlock - 1, 8 * gib}, 4, "Memory floor reached"},
        // 64 GiB machine: the floor is 5 % = 3.2 GiB.
        {"large", platform::MemoryAvailability{(64 * gib) / 20 + 3 * kBlock, 64 * gib}, 3, "Memory floor reached"},
        {"already below", platform::MemoryAvailability{100 * kMiB, 8 * gib}, 0, "Memory floor reached"},
        {"plenty", platform::MemoryAvailability{64 * gib, 64 * gib}, 265, "maxAllocationCount 265"},
        {"unreadable", std::nullopt, 0, "Available memory cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        CleaningWorld w;
        w.blocks.start = c.start;
        auto resumed = w.spawn(w.cleaner.startToAllocateMemory(w.ctx));
        w.runUntil([&] { return *resumed > 0; });
        EXPECT_EQ(*resumed, 1);
        EXPECT_EQ(w.blocks.allocations, c.blocks);
        EXPECT_EQ(w.blocks.held, 0u);
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_TRUE(log.contains("with allocationCount = " + std::to_string(c.blocks)));
    }
}

// Blocks are written on fill threads: a tick claims nothing while they are behind,
// the floor counts what they still have to write, and the cycle ends only once
// every block is resident.
TEST(AllocateMemory, FollowsTheFillThreads) {
    CapturedLog log;
    CleaningWorld w;
    auto resumed = w.startCycle(5);
    ASSERT_EQ(w.cleaner.allocationCount(), 5);

    // Four blocks not yet written: the next ticks wait; one fewer and they claim again.
    w.blocks.filling = AllocateMemory::kMostBlocksBeingFilled * kBlock;
    w.timers.advance(std::chrono::milliseconds(30));
    EXPECT_EQ(w.cleaner.allocationCount(), 5);
    EXPECT_EQ(w.blocks.allocations, 5u);
    w.blocks.filling -= kBlock;
    w.timers.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(w.cleaner.allocationCount(), 6);

    // At the limit with blocks still unwritten the cycle holds on, then ends at the first tick after.
    w.blocks.filling = kBlock;
    w.runUntil([&] { return w.cleaner.allocationCount() == 265; });
    w.timers.advance(std::chrono::milliseconds(100));
    w.io.poll();
    EXPECT_EQ(*resumed, 0);
    EXPECT_EQ(w.blocks.held, 265 * kBlock);
    EXPECT_FALSE(log.contains("Manual memory warning received"));
    w.blocks.filling = 0;
    w.timers.advance(std::chrono::milliseconds(10));
    w.io.poll();
    EXPECT_EQ(*resumed, 1);
    EXPECT_EQ(w.blocks.held, 0u);
    EXPECT_TRUE(log.contains("Manual memory warning received, with allocationCount = 265"));
}

TEST(AllocateMemory, TheFloorCountsBlocksNotYetWritten) {
    // 8 GiB machine, floor 512 MiB, room for 7 blocks. The kernel's estimate does not see the
    // two blocks the fill threads are always behind by; counted or not, the cycle must stop at 7.
    CapturedLog log;
    CleaningWorld w;
    w.blocks.start = platform::MemoryAvailability{512 * kMiB + 7 * kBlock, 8ULL << 30};
    w.blocks.filling = 2 * kBlock;
    auto resumed = w.spawn(w.cleaner.startToAllocateMemory(w.ctx));
    w.runUntil([&] { return *resumed > 0; });
    EXPECT_EQ(w.blocks.allocations, 7u);
    EXPECT_EQ(w.blocks.held, 0u);
    EXPECT_TRUE(log.contains("Memory floor reached"));
}

TEST(AllocateMemory, SecondStartWhileStartingIsRefusedAndTheFirstCycleRunsOn) {
    CapturedLog log;
    CleaningWorld w;
    auto first = w.spawn(w.cleaner.startToAllocateMemory(w.ctx));
    w.io.poll();
    ASSERT_FALSE(w.cleaner.isBusy());  // the busy test cannot see a cycle that is starting

    auto second = w.spawn(w.cleaner.startToAllocateMemory(w.ctx));
    w.io.poll();
    EXPECT_EQ(*second, 1) << "the refused start returns at once";
    EXPECT_EQ(*first, 0);
    EXPECT_EQ(w.timers.liveTimers(), 1u);
    EXPECT_TRUE(log.contains("already in progress; this start is refused"));

    // A start in the middle of the cycle is refused the same way.
    w.timers.advance(std::chrono::milliseconds(100));
    auto third = w.spawn(w.cleaner.startToAllocateMemory(w.ctx));
    w.io.poll();
    EXPECT_EQ(*third, 1);
    EXPECT_EQ(w.cleaner.allocationCount(), 10);

    w.runUntil([&] { return *first > 0; });
    EXPECT_EQ(*first, 1);
    EXPECT_EQ(w.blocks.allocations, 265u);
    EXPECT_EQ(w.cleaner.completedCycles(), 1u);
    EXPECT_FALSE(w.cleaner.hasTimer());
}

TEST(AllocateMemory, CyclesRunAgainAfterOneEnds) {
    CleaningWorld w;
    for (int cycle = 1; cycle <= 3; ++cycle) {
        auto resumed = w.spawn(w.cleaner.startToAllocateMemory(w.ctx));
        w.runUntil([&] { return *resumed > 0; });
        EXPECT_EQ(*resumed, 1);
    }
    EXPECT_EQ(w.blocks.allocations, 3u * 265u);
    EXPECT_EQ(w.blocks.held, 0u);
    EXPECT_EQ(w.blocks.raised, 3);
    EXPECT_EQ(w.cleaner.completedCycles(), 3u);
}

TEST(AllocateMemory, DestructionMidCycleFreesBlocksAndSaysSo) {
    CapturedLog log;
    CleaningWorld w;
    auto cleaner = std::make_unique<AllocateMemory>(w.timers, w.blocks);
    auto resumed = w.spawn(cleaner->startToAllocateMemory(w.ctx));
    w.io.poll();
    w.timers.advance(std::chrono::milliseconds(30));
    ASSERT_EQ(w.blocks.held, 3 * kBlock);
    cleaner.reset();
    EXPECT_EQ(w.blocks.held, 0u);
    EXPECT_FALSE(w.blocks.scoreRaised);
    EXPECT_EQ(w.timers.liveTimers(), 0u);
    EXPECT_TRUE(log.contains("AllocateMemory DEINITIALIZATED!!!!"));
}

// The host stopping mid-cycle: every block freed, the score back, the caller not resumed, and the cleaner usable again.
TEST(AllocateMemory, AbandonedCycleFreesEverythingAndResumesNobody) {
    CapturedLog log;
    CleaningWorld w;
    auto resumed = w.startCycle(5);
    ASSERT_EQ(w.blocks.held, 5 * kBlock);
    w.cleaner.abandonCycle();
    w.io.poll();
    EXPECT_EQ(w.blocks.held, 0u);
    EXPECT_FALSE(w.blocks.scoreRaised);
    EXPECT_EQ(w.timers.liveTimers(), 0u);
    EXPECT_FALSE(w.cleaner.isBusy());
    EXPECT_EQ(*resumed, 0);
    EXPECT_TRUE(log.contains("The running clean cycle was ended and its memory freed"));

    w.cleaner.abandonCycle();  // idle: a no-op
    auto again = w.spawn(w.cleaner.startToAllocateMemory(w.ctx));
    w.runUntil([&] { return *again > 0; });
    EXPECT_EQ(w.cleaner.completedCycles(), 1u);
}

TEST(MainRunLoopTimers, TickUntilInvalidatedFromInsideATick) {
    asio::io_context io;
    int ticks = 0;
    std::unique_ptr<platform::RepeatingTimer> timer;
    timer = platform::mainRunLoopTimers().scheduledTimer(io.get_executor(), std::chrono::milliseconds(1),
                                                         std::chrono::microseconds(500), [&] {
                                                             if (++ticks == 5) timer.reset();  // drops itself
                                                         });
    io.run();  // returns once nothing is left to wait for
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(timer, nullptr);
}

}  // namespace
}  // namespace sysvane
