#include "liveactivity/activity_render.hpp"

#include <algorithm>

#include "presentation/widget_chrome.hpp"

namespace sysvane {

using ui::Color;
using ui::View;

namespace {

bool isIsland(ActivityPresentation p) { return p != ActivityPresentation::lockScreen; }

// The system material behind a banner without a tint: a frosted light or dark
// gray. The real material blurs the wallpaper; a still picture takes its mean.
Color systemMaterial() { return Color({0.96, 0.96, 0.97, 0.92}, {0.11, 0.11, 0.12, 0.92}); }

Color islandBlack() { return Color::rgb255(0, 0, 0); }

// The expanded island: leading and trailing regions 80 pt wide at the top
// corners, the center between them, the bottom across the full width. The
// regions hold fixed-size content here (a 50 pt gauge, one line of large
// title), so none reaches the 68 pt a region may take.
View expandedContent(const WEMemoryLiveActivity::ExpandedRegions& r, const std::string& tapTarget) {
    ui::FlexFrameProps wide;
    wide.maxWidth = ui::kInfinity;
    View top = ui::hstack({r.leading.frame(80, std::nullopt), r.center.frame(wide), r.trailing.frame(80, std::nullopt)},
                          ui::VAlign::top, 0);
    return widgetURL(ui::vstack({top, r.bottom}, ui::HAlign::center), tapTarget);
}

View contentOf(Context& ctx, const ActivityContentState& state, ActivityPresentation p, const std::string& tapTarget) {
    switch (p) {
        case ActivityPresentation::lockScreen: return WEMemoryLiveActivity::lockScreen(ctx, state);
        case ActivityPresentation::compactLeading: return WEMemoryLiveActivity::compactLeading(ctx, state);
        case ActivityPresentation::compactTrailing: return WEMemoryLiveActivity::compactTrailing(ctx, state);
        case ActivityPresentation::minimal: return WEMemoryLiveActivity::minimal(ctx, state);
        case ActivityPresentation::expanded:
            return expandedContent(WEMemoryLiveActivity::expanded(ctx, state), tapTarget);
    }
    return {};
}

View shapeOf(ActivityPresentation p, const ActivityGeometry& g) {
    if (p == ActivityPresentation::minimal) return ui::circle();
    // The compact pieces stand either side of the camera; their outer ends are
    // the capsule's rounded ends, which a page joining them draws.
    if (p == ActivityPresentation::compactLeading || p == ActivityPresentation::compactTrailing) return ui::rectangle();
    return ui::roundedRectangle(g.cornerRadius);
}

}  // namespace

ActivityGeometry activityGeometry(ActivityPresentation p) {
    switch (p) {
        case ActivityPresentation::compactLeading:
        case ActivityPresentation::compactTrailing: return {52.33, 36.67, 36.67, 18.33, 0};
        case ActivityPresentation::minimal: return {36.67, 36.67, 36.67, 18.335, 0};
        case ActivityPresentation::expanded: return {371, 84, 160, 42, 12};
        // The banner's corner radius is our choice: the published guidance gives none.
        case ActivityPresentation::lockScreen: return {371, 84, 160, 24, 0};
    }
    return {};
}

ActivityRender renderActivity(Context& ctx, ui::Toolkit& toolkit, const ActivityContentState& state,
                              ActivityPresentation presentation, ui::Appearance appearance) {
    ActivityRender out;
    out.presentation = presentation;
    // The island is a black capsule in every appearance, so its content is drawn dark.
    out.appearance = isIsland(presentation) ? ui::Appearance::dark : appearance;
    out.keylineTint = WEMemoryLiveActivity::keylineTint(ctx, state);
    out.tapTarget = WEMemoryLiveActivity::tapTarget(ctx);
    if (presentation == ActivityPresentation::lockScreen)
        out.backgroundTint = WEMemoryLiveActivity::backgroundTint(ctx);

    ui::Environment env;
    env.appearance = out.appearance;
    env.locale = ctx.text().locale();

    const ActivityGeometry g = activityGeometry(presentation);
    View content = contentOf(ctx, state, presentation, out.tapTarget);

    // Fitted to content between the least and the most height. The lock-screen
    // content fills what it is offered (its stack stands between two flexible
    // spaces), so it takes the most; the expanded regions are fixed-size.
    double height = g.maxHeight;
    if (g.minHeight < g.maxHeight && presentation != ActivityPresentation::lockScreen) {
        ui::Layout probe = toolkit.layout(content, env, {g.width - 2 * g.margin, g.maxHeight - 2 * g.margin});
        double fitted = probe.nodes.empty() ? 0 : probe.root().rect.height;
        height = std::clamp(fitted + 2 * g.margin, g.minHeight, g.maxHeight);
    }

    View shape = shapeOf(presentation, g);
    std::vector<View> layers;
    if (isIsland(presentation)) {
        layers.push_back(shape.fill(islandBlack()));
        // The keyline: a thin outline in the tint around the expanded island.
        if (presentation == ActivityPresentation::expanded)
            layers.push_back(ui::roundedRectangle(g.cornerRadius).strokeBorder(out.keylineTint, 1));
    } else {
        layers.push_back(shape.fill(out.backgroundTint.value_or(systemMaterial())));
    }
    layers.push_back(content.padding(g.margin));
    out.layout = toolkit.layout(ui::zstack(std::move(layers)), env, {g.width, height});
    return out;
}

nlohmann::ordered_json activityRenderJson(const ActivityRender& render) {
    auto hex = [&](const Color& c) { return ui::toHex(c.resolve(render.appearance)); };
    nlohmann::ordered_json j;
    j["presentation"] = name(render.presentation);
    j["appearance"] = render.appearance == ui::Appearance::dark ? "dark" : "light";
    j["keylineTint"] = hex(render.keylineTint);
    j["tapTarget"] = render.tapTarget;
    j["backgroundTint"] = render.backgroundTint ? nlohmann::ordered_json(hex(*render.backgroundTint)) : nullptr;
    nlohmann::ordered_json tree = chromeTreeJson(render.layout);
    for (auto& [key, value] : tree.items()) j[key] = std::move(value);
    nlohmann::ordered_json regions = nlohmann::ordered_json::array();
    for (const ui::HitRegion& r : ui::hitRegions(render.layout)) {
        regions.push_back({{"type", hitRegionTypeName(r.type)},
                           {"rect", {r.rect.x, r.rect.y, r.rect.width, r.rect.height}},
                           {"target", r.target}});
    }
    j["hitRegions"] = std::move(regions);
    return j;
}

}  // namespace sysvane
