#pragma once

#include <optional>

#include "context.hpp"
#include "metrics/records.hpp"

namespace sysvane {

// The host's page counters, or nothing when the host refuses.
std::optional<platform::VMStatistics64> getVMStatistics64(Context& ctx);
// The ten-key breakdown of one set of counters.
RAMInfo memoryBreakdown(Context& ctx, const platform::VMStatistics64& stats);

}  // namespace sysvane
