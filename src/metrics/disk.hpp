#pragma once

#include <cstdint>

#include "context.hpp"

namespace sysvane {

class DiskStatus {
public:
    static std::int64_t totalSpace(Context& ctx);
    static std::int64_t freeSpace(Context& ctx);
    static std::int64_t releasableSpace(Context& ctx);
    static std::int64_t usedSpace(Context& ctx);
};

}  // namespace sysvane
