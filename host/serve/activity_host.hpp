// The live activity in the host: what the API shows and changes, and what the
// host does as the main application would while one runs (a fresh content
// state with every new entry, the end at the 8-hour limit).
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "context.hpp"
#include "liveactivity/activity_render.hpp"
#include "liveactivity/activity_store.hpp"
#include "liveactivity/memory_live_activity.hpp"
#include "serve/events.hpp"
#include "serve/host_service.hpp"
#include "timeline/entry.hpp"
#include "ui/render.hpp"

namespace sysvane::host {

class ActivityHost {
public:
    ActivityHost(Context& ctx, const std::filesystem::path& dataDir, EventBus& events);

    // A new entry was sampled: end an activity past its limit, else give it the entry's memory figures.
    void onEntry(const WETimelineEntry& entry);

    // {"activity": document or null}
    nlohmann::ordered_json current();
    // `state` null: a fresh sample (start) or the running state with fresh figures (update). Throw HostError.
    nlohmann::ordered_json start(const nlohmann::json& state);
    nlohmann::ordered_json update(const nlohmann::json& state);
    nlohmann::ordered_json end();
    // One presentation of the running activity: svg, png or tree. Throws HostError (404 when none runs).
    std::string picture(ActivityPresentation presentation, const std::string& format, double scale,
                        ui::Appearance appearance);
    // The laid-out presentation a tap is routed over. Throws HostError (404 when none runs).
    ui::Layout layout(ActivityPresentation presentation);

private:
    ActivityRender render(ActivityPresentation presentation, ui::Appearance appearance);
    ActivityContentState stateFrom(const nlohmann::json& state, bool keepAutoClean);
    platform::TimePoint now();

    Context& ctx_;
    ActivityStore store_;
    EventBus& events_;
    std::mutex mutex_;
    ui::Toolkit toolkit_;
};

}  // namespace sysvane::host
