// What the widget host offers the extension after a change: reload the
// timelines of a widget kind, reload the controls of a control kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sysvane::platform {

class WidgetHost {
public:
    virtual ~WidgetHost() = default;
    virtual void reloadTimelines(std::string_view kind) = 0;
    virtual void reloadControls(std::string_view kind) = 0;
};

// Keeps every request in order; the command line and tests read them back.
class RecordingWidgetHost final : public WidgetHost {
public:
    void reloadTimelines(std::string_view kind) override {
        timelineReloads.emplace_back(kind);
        log.push_back("timelines " + std::string(kind));
    }
    void reloadControls(std::string_view kind) override {
        controlReloads.emplace_back(kind);
        log.push_back("controls " + std::string(kind));
    }

    std::vector<std::string> timelineReloads;
    std::vector<std::string> controlReloads;
    std::vector<std::string> log;  // both kinds of request, interleaved as they came
};

}  // namespace sysvane::platform
