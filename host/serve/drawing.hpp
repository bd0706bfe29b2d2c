// What a viewer is shown of a widget: its laid-out tree as JSON (the same
// document as `render --format tree`) and the environment it is laid out in.
#pragma once

#include <nlohmann/json.hpp>

#include "context.hpp"
#include "entry/catalogue.hpp"
#include "presentation/widget_chrome.hpp"
#include "ui/layout.hpp"

namespace sysvane::host {

WidgetEnvironment widgetEnvironment(Context& ctx, WidgetFamily family, ui::Appearance appearance, bool showsBackground);
// The tree, the widget URL (null when none) and the tap targets, topmost first.
nlohmann::ordered_json layoutTreeJson(const WidgetRow& row, const WidgetLayout& layout);

}  // namespace sysvane::host
