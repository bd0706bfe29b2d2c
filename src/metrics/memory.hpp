#pragma once

#include <cstdint>
#include <optional>

#include "context.hpp"
#include "metrics/records.hpp"

namespace sysvane {

// The host's page counters, or nothing when the host refuses.
std::optional<platform::VMStatistics64> getVMStatistics64(Context& ctx);
// The ten-key breakdown of one set of counters; reads the page size, the physical memory and
// isInactiveRAMHide afresh at every call.
RAMInfo memoryBreakdown(Context& ctx, const platform::VMStatistics64& stats);

// The arithmetic of the breakdown: `pageSize` 0 when the page-size call failed, `hideInactive`
// counts inactive memory as not used.
RAMInfo memoryBreakdownOf(const platform::VMStatistics64& stats, std::uint64_t pageSize, std::uint64_t physicalMemory,
                          bool hideInactive);

// Memory use in percent, "used" over "total" of one breakdown: the figure the memory-use
// notification compares with its threshold, so it never disagrees with what the widgets show.
// Nothing when the breakdown is empty or its total is not positive.
std::optional<double> memoryUsedPercent(const RAMInfo& breakdown);

}  // namespace sysvane
