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
    bool cacheEmpty = true;
    double lastTime = 0;
};

State& state() {
    static State s;
    return s;
}

std::atomic<bool> refusalLogged{false};

}  // namespace

CpuStatus::Ticks CpuStatus::tickDifferences(const Ticks& current, const Ticks& previous) {
    Ticks out{};
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = current[i] >= previous[i] ? current[i] - previous[i]
                                           : (UINT32_MAX - previous[i]) + current[i] + 1;  // wrapped
    return out;
}

CpuStatus::Shares CpuStatus::percentages(const Ticks& d) {
    std::uint64_t total = std::uint64_t{d[0]} + d[1] + d[2] + d[3];
    if (total == 0) return {0, 0, 0, 0};
    const double factor = 100.0 / static_cast<double>(total);
    auto share = [&](std::uint32_t ticks) {
        double v = factor * ticks;
        if (v > 100) v = 100;
        if (!(v >= 0)) v = 0;
        return v;
    };
    // Host order user, system, idle, nice; result order system, user, idle, nice.
    return {share(d[1]), share(d[0]), share(d[2]), share(d[3])};
}

CpuStatus::Shares CpuStatus::cpuUsage(Context& ctx) {
    auto& host = ctx.platform().host();
    auto& s = state();
    const double now = host.absoluteTime();
    Ticks previous;
    {
        std::lock_guard guard(s.lock);
        if (!s.cacheEmpty && now - s.lastTime < kCacheSeconds) return s.cached;
        previous = s.previous;
    }

    auto reading = host.cpuLoad();
    if (!reading) {
        // A refused query has no counters: nothing is measured and nothing stored, so the next
        // call measures against the last good counters. Until one exists the load reads 0.
        if (!refusalLogged.exchange(true)) Logga::log("CpuStatus: the host refused the processor load query");
        std::lock_guard guard(s.lock);
        return s.cacheEmpty ? Shares{0, 0, 0, 0} : s.cached;
    }
    const Ticks current{reading->user, reading->system, reading->idle, reading->nice};
    const Shares result = percentages(tickDifferences(current, previous));

    std::lock_guard guard(s.lock);
    s.cached = result;
    s.cacheEmpty = false;
    s.lastTime = now;
    s.previous = current;
    return result;
}

CPUInfo CpuStatus::cpuInfo(Context& ctx) {
    auto [system, user, idle, nice] = cpuUsage(ctx);
    return {system, user, idle, nice, user + (nice + system)};
}

void CpuStatus::reset() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.previous = {};
    s.cached = {};
    s.cacheEmpty = true;
    s.lastTime = 0;
    refusalLogged = false;
}

}  // namespace sysvane
