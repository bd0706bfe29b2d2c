// The one immutable snapshot every widget view draws from.
#pragma once

#include "context.hpp"
#include "timeline/widget_kind.hpp"
#include "metrics/records.hpp"
#include "platform/platform.hpp"

namespace sysvane {

struct WETimelineEntry {
    platform::TimePoint date;
    sysvane::RAMInfo RAMInfo;
    sysvane::StorageInfo STORAGEInfo;
    sysvane::CPUInfo CPUInfo;
    sysvane::DeviceInfo DEVICEInfo;
    sysvane::DisplayInfo DISPLAYInfo;
    sysvane::NetworkInfo NETWORKInfo;
    // The battery level, 0…1; NaN when the machine has no battery (null in the entry's JSON),
    // kept as a double so that entries written before read the same.
    double BATTERYInfo = 0;
};

// The fixed processor figures of placeholders and snapshots.
inline constexpr CPUInfo kPlaceholderCPUInfo{8, 12, 80, 0, 20};

// Samples every metric in a fixed order; the kind does not change what is sampled.
WETimelineEntry makeTimelineEntry(Context& ctx, DataWidgetToLoadType dataWidgetToLoad, bool isPlaceholder);

}  // namespace sysvane
