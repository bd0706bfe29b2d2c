#include "presentation/battery_views.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "settings/percent.hpp"

namespace sysvane {

ui::View AccessoryCircularBatteryView::body(Context& ctx) const { return body(ctx, liveBatteryLook(ctx)); }

ui::View AccessoryCircularBatteryView::body(Context& ctx, const BatteryLook& look) const {
    // A level that is not a number (no battery to read) draws as empty, never as a made-up charge.
    const bool known = std::isfinite(batteryInfo);
    const double level = known ? std::clamp(batteryInfo, 0.0, 1.0) : 0.0;
    ui::GaugeStyle style;  // the platform's circular capacity style
    // Coloured by the same whole percent the text under the gauge shows; unknown is an empty
    // gray gauge, not a red empty battery.
    const std::optional<int> remaining = -wholePercentOfLevel(level).value_or(0);
    style.tint = known ? ctx.settings().chartsColorForPercent(remaining) : ui::system_colors::gray();
    // The glyph takes the level as reported: one outside 0...1 has a symbol of its own.
    ui::View glyph = CustomBatteryImage{showsWidgetBackground, known ? batteryInfo : 0.0}.body(ctx, look);
    return ui::gauge(level, glyph, style);
}

}  // namespace sysvane
