#include "presentation/battery_views.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "settings/percent.hpp"

namespace sysvane {

ui::View AccessoryCircularBatteryView::body(Context& ctx) const { return body(ctx, liveBatteryLook(ctx)); }

ui::View AccessoryCircularBatteryView::body(Context& ctx, const BatteryLook& look) const {
    // A level that is not a number (no battery to read) draws as empty, never as a made-up charge.
    const double level = std::isfinite(batteryInfo) ? std::clamp(batteryInfo, 0.0, 1.0) : 0.0;
    ui::GaugeStyle style;  // the platform's circular capacity style
    // Coloured by the same whole percent the text under the gauge shows.
    const std::optional<int> percent = wholePercentOfLevel(level);
    style.tint = ctx.settings().chartsColorForPercent(percent ? std::optional<int>(-*percent) : std::nullopt);
    // The glyph takes the level as reported: one outside 0...1 has a symbol of its own.
    const double reported = std::isfinite(batteryInfo) ? batteryInfo : 0.0;
    ui::View glyph = CustomBatteryImage{showsWidgetBackground, reported}.body(ctx, look);
    return ui::gauge(level, glyph, style);
}

}  // namespace sysvane
