/*
 * Turns figures and settings into the small ui::View trees that the widget views are assembled
 * from. The two style structs hand a drawing closure to the ui library, and usageBar and ringGauge
 * attach those closures to a progress or gauge view. The stacked chart is split in two: a view
 * model that owns the list and tells its observers of changes, and a view that builds marks and
 * legend from that list. Colours, texts and the live battery state are read through the Context or
 * settings while a body is built, so a later change shows only once the body is built again.
 */
#include "presentation/chart_components.hpp"

#include <uuid/uuid.h>

#include "metrics/device.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sysvane {

using ui::Color;
using ui::View;
namespace sc = ui::system_colors;

Color mutedLabelsColor(const SharedSettings& settings) {
    Color labels = settings.labelsColor();
    return labels == sc::label() ? sc::secondaryLabel() : labels;
}

// ---- Usage bar -------------------------------------------------------------------

ui::ProgressStyle ProgressViewBarStyle::style() const {
    ui::ProgressStyle s;
    s.name = "ProgressViewBarStyle";
    s.track = bgColor;
    s.fill = filledColor;
    Color track = bgColor, fill = filledColor;
    // The closure captures the two colours by value and not the struct, so the style stays usable
    // after the struct is gone. DetailBarRow depends on this: it passes usageBar a temporary.
    s.makeBody = [track, fill](std::optional<double> fraction) {
        // A missing fraction counts as 0. The indicator itself does not clamp; the
        // bar does, so a fraction past 1 never draws outside its track.
        double f = fraction && std::isfinite(*fraction) ? std::clamp(*fraction, 0.0, 1.0) : 0.0;
        // The fraction as text is the value the animation watches, so the fill moves when this
        // string changes. With six significant digits, 0.42 and 0.4200000001 both become "0.42"
        // and count as no change.
        char animated[32];
        std::snprintf(animated, sizeof animated, "%.6g", f);
        return ui::geometryReader([track, fill, f, value = std::string(animated)](ui::Size s) {
            // Half the height as radius gives fully rounded ends. In a space 120 wide and 10 high,
            // a fraction of 0.25 gives a radius of 5 and a fill 30 wide, laid over the full track
            // from its leading edge.
            double radius = s.height * 0.5;
            return ui::vstack({ui::zstack({ui::roundedRectangle(radius).fill(track).frame(s.width, s.height),
                                           ui::roundedRectangle(radius)
                                               .fill(fill)
                                               .frame(s.width * f, s.height)
                                               .animation(ui::Animation::linear(1.0), value)},
                                          ui::align::leading)},
                              ui::HAlign::leading, 0);
        });
    };
    return s;
}

View usageBar(std::optional<double> value, const ProgressViewBarStyle& style, double height) {
    // The width is left to the surrounding layout. A missing value is passed on as it is, and the
    // style draws it as an empty bar.
    return ui::progress(value, 1.0, style.style()).frame(std::nullopt, height);
}

// ---- Ring gauge --------------------------------------------------------------------

ui::GaugeStyle CustomAccessoryLinearCapacityStyle::style() const {
    ui::GaugeStyle s;
    s.name = "CustomAccessoryLinearCapacityStyle";
    s.tint = tint;
    double width = lineWidth;
    Color t = tint;
    // The value is not clamped here, unlike in the bar style, so callers keep it within 0 to 1 and
    // replace a missing figure before the call.
    s.makeBody = [width, t](double value, const View& label) {
        ui::StrokeStyle track;
        track.lineWidth = width;
        track.cap = ui::LineCap::butt;
        track.join = ui::LineJoin::miter;
        track.miterLimit = 10;
        ui::StrokeStyle arc;
        arc.lineWidth = width;
        arc.cap = ui::LineCap::round;
        // The track is a closed circle without ends, so its caps never show, while the arc has two
        // ends and rounds them. A value of 0.25 trims the outline to a quarter, and the turn by
        // minus a quarter circle makes the arc start at the top. The label comes last and lies
        // above both strokes.
        return ui::zstack({ui::circle().stroke(t.opacity(0.25), track),
                           ui::circle().trim(0, value).stroke(t, arc).rotation(-M_PI / 2), label});
    };
    return s;
}

View ringGauge(double value, const View& label, const CustomAccessoryLinearCapacityStyle& style) {
    return ui::gauge(value, label, style.style());
}

// ---- Battery glyph ---------------------------------------------------------------------

BatteryLook liveBatteryLook(Context& ctx) {
    auto& device = ctx.platform().device();
    // These fill BatteryLook by position: low-power mode first, then the state number that
    // chargingOrFull compares with 2 and 3.
    return {device.isLowPowerModeEnabled(), device.battery().state};
}

// The battery glyph picks its symbol with the device sampler's rule, without the point size.
std::string batteryGlyphSymbol(float level, bool chargingOrFull) {
    return DeviceStatus::batterySymbolFor(level, chargingOrFull, false).name;
}

View CustomBatteryImage::body(Context& ctx) const { return body(ctx, liveBatteryLook(ctx)); }

View CustomBatteryImage::body(Context& ctx, const BatteryLook& look) const {
    // Low-power mode wins over charging: with it on and a state of 2 the tint is yellow, yet the
    // symbol below is still picked with the charging flag set. The icon colour of the settings
    // applies only when neither holds.
    Color tint = look.lowPowerMode ? sc::yellow() : look.chargingOrFull() ? sc::green() : ctx.settings().iconsColor();
    std::string name = batteryGlyphSymbol(static_cast<float>(progress), look.chargingOrFull());
    double w = showsWidgetBackground ? 29 : 33, h = showsWidgetBackground ? 14 : 16;
    return ui::symbol(name).renderingMode(ui::RenderingMode::templated).resizable().frame(w, h).foreground(tint);
}

// ---- Stacked bar -------------------------------------------------------------------------

PlotValue PlotValue::make(std::string title, float value, Color color) {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // A UUID written out takes 36 characters, plus one for the terminating null. The id member is
    // a std::string, so it copies the buffer before this function returns.
    char id[37];
    uuid_unparse_upper(uuid, id);
    return {id, std::move(title), value, color};
}

namespace {
bool sameValues(const std::vector<PlotValue>& a, const std::vector<PlotValue>& b) {
    // Given both end iterators, std::equal reports lists of different lengths as unequal and reads
    // past neither. Ids are compared too, so a list rebuilt through PlotValue::make counts as
    // changed even when its titles, values and colours are the same.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PlotValue& x, const PlotValue& y) {
        return x.id == y.id && x.title == y.title && x.value == y.value && x.color == y.color;
    });
}
}  // namespace

void StackedHorizontalSingleBarChartViewModel::setChartData(std::vector<PlotValue> values) {
    if (sameValues(chartData_, values)) return;
    chartData_ = std::move(values);
    notify();
}

// No comparison is made here: an empty addition is ignored, and a non-empty one notifies the
// observers.
void StackedHorizontalSingleBarChartViewModel::append(const std::vector<PlotValue>& values) {
    if (values.empty()) return;
    chartData_.insert(chartData_.end(), values.begin(), values.end());
    notify();
}

int StackedHorizontalSingleBarChartViewModel::subscribe(Observer observer) {
    // The token is stored first and counted up afterwards, so the first subscriber gets 1 and the
    // next 2. Removing an observer does not free its number for reuse.
    observers_.emplace_back(nextToken_, std::move(observer));
    return nextToken_++;
}

void StackedHorizontalSingleBarChartViewModel::unsubscribe(int token) {
    // A token that is not in the list, such as one already removed, changes nothing.
    std::erase_if(observers_, [token](const auto& o) { return o.first == token; });
}

void StackedHorizontalSingleBarChartViewModel::notify() {
    auto observers = observers_;  // an observer may unsubscribe while being told
    // The round follows the copy: an observer removed during it is still called this once, and one
    // added during it first hears of the next change. The values are passed as a reference to the
    // live list, so if one observer replaces them, those after it see the new ones.
    for (const auto& [token, observer] : observers) observer(chartData_);
}

View StackedHorizontalSingleBarChartView::body() const {
    std::vector<ui::BarMark> marks;
    std::vector<View> legend;
    // Without a model both lists stay empty, and the view is an empty chart over an empty legend.
    if (barChartViewModel) {
        for (const PlotValue& v : barChartViewModel->chartData()) {
            // The marks share the category "X", which stacks them in one bar instead of setting
            // them side by side. The legend is filled in the same pass and so keeps the same order
            // and colours.
            marks.push_back({v.id, "X", static_cast<double>(v.value), v.color});
            View title = ui::text(v.title)
                             .font(ui::Font::of(ui::TextStyle::caption2))
                             .lineLimit(1)
                             .minimumScaleFactor(0.6)
                             .offset(-3, 0);
            legend.push_back(ui::label(title, ui::circle().fill(v.color).frame(8, 8)));
        }
    }
    View chart =
        ui::barChart(std::move(marks), true, true).clipShape(ui::roundedRectShape(10, ui::CornerStyle::continuous));
    return ui::vstack({chart, ui::hstack(std::move(legend), ui::VAlign::center).animationsDisabled()},
                      ui::HAlign::center);
}

// ---- Chrome --------------------------------------------------------------------------------

View WidgetIconBadge::body(bool showsWidgetBackground) const {
    // Only the border grows when there is no background; the symbol keeps the size given by the
    // caller.
    double side = showsWidgetBackground ? 26 : 30;
    return ui::zstack({ui::roundedRectangle(5).strokeBorder(sc::gray(), 1).frame(side, side),
                       ui::symbol(symbolName).resizable().frame(iconWidth, iconHeight).foreground(sc::gray())});
}

View AccessoryIconBadge::body(Context& ctx) const {
    View badge = ui::zstack({ui::roundedRectangle(5).strokeBorder(sc::gray(), 1).frame(18, 18),
                             ui::symbol(symbolName).resizable().frame(10, iconHeight).foreground(sc::gray())});
    View title = ui::text(ctx.text().text(titleKey))
                     .font(ui::Font::of(ui::TextStyle::subheadline))
                     .fontWeight(ui::Weight::semibold);
    return ui::hstack({badge, title});
}

View WidgetTitleText::body(Context& ctx, bool showsWidgetBackground) const {
    // A small header leaves its title 61 to 65 points beside the badge and the button:
    // "Arbeitsspeicher" needs about half its size there, so the title may shrink below 0.6.
    return ui::text(ctx.text().text(key))
        .font(ui::Font::of(showsWidgetBackground ? ui::TextStyle::subheadline : ui::TextStyle::headline))
        .foreground(ctx.settings().labelsColor())
        .fontWeight(ui::Weight::semibold)
        .lineLimit(1)
        .minimumScaleFactor(0.5);
}

View WidgetRefreshButton::body() const {
    View label = ui::symbol("arrow.clockwise").background(ui::color(sc::clear()));
    // The padding goes on the label, inside the button, so it is part of the button itself. The
    // insets run top, leading, bottom, trailing; the last stays 0 so that the symbol reaches the
    // trailing edge.
    View padded = padding == Padding::small ? label.padding(ui::EdgeInsets{3, 10, 3, 0})
                                            : label.padding(ui::EdgeInsets{0, 10, 10, 0});
    return ui::button(kUpdateWidgetIntent, padded);
}

View smallHeaderSpace() { return ui::spacer(0); }

std::string UsedOfTotalText::text(Context& ctx) const {
    const std::string locale = ctx.text().locale();
    std::string usedText = text::formatByteCount(used, style, locale);
    // The unit is dropped from the used figure when it is gigabytes, since the total carries it:
    // "5.2 GB" and "8 GB" become "5.2/8 GB". Another unit stays, as in "900 MB/8 GB", because the
    // two then differ.
    for (auto at = usedText.find(" GB"); at != std::string::npos; at = usedText.find(" GB")) usedText.erase(at, 3);
    return usedText + "/" + text::formatByteCount(total, style, locale);
}

View UsedOfTotalText::body(Context& ctx, bool showsWidgetBackground) const {
    return line(ctx, text(ctx), textStyle, showsWidgetBackground);
}

View UsedOfTotalText::line(Context& ctx, std::string content, std::optional<ui::TextStyle> textStyle,
                           bool showsWidgetBackground) {
    // A style fixed by the widget wins; the background flag decides only when there is none.
    ui::TextStyle ts = textStyle.value_or(showsWidgetBackground ? ui::TextStyle::footnote : ui::TextStyle::callout);
    return ui::text(std::move(content))
        .foreground(mutedLabelsColor(ctx.settings()))
        .font(ui::Font::of(ts))
        .fontWeight(ui::Weight::semibold)
        .lineLimit(1)
        .minimumScaleFactor(0.6)
        .frame(std::nullopt, 20);
}

View DetailBarRow::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    View row = ui::hstack({ui::text(ctx.text().text(labelKey))
                               .font(ui::Font::of(ui::TextStyle::footnote))
                               .foreground(mutedLabelsColor(settings)),
                           ui::spacer(),
                           ui::text(valueText)
                               .font(ui::Font::of(ui::TextStyle::footnote))
                               .fontWeight(ui::Weight::semibold)
                               .foreground(settings.labelsColor())});
    // A custom charts colour replaces the row's own default fill and is chosen by the fraction, so
    // rows with different defaults then follow one scheme.
    Color fill = settings.hasCustomChartsColor() ? settings.chartsColor(fraction) : defaultFill;
    View bar = usageBar(fraction, {sc::secondaryLabel().opacity(0.3), fill}, 6);
    return ui::vstack({row, bar}, ui::HAlign::center, 4);
}

}  // namespace sysvane
