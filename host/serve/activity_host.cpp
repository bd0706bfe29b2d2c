/*
 * Answers requests about the live activity held in a store and keeps its memory figures current as
 * new entries are sampled. Public calls take one mutex, work on the store at a given time, publish
 * an event when something changed, and turn store errors into HostError codes. The sampling path
 * differs: it logs and publishes its errors, so a store fault does not break the caller's round.
 * Pictures and tap layouts share one private render step, which expects the mutex to be held
 * already because it is not recursive.
 */
#include "serve/activity_host.hpp"

#include <filesystem>

#include "json_text.hpp"
#include "liveactivity/activity_render.hpp"
#include "metrics/memory.hpp"
#include "platform/log.hpp"

namespace sysvane::host {

using nlohmann::ordered_json;

namespace {

// Picks the status from the store's reason; storeFault breaks out of the switch and ends as 500.
// It cannot return, which is why the catch blocks that call it need no return value of their own.
[[noreturn]] void refuse(const ActivityStoreError& e) {
    switch (e.reason()) {
        case ActivityStoreError::Reason::alreadyRunning: throw HostError(409, e.what());
        case ActivityStoreError::Reason::notRunning: throw HostError(404, e.what());
        case ActivityStoreError::Reason::storeFault: break;
    }
    throw HostError(500, e.what());
}

}  // namespace

ActivityHost::ActivityHost(Context& ctx, const std::filesystem::path& dataDir, EventBus& events)
    : ctx_(ctx), store_(dataDir), events_(events), toolkit_(ctx.resourceDir()) {}

platform::TimePoint ActivityHost::now() { return ctx_.platform().clock().now(); }

void ActivityHost::onEntry(const WETimelineEntry& entry) {
    // Most entries come while no activity runs: its file absent is the whole answer,
    // without taking the store's lock (a file lock, several system calls) twice.
    std::error_code absent;
    // A check that itself fails sets the error code, and then the store is asked after all instead
    // of taking the activity for absent.
    if (!std::filesystem::exists(store_.file(), absent) && !absent) return;
    std::lock_guard lock(mutex_);
    try {
        // The limit is tested before the update, so an activity past it gets one end event and no
        // further figures.
        if (store_.expireIfDue(entry.date)) {
            events_.publish({{"type", "activity-ended"}, {"reason", "limit"}});
            return;
        }
        auto running = store_.current(entry.date);
        if (!running) return;
        // An entry brings memory figures but no auto-clean flag, so the flag is carried over from
        // the running state; without that, each sample would reset it.
        ActivityContentState state{entry.RAMInfo, running->contentState.isAutoCleanRAMActive};
        auto updated = store_.update(state, entry.date);
        events_.publish({{"type", "activity-updated"}, {"activity", encode(updated)}});
    } catch (const ActivityStoreError& e) {
        // Another process may have ended it in between; anything else is said once per entry.
        if (e.reason() != ActivityStoreError::Reason::notRunning) {
            Logga::log(std::string("Live activity: ") + e.what());
            events_.publish({{"type", "error"}, {"source", "activity"}, {"message", e.what()}});
        }
    } catch (const std::exception& e) {
        Logga::log(std::string("Live activity: ") + e.what());
        events_.publish({{"type", "error"}, {"source", "activity"}, {"message", e.what()}});
    }
}

// A given state is decoded as it stands and keepAutoClean has no effect on it. A null state is
// built from a fresh sample, with default figures when the statistics cannot be read. It reads the
// store without locking, so callers hold the mutex and handle ActivityStoreError.
ActivityContentState ActivityHost::stateFrom(const nlohmann::json& state, bool keepAutoClean) {
    if (!state.is_null()) {
        try {
            return decodeContentState(state);
        } catch (const ActivityCodingError& e) {
            throw HostError(400, e.what());
        }
    }
    ActivityContentState fresh;
    if (auto stats = getVMStatistics64(ctx_)) fresh.RAMInfo = memoryBreakdown(ctx_, *stats);
    if (keepAutoClean) {
        if (auto running = store_.current(now()))
            fresh.isAutoCleanRAMActive = running->contentState.isAutoCleanRAMActive;
    }
    return fresh;
}

ordered_json ActivityHost::current() {
    std::lock_guard lock(mutex_);
    try {
        auto running = store_.current(now());
        // No activity is an ordinary answer here, a null, while drawing one that is not running is
        // a 404.
        return {{"activity", running ? encode(*running) : ordered_json(nullptr)}};
    } catch (const ActivityStoreError& e) {
        refuse(e);
    }
}

ordered_json ActivityHost::start(const nlohmann::json& state) {
    std::lock_guard lock(mutex_);
    try {
        // False: a new activity starts with the default auto-clean flag and does not look for an
        // earlier one.
        auto started = store_.start(stateFrom(state, false), now());
        ordered_json doc = encode(started);
        events_.publish({{"type", "activity-started"}, {"activity", doc}});
        return doc;
    } catch (const ActivityStoreError& e) {
        refuse(e);
    }
}

ordered_json ActivityHost::update(const nlohmann::json& state) {
    std::lock_guard lock(mutex_);
    try {
        auto updated = store_.update(stateFrom(state, true), now());
        ordered_json doc = encode(updated);
        events_.publish({{"type", "activity-updated"}, {"activity", doc}});
        return doc;
    } catch (const ActivityStoreError& e) {
        refuse(e);
    }
}

ordered_json ActivityHost::end() {
    std::lock_guard lock(mutex_);
    try {
        // When the store refuses, the throw skips the publish, so no end is announced for an
        // activity that was not ended.
        ordered_json doc = encode(store_.end(now()));
        events_.publish({{"type", "activity-ended"}, {"reason", "ended"}});
        return doc;
    } catch (const ActivityStoreError& e) {
        refuse(e);
    }
}

// Under the lock.
ActivityRender ActivityHost::render(ActivityPresentation presentation, ui::Appearance appearance) {
    std::optional<MemoryActivity> running;
    try {
        running = store_.current(now());
    } catch (const ActivityStoreError& e) {
        refuse(e);
    }
    if (!running) throw HostError(404, "no live activity is running");
    return renderActivity(ctx_, toolkit_, running->contentState, presentation, appearance);
}

// Any format other than tree and png gives SVG, and tree ignores the scale. The mutex stays held
// through the drawing.
std::string ActivityHost::picture(ActivityPresentation presentation, const std::string& format, double scale,
                                  ui::Appearance appearance) {
    std::lock_guard lock(mutex_);
    ActivityRender drawn = render(presentation, appearance);
    if (format == "tree") return jsonText(activityRenderJson(drawn), 2) + "\n";
    if (format == "png") return ui::encodePng(toolkit_.rasterize(drawn.layout, scale));
    return toolkit_.svg(drawn.layout, scale);
}

ui::Layout ActivityHost::layout(ActivityPresentation presentation) {
    std::lock_guard lock(mutex_);
    return render(presentation, ui::Appearance::light).layout;
}

}  // namespace sysvane::host
