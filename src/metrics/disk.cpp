#include "metrics/disk.hpp"

#include <cstdint>

namespace sysvane {

namespace {

std::optional<platform::VolumeCapacities> query(Context& ctx) {
    auto& volumes = ctx.platform().volumes();
    if (!volumes.documentsDirectoryExists()) return std::nullopt;
    return volumes.documentsVolume();
}

bool releasableShow(Context& ctx) { return ctx.settings().boolValue("isReleasableSTORAGEShow"); }

}  // namespace

std::int64_t DiskStatus::freeSpaceOf(const std::optional<platform::VolumeCapacities>& caps, bool desktop, bool show) {
    if (!caps) return 0;
    if (!desktop && show) return caps->available.value_or(0);
    return caps->availableForImportantUsage.value_or(0);
}

// Either capacity missing: nothing can be said to be releasable.
std::int64_t DiskStatus::releasableSpaceOf(const std::optional<platform::VolumeCapacities>& caps) {
    if (!caps || !caps->available || !caps->availableForImportantUsage) return 0;
    return *caps->availableForImportantUsage - *caps->available;
}

std::int64_t DiskStatus::usedSpaceOf(std::int64_t total, std::int64_t free, std::int64_t releasable, bool desktop,
                                     bool show) {
    // Capacities come from outside: the sum is taken wide and saturates at the ends of
    // int64 instead of wrapping. A negative figure (a failed total) is kept as it comes.
    __extension__ typedef __int128 Wide;
    Wide used = static_cast<Wide>(total) - free;
    if (desktop) used += releasable;
    else if (show) used -= releasable;
    if (used < INT64_MIN) return INT64_MIN;
    if (used > INT64_MAX) return INT64_MAX;
    return static_cast<std::int64_t>(used);
}

std::int64_t DiskStatus::totalSpace(Context& ctx) {
    auto caps = query(ctx);
    return caps ? caps->total.value_or(0) : 0;
}

std::int64_t DiskStatus::freeSpace(Context& ctx) {
    // Read the setting only where it matters, as the desktop branch ignores it.
    bool desktop = ctx.platform().device().isiOSAppOnMac();
    return freeSpaceOf(query(ctx), desktop, !desktop && releasableShow(ctx));
}

std::int64_t DiskStatus::releasableSpace(Context& ctx) { return releasableSpaceOf(query(ctx)); }

std::int64_t DiskStatus::usedSpace(Context& ctx) {
    bool desktop = ctx.platform().device().isiOSAppOnMac();
    bool show = !desktop && releasableShow(ctx);
    return usedSpaceOf(totalSpace(ctx), freeSpace(ctx), releasableSpace(ctx), desktop, show);
}

}  // namespace sysvane
