#include "metrics/memory.hpp"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace sysvane {

std::optional<platform::VMStatistics64> getVMStatistics64(Context& ctx) {
    return ctx.platform().host().vmStatistics64();
}

RAMInfo memoryBreakdown(Context& ctx, const platform::VMStatistics64& stats) {
    auto& host = ctx.platform().host();
    std::uint64_t pageSize = host.pageSize().value_or(0);
    std::uint64_t physical = host.physicalMemory();
    return memoryBreakdownOf(stats, pageSize, physical, ctx.settings().boolValue("isInactiveRAMHide"));
}

namespace {

// Byte figures saturate instead of wrapping: a reading from a strange machine (or a hostile
// sysroot) may be wrong, but never a negative size. Differences stop at zero, so free memory
// above the total reads as nothing used.
constexpr std::int64_t kMax = INT64_MAX;
std::int64_t clampBytes(std::uint64_t v) {
    return v > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(v);
}
std::int64_t pages(std::uint64_t count, std::uint64_t pageSize) {
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, pageSize, &bytes)) return kMax;
    return clampBytes(bytes);
}
std::int64_t plus(std::int64_t a, std::int64_t b) { return a > kMax - b ? kMax : a + b; }
std::int64_t minus(std::int64_t a, std::int64_t b) { return a > b ? a - b : 0; }

}  // namespace

RAMInfo memoryBreakdownOf(const platform::VMStatistics64& stats, std::uint64_t pageSize, std::uint64_t physicalMemory,
                          bool hideInactive) {
    const std::int64_t total = clampBytes(physicalMemory);
    const std::int64_t free = pages(stats.free_count, pageSize);
    const std::int64_t active = pages(stats.active_count, pageSize);
    const std::int64_t inactive = pages(stats.inactive_count, pageSize);
    const std::int64_t wire = pages(stats.wire_count, pageSize);
    const std::int64_t purgeable = pages(stats.purgeable_count, pageSize);
    const std::int64_t compressor = pages(stats.compressor_page_count, pageSize);
    // Built in key order, each at the end, in one allocation: this runs for every entry.
    RAMInfo out;
    out.reserve(10);
    for (auto&& [key, value] : std::initializer_list<std::pair<std::string_view, std::int64_t>>{
             {"active", active},
             {"compressor", compressor},
             {"free", free},
             {"free+inactive", plus(free, inactive)},
             {"inactive", inactive},
             {"pressure", plus(wire, compressor)},
             {"purgeable", purgeable},
             {"total", total},
             {"used", hideInactive ? minus(minus(total, free), inactive) : minus(total, free)},
             {"wire", wire},
         })
        out.append(key, value);
    return out;
}

std::optional<double> memoryUsedPercent(const RAMInfo& breakdown) {
    auto used = breakdown.find("used");
    auto total = breakdown.find("total");
    if (used == breakdown.end() || total == breakdown.end() || total->second <= 0) return std::nullopt;
    return static_cast<double>(used->second) / static_cast<double>(total->second) * 100.0;
}

}  // namespace sysvane
