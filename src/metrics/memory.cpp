#include "metrics/memory.hpp"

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

RAMInfo memoryBreakdownOf(const platform::VMStatistics64& stats, std::uint64_t pageSize, std::uint64_t physicalMemory,
                          bool hideInactive) {
    // Page counts are 32-bit and pages a few kilobytes: no product comes near the 64-bit limit.
    const auto p = static_cast<std::int64_t>(pageSize);
    const auto total = static_cast<std::int64_t>(physicalMemory);
    const std::int64_t free = static_cast<std::int64_t>(stats.free_count) * p;
    const std::int64_t active = static_cast<std::int64_t>(stats.active_count) * p;
    const std::int64_t inactive = static_cast<std::int64_t>(stats.inactive_count) * p;
    const std::int64_t wire = static_cast<std::int64_t>(stats.wire_count) * p;
    const std::int64_t purgeable = static_cast<std::int64_t>(stats.purgeable_count) * p;
    const std::int64_t compressor = static_cast<std::int64_t>(stats.compressor_page_count) * p;
    return {
        {"total", total},
        {"used", hideInactive ? total - free - inactive : total - free},
        {"free", free},
        {"active", active},
        {"inactive", inactive},
        {"wire", wire},
        {"purgeable", purgeable},
        {"compressor", compressor},
        {"free+inactive", free + inactive},
        {"pressure", wire + compressor},
    };
}

std::optional<double> memoryUsedPercent(const RAMInfo& breakdown) {
    auto used = breakdown.find("used");
    auto total = breakdown.find("total");
    if (used == breakdown.end() || total == breakdown.end() || total->second <= 0) return std::nullopt;
    return static_cast<double>(used->second) / static_cast<double>(total->second) * 100.0;
}

}  // namespace sysvane
