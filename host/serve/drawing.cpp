/*
 * Sets up the environment a widget is laid out in and writes a finished layout as one JSON
 * document.
 */
#include "serve/drawing.hpp"

namespace sysvane::host {

WidgetEnvironment widgetEnvironment(Context& ctx, WidgetFamily family, ui::Appearance appearance,
                                    bool showsBackground) {
    WidgetEnvironment env;
    env.family = family;
    env.appearance = appearance;
    env.showsWidgetBackground = showsBackground;
    env.locale = ctx.text().locale();
    return env;
}

nlohmann::ordered_json layoutTreeJson(const WidgetRow& row, const WidgetLayout& layout) {
    nlohmann::ordered_json j;
    j["kind"] = row.kind;
    nlohmann::ordered_json tree = widgetTreeJson(layout);
    // Lifts the tree's members to the top level, after the kind and in their own order. The values
    // are moved out, so the tree is not read again.
    for (auto& [key, value] : tree.items()) j[key] = std::move(value);
    // An explicit null keeps the key present for widgets without a URL.
    if (!j.contains("widgetURL")) j["widgetURL"] = nullptr;
    nlohmann::ordered_json regions = nlohmann::ordered_json::array();
    for (const ui::HitRegion& r : ui::hitRegions(layout)) {
        regions.push_back({{"type", hitRegionTypeName(r.type)},
                           {"rect", {r.rect.x, r.rect.y, r.rect.width, r.rect.height}},
                           {"target", r.target}});
    }
    j["hitRegions"] = std::move(regions);
    return j;
}

}  // namespace sysvane::host
