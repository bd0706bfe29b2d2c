#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "metrics/cpu.hpp"
#include "support/fixtures.hpp"

namespace sysvane {
namespace {

using testing::FixtureWorld;

class CpuStatusTest : public ::testing::Test {
protected:
    void SetUp() override { CpuStatus::reset(); }
    void TearDown() override { CpuStatus::reset(); }
};

TEST_F(CpuStatusTest, DifferencesAreModulo2To32) {
    using T = CpuStatus::Ticks;
    EXPECT_EQ(CpuStatus::tickDifferences(T{10, 20, 30, 40}, T{4294967290u, 20, 0, 39}), (T{16, 0, 30, 1}));
    EXPECT_EQ(CpuStatus::tickDifferences(T{0, 0, 0, 0}, T{UINT32_MAX, 1, 0, 0}), (T{1, UINT32_MAX, 0, 0}));
}

TEST_F(CpuStatusTest, PercentagesInResultOrder) {
    auto p = CpuStatus::percentages({30, 10, 60, 0});
    EXPECT_DOUBLE_EQ(p[0], 10);  // system
    EXPECT_DOUBLE_EQ(p[1], 30);  // user
    EXPECT_DOUBLE_EQ(p[2], 60);  // idle
    EXPECT_DOUBLE_EQ(p[3], 0);   // nice
    EXPECT_EQ(CpuStatus::percentages({0, 0, 0, 0}), (CpuStatus::Shares{0, 0, 0, 0}));
    // Four full counters: the 64-bit total does not overflow and shares stay in range.
    for (double v : CpuStatus::percentages({UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX})) EXPECT_DOUBLE_EQ(v, 25);
}

// Shares of whole ticks that are whole percentages come out whole, so the views' truncation keeps
// them: 100 ÷ 18 × 3 + 100 ÷ 18 × 6 is 49.999…, and 100 ÷ 97 × 97 is 99.999….
TEST_F(CpuStatusTest, WholePercentagesStayWhole) {
    using T = CpuStatus::Ticks;
    EXPECT_EQ(CpuStatus::usedShare(T{3, 6, 9, 0}), 50);
    EXPECT_EQ(CpuStatus::usedShare(T{6, 0, 3, 3}), 100 * 9 / 12.0);
    EXPECT_EQ(CpuStatus::percentages(T{97, 0, 0, 0})[1], 100);
    EXPECT_EQ(CpuStatus::usedShare(T{0, 0, 0, 0}), 0);
    for (std::uint32_t total = 1; total <= 400; ++total)
        for (std::uint32_t used = 0; used <= total; ++used)
            if (used * 100 % total == 0) {
                EXPECT_EQ(CpuStatus::usedShare(T{used, 0, total - used, 0}), used * 100 / total);
                EXPECT_EQ(CpuStatus::percentages(T{used, 0, total - used, 0})[1], used * 100 / total);
            }

    // The entry's load is the same one division, not the sum of the rounded shares.
    FixtureWorld w(R"({"cpuLoad": [[3, 6, 9, 0]]})");
    EXPECT_EQ(CpuStatus::cpuInfo(*w.context).totalUsed, 50);
}

TEST_F(CpuStatusTest, FirstCallIsTheAverageSinceBootThenDifferences) {
    FixtureWorld w(R"({"clock": {"now": "2026-03-02T10:00:00Z"},
                       "cpuLoad": [[300, 100, 600, 0], [330, 110, 660, 0], [330, 110, 660, 0]]})");
    auto& clock = w.platform->clock();
    CPUInfo first = CpuStatus::cpuInfo(*w.context);
    EXPECT_DOUBLE_EQ(first.user, 30);
    EXPECT_DOUBLE_EQ(first.system, 10);
    EXPECT_DOUBLE_EQ(first.totalUsed, 40);

    (void)clock.now();  // no step: still the same instant, the cache answers
    CPUInfo cached = CpuStatus::cpuInfo(*w.context);
    EXPECT_DOUBLE_EQ(cached.user, 30);
    EXPECT_EQ(w.platform->host().cpuLoad()->user, 330u);  // the cached call did not take a reading
}

TEST_F(CpuStatusTest, CacheLastsAQuarterSecondOfTheHostClock) {
    FixtureWorld w(R"({"clock": {"now": "2026-03-02T10:00:00Z", "step": 0.1},
                       "cpuLoad": [[30, 10, 60, 0], [40, 10, 60, 90], [50, 60, 90, 0]]})");
    auto& clock = w.platform->clock();
    auto a = CpuStatus::cpuInfo(*w.context);  // t = 0
    clock.now();                              // -> 0.1
    auto b = CpuStatus::cpuInfo(*w.context);  // 0.1 s later: cached, one host query so far
    EXPECT_DOUBLE_EQ(a.user, b.user);
    EXPECT_DOUBLE_EQ(a.nice, b.nice);
    clock.now();
    clock.now();                              // -> 0.3
    auto c = CpuStatus::cpuInfo(*w.context);  // measured against the first reading
    EXPECT_DOUBLE_EQ(c.nice, 90);
    EXPECT_DOUBLE_EQ(c.user, 10);
    EXPECT_DOUBLE_EQ(c.totalUsed, 100);
}

TEST_F(CpuStatusTest, UnmovedCountersGiveZeros) {
    FixtureWorld w(R"({"clock": {"now": "2026-03-02T10:00:00Z", "step": 1}, "cpuLoad": [[5, 5, 5, 5]]})");
    CpuStatus::cpuInfo(*w.context);
    w.platform->clock().now();
    CPUInfo again = CpuStatus::cpuInfo(*w.context);
    EXPECT_EQ(again.system + again.user + again.idle + again.nice + again.totalUsed, 0);
}

TEST_F(CpuStatusTest, ClockSetBackKeepsTheCache) {
    // A clock going backwards gives negative ages, which are "younger than a quarter second".
    FixtureWorld w(R"({"clock": {"now": "2026-03-02T10:00:00Z", "step": -10},
                       "cpuLoad": [[30, 10, 60, 0], [0, 0, 100, 0]]})");
    auto a = CpuStatus::cpuInfo(*w.context);
    w.platform->clock().now();
    auto b = CpuStatus::cpuInfo(*w.context);
    EXPECT_DOUBLE_EQ(a.user, b.user);
}

// A host whose load query answers from a script: a reading, or a refusal.
class ScriptedHost : public platform::HostStatistics {
public:
    std::vector<std::optional<platform::CpuLoadTicks>> script;
    std::size_t next = 0;
    double time = 100;
    std::optional<platform::VMStatistics64> vmStatistics64() override { return std::nullopt; }
    std::optional<std::uint64_t> pageSize() override { return std::nullopt; }
    std::uint64_t physicalMemory() override { return 0; }
    std::optional<platform::CpuLoadTicks> cpuLoad() override { return script.at(next++); }
    double absoluteTime() override { return time; }
};

class ScriptedPlatform : public platform::Platform {
public:
    std::unique_ptr<platform::Platform> base = platform::makeFixturePlatformFromText("{}");
    ScriptedHost scripted;
    platform::Clock& clock() override { return base->clock(); }
    platform::HostStatistics& host() override { return scripted; }
    platform::Volumes& volumes() override { return base->volumes(); }
    platform::Network& network() override { return base->network(); }
    platform::Device& device() override { return base->device(); }
    platform::Preferences& preferences() override { return base->preferences(); }
};

TEST_F(CpuStatusTest, RefusedQueryMeasuresNothingAndStoresNothing) {
    ScriptedPlatform p;
    Context ctx(p, SYSVANE_RESOURCE_DIR);
    p.scripted.script = {std::nullopt, platform::CpuLoadTicks{30, 10, 60, 0}, std::nullopt,
                         platform::CpuLoadTicks{60, 20, 120, 0}, platform::CpuLoadTicks{60, 20, 120, 0}};

    CPUInfo none = CpuStatus::cpuInfo(ctx);  // refused before any measurement: zeros
    EXPECT_EQ(none.totalUsed + none.idle, 0);
    CPUInfo first = CpuStatus::cpuInfo(ctx);  // the refusal left no cache: measures now
    EXPECT_DOUBLE_EQ(first.user, 30);
    p.scripted.time += 1;
    CPUInfo kept = CpuStatus::cpuInfo(ctx);  // refused: the last result stands
    EXPECT_DOUBLE_EQ(kept.user, 30);
    CPUInfo next = CpuStatus::cpuInfo(ctx);  // stale cache: measured against the last good counters
    EXPECT_DOUBLE_EQ(next.user, 30);
    EXPECT_DOUBLE_EQ(next.idle, 60);
    EXPECT_EQ(p.scripted.next, 4u);
}

// A host on the fixture's moving clock whose counters advance at every query, from just below
// 2^32 so that they wrap on the way; it counts its queries.
class MovingHost : public platform::HostStatistics {
public:
    explicit MovingHost(platform::HostStatistics& clockSource) : clockSource_(clockSource) {}
    std::atomic<std::uint32_t> queries{0};
    std::optional<platform::VMStatistics64> vmStatistics64() override { return std::nullopt; }
    std::optional<std::uint64_t> pageSize() override { return std::nullopt; }
    std::uint64_t physicalMemory() override { return 0; }
    std::optional<platform::CpuLoadTicks> cpuLoad() override {
        const std::uint32_t k = ++queries;
        const std::uint32_t base = 4294967000u;  // unsigned arithmetic: wraps like the host's counters
        return platform::CpuLoadTicks{base + 37 * k, base + 11 * k * (k % 3), base + 50 * k, base + 2 * k};
    }
    double absoluteTime() override { return clockSource_.absoluteTime(); }

private:
    platform::HostStatistics& clockSource_;
};

class MovingPlatform : public ScriptedPlatform {
public:
    std::unique_ptr<platform::Platform> clocked =
        platform::makeFixturePlatformFromText(R"({"clock": {"now": "2026-03-02T10:00:00Z", "step": 0.1}})");
    MovingHost moving{clocked->host()};
    platform::Clock& clock() override { return clocked->clock(); }
    platform::HostStatistics& host() override { return moving; }
};

void expectInRange(const CPUInfo& c) {
    for (double v : {c.system, c.user, c.idle, c.nice}) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 100);
    }
    EXPECT_LE(c.totalUsed, 100 + 1e-9);
    const double sum = c.system + c.user + c.idle + c.nice;
    EXPECT_TRUE(sum == 0 || std::abs(sum - 100) < 1e-9) << sum;
}

TEST_F(CpuStatusTest, ConcurrentCallersOnAMovingClockStayInRangeAndTheCacheExpires) {
    MovingPlatform p;
    Context ctx(p, SYSVANE_RESOURCE_DIR);
    constexpr int kThreads = 4, kCallsPerThread = 25;

    // Rounds 0.1 s apart; in each, several threads call at once. The cache is stale at 0 (empty),
    // 0.3, 0.6 and 0.9 s: those rounds measure at least once, and at most once per caller (stale
    // callers may all measure); the rounds between answer from the cache alone.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::uint32_t before = p.moving.queries;
        std::vector<CPUInfo> results(kThreads * kCallsPerThread);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int k = 0; k < kCallsPerThread; ++k) results[t * kCallsPerThread + k] = CpuStatus::cpuInfo(ctx);
            });
        for (auto& t : threads) t.join();
        const std::uint32_t measured = p.moving.queries - before;
        if (round % 3 == 0) {
            EXPECT_GE(measured, 1u);
            EXPECT_LE(measured, static_cast<std::uint32_t>(kThreads * kCallsPerThread));
        } else {
            EXPECT_EQ(measured, 0u);
            // Nothing measured: every caller saw the one stored result.
            for (const auto& r : results) EXPECT_EQ(r.user, results.front().user);
        }
        for (const auto& r : results) expectInRange(r);
        p.clock().now();  // +0.1 s
    }

    // And with the clock moving under the callers' feet.
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop) p.clock().now();
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int k = 0; k < 500; ++k) expectInRange(CpuStatus::cpuInfo(ctx));
        });
    for (auto& t : threads) t.join();
    stop = true;
    ticker.join();
}

}  // namespace
}  // namespace sysvane
