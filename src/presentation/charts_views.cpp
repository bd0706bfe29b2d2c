/*
 * Lays out the two dashboard widgets from a single timeline entry. A content builder at the end
 * copies the entry, the family and the background flag into a view, whose body picks a layout by
 * family and wraps it in the background colour from the settings. The layouts take gauges and
 * medium panels from the views of each metric and add links, percentages and the refresh button
 * around them. chartsGaugeRow serves the medium size of both widgets, so a change there shows in
 * each.
 */
#include "presentation/charts_views.hpp"

#include <algorithm>
#include <cmath>

#include "cleaning/deep_links.hpp"
#include "platform/text/formatters.hpp"
#include "platform/text/localizer.hpp"
#include "presentation/battery_views.hpp"
#include "presentation/chart_components.hpp"
#include "presentation/cpu_views.hpp"
#include "presentation/memory_views.hpp"
#include "presentation/storage_views.hpp"
#include "presentation/view_support.hpp"
#include "settings/percent.hpp"

namespace sysvane {

using ui::View;
namespace sc = ui::system_colors;
using namespace view_support;

namespace {

constexpr ui::Edges kVertical = ui::Edges::vertical;
constexpr ui::Edges kHorizontal = ui::Edges::horizontal;

// The refresh button of these widgets: the bare symbol, no padding of its own.
View refreshButton() {
    return ui::button(kUpdateWidgetIntent, ui::symbol("arrow.clockwise").background(ui::color(sc::clear())));
}

std::string link(DeepLinkAction action) { return std::string(deepLink(action)); }

View dateText(Context& ctx, platform::TimePoint date, const char* pattern, bool upper, ui::TextStyle style,
              ui::Weight weight) {
    // Upper-casing is done on the formatted text, turning "Mon" into "MON". It cannot be done on
    // the pattern, where case carries meaning: MM is the month and mm the minutes.
    std::string text = formatEntryDate(ctx, date, pattern);
    // The local variable does not hide the namespace of the same name here, because a name before
    // :: is looked up only among namespaces, types and templates.
    return ui::text(upper ? text::upperCased(text) : text)
        .font(ui::Font::of(style))
        .foreground(ctx.settings().labelsColor())
        .fontWeight(weight);
}

View batteryGauge(Context& ctx, double level, bool showsWidgetBackground) {
    return AccessoryCircularBatteryView{level, showsWidgetBackground}.body(ctx);
}

// One gauge of the row with its percentage under it.
View rowItem(Context& ctx, const View& gauge, const std::string& percent) {
    // The gauge gets its fixed square first and the column its unbounded frame last, so the items
    // can spread across the row while the gauges keep their size.
    return ui::vstack(
               {gauge.frame(56, 56),
                ui::text(percent).font(ui::Font::of(ui::TextStyle::title3)).foreground(ctx.settings().labelsColor())},
               ui::HAlign::center, 16)
        .frame(unbounded());
}

// A ring gauge of the small charts-and-date widget with its percentage.
View ringItem(Context& ctx, std::optional<double> fraction, std::optional<int> wholePercent, const char* symbolName,
              double iconWidth, double iconHeight, const std::string& percent, bool bg) {
    const SharedSettings& settings = ctx.settings();
    // The line grows with the ring: 3.5 for a side of 30, 4.5 for a side of 40. The colour follows
    // the whole percentage, while the arc is drawn from the separate fraction.
    CustomAccessoryLinearCapacityStyle style{bg ? 3.5 : 4.5, chartsColorOrGray(settings, wholePercent)};
    View icon = ui::symbol(symbolName).resizable().frame(iconWidth, iconHeight).foreground(settings.iconsColor());
    // Square: the ring is as high as it is wide, whatever height the column leaves it.
    double side = bg ? 30.0 : 40.0;
    // ringGauge takes a plain number and knows no missing figure, so nothing is drawn as 0 here.
    View ring = ringGauge(fraction.value_or(0.0), icon, style).frame(side, side);
    // "100%" is wider than its ring; it shrinks on its one line rather than breaking.
    View figure = ui::text(percent)
                      .font(ui::Font::of(bg ? ui::TextStyle::subheadline : ui::TextStyle::body))
                      .foreground(settings.labelsColor())
                      .lineLimit(1)
                      .minimumScaleFactor(0.6);
    // An empty optional leaves the spacing to the stack's default, whereas 0.0 asks for no gap at
    // all; the two are not interchangeable.
    return ui::vstack({ring, figure}, ui::HAlign::center, bg ? std::optional<double>() : 0.0);
}

}  // namespace

// ---- Figures ---------------------------------------------------------------------------

std::string batteryPercentText(Context& ctx, double level) {
    // No percentage means the level could not be expressed as one, so this is tested before the
    // value is read.
    auto percent = wholePercentOfLevel(level);
    if (!percent) return placeholderText(ctx);
    return wholePercentText(*percent);
}

std::string formatEntryDate(Context& ctx, platform::TimePoint date, const std::string& pattern) {
    // The clock's time zone decides which day is written: 23:30 UTC on the 4th is already "05" for
    // someone two hours east. Locale and zone are read on each call and not kept.
    return text::formatDatePattern(date, pattern, ctx.text().locale(), ctx.platform().clock().timeZone());
}

// ---- Date ----------------------------------------------------------------------------------

View MediumDateView::body(Context& ctx) const {
    std::vector<View> row;
    // An invisible, inert twin of the button keeps the date centred between the two.
    if (!isRefreshButtonHidden) row.push_back(refreshButton().hidden().disabled());
    // This spacer and the one after the month take equal shares of the free width, so the date is
    // centred with or without the buttons.
    row.push_back(ui::spacer());
    // The date is formatted in three pieces so that the day can be larger and bolder than its
    // neighbours. In English a Monday, 5 January gives MON, 05 and JAN. The order of the pieces is
    // set here and does not follow the locale.
    row.push_back(dateText(ctx, date, "EEE", true, ui::TextStyle::callout, ui::Weight::semibold));
    row.push_back(dateText(ctx, date, "dd", false, ui::TextStyle::title, ui::Weight::bold));
    row.push_back(dateText(ctx, date, "MMM", true, ui::TextStyle::callout, ui::Weight::semibold));
    row.push_back(ui::spacer());
    if (!isRefreshButtonHidden) row.push_back(refreshButton());
    return ui::hstack(std::move(row), ui::VAlign::center);
}

// ---- Gauge row ---------------------------------------------------------------------------

View chartsGaugeRow(Context& ctx, const WETimelineEntry& entry) {
    View memory = AccessoryCircularMemoryView{entry.RAMInfo, 25, 20}.body(ctx);
    View storage = AccessoryCircularStorageView{entry.STORAGEInfo, 25, 20}.body(ctx);
    View cpu = AccessoryCircularCpuView{entry.CPUInfo, 25, 25}.body(ctx);
    // The row receives no background flag, so the battery gauge is given true whatever the widget
    // shows.
    View battery = batteryGauge(ctx, entry.BATTERYInfo, true);
    // The memory link is worked out from the context by memoryActionLink, while the other three
    // lead to fixed actions. Each link wraps the gauge together with its percentage, so both
    // belong to one tap target.
    return ui::hstack({
        ui::link(std::string(memoryActionLink(ctx)), rowItem(ctx, memory, usedPercentText(ctx, entry.RAMInfo))),
        ui::spacer(16),
        ui::link(link(DeepLinkAction::showStorage),
                 rowItem(ctx, storage, storageUsedPercentText(ctx, entry.STORAGEInfo))),
        ui::spacer(16),
        ui::link(link(DeepLinkAction::showCpu), rowItem(ctx, cpu, cpuLoadPercentText(ctx, entry.CPUInfo))),
        ui::spacer(16),
        ui::link(link(DeepLinkAction::showBattery), rowItem(ctx, battery, batteryPercentText(ctx, entry.BATTERYInfo))),
    });
}

// ---- Charts widget -------------------------------------------------------------------------

View WEChartsView::small(Context& ctx) const {
    bool bg = showsWidgetBackground;
    double side = bg ? 56 : 62;
    // The square is set before the link goes around it, so the link covers the full 56 or 62
    // points and not just the gauge's own size.
    auto framed = [&](std::string url, const View& gauge) { return ui::link(std::move(url), gauge.frame(side, side)); };
    View memory = framed(std::string(memoryActionLink(ctx)),
                         AccessoryCircularMemoryView{entry.RAMInfo, bg ? 25.0 : 30.0, bg ? 20.0 : 26.0}.body(ctx));
    View cpu = framed(link(DeepLinkAction::showCpu),
                      AccessoryCircularCpuView{entry.CPUInfo, bg ? 25.0 : 30.0, bg ? 25.0 : 30.0}.body(ctx));
    View storage =
        framed(link(DeepLinkAction::showStorage),
               AccessoryCircularStorageView{entry.STORAGEInfo, bg ? 25.0 : 30.0, bg ? 20.0 : 26.0}.body(ctx));
    View battery = framed(link(DeepLinkAction::showBattery), batteryGauge(ctx, entry.BATTERYInfo, bg));
    // The flexible spacers push the gauges towards the corners: memory and processor above,
    // storage and battery below. This leaves the middle free for the button.
    View grid = ui::vstack({ui::hstack({memory, ui::spacer(), cpu}), ui::spacer(16),
                            ui::hstack({storage, ui::spacer(), battery})})
                    .frame(unbounded(true));
    // Listed last, the button is drawn over the grid, and the stack's default centring puts it in
    // the gap between the four gauges.
    return ui::zstack({grid, refreshButton()});
}

View WEChartsView::large(Context& ctx) const {
    // This size replaces the four-gauge grid with two full panels, memory above processor; storage
    // and battery do not appear. The true given to MediumCpuView hides the refresh button of that
    // panel.
    return ui::vstack({
        ui::link(std::string(memoryActionLink(ctx)), MediumMemoryView{entry.RAMInfo, false, true}.body(ctx)),
        ui::divider().padding(kVertical, 6),
        ui::link(link(DeepLinkAction::showCpu),
                 MediumCpuView{entry.CPUInfo, true}.body(ctx).padding(ui::Edges::top, 4)),
    });
}

View WEChartsView::body(Context& ctx) const {
    View content;
    switch (widgetFamily) {
        case WidgetFamily::systemSmall: content = small(ctx); break;
        case WidgetFamily::systemMedium:
            // The stack sets the row below the button, so the two never share a point.
            content = ui::vstack({refreshButton(), chartsGaugeRow(ctx, entry)}, ui::HAlign::center, 4);
            break;
        case WidgetFamily::systemLarge: content = large(ctx); break;
        // Returning here skips the call after the switch, so a family without a layout gets a bare
        // empty view and no background.
        default: return View();
    }
    return containerBackground(content, ctx.settings().backgroundColor());
}

// ---- Charts and date widget ------------------------------------------------------------------

View WEChartsAndDateView::small(Context& ctx) const {
    bool bg = showsWidgetBackground;
    // A long weekday (DONNERSTAG) shrinks beside the button rather than breaking.
    View weekday = dateText(ctx, entry.date, "EEEE", true, bg ? ui::TextStyle::footnote : ui::TextStyle::callout,
                            ui::Weight::semibold)
                       .lineLimit(1)
                       .minimumScaleFactor(0.6);
    View header = ui::hstack({weekday, ui::spacer(), refreshButton()});
    View day =
        dateText(ctx, entry.date, "dd", false, bg ? ui::TextStyle::title : ui::TextStyle::largeTitle, ui::Weight::bold);
    // The comma and space are literal parts of the pattern and are formatted with the month. Set
    // directly after the day, with a spacing of 0, they give "05, JAN".
    View month = dateText(ctx, entry.date, ", MMM", true, bg ? ui::TextStyle::callout : ui::TextStyle::title3,
                          ui::Weight::semibold);
    // The month runs on from the day, as one line of text.
    View date = ui::hstack({day, month}, ui::VAlign::center, 0);

    // This keeps a pointer into the entry and no copy. The entry is a member of this view and the
    // figures are used only inside this function, so the pointer stays valid throughout.
    MemoryFigures memoryFigures{&entry.RAMInfo};
    // The battery has no ring in this size. Without the background, three rings of 40 and two gaps
    // of 3 make 3 × 40 + 2 × 3 = 126, the full width, so a larger ring, a wider gap or a fourth
    // ring would no longer fit.
    View gauges = ui::hstack(
        {
            ui::link(std::string(memoryActionLink(ctx)),
                     ringItem(ctx, memoryFigures.usedFraction(), memoryFigures.usedPercent(), "memorychip",
                              bg ? 14 : 18, bg ? 12 : 15, usedPercentText(ctx, entry.RAMInfo), bg)),
            ui::link(link(DeepLinkAction::showCpu),
                     ringItem(ctx, cpuLoadFraction(entry.CPUInfo), cpuLoadPercent(entry.CPUInfo), "cpu", bg ? 14 : 18,
                              bg ? 14 : 18, cpuLoadPercentText(ctx, entry.CPUInfo), bg)),
            ui::link(link(DeepLinkAction::showStorage),
                     ringItem(ctx, storageUsedFraction(entry.STORAGEInfo), storageUsedPercent(entry.STORAGEInfo),
                              "internaldrive", bg ? 14 : 18, bg ? 11 : 16,
                              storageUsedPercentText(ctx, entry.STORAGEInfo), bg)),
        },
        ui::VAlign::center, bg ? std::optional<double>() : 3.0);
    // Without the background the rings are 40 points and the type a size up: three
    // rings fit the 126-point width only 3 points apart, and the column fits the
    // height only with its rows set without gaps.
    return ui::vstack({header, date, gauges}, ui::HAlign::center, bg ? std::optional<double>() : 0.0);
}

View WEChartsAndDateView::extraLarge(Context& ctx) const {
    // The whole column is one button, so a tap on the date refreshes as well. MediumDateView is
    // therefore told to hide its own button, which would otherwise sit inside this one.
    View dateColumn =
        ui::button(kUpdateWidgetIntent,
                   ui::vstack({ui::spacer(), ui::symbol("arrow.clockwise").background(ui::color(sc::clear())),
                               MediumDateView{entry.date, true}.body(ctx).fixedSize()},
                              ui::HAlign::center, 12))
            .frame(unbounded());
    View storageAndCpu = ui::hstack({
        ui::link(link(DeepLinkAction::showStorage),
                 MediumStorageView{entry.STORAGEInfo, true}.body(ctx).padding(ui::Edges::top, 4)),
        ui::divider().padding(kHorizontal, 6),
        ui::link(link(DeepLinkAction::showCpu),
                 MediumCpuView{entry.CPUInfo, true}.body(ctx).padding(ui::Edges::top, 4)),
    });
    // Memory has the full width above, while storage and processor share the row below it.
    View metrics = ui::vstack({
        ui::link(std::string(memoryActionLink(ctx)), MediumMemoryView{entry.RAMInfo, true, true}.body(ctx)),
        ui::divider().padding(kVertical, 6),
        storageAndCpu,
    });
    // The date column is a frame of unbounded width, and the metrics stretch too: split
    // evenly, the storage and processor views would get a fifth of the canvas each and
    // break their figures mid-word. The metrics take their width first, leaving the date
    // column the width of its date, which never shrinks (fixed size above).
    return ui::hstack({dateColumn, ui::divider().padding(kHorizontal, 6), metrics.layoutPriority(1)});
}

View WEChartsAndDateView::body(Context& ctx) const {
    View content;
    // Extra-large takes the place that large has in the charts widget. A large family reaches the
    // default here and gives an empty view without background.
    switch (widgetFamily) {
        case WidgetFamily::systemSmall: content = small(ctx); break;
        case WidgetFamily::systemMedium:
            // The date row keeps its refresh button in this size, because the gauge row below
            // brings none.
            content =
                ui::vstack({MediumDateView{entry.date, false}.body(ctx), ui::spacer(), chartsGaugeRow(ctx, entry)});
            break;
        case WidgetFamily::systemExtraLarge: content = extraLarge(ctx); break;
        default: return View();
    }
    return containerBackground(content, ctx.settings().backgroundColor());
}

View chartsWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment) {
    // The members are filled by position, so this order has to match the declaration: entry,
    // family, background flag.
    return WEChartsView{entry, environment.family, environment.showsWidgetBackground}.body(ctx);
}

View chartsAndDateWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment) {
    // Both view structs declare the same three members in the same order, so the compiler would
    // accept either type here; the type name alone decides which widget is built.
    return WEChartsAndDateView{entry, environment.family, environment.showsWidgetBackground}.body(ctx);
}

}  // namespace sysvane
