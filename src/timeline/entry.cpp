/*
 * Reads memory, storage, processor, device, display, network and battery figures through the
 * context and packs them into one WETimelineEntry. The provider asks for a placeholder entry for
 * its placeholder and its snapshot, and for a live one when it builds a timeline; toJson later
 * prints the result.
 */
#include "timeline/entry.hpp"

#include "metrics/cpu.hpp"
#include "metrics/device.hpp"
#include "metrics/disk.hpp"
#include "metrics/memory.hpp"
#include "metrics/network.hpp"

namespace sysvane {

WETimelineEntry makeTimelineEntry(Context& ctx, DataWidgetToLoadType, bool isPlaceholder) {
    WETimelineEntry entry;
    entry.date = ctx.platform().clock().now();

    // When the statistics cannot be read, RAMInfo keeps its initial value and the rest of the
    // entry is still filled.
    if (auto stats = getVMStatistics64(ctx)) entry.RAMInfo = memoryBreakdown(ctx, *stats);

    // Called in this order: used, free, releasable, total.
    entry.STORAGEInfo.used = static_cast<double>(DiskStatus::usedSpace(ctx));
    entry.STORAGEInfo.free = static_cast<double>(DiskStatus::freeSpace(ctx));
    entry.STORAGEInfo.releasable = static_cast<double>(DiskStatus::releasableSpace(ctx));
    entry.STORAGEInfo.total = static_cast<double>(DiskStatus::totalSpace(ctx));

    // A placeholder does not call cpuInfo at all; the other groups are read from the platform even
    // then.
    entry.CPUInfo = isPlaceholder ? kPlaceholderCPUInfo : CpuStatus::cpuInfo(ctx);

    entry.DEVICEInfo = DeviceStatus::deviceInfo(ctx);
    entry.DISPLAYInfo = DeviceStatus::displayInfo(ctx);

    entry.NETWORKInfo.generic = NetworkStatus::connectionFlags(ctx);
    entry.NETWORKInfo.dataUsage = NetworkStatus::dataUsageTotals(ctx);

    entry.BATTERYInfo = static_cast<double>(DeviceStatus::batteryInfo(ctx).batteryLevel);
    return entry;
}

}  // namespace sysvane
