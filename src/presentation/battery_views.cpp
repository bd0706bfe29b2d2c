#include "presentation/battery_views.hpp"

#include <algorithm>
#include <cmath>

namespace sysvane {

ui::View AccessoryCircularBatteryView::body(Context& ctx) const { return body(ctx, liveBatteryLook(ctx)); }

ui::View AccessoryCircularBatteryView::body(Context& ctx, const BatteryLook& look) const {
    // A level that is not a number (no battery to read) draws as empty, never as a made-up charge.
    const double level = std::isfinite(batteryInfo) ? std::clamp(batteryInfo, 0.0, 1.0) : 0.0;
    ui::GaugeStyle style;  // the platform's circular capacity style
    style.tint = ctx.settings().chartsColor(-level);
    ui::View glyph = CustomBatteryImage{showsWidgetBackground, level}.body(ctx, look);
    return ui::gauge(level, glyph, style);
}

}  // namespace sysvane
