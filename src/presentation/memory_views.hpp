// The memory widget: how much physical memory is in use, in every family.
// The views hold no state; colours and switches are read from the shared
// settings each time a body is built, so a change shows at the next render.
#pragma once

#include <optional>
#include <string>

#include "context.hpp"
#include "metrics/records.hpp"
#include "timeline/entry.hpp"
#include "presentation/widget_chrome.hpp"
#include "ui/view.hpp"

namespace sysvane {

// What the views make of a memory breakdown. Every fraction is a key ÷ "total";
// it is unknown (nothing) when either key is missing or "total" is not positive,
// and an unknown figure is never drawn as a number: the bar stays empty, the
// gauge shows only its faint ring and the texts show the "NaN" placeholder.
struct MemoryFigures {
    const RAMInfo* ramInfo;

    std::optional<std::int64_t> bytes(const std::string& key) const;
    std::optional<double> fraction(const std::string& key) const;
    std::optional<double> usedFraction() const { return fraction("used"); }
    // used ÷ total × 100 truncated, in whole numbers; unknown as the fraction is.
    std::optional<int> usedPercent() const;
};

// Used percentage: the integer part of used ÷ total × 100, then "%"; the
// placeholder text when the fraction is unknown.
std::string usedPercentText(Context& ctx, const RAMInfo& ramInfo);
// Pressure percentage: pressure ÷ total × 100 rounded to the nearest integer, then "%".
std::string pressurePercentText(Context& ctx, const RAMInfo& ramInfo);

// Whether the current device is one of the iPad mini models of the model table.
bool isIPadMini(Context& ctx);

struct AccessoryCircularMemoryView {
    RAMInfo ramInfo;
    double iconWidth = 25, iconHeight = 20;

    ui::View body(Context& ctx) const;
};

struct AccessoryRectangularMemoryView {
    RAMInfo ramInfo;

    ui::View body(Context& ctx) const;
};

struct MediumMemoryView {
    RAMInfo ramInfo;
    bool isRefreshButtonHidden = false;
    bool isLargeWidget = false;

    ui::View body(Context& ctx) const;
};

struct WEMemoryView {
    WETimelineEntry entry;
    WidgetFamily widgetFamily = WidgetFamily::systemSmall;
    bool showsWidgetBackground = true;

    ui::View body(Context& ctx) const;

private:
    ui::View small(Context& ctx) const;
};

// The catalogue's content builder of the memory widget.
ui::View memoryWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment);

}  // namespace sysvane
