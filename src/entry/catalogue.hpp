// The widget bundle: everything the extension offers the host, as a table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context.hpp"
#include "liveactivity/activity_render.hpp"
#include "presentation/widget_chrome.hpp"
#include "timeline/widget_kind.hpp"
#include "timeline/provider.hpp"
#include "ui/view.hpp"

namespace sysvane {

// One piece of a display name: a key's localised text, optionally upper-cased.
struct NamePiece {
    std::string_view key;
    bool upperCased = false;
};

// Turns one entry into the widget's top view; the family and the background
// flag come from the host's environment.
using ContentBuilder = ui::View (*)(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment);

// One row of the widget table, in bundle order.
struct WidgetRow {
    std::string_view type;
    std::string_view kind;
    DataWidgetToLoadType dataWidgetToLoad;
    std::string_view topView;
    std::vector<NamePiece> displayName;  // one piece, or composed pieces joined with ", "
    std::string_view descriptionKey;
    std::vector<WidgetFamily> families;
    ContentBuilder content = nullptr;  // nothing yet: the widget draws an empty view

    bool hasView() const { return content != nullptr; }
    ui::View buildTopView(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment) const {
        return content ? content(ctx, entry, environment) : ui::View();
    }
};

const std::vector<WidgetRow>& widgetTable();
// The row of a kind, or nothing.
const WidgetRow* findWidget(std::string_view kind);

struct WidgetConfiguration {
    const WidgetRow* row;
    WETimelineProvider provider;
    std::string displayName;
    std::string description;
    std::vector<WidgetFamily> supportedFamilies;

    std::string_view kind() const { return row->kind; }
};

// The live activity's member: its widget, its attributes type, and the
// renderer of its presentations (lock screen and island).
struct LiveActivityConfiguration {
    std::string_view type = "WEMemoryLiveActivity";
    std::string_view attributes = "WEMemoryActivityAttributes";
    ActivityRender (*render)(Context& ctx, ui::Toolkit& toolkit, const ActivityContentState& state,
                             ActivityPresentation presentation, ui::Appearance appearance) = &renderActivity;
    const std::vector<ActivityPresentation>& presentations() const { return allActivityPresentations(); }
};

struct WEBundle {
    std::vector<WidgetConfiguration> widgets;
    LiveActivityConfiguration liveActivity;
    // Present only when the system passes the 18.0.0 version test; empty otherwise.
    std::vector<ControlMember> controls;
    bool hasControlGroup = false;
};

// Built afresh each time the host asks, so a change of language shows at once.
WEBundle makeBundle(Context& ctx);

// Composes a display name from its pieces in the current locale.
std::string displayName(Context& ctx, const std::vector<NamePiece>& pieces);

}  // namespace sysvane
