// Runs real clean cycles on the main actor and reports, per cycle, the time
// against the ideal (the device class's blocks x 10 ms plus one tick) and the
// goal (1.4x for the first cycle, whose pages are fresh; 1.1x for later ones),
// and the resident size at the peak and after. Where the time went: how far
// the claims fell behind their schedule, how many ticks waited for the fill
// threads (fresh pages the kernel has to find, zero, and on a virtual machine
// often get back from the host first), and how long the last fills took.
// Usage: clean_cycle_probe [CYCLES]   (exit status 1 when a goal is missed)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "cleaning/allocate_memory.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/main_actor.hpp"
#include "platform/memory_blocks.hpp"
#include "platform/log.hpp"

using namespace sysvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// The system's blocks, with the time of every claim and of the first release,
// the ticks that found the fill threads behind, and the resident size read at
// every release (the first one sees the cycle's peak: all its blocks written).
class PeakTrackingBlocks final : public platform::MemoryBlocks {
public:
    void* allocate(std::size_t size) override {
        claims.push_back(Clock::now());
        return system_.allocate(size);
    }
    std::uint64_t bytesBeingFilled() override {
        auto bytes = system_.bytesBeingFilled();
        ++ticks;
        if (bytes >= AllocateMemory::kMostBlocksBeingFilled * blockSize) ++waits;
        return bytes;
    }
    void release(void* block, std::size_t size) override {
        if (!firstRelease) firstRelease = Clock::now();
        if (auto rss = platform::processResidentBytes()) peak = std::max(peak, *rss);
        system_.release(block, size);
    }
    std::optional<platform::MemoryAvailability> availability() override {
        auto began = Clock::now();
        auto answer = system_.availability();
        availabilitySeconds += std::chrono::duration<double>(Clock::now() - began).count();
        return answer;
    }
    void raiseOutOfMemoryScore() override { system_.raiseOutOfMemoryScore(); }
    void restoreOutOfMemoryScore() override { system_.restoreOutOfMemoryScore(); }

    void reset() {
        peak = 0;
        availabilitySeconds = 0;
        ticks = waits = 0;
        claims.clear();
        firstRelease.reset();
    }

    std::uint64_t blockSize = 0;
    std::uint64_t peak = 0;
    double availabilitySeconds = 0;
    int ticks = 0;
    int waits = 0;  // ticks that claimed nothing because the fill threads were behind
    std::vector<Clock::time_point> claims;
    std::optional<Clock::time_point> firstRelease;

private:
    platform::MemoryBlocks& system_ = platform::systemMemoryBlocks();
};

// One block claimed and written on its own, from the claim until the fill threads are done.
double measuredFillSeconds(std::size_t size) {
    auto& blocks = platform::systemMemoryBlocks();
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        auto start = Clock::now();
        void* block = blocks.allocate(size);
        while (blocks.bytesBeingFilled() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        blocks.release(block, size);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    markMainThread();
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    auto platform = platform::makeLinuxPlatform({});
    Context ctx(*platform);
    Logga::setSink([](std::string_view) {});  // the cycle's own lines would drown the report

    PeakTrackingBlocks blocks;
    AllocateMemory cleaner(platform::mainRunLoopTimers(), blocks);
    blocks.blockSize = static_cast<std::uint64_t>(cleaner.allocationSize());
    const double fill = measuredFillSeconds(static_cast<std::size_t>(cleaner.allocationSize()));
    const double tick = std::chrono::duration<double>(AllocateMemory::kTickInterval).count();
    const auto start = platform::processResidentBytes().value_or(0);
    std::printf("fill time per 12 MiB block: %.2f ms (median of 9)\n", fill * 1000);
    std::printf("resident at start: %.1f MiB\n", start / kMiB);

    // The cleaner's own count for this device class: 530 blocks on a desktop, 265 on a phone.
    const std::int64_t count = AllocateMemory::kBlocksPerCycle * (ctx.platform().device().isiOSAppOnMac() ? 2 : 1);
    std::printf("blocks per cycle on this device class: %lld\n", static_cast<long long>(count));
    bool met = true;
    double firstRatio = 0, worstLaterRatio = 0, worstBack = 0;
    for (int i = 1; i <= cycles; ++i) {
        blocks.reset();
        auto probe = [&]() -> asio::awaitable<void> { co_await cleaner.startToAllocateMemory(ctx); };
        auto began = Clock::now();
        platform::runOnMainActor(platform::mainActor(), probe());
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        const auto after = platform::processResidentBytes().value_or(0);
        // The safety floor may end a cycle early: the ideal is then that of the blocks claimed.
        const auto claimed = static_cast<std::int64_t>(blocks.claims.size());
        const double ideal = static_cast<double>(std::min<std::int64_t>(claimed, count)) * tick + tick;
        const double ratio = seconds / ideal;
        // Fresh pages cost more than reused ones: the first cycle has more room.
        const double goal = i == 1 ? 1.4 : 1.1;
        const double back = (static_cast<double>(after) - static_cast<double>(start)) / kMiB;
        const bool ok = ratio <= goal && back <= 10.0;
        met = met && ok;
        if (i == 1) firstRatio = ratio;
        else worstLaterRatio = std::max(worstLaterRatio, ratio);
        worstBack = std::max(worstBack, back);
        const double floorCheck = claimed ? blocks.availabilitySeconds / static_cast<double>(claimed) : 0.0;
        std::printf(
            "cycle %d: %.3f s, ideal %.3f s (%lld blocks x 10 ms + one tick%s), %.3fx ideal (goal <= %.1fx)  "
            "floor check %.3f ms/block  peak %.1f MiB (+%.1f MiB)  after %.1f MiB (%+.1f MiB vs start)  %s\n",
            i, seconds, ideal, static_cast<long long>(claimed),
            claimed < count ? ", ended early by the safety floor" : "", ratio, goal, floorCheck * 1000,
            blocks.peak / kMiB, (static_cast<double>(blocks.peak) - start) / kMiB, after / kMiB, back,
            ok ? "ok" : "MISSED");
        // Block k is due k + 1 ticks after the start.
        auto behind = [&](std::size_t k) {
            return std::chrono::duration<double>(blocks.claims[k] - began).count() - static_cast<double>(k + 1) * tick;
        };
        if (!blocks.claims.empty()) {
            const std::size_t half = blocks.claims.size() / 2, last = blocks.claims.size() - 1;
            const double tail = blocks.firstRelease
                                    ? std::chrono::duration<double>(*blocks.firstRelease - blocks.claims[last]).count()
                                    : 0.0;
            std::printf(
                "  claims behind schedule by %.2f s at block %zu and %.2f s at block %zu; %d of %d ticks waited "
                "for the fill threads; the release came %.0f ms after the last claim\n",
                behind(half), half + 1, behind(last), last + 1, blocks.waits, blocks.ticks, tail * 1000);
        }
    }
    auto figure = [](const char* name, double value, double goal) {
        std::printf("%s\t%.3f\t%.1f\t%s\n", name, value, goal, value <= goal ? "ok" : "MISSED");
    };
    figure("clean_first_cycle_vs_ideal", firstRatio, 1.4);
    if (cycles > 1) figure("clean_later_cycles_vs_ideal_worst", worstLaterRatio, 1.1);
    figure("clean_rss_after_cycle_vs_start_mib_worst", worstBack, 10);
    Logga::setSink({});
    return met ? 0 : 1;
}
