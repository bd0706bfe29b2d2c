// One real clean cycle on this machine: the memory must really become resident
// and really go back, in every cycle. About 3 GiB at the peak, so it runs once,
// and not under AddressSanitizer, whose shadow memory and allocator make a
// 3 GiB fill slow and far larger than the cycle itself.
#include <gtest/gtest.h>

#include <fstream>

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

constexpr double kMiB = 1024.0 * 1024.0;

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
        const double expected = static_cast<double>(mostBlocks) * 12 * kMiB;
        const double rise = static_cast<double>(peak) - static_cast<double>(*start);
        EXPECT_GT(rise, expected * 0.95 - 24 * kMiB) << "blocks were not made resident";
        EXPECT_LT(rise, expected + 64 * kMiB);
        EXPECT_LT(std::abs(static_cast<double>(after) - static_cast<double>(*start)), 10 * kMiB)
            << "the blocks did not go back to the system";
        EXPECT_EQ(scoreDuring, "1000");
        EXPECT_EQ(oomScore(), scoreBefore);
    }
#endif
}

}  // namespace
}  // namespace sysvane
