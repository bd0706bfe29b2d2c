// The real blocks, and a real clean cycle on this machine: the memory must
// really become resident and really go back, in every cycle. The cycle holds
// about 3 GiB at its peak, so it runs once, and not under AddressSanitizer,
// whose shadow memory and allocator make a 3 GiB fill slow and far larger than
// the cycle itself.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "cleaning_support.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define SYSVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SYSVANE_UNDER_ASAN 1
#endif
#endif

namespace sysvane {
namespace {

constexpr double kOneMiB = 1024.0 * 1024.0;

[[maybe_unused]] std::string oomScore() {  // unused where the sanitizer skips the cycle
    std::ifstream in("/proc/self/oom_score_adj");
    std::string value;
    in >> value;
    return value;
}

TEST(RealCleanCycle, ResidentSizeRisesByTheCycleAndFallsBackEveryCycle) {
#ifdef SYSVANE_UNDER_ASAN
    GTEST_SKIP() << "a real 3 GiB cycle is not run under AddressSanitizer (slow, and its shadow memory "
                    "doubles the footprint); the normal build runs it";
#else
    auto start = platform::processResidentBytes();
    ASSERT_TRUE(start) << "no resident size on this system";
    const std::string scoreBefore = oomScore();

    testing::CleaningWorld w;
    AllocateMemory cleaner(platform::mainRunLoopTimers(), platform::systemMemoryBlocks());
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        std::uint64_t peak = 0;
        std::int64_t mostBlocks = 0;
        std::string scoreDuring;
        bool done = false;
        // Samples beside the cycle on the same main actor, between its ticks.
        auto sampler = [&]() -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            while (!done) {
                peak = std::max(peak, platform::processResidentBytes().value_or(0));
                mostBlocks = std::max(mostBlocks, cleaner.allocatedMemoryIndex());
                if (cleaner.isBusy()) scoreDuring = oomScore();
                timer.expires_after(std::chrono::milliseconds(5));
                co_await timer.async_wait(asio::use_awaitable);
            }
        };
        auto run = [&]() -> asio::awaitable<void> {
            co_await cleaner.startToAllocateMemory(w.ctx);
            done = true;
        };
        asio::co_spawn(w.io, sampler(), [](std::exception_ptr) {});
        platform::runOnMainActor(w.io, run());

        const auto after = platform::processResidentBytes().value_or(0);
        ASSERT_GT(mostBlocks, 200) << "the safety floor cut the cycle short; is the machine short of memory?";
        // The last samples may miss a block or two just before the release.
        const double expected = static_cast<double>(mostBlocks) * 12 * kOneMiB;
        const double rise = static_cast<double>(peak) - static_cast<double>(*start);
        EXPECT_GT(rise, expected * 0.95 - 24 * kOneMiB) << "blocks were not made resident";
        EXPECT_LT(rise, expected + 64 * kOneMiB);
        EXPECT_LT(std::abs(static_cast<double>(after) - static_cast<double>(*start)), 10 * kOneMiB)
            << "the blocks did not go back to the system";
        EXPECT_EQ(scoreDuring, "1000");
        EXPECT_EQ(oomScore(), scoreBefore);
    }
#endif
}

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Waits, bounded, for the fill threads to finish; false if they never do.
bool filled(platform::MemoryBlocks& blocks) {
    for (int i = 0; i < 60000 && blocks.bytesBeingFilled() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return blocks.bytesBeingFilled() == 0;
}

constexpr std::size_t kRealBlock = 12 * 1024 * 1024;

TEST(RealBlocks, EveryPageIsWrittenAndTheFillThreadsEndWithTheLastBlock) {
    auto& blocks = platform::systemMemoryBlocks();
    const std::size_t threadsBefore = threadCount();
    std::vector<void*> held;
    for (int i = 0; i < 6; ++i) {
        held.push_back(blocks.allocate(kRealBlock));
        ASSERT_NE(held.back(), nullptr);
    }
    EXPECT_GT(threadCount(), threadsBefore) << "no fill thread";
    ASSERT_TRUE(filled(blocks)) << "the fill threads never finished";

    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(kRealBlock / page);
    for (void* block : held) {
        ASSERT_EQ(mincore(block, kRealBlock, resident.data()), 0);
        std::size_t missing = 0;
        for (unsigned char r : resident) missing += (r & 1) ? 0 : 1;
        EXPECT_EQ(missing, 0u) << "pages not written";
        const auto* bytes = static_cast<const unsigned char*>(block);
        EXPECT_EQ(bytes[0] | bytes[kRealBlock / 2] | bytes[kRealBlock - 1], 0);
    }
    // The threads stay for the next block, and go with the last one.
    for (std::size_t i = 0; i + 1 < held.size(); ++i) blocks.release(held[i], kRealBlock);
    EXPECT_GT(threadCount(), threadsBefore);
    blocks.release(held.back(), kRealBlock);
    EXPECT_EQ(threadCount(), threadsBefore);
}

// Released while queued or while being written (the host stopping mid-cycle, the
// floor reached): no thread may touch the block after it is unmapped, which would crash here.
TEST(RealBlocks, ReleaseStopsItsFillFirst) {
    auto& blocks = platform::systemMemoryBlocks();
    const std::size_t threadsBefore = threadCount();
    for (int round = 0; round < 20; ++round) {
        std::vector<void*> held;
        for (int i = 0; i < 5; ++i) held.push_back(blocks.allocate(kRealBlock));
        // Oldest first on even rounds (the running fills), newest first on odd ones (the queued).
        if (round % 2) std::reverse(held.begin(), held.end());
        for (void* block : held) blocks.release(block, kRealBlock);
        ASSERT_EQ(blocks.bytesBeingFilled(), 0u);
    }
    EXPECT_EQ(threadCount(), threadsBefore);
}

}  // namespace
}  // namespace sysvane
