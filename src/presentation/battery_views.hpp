// The circular battery gauge the charts widgets place beside their other gauges.
#pragma once

#include "context.hpp"
#include "presentation/chart_components.hpp"
#include "ui/view.hpp"

namespace sysvane {

// A capacity gauge of the battery level with the battery glyph as its label,
// tinted with the charts colour of the negated level: little charge left is red.
struct AccessoryCircularBatteryView {
    double batteryInfo = 0;             // the level, 0...1
    bool showsWidgetBackground = true;  // the host's flag: the glyph's size follows it

    // The glyph's colour comes from the device's state now.
    ui::View body(Context& ctx) const;
    ui::View body(Context& ctx, const BatteryLook& look) const;
};

}  // namespace sysvane
