/*
 * Turns the host's running processor tick counters into load percentages by subtracting the
 * previous counters from the current ones. cpuUsage and cpuInfo both go through measure, which
 * answers from the cache while it is fresh and otherwise queries the host, computes the shares and
 * stores the new counters as the base for the next call. All callers share that base, so a
 * measurement spans the time since anyone last measured, not since the same caller did.
 */
#include "metrics/cpu.hpp"

#include <atomic>
#include <mutex>

#include "platform/log.hpp"

namespace sysvane {

namespace {

struct State {
    std::mutex lock;
    CpuStatus::Ticks previous{};
    CpuStatus::Shares cached{};
    double cachedUsed = 0;
    bool cacheEmpty = true;
    double lastTime = 0;
};

State& state() {
    static State s;
    return s;
}

std::atomic<bool> refusalLogged{false};

}  // namespace

// With previous 4294967291 and current 5 the wrapped branch gives 4 + 5 + 1 = 10 ticks. It can
// account for only a single wrap between two readings.
CpuStatus::Ticks CpuStatus::tickDifferences(const Ticks& current, const Ticks& previous) {
    Ticks out{};
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = current[i] >= previous[i] ? current[i] - previous[i]
                                           : (UINT32_MAX - previous[i]) + current[i] + 1;  // wrapped
    return out;
}

namespace {
// ticks × 100 ÷ total, clamped to 0…100; both are exact in a double (ticks < 2^35).
double shareOf(std::uint64_t ticks, std::uint64_t total) {
    if (total == 0) return 0;
    double v = static_cast<double>(ticks) * 100.0 / static_cast<double>(total);
    if (v > 100) v = 100;
    if (!(v >= 0)) v = 0;
    return v;
}
// Widening the first count makes the whole sum 64-bit, so four large counts cannot overflow it.
std::uint64_t totalOf(const CpuStatus::Ticks& d) { return std::uint64_t{d[0]} + d[1] + d[2] + d[3]; }
}  // namespace

CpuStatus::Shares CpuStatus::percentages(const Ticks& d) {
    const std::uint64_t total = totalOf(d);
    // Host order user, system, idle, nice; result order system, user, idle, nice.
    return {shareOf(d[1], total), shareOf(d[0], total), shareOf(d[2], total), shareOf(d[3], total)};
}

// Differences of 30 user, 10 system, 60 idle and 0 nice total 100, so the load is 30 + 10 + 0 = 40
// percent.
double CpuStatus::usedShare(const Ticks& d) { return shareOf(std::uint64_t{d[0]} + d[1] + d[3], totalOf(d)); }

namespace {
struct Measurement {
    CpuStatus::Shares shares{};
    double used = 0;
};

Measurement measure(Context& ctx) {
    auto& host = ctx.platform().host();
    auto& s = state();
    const double now = host.absoluteTime();
    CpuStatus::Ticks previous;
    {
        std::lock_guard guard(s.lock);
        if (!s.cacheEmpty && now - s.lastTime < CpuStatus::kCacheSeconds) return {s.cached, s.cachedUsed};
        // Copied under the lock because the query below runs without it. Before the first
        // measurement these are zeros, so that result covers everything the counters have
        // accumulated.
        previous = s.previous;
    }

    auto reading = host.cpuLoad();
    if (!reading) {
        // A refused query has no counters: nothing is measured and nothing stored, so the next
        // call measures against the last good counters. Until one exists the load reads 0.
        if (!refusalLogged.exchange(true)) Logga::log("CpuStatus: the host refused the processor load query");
        std::lock_guard guard(s.lock);
        return s.cacheEmpty ? Measurement{} : Measurement{s.cached, s.cachedUsed};
    }
    const CpuStatus::Ticks current{reading->user, reading->system, reading->idle, reading->nice};
    const CpuStatus::Ticks differences = CpuStatus::tickDifferences(current, previous);
    const Measurement result{CpuStatus::percentages(differences), CpuStatus::usedShare(differences)};

    std::lock_guard guard(s.lock);
    s.cached = result.shares;
    s.cachedUsed = result.used;
    s.cacheEmpty = false;
    s.lastTime = now;
    s.previous = current;
    return result;
}
}  // namespace

CpuStatus::Shares CpuStatus::cpuUsage(Context& ctx) { return measure(ctx).shares; }

CPUInfo CpuStatus::cpuInfo(Context& ctx) {
    const Measurement m = measure(ctx);
    auto [system, user, idle, nice] = m.shares;
    return {system, user, idle, nice, m.used};
}

void CpuStatus::reset() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.previous = {};
    s.cached = {};
    s.cachedUsed = 0;
    s.cacheEmpty = true;
    s.lastTime = 0;
    refusalLogged = false;
}

}  // namespace sysvane
