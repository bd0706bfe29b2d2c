#pragma once

#include <cstdint>

#include "context.hpp"
#include "platform/platform.hpp"

namespace sysvane {

// The volume holding the user's documents, split into used, free and releasable space. Every
// operation queries the volume afresh.
class DiskStatus {
public:
    static std::int64_t totalSpace(Context& ctx);
    static std::int64_t freeSpace(Context& ctx);
    static std::int64_t releasableSpace(Context& ctx);
    static std::int64_t usedSpace(Context& ctx);

    // The arithmetic, over one set of capacities (nothing = no directory or a failed query).
    // On a desktop computer the setting is ignored and free space is the capacity for important use.
    static std::int64_t freeSpaceOf(const std::optional<platform::VolumeCapacities>& caps, bool desktop,
                                    bool releasableShow);
    static std::int64_t releasableSpaceOf(const std::optional<platform::VolumeCapacities>& caps);
    static std::int64_t usedSpaceOf(std::int64_t total, std::int64_t free, std::int64_t releasable, bool desktop,
                                    bool releasableShow);
};

}  // namespace sysvane
