#pragma once

#include "context.hpp"
#include "metrics/records.hpp"

namespace sysvane {

class CpuStatus {
public:
    static CPUInfo cpuInfo(Context& ctx);
};

}  // namespace sysvane
