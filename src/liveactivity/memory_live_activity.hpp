// The memory live activity's views: the lock-screen banner and the island's
// compact, minimal and expanded presentations, each rebuilt from the latest
// content state and the shared settings read at that moment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context.hpp"
#include "liveactivity/activity_attributes.hpp"
#include "presentation/chart_components.hpp"
#include "ui/view.hpp"

namespace sysvane {

enum class ActivityPresentation { lockScreen, compactLeading, compactTrailing, minimal, expanded };

const char* name(ActivityPresentation presentation);
std::optional<ActivityPresentation> activityPresentationNamed(std::string_view name);
// Every presentation, lock screen first.
const std::vector<ActivityPresentation>& allActivityPresentations();

struct WEMemoryLiveActivity {
    // The four regions of the expanded island.
    struct ExpandedRegions {
        ui::View leading, trailing, center, bottom;
    };

    static ui::View lockScreen(Context& ctx, const ActivityContentState& state);
    static ui::View compactLeading(Context& ctx, const ActivityContentState& state);
    static ui::View compactTrailing(Context& ctx, const ActivityContentState& state);
    static ui::View minimal(Context& ctx, const ActivityContentState& state);
    static ExpandedRegions expanded(Context& ctx, const ActivityContentState& state);

    // The stacked bar's items in order; entries the breakdown lacks are left out.
    static std::vector<PlotValue> barItems(Context& ctx, const RAMInfo& ramInfo);
    // Used bytes and total bytes, each in the memory count style, joined by "/";
    // the placeholder when either is missing.
    static std::string usedAndTotalText(Context& ctx, const RAMInfo& ramInfo);

    // The island's keyline: the charts colour of the used fraction.
    static ui::Color keylineTint(Context& ctx, const ActivityContentState& state);
    // The text colour on the always-black island: the labels colour, unless it
    // reads at under 4.5 : 1 against black; then the island's own light text.
    static ui::Color islandLabelsColor(Context& ctx);
    // The lock screen's background tint: the background colour from system 18 on, else none.
    static std::optional<ui::Color> backgroundTint(Context& ctx);
    // Where a tap on any presentation leads: the memory action link.
    static std::string tapTarget(Context& ctx);
};

// A byte count as a bar segment length (see the definition for why float).
float barSegmentLength(std::int64_t bytes);

}  // namespace sysvane
