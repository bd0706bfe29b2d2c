#include "timeline/provider.hpp"

#include <chrono>
#include <cmath>

#include "notifications/local_notifications.hpp"

namespace sysvane {

namespace {
constexpr double kDefaultRefreshSeconds = 2.0;

double refreshInterval(Context& ctx) { return ctx.settings().refreshInterval(); }
}  // namespace

std::optional<std::int64_t> wholeSeconds(double interval) {
    if (!std::isfinite(interval)) return std::nullopt;
    double truncated = std::trunc(interval);
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

// An interval that is not finite or does not fit 64 bits falls back to the default,
// so a bad setting never stops the widget from refreshing. A whole number of seconds
// that fits but lies beyond what a date can hold saturates at the last (or first) date.
platform::TimePoint reloadDate(platform::TimePoint entryDate, double interval) {
    using Rep = platform::TimePoint::duration::rep;
    constexpr Rep perSecond =
        std::chrono::duration_cast<platform::TimePoint::duration>(std::chrono::seconds(1)).count();
    std::int64_t seconds = wholeSeconds(interval).value_or(static_cast<std::int64_t>(kDefaultRefreshSeconds));
    Rep base = entryDate.time_since_epoch().count();
    Rep offset;
    Rep sum;
    if (__builtin_mul_overflow(seconds, perSecond, &offset) || __builtin_add_overflow(base, offset, &sum)) {
        return seconds > 0 ? platform::TimePoint::max() : platform::TimePoint::min();
    }
    return platform::TimePoint(platform::TimePoint::duration(sum));
}

WETimelineEntry WETimelineProvider::placeholder(const TimelineContext&) const {
    return makeTimelineEntry(*ctx_, dataWidgetToLoad_, true);
}

void WETimelineProvider::getSnapshot(const TimelineContext&,
                                     const std::function<void(WETimelineEntry)>& completion) const {
    completion(makeTimelineEntry(*ctx_, dataWidgetToLoad_, true));
}

void WETimelineProvider::getTimeline(const TimelineContext&, const std::function<void(Timeline)>& completion) const {
    evaluateLocalNotifications(*ctx_);
    Timeline timeline;
    timeline.entries.push_back(makeTimelineEntry(*ctx_, dataWidgetToLoad_, false));
    timeline.reloadAfter = reloadDate(timeline.entries.front().date, refreshInterval(*ctx_));
    completion(std::move(timeline));
}

}  // namespace sysvane
