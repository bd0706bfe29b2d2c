// The device widget: system version, thermal state and last restart, and in the
// medium size headphones, screen zoom, screen capture and uptime. Small and
// medium only; every other family renders nothing.
#pragma once

#include <optional>
#include <string>

#include "context.hpp"
#include "timeline/entry.hpp"
#include "presentation/widget_chrome.hpp"
#include "ui/view.hpp"

namespace sysvane {

// The width of the header's device icon (18 high): 11 for the tall handheld outlines, else 18.
double deviceIconWidth(const std::string& symbolName);

// One fact: its value above its label, centred in a column of unbounded width.
struct DeviceFactItem {
    std::string value;
    std::string labelKey;
    std::optional<ui::Color> valueColor;  // nothing: the labels colour

    ui::View body(Context& ctx, bool showsWidgetBackground) const;
};

// The facts of an entry, by name, as the layouts place them.
struct DeviceFacts {
    DeviceFactItem osVersion, thermalState, lastRestart, headphones, screenZoom, screenCaptured, uptime;

    static DeviceFacts of(Context& ctx, const WETimelineEntry& entry);
};

struct WEDeviceView {
    WETimelineEntry entry;
    WidgetFamily widgetFamily = WidgetFamily::systemSmall;
    bool showsWidgetBackground = true;

    ui::View body(Context& ctx) const;

private:
    ui::View header(Context& ctx) const;
};

// The catalogue's content builder of the device widget.
ui::View deviceWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment);

}  // namespace sysvane
