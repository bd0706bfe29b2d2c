#include "presentation/battery_views.hpp"

#include <algorithm>
#include <cmath>

namespace sysvane {

ui::View AccessoryCircularBatteryView::body(Context& ctx) const { return body(ctx, liveBatteryLook(ctx)); }

ui::View AccessoryCircularBatteryView::body(Context& ctx, const BatteryLook& look) const {
    // A level that is not a number (no battery to read) draws as empty, never as a made-up charge.
    const bool known = std::isfinite(batteryInfo);
    const double level = known ? std::clamp(batteryInfo, 0.0, 1.0) : 0.0;
    ui::GaugeStyle style;  // the platform's circular capacity style
    // Unknown is an empty gray gauge, not a red empty battery.
    style.tint = known ? ctx.settings().chartsColor(-level) : ui::system_colors::gray();
    ui::View glyph = CustomBatteryImage{showsWidgetBackground, level}.body(ctx, look);
    return ui::gauge(level, glyph, style);
}

}  // namespace sysvane
