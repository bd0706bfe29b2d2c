// What makes a view a widget: the family's canvas and margins, the widget URL
// and the container background, and the widget's tree in its own words. The
// toolkit underneath knows only a canvas with an optional link and background.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "timeline/widget_kind.hpp"
#include "ui/layout.hpp"
#include "ui/render.hpp"

namespace sysvane {

// What the host tells the widget views it renders.
struct WidgetEnvironment : ui::Environment {
    WidgetFamily family = WidgetFamily::systemSmall;
    bool showsWidgetBackground = true;
};

bool isAccessory(WidgetFamily family);
// Family canvas sizes (phone, and the tablet canvas for the extra-large family) and content margins.
ui::Size widgetSize(WidgetFamily family);
ui::EdgeInsets contentMargins(WidgetFamily family);

// The link a tap anywhere outside an inner target opens.
ui::View widgetURL(const ui::View& view, std::string url);
// The widget's background, drawn under the whole canvas when the host shows one.
ui::View containerBackground(const ui::View& view, const ui::Color& color);

// A widget laid out on its family's canvas, with the environment it was laid out in.
struct WidgetLayout : ui::Layout {
    WidgetFamily family = WidgetFamily::systemSmall;
    bool showsWidgetBackground = true;
};
// On the family's canvas, with its margins and background rules.
WidgetLayout layoutWidget(const ui::View& view, const WidgetEnvironment& env, ui::TextMeasurer& measurer);
WidgetLayout layoutWidget(ui::Toolkit& toolkit, const ui::View& view, const WidgetEnvironment& env);

// The laid-out tree with the canvas link and background named as the widget's
// URL and container background (also for the live activity, which has both).
nlohmann::ordered_json chromeTreeJson(const ui::Layout& layout);
// The same with the family and the background switch in front.
nlohmann::ordered_json widgetTreeJson(const WidgetLayout& layout);
// "link", "intent", or "widget" for the canvas link.
const char* hitRegionTypeName(ui::HitRegion::Type type);

}  // namespace sysvane
