/*
 * Lays a view out on its widget family's canvas and writes the result as JSON in the widget's own
 * vocabulary. widgetURL and containerBackground attach the canvas link and colour to the view
 * first; layoutWidget then supplies the family's size and margins, and widgetLayout adds the
 * family and background switch to the result. widgetTreeJson builds on chromeTreeJson, which
 * renames the toolkit's terms at the top level and throughout the tree. No state is kept between
 * calls.
 */
#include "presentation/widget_chrome.hpp"

#include <utility>

#include "ui/layout_json.hpp"

namespace sysvane {

bool isAccessory(WidgetFamily family) {
    return family == WidgetFamily::accessoryCircular || family == WidgetFamily::accessoryRectangular;
}

ui::Size widgetSize(WidgetFamily family) {
    switch (family) {
        case WidgetFamily::systemSmall: return {158, 158};
        case WidgetFamily::systemMedium: return {338, 158};
        case WidgetFamily::systemLarge: return {338, 354};
        case WidgetFamily::systemExtraLarge: return {715.5, 342};
        case WidgetFamily::accessoryCircular: return {72, 72};
        case WidgetFamily::accessoryRectangular: return {160, 72};
    }
    // Reached only by a value that no case names; it gets the small canvas.
    return {158, 158};
}

ui::EdgeInsets contentMargins(WidgetFamily family) {
    if (isAccessory(family)) return {};
    return {16, 16, 16, 16};
}

ui::View widgetURL(const ui::View& view, std::string url) { return view.canvasLink(std::move(url)); }

ui::View containerBackground(const ui::View& view, const ui::Color& color) { return view.canvasBackground(color); }

namespace {

WidgetLayout widgetLayout(ui::Layout&& layout, const WidgetEnvironment& env) {
    WidgetLayout out;
    // Moves the toolkit's layout into the base part alone; the widget's own fields are then set
    // from the environment.
    static_cast<ui::Layout&>(out) = std::move(layout);
    out.family = env.family;
    out.showsWidgetBackground = env.showsWidgetBackground;
    // Accessory families and hosts that remove the background draw none.
    out.drawsCanvasBackground = !isAccessory(env.family) && env.showsWidgetBackground;
    return out;
}

// The toolkit's names of the canvas chrome, in the widget's words.
void renameChrome(nlohmann::ordered_json& node) {
    if (!node.is_object()) return;
    if (auto kind = node.find("kind"); kind != node.end()) {
        if (*kind == "canvasLink") *kind = "widgetURL";
        else if (*kind == "canvasBackground") *kind = "containerBackground";
    }
    if (auto children = node.find("children"); children != node.end())
        for (auto& child : *children) renameChrome(child);
}

}  // namespace

WidgetLayout layoutWidget(const ui::View& view, const WidgetEnvironment& env, ui::TextMeasurer& measurer) {
    return widgetLayout(ui::layoutView(view, env, widgetSize(env.family), contentMargins(env.family), measurer), env);
}

WidgetLayout layoutWidget(ui::Toolkit& toolkit, const ui::View& view, const WidgetEnvironment& env) {
    return widgetLayout(toolkit.layout(view, env, widgetSize(env.family), contentMargins(env.family)), env);
}

nlohmann::ordered_json chromeTreeJson(const ui::Layout& layout) {
    nlohmann::ordered_json tree = ui::layoutToJson(layout);
    // The object is rebuilt rather than edited, because ordered_json keeps insertion order: the
    // renamed key takes the place of the old one instead of moving to the end.
    nlohmann::ordered_json out;
    for (auto& [key, value] : tree.items()) {
        if (key == "canvasLink") out["widgetURL"] = std::move(value);
        else out[key] = std::move(value);
    }
    // The test matters, since operator[] on a missing key would add a null "root".
    if (out.contains("root")) renameChrome(out["root"]);
    return out;
}

nlohmann::ordered_json widgetTreeJson(const WidgetLayout& layout) {
    nlohmann::ordered_json out;
    out["family"] = std::string(toString(layout.family));
    nlohmann::ordered_json tree = chromeTreeJson(layout);
    for (auto& [key, value] : tree.items()) {
        out[key] = std::move(value);
        // Placed directly after "appearance"; a tree without that key gets no background switch.
        if (key == "appearance") out["showsWidgetBackground"] = layout.showsWidgetBackground;
    }
    return out;
}

const char* hitRegionTypeName(ui::HitRegion::Type type) {
    switch (type) {
        case ui::HitRegion::Type::link: return "link";
        case ui::HitRegion::Type::intent: return "intent";
        case ui::HitRegion::Type::canvas: return "widget";
    }
    return "link";
}

}  // namespace sysvane
