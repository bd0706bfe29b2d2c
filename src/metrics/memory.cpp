#include "metrics/memory.hpp"

namespace sysvane {

// Until the memory sampler lands the counters read as refused, so entries carry the empty map.
std::optional<platform::VMStatistics64> getVMStatistics64(Context&) { return std::nullopt; }

RAMInfo memoryBreakdown(Context&, const platform::VMStatistics64&) { return {}; }

}  // namespace sysvane
