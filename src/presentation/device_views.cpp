#include "presentation/device_views.hpp"

#include "cleaning/deep_links.hpp"
#include "metrics/device.hpp"
#include "presentation/chart_components.hpp"
#include "presentation/view_support.hpp"

namespace sysvane {

using ui::View;
namespace sc = ui::system_colors;

double deviceIconWidth(const std::string& symbolName) {
    // Phones, tablets and music players are tall outlines drawn 11 wide; a desktop, a headset or
    // the info sign is not, and 11 wide would squeeze it out of shape, so it gets the square.
    for (const char* tall : {"iphone", "ipad", "ipodtouch"})
        if (symbolName.rfind(tall, 0) == 0) return 11;
    return 18;
}

// The small size without background gives each of its two items 59 points, where
// "Systemversion" or "iPadOS 18.2.1" in the callout style needs half its size.
constexpr double kFactScale = 0.5;

View DeviceFactItem::body(Context& ctx, bool showsWidgetBackground) const {
    const SharedSettings& settings = ctx.settings();
    const ui::Font font = ui::Font::of(showsWidgetBackground ? ui::TextStyle::footnote : ui::TextStyle::callout);
    return ui::vstack({ui::text(value)
                           .font(font)
                           .fontWeight(ui::Weight::semibold)
                           .lineLimit(1)
                           .minimumScaleFactor(kFactScale)
                           .foreground(valueColor.value_or(settings.labelsColor())),
                       // One line like the value: a label that wraps in a narrow column no longer reads as one.
                       ui::text(ctx.text().text(labelKey))
                           .font(font)
                           .lineLimit(1)
                           .minimumScaleFactor(kFactScale)
                           .foreground(mutedLabelsColor(settings))},
                      ui::HAlign::center)
        .frame(view_support::unbounded());
}

DeviceFacts DeviceFacts::of(Context& ctx, const WETimelineEntry& entry) {
    const DeviceInfo& device = entry.DEVICEInfo;
    const DisplayInfo& display = entry.DISPLAYInfo;
    const auto& t = ctx.text();
    // A fact the machine cannot tell reads as the placeholder, never as "no".
    auto yesNo = [&](std::optional<bool> flag) { return t.text(!flag ? "NaN" : *flag ? "YES" : "NO"); };
    // The thermal colour speaks only while the labels keep the system colour; a chosen labels colour wins.
    const ui::Color labels = ctx.settings().labelsColor();
    const ui::Color thermal = labels == sc::label() ? device.thermalStateColorHex : labels;
    return {
        {device.systemName + " " + device.osVersion, "home_OSVERSION", std::nullopt},
        {device.thermalStateText, "home_THERMALSTATESHORT", thermal},
        {device.lastReboot, "home_LASTREBOOT", std::nullopt},
        {yesNo(device.areHeadphonesAttached), "home_HEADPHONESATTACHEDSHORT", std::nullopt},
        {yesNo(display.isZoomed), "home_SCREENZOOM", std::nullopt},
        {yesNo(display.isCaptured), "home_SCREENCAPTUREDSHORT", std::nullopt},
        {device.uptime, "home_UPTIME", std::nullopt},
    };
}

View WEDeviceView::header(Context& ctx) const {
    const bool bg = showsWidgetBackground;
    const std::string symbol = DeviceStatus::deviceSymbol(ctx).name;
    return ui::hstack(
        {WidgetIconBadge{symbol, deviceIconWidth(symbol), 18}.body(bg), WidgetTitleText{"welcome_TITLE7"}.body(ctx, bg),
         smallHeaderSpace(), WidgetRefreshButton{WidgetRefreshButton::Padding::small}.body()},
        ui::VAlign::center);
}

View WEDeviceView::body(Context& ctx) const {
    const bool bg = showsWidgetBackground;
    const DeviceFacts f = DeviceFacts::of(ctx, entry);
    View content;
    switch (widgetFamily) {
        case WidgetFamily::systemSmall:
            content = ui::vstack(
                {header(ctx), ui::spacer(), ui::hstack({f.osVersion.body(ctx, bg), f.thermalState.body(ctx, bg)}),
                 ui::spacer(), ui::hstack({f.lastRestart.body(ctx, bg)})},
                ui::HAlign::leading);
            break;
        case WidgetFamily::systemMedium:
            content = ui::vstack(
                {header(ctx), ui::spacer(),
                 ui::hstack({f.osVersion.body(ctx, bg), f.thermalState.body(ctx, bg), f.headphones.body(ctx, bg),
                             f.screenZoom.body(ctx, bg)}),
                 ui::spacer(),
                 ui::hstack({f.lastRestart.body(ctx, bg), f.screenCaptured.body(ctx, bg), f.uptime.body(ctx, bg)})},
                ui::HAlign::leading);
            break;
        default: return View();  // the widget offers no other family
    }
    return widgetURL(containerBackground(content.maxFrame(), ctx.settings().backgroundColor()),
                     std::string(deepLink(DeepLinkAction::showDevice)));
}

View deviceWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment) {
    return WEDeviceView{entry, environment.family, environment.showsWidgetBackground}.body(ctx);
}

}  // namespace sysvane
