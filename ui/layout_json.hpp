// The laid-out tree as JSON, for tests and tools: every node with its kind,
// its rect [x, y, w, h] in points and what it shows. Style modifiers are not
// nodes of their own here; their effect shows on the nodes below them.
#pragma once

#include <nlohmann/json.hpp>

#include "ui/layout.hpp"

namespace ui {

nlohmann::ordered_json layoutToJson(const Layout& layout);

}  // namespace ui
