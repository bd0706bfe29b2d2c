/*
 * Builds the views of the memory activity for the lock screen and the island from one content
 * state plus the settings and texts in the context. The builders keep no state between calls; the
 * renderer picks one by ActivityPresentation, and for the expanded island it takes separate
 * regions and joins them itself. Entries of the RAMInfo map may be missing, so the bar leaves out
 * such segments and the used/total text falls back to a fixed word. Label colours on the island go
 * through islandLabelsColor, which replaces one that is too dark for the black behind it.
 */
#include "liveactivity/memory_live_activity.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "cleaning/deep_links.hpp"
#include "platform/text/formatters.hpp"
#include "presentation/view_support.hpp"
#include "presentation/memory_views.hpp"
#include "presentation/widget_chrome.hpp"
#include "settings/settings_keys.hpp"

namespace sysvane {

using ui::Color;
using ui::View;
namespace sc = ui::system_colors;

namespace {

// Both name lookups read this table, so a new presentation needs a row here, a larger array size
// and an entry in allActivityPresentations.
constexpr std::array<std::pair<ActivityPresentation, const char*>, 5> kNames{{
    {ActivityPresentation::lockScreen, "lockScreen"},
    {ActivityPresentation::compactLeading, "compactLeading"},
    {ActivityPresentation::compactTrailing, "compactTrailing"},
    {ActivityPresentation::minimal, "minimal"},
    {ActivityPresentation::expanded, "expanded"},
}};

// With no percentage known and no colour picked, the gray the memory widget uses.
Color chartsColorOf(const SharedSettings& settings, std::optional<int> percent) {
    return view_support::chartsColorOrGray(settings, percent);
}

// WCAG contrast of a colour, laid over black, against black.
double contrastOnBlack(const ui::Rgba& c) {
    // Undoes the sRGB curve for one channel. Multiplying by alpha first is what laying the colour
    // over black amounts to, since black adds nothing.
    auto linear = [&](double v) {
        v = std::clamp(v * c.a, 0.0, 1.0);
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    // Black has luminance 0, which leaves 0.05 below the line. Opaque white gives 1.05 / 0.05 =
    // 21, pure blue (0.0722 + 0.05) / 0.05 = 2.44, and black itself 1.
    return (luminance + 0.05) / 0.05;
}

View footnote(std::string text) { return ui::text(std::move(text)).font(ui::Font::of(ui::TextStyle::footnote)); }

}  // namespace

const char* name(ActivityPresentation presentation) {
    for (const auto& [p, n] : kNames)
        if (p == presentation) return n;
    // Reached only for a value without a row in the table.
    return "?";
}

// The match is exact, including case: "lockScreen" is found, "lockscreen" is not.
std::optional<ActivityPresentation> activityPresentationNamed(std::string_view text) {
    for (const auto& [p, n] : kNames)
        if (text == n) return p;
    return std::nullopt;
}

// Built once on first use and shared afterwards, so the returned reference stays valid for
// callers.
const std::vector<ActivityPresentation>& allActivityPresentations() {
    static const std::vector<ActivityPresentation> all{
        ActivityPresentation::lockScreen, ActivityPresentation::compactLeading, ActivityPresentation::compactTrailing,
        ActivityPresentation::minimal, ActivityPresentation::expanded};
    return all;
}

// The bar's `value` is a 32-bit float. Converting the signed 64-bit count to
// float keeps the whole range (2^63 is far below the float maximum) at 24 bits
// of precision, one part in 16 million of a segment: never visible in a bar.
// Narrowing to a 32-bit integer instead would wrap past 2 GiB. A negative count
// is no length at all and draws as 0.
float barSegmentLength(std::int64_t bytes) { return bytes <= 0 ? 0.0f : static_cast<float>(bytes); }

// Makes the bar's segments in the order of the list below, each with its translated title, its
// length in bytes and its colour.
std::vector<PlotValue> WEMemoryLiveActivity::barItems(Context& ctx, const RAMInfo& ramInfo) {
    static const Color orange = *Color::fromHex("FE9226");
    struct Item {
        const char* titleKey;
        const char* ramKey;
        Color color;
    };
    std::vector<Item> items;
    // With inactive memory hidden, one "free+inactive" entry stands in for the two separate ones,
    // giving four segments at most where the other list gives five.
    if (ctx.settings().boolValue(keys::isInactiveRAMHide))
        items = {{"home_WIRED", "wire", sc::blue()},
                 {"home_ACTIVE", "active", sc::red()},
                 {"home_FREE", "free+inactive", sc::green()},
                 {"home_COMPRESSOR", "compressor", sc::purple()}};
    else
        items = {{"home_WIRED", "wire", sc::blue()},
                 {"home_ACTIVE", "active", sc::red()},
                 {"home_INACTIVE", "inactive", orange},
                 {"home_FREE", "free", sc::green()},
                 {"home_COMPRESSOR", "compressor", sc::purple()}};
    std::vector<PlotValue> out;
    for (const Item& item : items) {
        // A missing entry is left out rather than drawn as 0 of a made-up total.
        auto it = ramInfo.find(item.ramKey);
        // A map holding just "wire" and "free" therefore yields two segments in the full list.
        if (it == ramInfo.end()) continue;
        out.push_back(PlotValue::make(ctx.text().text(item.titleKey), barSegmentLength(it->second), item.color));
    }
    return out;
}

std::string WEMemoryLiveActivity::usedAndTotalText(Context& ctx, const RAMInfo& ramInfo) {
    const MemoryFigures figures{&ramInfo};
    auto used = figures.bytes("used"), total = figures.bytes("total");
    // Both figures are needed; with either one missing the whole text becomes the translated "NaN"
    // entry, not half a pair.
    if (!used || !total) return ctx.text().text("NaN");
    const std::string& locale = ctx.text().locale();
    return text::formatByteCount(*used, ByteCountStyle::memory, locale) + "/" +
           text::formatByteCount(*total, ByteCountStyle::memory, locale);
}

View WEMemoryLiveActivity::lockScreen(Context& ctx, const ActivityContentState& state) {
    // A least size of 0 and an unbounded greatest size let the frame take whatever it is offered,
    // and the two spacers share the spare height so the memory view sits in the middle. The
    // renderer relies on this when it gives the banner its full height.
    ui::FlexFrameProps fill;
    fill.minWidth = 0;
    fill.maxWidth = ui::kInfinity;
    fill.minHeight = 0;
    fill.maxHeight = ui::kInfinity;
    View content = ui::vstack({ui::spacer(), MediumMemoryView{state.RAMInfo, true, false}.body(ctx), ui::spacer()},
                              ui::HAlign::center)
                       .frame(fill);
    return widgetURL(content, tapTarget(ctx)).padding();
}

// The symbol does not depend on the figures, so the state goes unused; minimal shows the same
// view.
View WEMemoryLiveActivity::compactLeading(Context& ctx, const ActivityContentState&) {
    return widgetURL(ui::symbol("memorychip").foreground(ctx.settings().iconsColor()), tapTarget(ctx));
}

View WEMemoryLiveActivity::minimal(Context& ctx, const ActivityContentState& state) {
    return compactLeading(ctx, state);
}

View WEMemoryLiveActivity::compactTrailing(Context& ctx, const ActivityContentState& state) {
    return widgetURL(ui::text(usedPercentText(ctx, state.RAMInfo)).foreground(islandLabelsColor(ctx)), tapTarget(ctx));
}

WEMemoryLiveActivity::ExpandedRegions WEMemoryLiveActivity::expanded(Context& ctx, const ActivityContentState& state) {
    const Color labels = islandLabelsColor(ctx);
    // When the labels are the system label colour, picked or fallen back to, the caption takes the
    // dimmer secondary one. Any other colour is used for caption and figures alike.
    const Color muted = labels == sc::label() ? sc::secondaryLabel() : labels;
    ExpandedRegions r;

    // The 50 pt gauge and 8 pt of padding make 58, which fits the 80 pt column the renderer gives
    // this region.
    r.leading =
        ui::vstack({AccessoryCircularMemoryView{state.RAMInfo, 25, 20}.body(ctx).frame(50, 50)}, ui::HAlign::center)
            .padding(ui::Edges::leading, 8);

    // With 4 pt of padding, 76 of the column's 80 pt remain for the percentage.
    r.trailing = ui::vstack({ui::text(usedPercentText(ctx, state.RAMInfo))
                                 .font(ui::Font::of(ui::TextStyle::largeTitle))
                                 .fontWeight(ui::Weight::bold)
                                 .foreground(labels)},
                            ui::HAlign::center)
                     .padding(ui::Edges::trailing, 4);

    r.center = ui::vstack(
        {footnote(ctx.text().text("home_USED")).foreground(muted), footnote(usedAndTotalText(ctx, state.RAMInfo))
                                                                       .fontWeight(ui::Weight::semibold)
                                                                       .foreground(labels)
                                                                       .frame(std::nullopt, 20)},
        ui::HAlign::center);

    std::vector<View> bottom;
    // Pushed first so that the notice stands above the bar; when cleaning is off the region holds
    // the bar alone.
    if (state.isAutoCleanRAMActive)
        bottom.push_back(ui::label(footnote(ctx.text().text("ram_AUTOCLEANRAMACTIVE")),
                                   ui::symbol("leaf.arrow.triangle.circlepath")
                                       .font(ui::Font::of(ui::TextStyle::footnote))
                                       .foreground(sc::green())));
    auto model = std::make_shared<StackedHorizontalSingleBarChartViewModel>();
    // The data must be set before body() is called below, because the view is built from the model
    // right there.
    model->setChartData(barItems(ctx, state.RAMInfo));
    bottom.push_back(
        StackedHorizontalSingleBarChartView{model}.body().frame(std::nullopt, 30).padding(ui::EdgeInsets{10, 6, 0, 6}));
    r.bottom = ui::vstack(std::move(bottom), ui::HAlign::center);
    return r;
}

// Follows the used percentage, which may be unknown; the colour helper then settles on a picked
// colour or gray.
Color WEMemoryLiveActivity::keylineTint(Context& ctx, const ActivityContentState& state) {
    return chartsColorOf(ctx.settings(), MemoryFigures{&state.RAMInfo}.usedPercent());
}

Color WEMemoryLiveActivity::islandLabelsColor(Context& ctx) {
    const Color labels = ctx.settings().labelsColor();
    // The colour is judged as it resolves in the dark appearance, since the island is drawn dark.
    // 4.5 is the WCAG minimum for normal text: pure blue at 2.44 is replaced by the system label
    // colour, pure red at 5.25 stays.
    if (contrastOnBlack(labels.resolve(ui::Appearance::dark)) < 4.5) return sc::label();
    return labels;
}

std::optional<Color> WEMemoryLiveActivity::backgroundTint(Context& ctx) {
    // Before system 18 there is no tint to report, and the renderer fills the banner with its
    // system material.
    if (!ctx.platform().device().systemVersionAtLeast(18, 0, 0)) return std::nullopt;
    return ctx.settings().backgroundColor();
}

std::string WEMemoryLiveActivity::tapTarget(Context& ctx) { return std::string(memoryActionLink(ctx)); }

}  // namespace sysvane
