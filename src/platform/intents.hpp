// App intents: what the system knows of an intent, the progress it reports,
// its result, and what the system offers it while it runs. perform() is a
// coroutine on the main actor.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/widget_host.hpp"

namespace sysvane::platform {

// Empty, or a dialog the system shows.
struct IntentResult {
    std::optional<std::string> dialog;

    static IntentResult empty() { return {}; }
    static IntentResult withDialog(std::string text) { return {std::move(text)}; }
};

// The progress object of a progress-reporting intent. Every change is passed
// to the observer, so a host can show it live.
class IntentProgress {
public:
    struct Snapshot {
        std::int64_t totalUnitCount = 0;
        std::int64_t completedUnitCount = 0;
        std::string localizedDescription;
        std::string localizedAdditionalDescription;
    };

    void setTotalUnitCount(std::int64_t v) {
        state_.totalUnitCount = v;
        changed();
    }
    void setCompletedUnitCount(std::int64_t v) {
        state_.completedUnitCount = v;
        changed();
    }
    void setLocalizedDescription(std::string v) {
        state_.localizedDescription = std::move(v);
        changed();
    }
    void setLocalizedAdditionalDescription(std::string v) {
        state_.localizedAdditionalDescription = std::move(v);
        changed();
    }
    const Snapshot& snapshot() const { return state_; }
    void setObserver(std::function<void(const Snapshot&)> observer) { observer_ = std::move(observer); }

private:
    void changed() {
        if (observer_) observer_(state_);
    }
    Snapshot state_;
    std::function<void(const Snapshot&)> observer_;
};

// What the system offers an intent while it runs.
class IntentHost {
public:
    virtual ~IntentHost() = default;
    // The environment's open-URL action.
    virtual void openURL(std::string_view url) = 0;
    // Brings the main application to the front (intents that open the app).
    virtual void openApp() = 0;
    virtual WidgetHost& widgets() = 0;
};

// Keeps what an intent asked for; prints nothing itself.
class RecordingIntentHost final : public IntentHost {
public:
    void openURL(std::string_view url) override {
        openedURLs.emplace_back(url);
        if (onOpen) onOpen(url);
    }
    void openApp() override { ++appOpened; }
    WidgetHost& widgets() override { return widgetHost; }

    RecordingWidgetHost widgetHost;
    std::vector<std::string> openedURLs;
    int appOpened = 0;
    std::function<void(std::string_view)> onOpen;
};

struct IntentParameter {
    std::string_view name;
    std::string_view title;
};

class AppIntent {
public:
    virtual ~AppIntent() = default;
    virtual std::string_view typeName() const = 0;
    virtual std::string_view titleKey() const = 0;
    virtual bool isDiscoverable() const = 0;
    virtual bool openAppWhenRun() const = 0;
    // The progress object, for intents that report progress.
    virtual IntentProgress* progress() { return nullptr; }
    virtual std::vector<IntentParameter> parameters() const { return {}; }
    // Sets a parameter from text; false when the name is unknown or the text is not a value of it.
    virtual bool setParameter(std::string_view /*name*/, std::string_view /*text*/) { return false; }
    virtual asio::awaitable<IntentResult> perform(IntentHost& host) = 0;
};

// An intent behind a toggle: the toggle sets `value` before perform().
class SetValueIntent : public AppIntent {
public:
    bool value = false;

    std::vector<IntentParameter> parameters() const override { return {{"value", "Value"}}; }
    bool setParameter(std::string_view name, std::string_view text) override;
};

// What the system does to run an intent: open the app first when the intent
// asks for it, then perform.
asio::awaitable<IntentResult> runIntent(AppIntent& intent, IntentHost& host);

}  // namespace sysvane::platform
