// The storage widget: how much of the documents volume is used, in every family.
// The views hold no state; the releasable switch, the widget colours and the
// medium rows' byte counts are read each time a body is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "context.hpp"
#include "metrics/records.hpp"
#include "timeline/entry.hpp"
#include "presentation/widget_chrome.hpp"
#include "ui/view.hpp"

namespace sysvane {

// A part of the volume ÷ total. Unknown (nothing) when total is not above 0 or
// either figure is not finite: no share of an empty or unreadable volume is made up.
std::optional<double> storageFraction(const StorageInfo& storageInfo, double part);
inline std::optional<double> storageUsedFraction(const StorageInfo& storageInfo) {
    return storageFraction(storageInfo, storageInfo.used);
}
// The integer part of used ÷ total × 100, in whole numbers; unknown as the fraction is.
std::optional<int> storageUsedPercent(const StorageInfo& storageInfo);
// That percentage, then "%"; the "NaN" placeholder when
// the fraction is unknown (a total of 0 among others).
std::string storageUsedPercentText(Context& ctx, const StorageInfo& storageInfo);
// A byte count in the file count style with every "Zero" replaced by "0" ("0 KB").
std::string storageRowBytesText(Context& ctx, std::int64_t bytes);

struct AccessoryCircularStorageView {
    StorageInfo storageInfo;
    double iconWidth = 25, iconHeight = 20;

    ui::View body(Context& ctx) const;
};

struct AccessoryRectangularStorageView {
    StorageInfo storageInfo;

    ui::View body(Context& ctx) const;
};

struct MediumStorageView {
    StorageInfo storageInfo;
    bool isRefreshButtonHidden = false;

    ui::View body(Context& ctx) const;
};

struct WEStorageView {
    WETimelineEntry entry;
    WidgetFamily widgetFamily = WidgetFamily::systemSmall;
    bool showsWidgetBackground = true;

    ui::View body(Context& ctx) const;

private:
    ui::View small(Context& ctx) const;
};

// The catalogue's content builder of the storage widget.
ui::View storageWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment);

}  // namespace sysvane
