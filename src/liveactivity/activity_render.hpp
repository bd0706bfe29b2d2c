// How a phone presents the activity, so one definition serves the command line
// and the widget host: the size of each presentation, the black island or the
// lock-screen banner behind the content, and what a render reports besides
// pixels (the keyline tint, the tap target, the background tint).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "context.hpp"
#include "liveactivity/memory_live_activity.hpp"
#include "ui/render.hpp"

namespace sysvane {

// Sizes in points on a 393 × 852 phone with the island.
struct ActivityGeometry {
    double width = 0;
    double minHeight = 0, maxHeight = 0;  // equal for the fixed-size presentations
    double cornerRadius = 0;
    double margin = 0;  // inside the shape, around the content
};
ActivityGeometry activityGeometry(ActivityPresentation presentation);

struct ActivityRender {
    ActivityPresentation presentation = ActivityPresentation::lockScreen;
    ui::Appearance appearance = ui::Appearance::light;  // the island is always drawn dark
    ui::Layout layout;
    ui::Color keylineTint;
    std::string tapTarget;
    std::optional<ui::Color> backgroundTint;  // lock screen, system 18 and later
};

// Lays out one presentation of `state`, with its chrome, on its canvas.
ActivityRender renderActivity(Context& ctx, ui::Toolkit& toolkit, const ActivityContentState& state,
                              ActivityPresentation presentation, ui::Appearance appearance);

// The laid-out tree with the presentation, canvas, keyline tint, tap target,
// background tint and hit regions.
nlohmann::ordered_json activityRenderJson(const ActivityRender& render);

}  // namespace sysvane
