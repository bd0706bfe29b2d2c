#pragma once

#include <array>
#include <cstdint>

#include "context.hpp"
#include "metrics/records.hpp"

namespace sysvane {

// Processor load between the previous measurement and now. The state (previous counters, last
// result, its time) is one per process, under one lock; results are cached for a quarter second.
class CpuStatus {
public:
    using Ticks = std::array<std::uint32_t, 4>;  // user, system, idle, nice (the host's order)
    using Shares = std::array<double, 4>;        // system, user, idle, nice (the result order)

    static CPUInfo cpuInfo(Context& ctx);
    static Shares cpuUsage(Context& ctx);

    // Differences modulo 2^32, counter by counter.
    static Ticks tickDifferences(const Ticks& current, const Ticks& previous);
    // Percentages of the total, clamped to 0…100 (NaN becomes 0), in the result order. Each is
    // ticks × 100 ÷ total, one rounding from the exact ratio, so a whole percentage comes out whole.
    static Shares percentages(const Ticks& differences);
    // The load, user + nice + system, from the same ticks in one division: summing three rounded
    // shares could land a hair below a whole percentage that the views then truncate.
    static double usedShare(const Ticks& differences);

    // Back to the state of a new process.
    static void reset();

    static constexpr double kCacheSeconds = 0.25;
};

}  // namespace sysvane
