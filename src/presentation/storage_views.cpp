/*
 * Builds the storage widget's view tree for each family from the StorageInfo of a timeline entry.
 * storageWidgetContent hands the entry to WEStorageView, whose body picks a layout by family and
 * then adds the background and the link. Percentage text and colours go through
 * storageUsedPercent, bar and gauge lengths through storageFraction. The percentage asks the
 * fraction first, so both agree on when a figure is unknown: the text then shows the placeholder,
 * and the gauge and usage bars are drawn at 0.
 */
#include "presentation/storage_views.hpp"

#include <atomic>
#include <cmath>

#include "cleaning/deep_links.hpp"
#include "metrics/disk.hpp"
#include "presentation/chart_components.hpp"
#include "presentation/view_support.hpp"
#include "settings/percent.hpp"
#include "settings/settings_keys.hpp"

namespace sysvane {

using ui::Color;
using ui::View;
namespace sc = ui::system_colors;
using namespace view_support;

namespace {

// The fraction the gauge and the bars draw: a total of 0 (or an unreadable
// figure) shows an empty value in the charts colour for 0.
double drawnFraction(const StorageInfo& info) { return storageUsedFraction(info).value_or(0.0); }
// Its colour, from the same whole percent the text shows.
ui::Color drawnColor(const SharedSettings& settings, const StorageInfo& info) {
    return settings.chartsColorForPercent(storageUsedPercent(info));
}

// A byte figure of the entry as the formatter's integer; nothing when the double
// is not finite or does not fit (the samplers only store 64-bit counts).
std::optional<std::int64_t> byteCount(double bytes) {
    // The range check must come before the cast, since converting a double that does not fit
    // std::int64_t is undefined behaviour. The limit of 9.2e18 lies just under 2^63, about
    // 9.223e18, so whatever passes fits; 1023.9 is cut to 1023.
    if (!std::isfinite(bytes) || bytes < -9.2e18 || bytes > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
}

// The byte line: used and total in the file count style; the placeholder when either is unreadable.
View usedOfTotal(Context& ctx, const StorageInfo& info, bool showsWidgetBackground,
                 std::optional<ui::TextStyle> style = std::nullopt) {
    auto used = byteCount(info.used), total = byteCount(info.total);
    if (used && total)
        return UsedOfTotalText{*used, *total, ByteCountStyle::file, style}.body(ctx, showsWidgetBackground);
    return UsedOfTotalText::line(ctx, placeholderText(ctx), style, showsWidgetBackground);
}

}  // namespace

// ---- Figures ---------------------------------------------------------------------------

std::optional<double> storageFraction(const StorageInfo& info, double part) {
    // Kept apart from the check of the total below because these cases are logged. An infinite
    // total would also pass that check and turn a finite part into a share of 0, as if nothing
    // were used.
    if (!std::isfinite(part) || !std::isfinite(info.total)) {
        static std::atomic<bool> said{false};
        sayOnce(said, "WEStorageView: a storage figure is not a number; the widget shows the placeholder");
        return std::nullopt;
    }
    // A total of 0 or less is unknown too, but without a log line. The quotient is not clamped: 60
    // of 240 gives 0.25, and 150 of 100 gives 1.5.
    if (!(info.total > 0)) return std::nullopt;
    return part / info.total;
}

// The fraction only tells whether the figure is known; the percentage is worked out from the two
// amounts. Multiplying the fraction back could lose a percent to rounding: 0.29 × 100 is 28.999…
// in doubles, which truncates to 28 for 29 of 100.
std::optional<int> storageUsedPercent(const StorageInfo& info) {
    if (!storageUsedFraction(info)) return std::nullopt;  // says once why not
    return wholePercentOfAmounts(info.used, info.total);
}

std::string storageUsedPercentText(Context& ctx, const StorageInfo& info) {
    auto percent = storageUsedPercent(info);
    // Tests whether a percentage exists, not its value: a known 0 is written "0%".
    if (!percent) return placeholderText(ctx);
    return wholePercentText(*percent);
}

std::string storageRowBytesText(Context& ctx, std::int64_t bytes) {
    const std::string text = text::formatByteCount(bytes, ByteCountStyle::file, ctx.text().locale());
    std::string out;
    // Start of the text not yet copied. For "Zero KB" the match at 0 appends an empty stretch and
    // then "0", from becomes 4, and the return appends " KB". The loop moves from before it
    // searches again, so a search starts past the last match.
    std::size_t from = 0;
    for (auto at = text.find("Zero"); at != std::string::npos; from = at + 4, at = text.find("Zero", from))
        out.append(text, from, at - from).append("0");
    return out.append(text, from);
}

// ---- Lock-screen layouts -----------------------------------------------------------------

View AccessoryCircularStorageView::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    double used = drawnFraction(storageInfo);
    View icon = ui::symbol("internaldrive").resizable().frame(iconWidth, iconHeight).foreground(settings.iconsColor());
    ui::GaugeStyle style;  // the platform's circular capacity style
    // The tint follows the whole percent while the gauge is given the exact fraction, so 79.9
    // percent used is coloured as 79.
    style.tint = drawnColor(settings, storageInfo);
    return ui::gauge(used, icon, style);
}

View AccessoryRectangularStorageView::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    double used = drawnFraction(storageInfo);
    View badge = AccessoryIconBadge{"internaldrive", 9, "welcome_TITLE2"}.body(ctx);
    View usedRow = ui::hstack({ui::text(ctx.text().text("home_USEDSPACE") + ":")
                                   .font(ui::Font::of(ui::TextStyle::body))
                                   .lineLimit(1)
                                   .minimumScaleFactor(view_support::kLockScreenLabelScale),
                               ui::text(storageUsedPercentText(ctx, storageInfo))
                                   .font(ui::Font::of(ui::TextStyle::body))
                                   .fontWeight(ui::Weight::bold)
                                   .lineLimit(1)
                                   .minimumScaleFactor(0.9)})
                       .padding(ui::EdgeInsets{-2, 0, 3, 0});
    View barRow = ui::hstack({usageBar(used, {barTrack(), drawnColor(settings, storageInfo)}, 8)});
    return ui::vstack({badge, usedRow, barRow}, ui::HAlign::leading, 2).frame(unbounded(true, ui::align::top));
}

// ---- Medium --------------------------------------------------------------------------------

View MediumStorageView::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();

    std::vector<View> top{
        AccessoryCircularStorageView{storageInfo, 25, 20}.body(ctx).frame(55, 50).padding(ui::Edges::top, 4),
        ui::spacer()};
    // The spacer before it pushes the button to the far edge. That spacer stays when the button is
    // hidden, so the gauge keeps its place on the leading side.
    if (!isRefreshButtonHidden) top.push_back(WidgetRefreshButton{WidgetRefreshButton::Padding::medium}.body());
    View left = ui::vstack({ui::hstack(std::move(top), ui::VAlign::top), ui::spacer(),
                            ui::text(storageUsedPercentText(ctx, storageInfo))
                                .font(ui::Font::of(ui::TextStyle::largeTitle))
                                .foreground(settings.labelsColor())
                                .fontWeight(ui::Weight::bold)
                                .lineLimit(1)
                                .minimumScaleFactor(0.6),
                            ui::spacer(), usedOfTotal(ctx, storageInfo, true, ui::TextStyle::footnote)},
                           ui::HAlign::leading);

    // The row texts are measured now, from the volume; the bars keep the entry's fractions.
    static const Color orange = *Color::fromHex("FE9226");
    // part is divided by the entry's own total, so both figures behind a bar come from one record;
    // dividing bytes instead would mix two readings. An unknown share is passed on as nothing, not
    // turned into 0 as drawnFraction does.
    auto row = [&](const char* labelKey, std::int64_t bytes, double part, Color fill) {
        return DetailBarRow{labelKey, storageRowBytesText(ctx, bytes), storageFraction(storageInfo, part), fill}.body(
            ctx);
    };
    std::vector<View> rows{row("home_USED", DiskStatus::usedSpace(ctx), storageInfo.used, sc::red())};
    // With the switch off two rows remain and their bars keep their lengths, because each bar is a
    // share of the total, not of the rows shown.
    if (settings.boolValue(keys::isReleasableSTORAGEShow))
        rows.push_back(row("home_RELEASABLE", DiskStatus::releasableSpace(ctx), storageInfo.releasable, orange));
    rows.push_back(row("home_FREE", DiskStatus::freeSpace(ctx), storageInfo.free, sc::gray().opacity(0.7)));
    View right = ui::vstack(std::move(rows), ui::HAlign::center);

    return ui::hstack({left.frame(unbounded()), ui::spacer(12), right.frame(unbounded())}, ui::VAlign::center);
}

// ---- The widget ----------------------------------------------------------------------------

View WEStorageView::small(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    const StorageInfo& info = entry.STORAGEInfo;
    double used = drawnFraction(info);
    bool bg = showsWidgetBackground;

    View header =
        ui::hstack({WidgetIconBadge{"internaldrive", 18, 14}.body(bg), WidgetTitleText{"welcome_TITLE2"}.body(ctx, bg),
                    smallHeaderSpace(), WidgetRefreshButton{WidgetRefreshButton::Padding::small}.body()},
                   ui::VAlign::center);
    View percent = ui::hstack({ui::text(storageUsedPercentText(ctx, info))
                                   .font(bg ? ui::Font::of(ui::TextStyle::largeTitle) : ui::Font::system(50))
                                   .foreground(settings.labelsColor())
                                   .fontWeight(ui::Weight::bold)});
    View bar = ui::hstack({usageBar(used, {barTrack(), drawnColor(settings, info)}, 10)});
    return ui::vstack({header, ui::spacer(), percent, ui::spacer(), bar, ui::spacer(), usedOfTotal(ctx, info, bg)},
                      ui::HAlign::leading);
}

View WEStorageView::body(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    View content;
    // Stays clear for the accessory families; only small and medium replace it with the colour
    // from the settings.
    Color background = sc::clear();
    switch (widgetFamily) {
        case WidgetFamily::systemSmall:
            content = small(ctx).maxFrame();
            background = settings.backgroundColor();
            break;
        case WidgetFamily::systemMedium:
            content = ui::vstack({ui::spacer(), MediumStorageView{entry.STORAGEInfo, false}.body(ctx), ui::spacer()},
                                 ui::HAlign::center)
                          .maxFrame();
            background = settings.backgroundColor();
            break;
        case WidgetFamily::accessoryCircular:
            content = AccessoryCircularStorageView{entry.STORAGEInfo, 25, 20}.body(ctx);
            break;
        // Also catches any family without a case of its own, so large and extra large would get
        // the rectangular layout.
        default: content = AccessoryRectangularStorageView{entry.STORAGEInfo}.body(ctx); break;
    }
    return widgetURL(containerBackground(content, background), std::string(deepLink(DeepLinkAction::showStorage)));
}

// The braces fill WEStorageView by position, so the order of its fields must stay entry, family,
// background switch.
View storageWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment) {
    return WEStorageView{entry, environment.family, environment.showsWidgetBackground}.body(ctx);
}

}  // namespace sysvane
