/*
 * Draws the processor load at every size, from a lock-screen gauge to a medium panel, out of one
 * CPUInfo. The headline figure comes from totalUsed in three forms: a fraction for bars and
 * gauges, a whole percentage for the colour and a text for display. WECpuView picks the layout by
 * family, then adds the background and a single link for the whole widget. The dashboard widgets
 * reuse the circular gauge, the medium panel and the load helpers, so changes to those reach
 * beyond this widget.
 */
#include "presentation/cpu_views.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "cleaning/deep_links.hpp"
#include "presentation/chart_components.hpp"
#include "presentation/view_support.hpp"
#include "settings/percent.hpp"

namespace sysvane {

using ui::Color;
using ui::View;
namespace sc = ui::system_colors;
using namespace view_support;

namespace {

// A share of 0…100 as a fraction of the bar; nothing when it is not finite.
std::optional<double> shareFraction(double share) {
    if (!std::isfinite(share)) return std::nullopt;
    // A share of 37.5 becomes 0.375. Nothing is clamped here: 120 gives 1.2, which the bar style
    // cuts to a full bar.
    return share / 100.0;
}

// "home_USEDCPU" under the percentage, in the muted colour.
View usedCpuLabel(Context& ctx, ui::TextStyle style) {
    return ui::text(ctx.text().text("home_USEDCPU"))
        .foreground(mutedLabelsColor(ctx.settings()))
        .font(ui::Font::of(style))
        .fontWeight(ui::Weight::semibold)
        .lineLimit(1)
        .minimumScaleFactor(0.6)
        .frame(std::nullopt, 20);
}

}  // namespace

// ---- Figures ---------------------------------------------------------------------------

std::optional<double> cpuLoadFraction(const CPUInfo& cpuInfo) { return shareFraction(cpuInfo.totalUsed); }

// This form serves to choose the chart colour; what is drawn comes from the fraction and what is
// written from the text below.
std::optional<int> cpuLoadPercent(const CPUInfo& cpuInfo) { return wholePercentOfShare(cpuInfo.totalUsed); }

std::string cpuLoadPercentText(Context& ctx, const CPUInfo& cpuInfo) {
    if (!std::isfinite(cpuInfo.totalUsed)) {
        // The flag is static and so outlives the call, which lets sayOnce keep the message from
        // repeating each time the widget is built. It is atomic because bodies may be built on
        // more than one thread.
        static std::atomic<bool> said{false};
        sayOnce(said, "WECpuView: the processor load is not a number; the widget shows the placeholder");
        return placeholderText(ctx);
    }
    // The load is cut and not rounded, so 99.7 reads "99%" and a full hundred appears only when it
    // is reached.
    return wholePercentText(std::trunc(cpuInfo.totalUsed));
}

std::string cpuShareText(Context& ctx, double share) {
    if (!std::isfinite(share)) return placeholderText(ctx);
    char text[400];  // room for the widest finite double: shares are 0…100, but an odd one is written as it is
    // The largest finite double has 309 digits before the point; with a sign, ".00", the percent
    // sign and the null that makes 315 characters, which fits. Adding 0.0 turns a negative zero
    // into plain zero, so it is not written as "-0.00%".
    std::snprintf(text, sizeof text, "%.2f%%", share + 0.0);
    return text;
}

// ---- Lock-screen layouts -----------------------------------------------------------------

View AccessoryCircularCpuView::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    auto load = cpuLoadFraction(cpuInfo);
    View icon = ui::symbol("cpu").resizable().frame(iconWidth, iconHeight).foreground(settings.iconsColor());
    ui::GaugeStyle style;  // the platform's circular capacity style
    style.tint = chartsColorOrGray(settings, cpuLoadPercent(cpuInfo));
    // The gauge needs a number, so an unknown load is drawn as 0. This layout has no text to show
    // the placeholder in.
    return ui::gauge(load.value_or(0.0), icon, style);
}

View AccessoryRectangularCpuView::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    auto load = cpuLoadFraction(cpuInfo);
    View badge = AccessoryIconBadge{"cpu", 10, "welcome_TITLE3"}.body(ctx);
    // The colon is added here because the same key also serves as a caption without one in
    // usedCpuLabel.
    View usedRow = ui::hstack({ui::text(ctx.text().text("home_USEDCPU") + ":")
                                   .font(ui::Font::of(ui::TextStyle::body))
                                   .lineLimit(1)
                                   .minimumScaleFactor(view_support::kLockScreenLabelScale),
                               ui::text(cpuLoadPercentText(ctx, cpuInfo))
                                   .font(ui::Font::of(ui::TextStyle::body))
                                   .fontWeight(ui::Weight::bold)
                                   .lineLimit(1)
                                   .minimumScaleFactor(0.9)})
                       .padding(ui::EdgeInsets{-2, 0, 3, 0});
    // An unknown load reaches the bar as a missing value and leaves the track empty, while the row
    // above shows the placeholder.
    View barRow = ui::hstack({usageBar(load, {barTrack(), chartsColorOrGray(settings, cpuLoadPercent(cpuInfo))}, 8)});
    return ui::vstack({badge, usedRow, barRow}, ui::HAlign::leading, 2).frame(unbounded(true, ui::align::top));
}

// ---- Medium --------------------------------------------------------------------------------

View MediumCpuView::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();

    // The row is collected in a vector so that the button can be left out. The spacer stays either
    // way and holds the gauge at the leading edge.
    std::vector<View> top{AccessoryCircularCpuView{cpuInfo, 25, 25}.body(ctx).frame(55, 50).padding(ui::Edges::top, 4),
                          ui::spacer()};
    if (!isRefreshButtonHidden) top.push_back(WidgetRefreshButton{WidgetRefreshButton::Padding::medium}.body());
    View left = ui::vstack({ui::hstack(std::move(top), ui::VAlign::top), ui::spacer(),
                            ui::text(cpuLoadPercentText(ctx, cpuInfo))
                                .font(ui::Font::of(ui::TextStyle::largeTitle))
                                .foreground(settings.labelsColor())
                                .fontWeight(ui::Weight::bold)
                                .lineLimit(1)
                                .minimumScaleFactor(0.6),
                            ui::spacer(), usedCpuLabel(ctx, ui::TextStyle::footnote)},
                           ui::HAlign::leading);

    // nice time is part of the load but has no row of its own.
    auto row = [&](const char* labelKey, double share, Color fill) {
        // Text and bar come from the same share, so they agree: 37.5 gives "37.50%" and a fraction
        // of 0.375. The fill passed in is only a default, which DetailBarRow drops when the
        // settings have a custom charts colour.
        return DetailBarRow{labelKey, cpuShareText(ctx, share), shareFraction(share), fill}.body(ctx);
    };
    View right = ui::vstack({row("home_USER", cpuInfo.user, sc::blue()), row("home_SYSTEM", cpuInfo.system, sc::red()),
                             row("home_INACTIVE", cpuInfo.idle, sc::gray().opacity(0.7))},
                            ui::HAlign::center);

    // Both halves get an unbounded frame, so neither is tied to the width of its content, and the
    // spacer keeps them at least 12 apart.
    return ui::hstack({left.frame(unbounded()), ui::spacer(12), right.frame(unbounded())}, ui::VAlign::center);
}

// ---- The widget ----------------------------------------------------------------------------

View WECpuView::small(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    auto load = cpuLoadFraction(entry.CPUInfo);
    bool bg = showsWidgetBackground;

    View header = ui::hstack({WidgetIconBadge{"cpu", 18, 18}.body(bg), WidgetTitleText{"welcome_TITLE3"}.body(ctx, bg),
                              smallHeaderSpace(), WidgetRefreshButton{WidgetRefreshButton::Padding::small}.body()},
                             ui::VAlign::center);
    // Without the background the figure is set at a fixed size of 50 instead of a named text
    // style.
    View percent = ui::hstack({ui::text(cpuLoadPercentText(ctx, entry.CPUInfo))
                                   .font(bg ? ui::Font::of(ui::TextStyle::largeTitle) : ui::Font::system(50))
                                   .foreground(settings.labelsColor())
                                   .fontWeight(ui::Weight::bold)});
    View bar =
        ui::hstack({usageBar(load, {barTrack(), chartsColorOrGray(settings, cpuLoadPercent(entry.CPUInfo))}, 10)});
    View label = usedCpuLabel(ctx, bg ? ui::TextStyle::footnote : ui::TextStyle::callout);
    // The three flexible spacers share the spare height equally, which spreads the rows from the
    // header at the top to the caption at the bottom.
    return ui::vstack({header, ui::spacer(), percent, ui::spacer(), bar, ui::spacer(), label}, ui::HAlign::leading);
}

View WECpuView::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    View content;
    // Clear is the starting value and only the small and medium cases replace it, so the
    // lock-screen layouts do not receive the settings' background colour.
    Color background = sc::clear();
    switch (widgetFamily) {
        case WidgetFamily::systemSmall:
            content = small(ctx).maxFrame();
            background = settings.backgroundColor();
            break;
        case WidgetFamily::systemMedium:
            content = ui::vstack({MediumCpuView{entry.CPUInfo, false}.body(ctx)}, ui::HAlign::center).maxFrame();
            background = settings.backgroundColor();
            break;
        case WidgetFamily::accessoryCircular:
            content = AccessoryCircularCpuView{entry.CPUInfo, 25, 25}.body(ctx);
            break;
        // The rectangular layout also catches any family not named above, so this widget has
        // content for each of them.
        default: content = AccessoryRectangularCpuView{entry.CPUInfo}.body(ctx); break;
    }
    // One link covers the whole widget, since all of its layouts show the same metric. It goes on
    // last, around the background as well as the content.
    return widgetURL(containerBackground(content, background), std::string(deepLink(DeepLinkAction::showCpu)));
}

View cpuWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment) {
    return WECpuView{entry, environment.family, environment.showsWidgetBackground}.body(ctx);
}

}  // namespace sysvane
