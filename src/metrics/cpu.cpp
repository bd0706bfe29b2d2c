#include "metrics/cpu.hpp"

namespace sysvane {

CPUInfo CpuStatus::cpuInfo(Context&) { return {}; }

}  // namespace sysvane
