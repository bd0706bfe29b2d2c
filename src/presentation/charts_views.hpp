// The two dashboard widgets: memory, processor, storage and battery gauges in
// one widget, and the same beside the current date. Every gauge is a link of
// its own, so one widget carries several tap targets; the views hold no state.
#pragma once

#include <string>

#include "context.hpp"
#include "timeline/entry.hpp"
#include "presentation/widget_chrome.hpp"
#include "ui/view.hpp"

namespace sysvane {

// The battery level as a whole percentage ("42%"); the placeholder when it is not finite.
std::string batteryPercentText(Context& ctx, double level);

// The entry's date by an LDML pattern in the current locale and time zone.
std::string formatEntryDate(Context& ctx, platform::TimePoint date, const std::string& pattern);

struct MediumDateView {
    platform::TimePoint date;
    bool isRefreshButtonHidden = false;

    ui::View body(Context& ctx) const;
};

struct WEChartsView {
    WETimelineEntry entry;
    WidgetFamily widgetFamily = WidgetFamily::systemSmall;
    bool showsWidgetBackground = true;

    ui::View body(Context& ctx) const;

private:
    ui::View small(Context& ctx) const;
    ui::View large(Context& ctx) const;
};

struct WEChartsAndDateView {
    WETimelineEntry entry;
    WidgetFamily widgetFamily = WidgetFamily::systemSmall;
    bool showsWidgetBackground = true;

    ui::View body(Context& ctx) const;

private:
    ui::View small(Context& ctx) const;
    ui::View extraLarge(Context& ctx) const;
};

// The row of four gauge links (memory, storage, processor, battery) with their percentages.
ui::View chartsGaugeRow(Context& ctx, const WETimelineEntry& entry);

// The catalogue's content builders.
ui::View chartsWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment);
ui::View chartsAndDateWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment);

}  // namespace sysvane
