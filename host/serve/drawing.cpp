#include "serve/drawing.hpp"

#include "ui/layout_json.hpp"

namespace sysvane::host {

ui::Environment widgetEnvironment(Context& ctx, WidgetFamily family, ui::Appearance appearance, bool showsBackground) {
    ui::Environment env;
    env.family = *ui::widgetFamilyNamed(toString(family));
    env.appearance = appearance;
    env.showsWidgetBackground = showsBackground;
    env.locale = ctx.text().locale();
    return env;
}

nlohmann::ordered_json layoutTreeJson(const WidgetRow& row, const ui::Layout& layout) {
    nlohmann::ordered_json j;
    j["kind"] = row.kind;
    nlohmann::ordered_json tree = ui::layoutToJson(layout);
    for (auto& [key, value] : tree.items()) j[key] = std::move(value);
    if (!j.contains("widgetURL")) j["widgetURL"] = nullptr;
    nlohmann::ordered_json regions = nlohmann::ordered_json::array();
    for (const ui::HitRegion& r : ui::hitRegions(layout)) {
        const char* type = r.type == ui::HitRegion::Type::link     ? "link"
                           : r.type == ui::HitRegion::Type::intent ? "intent"
                                                                   : "widget";
        regions.push_back({{"type", type},
                           {"rect", {r.rect.x, r.rect.y, r.rect.width, r.rect.height}},
                           {"target", r.target}});
    }
    j["hitRegions"] = std::move(regions);
    return j;
}

}  // namespace sysvane::host
