// The one timeline provider of every widget.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "context.hpp"
#include "timeline/widget_kind.hpp"
#include "timeline/entry.hpp"

namespace sysvane {

// What the host passes with every request; accepted and not read.
struct TimelineContext {
    WidgetFamily family = WidgetFamily::systemSmall;
    double width = 0, height = 0;
    bool isPreview = false;
};

// One-entry timeline with an after-a-date reload policy.
struct Timeline {
    std::vector<WETimelineEntry> entries;
    platform::TimePoint reloadAfter;
};

// The stored interval as whole seconds, truncated toward zero; nothing when the
// interval is not finite or its truncation does not fit 64 bits.
std::optional<std::int64_t> wholeSeconds(double interval);
// Entry date plus the interval in whole seconds.
platform::TimePoint reloadDate(platform::TimePoint entryDate, double interval);

class WETimelineProvider {
public:
    WETimelineProvider(Context& ctx, DataWidgetToLoadType dataWidgetToLoad)
        : ctx_(&ctx), dataWidgetToLoad_(dataWidgetToLoad) {}

    DataWidgetToLoadType dataWidgetToLoad() const { return dataWidgetToLoad_; }

    WETimelineEntry placeholder(const TimelineContext& context) const;
    void getSnapshot(const TimelineContext& context, const std::function<void(WETimelineEntry)>& completion) const;
    void getTimeline(const TimelineContext& context, const std::function<void(Timeline)>& completion) const;

private:
    Context* ctx_;
    DataWidgetToLoadType dataWidgetToLoad_;
};

}  // namespace sysvane
