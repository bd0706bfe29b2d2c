/*
 * Turns one memory breakdown, a map from keys to byte counts, into the view tree of the family
 * asked for. Control runs from memoryWidgetContent to WEMemoryView::body, which picks a layout and
 * then wraps it in a background and a link. The layouts get their byte counts and fractions
 * through MemoryFigures, where a missing key becomes an empty optional that travels on to the
 * texts, bars and colours. MemoryFigures only points at the map, so it must not outlive the view
 * that owns the breakdown.
 */
#include "presentation/memory_views.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "cleaning/deep_links.hpp"
#include "metrics/device.hpp"
#include "metrics/device_models.hpp"
#include "presentation/chart_components.hpp"
#include "presentation/view_support.hpp"
#include "settings/percent.hpp"
#include "settings/settings_keys.hpp"

namespace sysvane {

using ui::Color;
using ui::View;
namespace sc = ui::system_colors;

namespace {

using view_support::barTrack;
using view_support::unbounded;

std::string percentText(int value) { return view_support::wholePercentText(value); }
std::string placeholder(Context& ctx) { return view_support::placeholderText(ctx); }
// The colour follows the same truncated percentage that is printed, so colour and number change at
// the same step. An unknown percentage is passed on as nothing.
Color chartsColorOf(const SharedSettings& settings, const RAMInfo& ramInfo) {
    return view_support::chartsColorOrGray(settings, MemoryFigures{&ramInfo}.usedPercent());
}

// Only a missing count gives the placeholder. A count of 0 is a real reading and is formatted.
std::string byteCountText(Context& ctx, std::optional<std::int64_t> bytes) {
    if (!bytes) return placeholder(ctx);
    return text::formatByteCount(*bytes, ByteCountStyle::memory, ctx.text().locale());
}

// The byte line: used and total in the memory count style; the placeholder when either is missing.
View usedOfTotal(Context& ctx, const MemoryFigures& figures, bool showsWidgetBackground,
                 std::optional<ui::TextStyle> style = std::nullopt) {
    auto used = figures.bytes("used"), total = figures.bytes("total");
    // The optionals are tested for presence, not value: a total of 0 is still printed here,
    // although fraction() treats it as unknown.
    if (used && total)
        return UsedOfTotalText{*used, *total, ByteCountStyle::memory, style}.body(ctx, showsWidgetBackground);
    // The placeholder goes through the text's own line builder, with the same style and background
    // flag as a real figure.
    return UsedOfTotalText::line(ctx, placeholder(ctx), style, showsWidgetBackground);
}

}  // namespace

// ---- Figures ---------------------------------------------------------------------------

std::optional<std::int64_t> MemoryFigures::bytes(const std::string& key) const {
    // A plain lookup keeps a stored 0 apart from a missing key and adds nothing to the map.
    auto it = ramInfo->find(key);
    if (it == ramInfo->end()) return std::nullopt;
    return it->second;
}

// With "used" at 3 and "total" at 8 the result is 0.375. It is not limited to 0...1: 9 of 8 gives
// 1.125, so a caller that needs the range must clamp.
std::optional<double> MemoryFigures::fraction(const std::string& key) const {
    auto value = bytes(key), total = bytes("total");
    // Presence is tested before *total is read. A zero total has to stop here, because a division
    // of doubles by zero would give infinity or NaN instead of nothing.
    if (!value || !total || *total <= 0) return std::nullopt;
    // Both counts become doubles first; an integer division would give 0 for every part smaller
    // than the total.
    return static_cast<double>(*value) / static_cast<double>(*total);
}

// Works from the counts, not from fraction(): in doubles 29 ÷ 100 × 100 comes to
// 28.999999999999996, which would truncate to 28. Only presence is tested here; the range of the
// total is left to wholePercentOfCounts.
std::optional<int> MemoryFigures::usedPercent() const {
    auto used = bytes("used"), total = bytes("total");
    if (!used || !total) return std::nullopt;
    return wholePercentOfCounts(*used, *total);
}

std::string usedPercentText(Context& ctx, const RAMInfo& ramInfo) {
    auto percent = MemoryFigures{&ramInfo}.usedPercent();
    if (!percent) return placeholder(ctx);
    return percentText(*percent);
}

std::string pressurePercentText(Context& ctx, const RAMInfo& ramInfo) {
    const MemoryFigures figures{&ramInfo};
    auto pressure = figures.bytes("pressure"), total = figures.bytes("total");
    // Rounds where the used figure truncates: 267 of 1000 reads 27% here and would read 26% there.
    // A missing key and a helper that returns nothing both end in the placeholder below.
    auto percent = pressure && total ? nearestPercentOfCounts(*pressure, *total) : std::nullopt;
    if (!percent) return placeholder(ctx);
    return percentText(*percent);
}

// Looks for a table row whose key is in kMinis and whose description equals the current model's. A
// model that matches no such row counts as not a mini. A new mini needs its key in kMinis and the
// array size raised with it, since a size that is too large leaves empty keys.
bool isIPadMini(Context& ctx) {
    // The seven iPad mini rows of the model table, the first iPad mini to the one with the A17 Pro.
    static constexpr std::array<std::string_view, 7> kMinis{"iPadMini",  "iPadMini2", "iPadMini3",     "iPadMini4",
                                                            "iPadMini5", "iPadMini6", "iPadMiniA17Pro"};
    const DeviceModel model = DeviceStatus::currentModel(ctx);
    // Models compare by display name, as the table's lists do.
    const std::string name = model.description();
    for (const DeviceModelRow& row : deviceModelTable())
        if (std::find(kMinis.begin(), kMinis.end(), row.key) != kMinis.end() && row.description == name) return true;
    return false;
}

// ---- Lock-screen layouts -----------------------------------------------------------------

View AccessoryCircularMemoryView::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    auto used = MemoryFigures{&ramInfo}.usedFraction();
    View icon = ui::symbol("memorychip").resizable().frame(iconWidth, iconHeight).foreground(settings.iconsColor());
    ui::GaugeStyle style;  // the platform's circular capacity style
    style.tint = chartsColorOf(settings, ramInfo);
    // The gauge needs a plain number, so an unknown fraction becomes 0 and one above 1, such as
    // 1.125, is drawn full.
    return ui::gauge(std::clamp(used.value_or(0.0), 0.0, 1.0), icon, style);
}

View AccessoryRectangularMemoryView::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    auto used = MemoryFigures{&ramInfo}.usedFraction();
    View badge = AccessoryIconBadge{"memorychip", 8, "welcome_TITLE1"}.body(ctx);
    View usedRow = ui::hstack({ui::text(ctx.text().text("home_USEDRAM") + ":")
                                   .font(ui::Font::of(ui::TextStyle::body))
                                   .lineLimit(1)
                                   .minimumScaleFactor(view_support::kLockScreenLabelScale),
                               ui::text(usedPercentText(ctx, ramInfo))
                                   .font(ui::Font::of(ui::TextStyle::body))
                                   .fontWeight(ui::Weight::bold)
                                   .lineLimit(1)
                                   .minimumScaleFactor(0.9)})
                       .padding(ui::EdgeInsets{-2, 0, 4, 0});
    // The fraction stays optional, which leaves the unknown case to the bar itself.
    View barRow = ui::hstack({usageBar(used, {barTrack(), chartsColorOf(settings, ramInfo)}, 8)});
    return ui::vstack({badge, usedRow, barRow}, ui::HAlign::leading, 2).frame(unbounded(true, ui::align::top));
}

// ---- Medium --------------------------------------------------------------------------------

View MediumMemoryView::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    const MemoryFigures figures{&ramInfo};

    // The top row is collected in a vector because its button is optional; the spacer stays either
    // way, so the gauge keeps its place.
    std::vector<View> top{
        AccessoryCircularMemoryView{ramInfo, 25, 20}.body(ctx).frame(55, 50).padding(ui::Edges::top, 4), ui::spacer()};
    if (!isRefreshButtonHidden) top.push_back(WidgetRefreshButton{WidgetRefreshButton::Padding::medium}.body());
    View left = ui::vstack({ui::hstack(std::move(top), ui::VAlign::top), ui::spacer(),
                            ui::text(usedPercentText(ctx, ramInfo))
                                .font(ui::Font::of(ui::TextStyle::largeTitle))
                                .foreground(settings.labelsColor())
                                .fontWeight(ui::Weight::bold)
                                .lineLimit(1)
                                .minimumScaleFactor(0.6),
                            ui::spacer(), usedOfTotal(ctx, figures, true, ui::TextStyle::footnote)},
                           ui::HAlign::leading);

    // Parsed once, at the first call, and shared by later ones. The dereference relies on the
    // literal being a valid colour.
    static const Color orange = *Color::fromHex("FE9226");
    // Text and bar come from the same key, so they cannot disagree. A missing key keeps its row,
    // with the placeholder and no fraction.
    auto row = [&](const char* labelKey, const char* key, Color fill) {
        return DetailBarRow{labelKey, byteCountText(ctx, figures.bytes(key)), figures.fraction(key), fill}.body(ctx);
    };
    std::vector<View> rows{row("home_ACTIVE", "active", sc::red())};
    // The setting removes the whole row, and the rows after it move up.
    if (!settings.boolValue(keys::isInactiveRAMHide)) rows.push_back(row("home_INACTIVE", "inactive", orange));
    rows.push_back(row("home_WIRED", "wire", sc::link()));
    rows.push_back(row("home_COMPRESSOR", "compressor", sc::purple()));
    // The size is tested first, so the model lookup is skipped unless the view is the large
    // variant. The row is built by hand because its text is a percentage, where the row helper
    // prints bytes.
    if (isLargeWidget && !isIPadMini(ctx))
        rows.push_back(
            DetailBarRow{"home_PRESSURE", pressurePercentText(ctx, ramInfo), figures.fraction("pressure"), sc::link()}
                .body(ctx));
    View right = ui::vstack(std::move(rows), ui::HAlign::center);

    return ui::hstack({left.frame(unbounded()), ui::spacer(12), right.frame(unbounded())}, ui::VAlign::center);
}

// ---- The widget ----------------------------------------------------------------------------

View WEMemoryView::small(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    const RAMInfo& ram = entry.RAMInfo;
    const MemoryFigures figures{&ram};
    auto used = figures.usedFraction();
    bool bg = showsWidgetBackground;

    View header =
        ui::hstack({WidgetIconBadge{"memorychip", 18, 15}.body(bg), WidgetTitleText{"welcome_TITLE1"}.body(ctx, bg),
                    smallHeaderSpace(), WidgetRefreshButton{WidgetRefreshButton::Padding::small}.body()},
                   ui::VAlign::center);
    // Without a background the number is set at a fixed 50 points instead of the large title
    // style.
    View percent = ui::hstack({ui::text(usedPercentText(ctx, ram))
                                   .font(bg ? ui::Font::of(ui::TextStyle::largeTitle) : ui::Font::system(50))
                                   .foreground(settings.labelsColor())
                                   .fontWeight(ui::Weight::bold)});
    View bar = ui::hstack({usageBar(used, {barTrack(), chartsColorOf(settings, ram)}, 10)});
    return ui::vstack({header, ui::spacer(), percent, ui::spacer(), bar, ui::spacer(), usedOfTotal(ctx, figures, bg)},
                      ui::HAlign::leading);
}

View WEMemoryView::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    View content;
    // Stays clear for the lock-screen families; only the two system sizes below replace it with
    // the chosen background colour.
    Color background = sc::clear();
    switch (widgetFamily) {
        case WidgetFamily::systemSmall:
            content = small(ctx).maxFrame();
            background = settings.backgroundColor();
            break;
        case WidgetFamily::systemMedium:
            content = ui::vstack({ui::spacer(), MediumMemoryView{entry.RAMInfo, false, false}.body(ctx), ui::spacer()},
                                 ui::HAlign::center)
                          .maxFrame();
            background = settings.backgroundColor();
            break;
        case WidgetFamily::accessoryCircular:
            content = AccessoryCircularMemoryView{entry.RAMInfo, 25, 20}.body(ctx);
            break;
        // Every family not named above gets the rectangular layout, so no family is left empty.
        default: content = AccessoryRectangularMemoryView{entry.RAMInfo}.body(ctx); break;
    }
    // The link is worked out from the context at each build, and it wraps the content together
    // with its background.
    return widgetURL(containerBackground(content, background), std::string(memoryActionLink(ctx)));
}

View memoryWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment) {
    return WEMemoryView{entry, environment.family, environment.showsWidgetBackground}.body(ctx);
}

}  // namespace sysvane
