/*
 * Turns the traffic counters and connection flags of a timeline entry into the small and medium
 * network layouts. Control runs from networkWidgetContent to WENetworkView::body, which picks the
 * layout by family and adds background and link. Both layouts share the traffic grid of
 * SmallNetworkView, which asks trafficRows for the two kinds of traffic to show; the medium one
 * adds the connection icons. The restart time does not come from the entry but is read from the
 * device while the view is built.
 */
#include "presentation/network_views.hpp"

#include "cleaning/deep_links.hpp"
#include "metrics/device.hpp"
#include "platform/text/formatters.hpp"
#include "presentation/chart_components.hpp"
#include "presentation/view_support.hpp"

namespace sysvane {

using ui::Color;
using ui::View;
namespace sc = ui::system_colors;

namespace {

// Without a background the cells use the larger callout style. Count and label both take their
// font from here, so they change together.
ui::TextStyle cellStyle(bool showsWidgetBackground) {
    return showsWidgetBackground ? ui::TextStyle::footnote : ui::TextStyle::callout;
}

// The restart time in the secondary colour, dimmed, shrunk rather than cut.
View restartTime(Context& ctx, const ui::Font& font) {
    return ui::text(restartTimeText(ctx))
        .font(font)
        .foreground(sc::secondaryLabel())
        .opacity(0.8)
        .lineLimit(1)
        .minimumScaleFactor(0.6);
}

// One traffic cell: the count above its label and arrow.
View trafficCell(Context& ctx, std::uint64_t bytes, const char* labelKey, const char* arrow, const Color& arrowColor,
                 bool showsWidgetBackground) {
    const SharedSettings& settings = ctx.settings();
    const ui::Font font = ui::Font::of(cellStyle(showsWidgetBackground));
    // The fixed height of 20 keeps the labels of neighbouring cells level even when one count is
    // shrunk to fit; the width stays free.
    View count = ui::text(trafficText(ctx, bytes))
                     .font(font)
                     .fontWeight(ui::Weight::semibold)
                     .foreground(settings.labelsColor())
                     .lineLimit(1)
                     .minimumScaleFactor(0.6)
                     .frame(std::nullopt, 20);
    // Label and arrow are one text, so a translation keeps them together; only the arrow has its own colour.
    // One line, shrunk rather than wrapped: in the medium size's narrow cells a wrapped arrow would
    // stand alone under its label.
    View label =
        ui::text(std::vector<ui::TextRun>{{ctx.text().text(labelKey) + " ", std::nullopt}, {arrow, arrowColor}})
            .font(font)
            .foreground(mutedLabelsColor(settings))
            .lineLimit(1)
            .minimumScaleFactor(0.6);
    // Each cell takes an unbounded frame, so the two cells of a row can spread over its width.
    return ui::vstack({count, label}).frame(view_support::unbounded());
}

}  // namespace

// ---- Texts ---------------------------------------------------------------------------------

std::string trafficText(Context& ctx, std::uint64_t bytes) {
    // The formatter's signed form would read a counter past 2^63 as negative; the unsigned
    // form writes the real amount. Kernel counters are 64-bit unsigned, so both halves occur.
    const std::string formatted =
        text::formatUnsignedByteCount(bytes, text::ByteCountStyle::decimal, ctx.text().locale());
    // Replaces the word the formatter may write for nothing with a digit: "Zero KB" matches at 0,
    // "0" is appended, the search goes on from 4, and the rest " KB" completes "0 KB".
    std::string out;
    std::size_t from = 0;
    // The search runs over the formatted text and never over the output, so replaced parts are not
    // scanned again and the loop must end.
    for (auto at = formatted.find("Zero"); at != std::string::npos; at = formatted.find("Zero", from)) {
        out.append(formatted, from, at - from).append("0");
        // Steps over the four letters of the match; this has to change along with the search word.
        from = at + 4;
    }
    // Copies what follows the last match, or the whole text when there was none, since the start
    // is then still 0.
    return out.append(formatted, from, std::string::npos);
}

std::string restartTimeText(Context& ctx) {
    auto& clock = ctx.platform().clock();
    // When the boot time is unknown the current time is shown in its place, so this text is never
    // the placeholder.
    const platform::TimePoint when = DeviceStatus::bootTime(ctx).value_or(clock.now());
    // In the language of the texts around it, which a viewer may have asked for.
    return text::formatDate(when, text::DateStyle::shortStyle, text::DateStyle::shortStyle, ctx.text().locale(),
                            clock.timeZone());
}

// ---- Connections ---------------------------------------------------------------------------

std::vector<ConnectionIcon> connectionIcons(const GenericInfoNetwork& g) {
    // The list order is the order in which the icons are drawn. The last flag tells an asset image
    // from a system symbol, and only the VPN icon is an asset; a wrong flag would look the name up
    // in the wrong place.
    return {{"personalhotspot", g.connectedToHotspot, false},
            {kVpnIconAsset, g.connectedToVpn, true},
            {"wifi", g.connectedToWifi, false},
            {"antenna.radiowaves.left.and.right", g.connectedToCell, false}};
}

View ConnectionIcon::body(Context& ctx) const {
    Color off = ctx.settings().iconsColor();
    // The system label colour is swapped for gray, so an icon that is off looks subdued by
    // default. Any other chosen colour is kept, and an icon that is on is green whatever the
    // setting.
    if (off == sc::label()) off = sc::gray();
    View icon = (isAsset ? ui::assetImage(name) : ui::symbol(name)).resizable().frame(20, 20);
    if (name == "wifi") icon = icon.font(ui::Font::of(ui::TextStyle::title)).fontWeight(ui::Weight::ultraLight);
    // Frame and icon carry the same horizontal padding, so they stay centred on each other: the
    // 20-point icon leaves 3 points on each side inside the 26-point square.
    return ui::zstack(
        {ui::roundedRectangle(5).strokeBorder(sc::gray(), 1).frame(26, 26).padding(ui::Edges::horizontal, 6),
         icon.foreground(isOn ? sc::green() : off).padding(ui::Edges::horizontal, 6)});
}

// ---- Traffic grid --------------------------------------------------------------------------

View SmallNetworkView::body(Context& ctx) const {
    const DataUsageInfo& n = networkInfo;
    const bool bg = showsWidgetBackground;
    // Builds one row with received on the left and sent on the right.
    auto row = [&](TrafficRow kind) {
        switch (kind) {
            case TrafficRow::wired:
                return ui::hstack({trafficCell(ctx, n.wiredReceived, "network_WIRED", "↓", sc::link(), bg),
                                   trafficCell(ctx, n.wiredSent, "network_WIRED", "↑", sc::red(), bg)});
            case TrafficRow::mobile:
                return ui::hstack({trafficCell(ctx, n.wirelessWanDataReceived, "network_MOBILE", "↓", sc::link(), bg),
                                   trafficCell(ctx, n.wirelessWanDataSent, "network_MOBILE", "↑", sc::red(), bg)});
            // Wi-Fi leaves the switch for the return below it, which gives the lambda a result on
            // every path.
            case TrafficRow::wifi: break;
        }
        return ui::hstack({trafficCell(ctx, n.wifiReceived, "network_WIFI", "↓", sc::link(), bg),
                           trafficCell(ctx, n.wifiSent, "network_WIFI", "↑", sc::red(), bg)});
    };
    // The pair is ordered: its first kind becomes the upper row.
    const auto [first, second] = trafficRows(n);
    return ui::vstack({row(first), row(second)});
}

// Chooses two of three kinds of traffic. A kind counts as used when either direction is above
// zero, so a single byte sent is enough.
std::pair<TrafficRow, TrafficRow> trafficRows(const DataUsageInfo& n) {
    const bool wifi = n.wifiReceived || n.wifiSent;
    const bool wired = n.wiredReceived || n.wiredSent;
    const bool mobile = n.wirelessWanDataReceived || n.wirelessWanDataSent;
    // With wired traffic and no Wi-Fi, wired takes the upper row. This test comes first, so wired
    // alone gives wired and mobile, with mobile showing zero.
    if (wired && !wifi) return {TrafficRow::wired, TrafficRow::mobile};
    // Wi-Fi is known to be in use here, because the test above has failed for a wired machine;
    // wired then takes the row of the unused mobile traffic.
    if (wired && !mobile) return {TrafficRow::wifi, TrafficRow::wired};
    // Covers a machine without wired traffic, and also one where all three are used: then the
    // wired counters are not shown.
    return {TrafficRow::wifi, TrafficRow::mobile};
}

// ---- The widget ----------------------------------------------------------------------------

View WENetworkView::small(Context& ctx) const {
    const bool bg = showsWidgetBackground;
    // The restart time sits under the title and grows from 9 to 12 points when there is no
    // background.
    View titles =
        ui::vstack({WidgetTitleText{"welcome_TITLE4"}.body(ctx, bg), restartTime(ctx, ui::Font::system(bg ? 9 : 12))});
    View header = ui::hstack({WidgetIconBadge{"network", 18, 18}.body(bg), titles, smallHeaderSpace(),
                              WidgetRefreshButton{WidgetRefreshButton::Padding::small}.body()});
    return ui::vstack({header, ui::spacer(), SmallNetworkView{entry.NETWORKInfo.dataUsage, bg}.body(ctx)},
                      ui::HAlign::leading);
}

View WENetworkView::medium(Context& ctx) const {
    const SharedSettings& settings = ctx.settings();
    const GenericInfoNetwork& generic = entry.NETWORKInfo.generic;
    View header = ui::hstack({WidgetIconBadge{"network", 18, 18}.body(true),  // the badge keeps its 26 × 26 frame
                              ui::text(ctx.text().text("welcome_TITLE4"))
                                  .font(ui::Font::of(ui::TextStyle::subheadline))
                                  .foreground(settings.labelsColor())
                                  .fontWeight(ui::Weight::semibold),
                              restartTime(ctx, ui::Font::system(9, ui::Weight::regular)).offset(-3, 2), ui::spacer(),
                              WidgetRefreshButton{WidgetRefreshButton::Padding::small}.body()});

    std::vector<View> icons;
    // Keeps the order of connectionIcons, so a change there moves the icons here.
    for (const ConnectionIcon& icon : connectionIcons(generic)) icons.push_back(icon.body(ctx));
    // The hotspot symbol can appear twice with different meanings: in the row it tells whether the
    // device is connected to a hotspot, and below its own label whether the personal hotspot is
    // active.
    View connections =
        ui::vstack({ui::text(ctx.text().text("network_CONNECTIONS") + ":")
                        .foreground(settings.labelsColor())
                        .lineLimit(1)
                        .minimumScaleFactor(0.6),
                    ui::hstack(std::move(icons)),
                    ui::text(ctx.text().text("network_HOTSPOT") + ":").foreground(settings.labelsColor()),
                    ConnectionIcon{"personalhotspot", generic.personalHotspotActive, false}.body(ctx)},
                   ui::HAlign::center, 6);
    // The grid follows the background flag, while the header above keeps its fixed sizes with or
    // without a background.
    View row = ui::hstack({connections.frame(view_support::unbounded()), ui::divider(),
                           SmallNetworkView{entry.NETWORKInfo.dataUsage, showsWidgetBackground}.body(ctx)});
    return ui::vstack({header, row}, ui::HAlign::center);
}

View WENetworkView::body(Context& ctx) const {
    View content;
    switch (widgetFamily) {
        case WidgetFamily::systemSmall: content = small(ctx).maxFrame(); break;
        case WidgetFamily::systemMedium: content = medium(ctx).maxFrame(); break;
        default: return View();  // the widget offers no other family
    }
    // Reached only by the two system sizes; the default case has already returned an empty view,
    // without background or link.
    return widgetURL(containerBackground(content, ctx.settings().backgroundColor()),
                     std::string(deepLink(DeepLinkAction::showNetwork)));
}

View networkWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment) {
    return WENetworkView{entry, environment.family, environment.showsWidgetBackground}.body(ctx);
}

}  // namespace sysvane
