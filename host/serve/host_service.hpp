// The Linux widget host: keeps the placements, asks providers for timelines
// on its worker thread when the scheduler says so, draws on demand with a
// cache, routes taps through hit regions, runs intents and controls on the
// main actor, opens links, and announces every change on the event bus.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "cleaning/ram_intents.hpp"
#include "context.hpp"
#include "platform/intents.hpp"
#include "platform/widget_host.hpp"
#include "presentation/widget_chrome.hpp"
#include "serve/clock.hpp"
#include "serve/events.hpp"
#include "serve/picture_cache.hpp"
#include "serve/placements.hpp"
#include "serve/scheduler.hpp"
#include "timeline/entry.hpp"
#include "ui/layout.hpp"
#include "ui/render.hpp"

namespace sysvane::host {

// A refused request: `status` is the HTTP status that says why.
class HostError : public std::runtime_error {
public:
    HostError(int status, const std::string& what) : std::runtime_error(what), status(status) {}
    int status;
};

// A laid-out tree's drawn form, hashed (see announcePictures).
using DrawnForm = std::pair<std::uint64_t, std::uint64_t>;

struct PictureRequest {
    std::string format = "svg";  // svg or png
    double scale = 2;
    ui::Appearance appearance = ui::Appearance::light;
    bool background = true;
};

struct TapResult {
    std::string action;  // intent, link or none
    std::optional<std::string> target;
};

class HostService final : public platform::WidgetHost {
public:
    struct Options {
        std::filesystem::path dataDir;
        // Changes whenever the settings the views read may have changed; the
        // default follows the shared suite's files in the data directory.
        std::function<std::string()> settingsStamp;
        // Called (on the worker thread) with every new entry; the live activity follows it.
        std::function<void(const WETimelineEntry&)> onEntry;
        // Other timed work on the worker thread (notification delivery), run at
        // every wake; returns when it wants the next wake (nothing: no need).
        std::function<std::optional<MonoTime>()> onWake;
        // Called once on the worker thread before its first round (the host builds the
        // worker's formatters there, in steps of their own).
        std::function<void()> beforeFirstRound;
    };

    HostService(Context& ctx, CleaningServices services, asio::io_context& mainActor, const MonotonicClock& clock,
                EventBus& events, Options options);
    ~HostService() override;

    // Starts and stops the worker thread that serves due requests. start() returns once the
    // worker has run `beforeFirstRound`.
    void start();
    void stop();
    // Serves every request due now as one batch with one sample; the number of placements served.
    int runDue();
    std::optional<MonoTime> nextDue() const;
    // Wakes the worker at once (something its onWake serves changed).
    void wake();

    // platform::WidgetHost: reload by kind, from intents and controls.
    void reloadTimelines(std::string_view kind) override;
    void reloadControls(std::string_view kind) override;
    void reloadAllTimelines();

    // ---- placements ----
    nlohmann::ordered_json placementsJson();
    nlohmann::ordered_json placementJson(const std::string& id);
    nlohmann::ordered_json addPlacement(const std::string& kind, const std::string& family);
    nlohmann::ordered_json removePlacement(const std::string& id);
    // Re-reads placements.json when another process changed it.
    void syncPlacements();

    // ---- drawing ----
    std::string picture(const std::string& id, const PictureRequest& request);
    // The settings the views read were written (through the API).
    void settingsChanged();
    nlohmann::ordered_json tree(const std::string& id, ui::Appearance appearance, bool background);
    std::size_t drawsDone() const { return draws_.load(); }
    // Placements whose drawn pictures a new entry left as they were.
    std::size_t picturesCarriedOver() const { return carriedOver_.load(); }
    // Placements with drawn pictures kept; a removed placement keeps none.
    std::size_t placementsWithDrawings();
    // The bytes of drawn pictures kept; never more than kPictureCacheBytes.
    std::size_t pictureCacheBytes();
    // The most pictures that were ever being drawn at once.
    std::size_t mostDrawsAtOnce() const { return mostDrawsAtOnce_.load(); }

    // Four times what the default dashboard's 22 placements take in both
    // appearances as PNG at 3x (1.8 MB; SVG at 2x: 0.7 MB).
    static constexpr std::size_t kPictureCacheBytes = 8u << 20;
    static constexpr int kDrawsAtOnce = 2;

    // ---- actions ----
    // Routes a tap at a point (in points) through the placement's hit regions; returns once the action has started.
    TapResult tap(const std::string& id, double x, double y, bool background = true);
    // The same over any laid-out view (a live activity's presentation).
    TapResult routeTap(const ui::Layout& layout, double x, double y);
    // Only the eight known links; false (logged, escaped) for anything else.
    bool openLink(const std::string& url, const std::string& source);
    nlohmann::ordered_json controlsJson();
    // Runs a control's action: a toggle set to `value` (default: the opposite of its state), or a button.
    nlohmann::ordered_json runControl(const std::string& kind, std::optional<bool> value);
    // Ends a running clean and frees its memory (host stopping).
    void endRunningClean();

    EventBus& events() { return events_; }
    Context& context() { return ctx_; }

private:
    struct Slot {
        Placement placement;
        std::shared_ptr<const WETimelineEntry> entry;
        std::uint64_t entrySeq = 0;
        std::optional<platform::TimePoint> reloadAfter;
    };
    // What was drawn of one placement from one entry under one settings state.
    template <class Value>
    struct Variants {
        std::string basis;
        std::map<std::string, Value> items;
    };

    void worker();
    void announcePictures(const std::vector<std::string>& ids);
    void applyPlacements(const std::vector<Placement>& list);
    // The placement's laid-out view and the basis its pictures are cached under.
    std::pair<std::shared_ptr<const WidgetLayout>, std::string> layoutFor(const std::string& id,
                                                                          ui::Appearance appearance, bool background);
    void startIntent(std::shared_ptr<platform::AppIntent> intent, const std::string& source, bool reloadAfter);
    asio::awaitable<void> performIntent(std::shared_ptr<platform::AppIntent> intent, std::string source,
                                        bool reloadAfter, std::shared_ptr<std::promise<void>> started);
    void publishProgress(const std::string& intent, const platform::IntentProgress::Snapshot& snapshot);
    asio::awaitable<void> tickProgress(std::shared_ptr<platform::AppIntent> intent, std::string name,
                                       std::shared_ptr<bool> running);
    template <class T>
    T onMainActor(std::function<T()> work);
    std::string settingsStamp();
    // Says (log and error event) when the shared suite's store turns unreadable, and when it
    // reads again: once per change, looked at only when its files changed.
    void checkSharedSuite();
    nlohmann::ordered_json slotJson(const Slot& slot) const;

    Context& ctx_;
    CleaningServices services_;
    asio::io_context& main_;
    const MonotonicClock& clock_;
    EventBus& events_;
    Options options_;
    PlacementStore store_;
    ui::Toolkit toolkit_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    ReloadScheduler scheduler_;
    std::map<std::string, Slot> slots_;
    std::vector<std::string> order_;  // placement ids in placement order
    std::string placementsStamp_;
    std::uint64_t nextSeq_ = 0;
    bool stopping_ = false;
    std::thread worker_;

    std::mutex cacheMutex_;
    std::map<std::string, Variants<std::shared_ptr<const WidgetLayout>>> layouts_;
    PictureCache pictures_{kPictureCacheBytes};
    // Drawing a PNG holds its whole bitmap (up to some 60 MB at the largest
    // scale); two at once keep both cores busy without letting a flood of
    // requests hold a bitmap each.
    std::counting_semaphore<kDrawsAtOnce> drawSlots_{kDrawsAtOnce};
    // The drawn form of the layout each shown variant was last compared with,
    // by placement and variant; only announcePictures touches it.
    struct Compared {
        std::weak_ptr<const ui::Layout> layout;
        DrawnForm form;
    };
    std::map<std::string, std::map<std::string, Compared>> compared_;
    std::atomic<std::size_t> draws_{0};
    std::atomic<int> drawing_{0};
    std::atomic<std::size_t> mostDrawsAtOnce_{0};
    std::atomic<std::size_t> carriedOver_{0};
    std::atomic<std::uint64_t> settingsGeneration_{0};
    // Worker thread only.
    std::optional<std::string> suiteStampSeen_;
    std::string suiteProblem_;
};

}  // namespace sysvane::host
