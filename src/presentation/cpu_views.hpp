// The processor widget: the load between two measurements, in every family.
// The views hold no state; the widget colours are read from the shared settings
// each time a body is built, so a change shows at the next render.
#pragma once

#include <optional>
#include <string>

#include "context.hpp"
#include "metrics/records.hpp"
#include "timeline/entry.hpp"
#include "presentation/widget_chrome.hpp"
#include "ui/view.hpp"

namespace sysvane {

// The load fraction, totalUsed ÷ 100. A share that is not a finite number (the
// sampler never yields one, but an entry may come from a fixture or a future
// sampler) is unknown: it draws an empty bar, a gauge with only its faint ring
// and the "NaN" placeholder text, never a made-up figure.
std::optional<double> cpuLoadFraction(const CPUInfo& cpuInfo);
// The load's integer part, the number the views print; nothing when it is not finite.
std::optional<int> cpuLoadPercent(const CPUInfo& cpuInfo);
// The integer part of totalUsed, then "%"; the placeholder when it is unknown.
std::string cpuLoadPercentText(Context& ctx, const CPUInfo& cpuInfo);
// One share as "%.2f" then "%" (12.34%); the placeholder when it is not finite.
std::string cpuShareText(Context& ctx, double share);

struct AccessoryCircularCpuView {
    CPUInfo cpuInfo;
    double iconWidth = 25, iconHeight = 25;

    ui::View body(Context& ctx) const;
};

struct AccessoryRectangularCpuView {
    CPUInfo cpuInfo;

    ui::View body(Context& ctx) const;
};

struct MediumCpuView {
    CPUInfo cpuInfo;
    bool isRefreshButtonHidden = false;

    ui::View body(Context& ctx) const;
};

struct WECpuView {
    WETimelineEntry entry;
    WidgetFamily widgetFamily = WidgetFamily::systemSmall;
    bool showsWidgetBackground = true;

    ui::View body(Context& ctx) const;

private:
    ui::View small(Context& ctx) const;
};

// The catalogue's content builder of the processor widget.
ui::View cpuWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment);

}  // namespace sysvane
