#include "intent_runner.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <vector>

#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/main_actor.hpp"
#include "platform/memory_blocks.hpp"
#include "platform/log.hpp"

namespace sysvane::host {

namespace {

// Draws the progress of a running intent, and keeps log lines clear of the bar.
// Only the main actor's thread writes to the terminal: a line logged on another
// thread (the configuration download) waits for its next redraw.
class ProgressView {
public:
    ProgressView(platform::AppIntent& intent, const AllocateMemory& cleaner)
        : cleaner_(cleaner), terminal_(isatty(fileno(stdout)) != 0), progress_(intent.progress()) {
        if (progress_) progress_->setObserver([this](const auto&) { changed(); });
        if (terminal_) {
            Logga::setSink([this](std::string_view line) {
                {
                    std::lock_guard lock(pendingMutex_);
                    pending_.emplace_back(line);
                }
                if (isMainThread()) draw();
            });
        }
    }
    ~ProgressView() {
        if (progress_) progress_->setObserver({});
        if (terminal_) {
            Logga::setSink({});
            writePendingLines();
            if (drawn_) printOut("\r\033[K");
        }
    }

    bool terminal() const { return terminal_; }

    void changed() {
        if (terminal_) return draw();
        const auto& p = progress_->snapshot();
        std::ostringstream line;
        line << "progress " << p.completedUnitCount << "/" << p.totalUnitCount;
        if (!p.localizedDescription.empty()) line << " " << p.localizedDescription;
        if (!p.localizedAdditionalDescription.empty()) line << " " << p.localizedAdditionalDescription;
        if (line.str() == lastLine_) return;  // one line per visible change
        lastLine_ = line.str();
        printOut(lastLine_ + "\n");
    }

    // The bar: the intent's units, with the running cycle's blocks between them.
    void draw() {
        if (!terminal_ || !isMainThread()) return;
        writePendingLines();
        double fraction = 0;
        std::string label;
        if (progress_) {
            const auto& p = progress_->snapshot();
            double units = static_cast<double>(p.completedUnitCount);
            if (cleaner_.maxAllocationCount() > 0 && p.completedUnitCount < p.totalUnitCount)
                units += static_cast<double>(cleaner_.allocationCount()) / static_cast<double>(cleaner_.maxAllocationCount());
            fraction = p.totalUnitCount > 0 ? units / static_cast<double>(p.totalUnitCount) : 0;
            label = std::to_string(p.completedUnitCount) + "/" + std::to_string(p.totalUnitCount) + " " +
                    (p.localizedDescription.empty() ? p.localizedAdditionalDescription : p.localizedDescription);
        } else if (cleaner_.maxAllocationCount() > 0) {
            fraction = static_cast<double>(cleaner_.allocationCount()) / static_cast<double>(cleaner_.maxAllocationCount());
        }
        if (cleaner_.maxAllocationCount() > 0)
            label += "  blocks " + std::to_string(cleaner_.allocationCount()) + "/" +
                     std::to_string(cleaner_.maxAllocationCount());
        constexpr int kWidth = 30;
        int filled = static_cast<int>(std::min(1.0, std::max(0.0, fraction)) * kWidth);
        std::string bar = "\r\033[K[" + std::string(filled, '#') + std::string(kWidth - filled, ' ') + "] " + label;
        std::fwrite(bar.data(), 1, bar.size(), stdout);
        std::fflush(stdout);
        drawn_ = true;
    }

private:
    // Each waiting log line on a line of its own, over the bar.
    void writePendingLines() {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(pendingMutex_);
            lines.swap(pending_);
        }
        for (const auto& line : lines) {
            std::string out = "\r\033[K" + line + "\n";
            std::fwrite(out.data(), 1, out.size(), stdout);
        }
        if (!lines.empty()) std::fflush(stdout);
    }

    const AllocateMemory& cleaner_;
    std::mutex pendingMutex_;
    std::vector<std::string> pending_;
    bool terminal_;
    platform::IntentProgress* progress_;
    bool drawn_ = false;
    std::string lastLine_;
};

}  // namespace

AllocateMemory& sessionCleaner(Session& session) {
    return AllocateMemory::shared(session.context());
}

CleaningServices sessionServices(Session& session) {
    return CleaningServices{session.context(), sessionCleaner(session)};
}

std::unique_ptr<IntentRun> runIntentLive(platform::AppIntent& intent, const AllocateMemory& cleaner) {
    auto run = std::make_unique<IntentRun>();
    run->host.onOpen = [](std::string_view url) { printOut("open " + std::string(url) + "\n"); };
    ProgressView view(intent, cleaner);
    bool done = false;
    auto work = [&]() -> asio::awaitable<void> {
        run->result = co_await platform::runIntent(intent, run->host);
        done = true;
    };
    // On a terminal the bar also follows the blocks of the running cycle.
    auto redraw = [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (!done) {
            view.draw();
            timer.expires_after(std::chrono::milliseconds(100));
            co_await timer.async_wait(asio::use_awaitable);
        }
    };
    auto& io = platform::mainActor();
    if (view.terminal()) asio::co_spawn(io, redraw(), asio::detached);
    platform::runOnMainActor(io, work());
    return run;
}

nlohmann::ordered_json intentReport(Context& ctx, platform::AppIntent& intent, const IntentRun& run) {
    using nlohmann::ordered_json;
    ordered_json out;
    out["intent"] = intent.typeName();
    out["title"] = ctx.text().text(intent.titleKey());
    out["dialog"] = run.result.dialog ? ordered_json(*run.result.dialog) : ordered_json(nullptr);
    if (auto* report = dynamic_cast<const CleanReport*>(&intent)) {
        out["releasedBytes"] = report->releasedBytes ? ordered_json(*report->releasedBytes) : ordered_json(nullptr);
        out["cycles"] = report->cycles;
    }
    if (auto* progress = intent.progress()) {
        const auto& p = progress->snapshot();
        out["progress"] = {{"total", p.totalUnitCount},
                           {"completed", p.completedUnitCount},
                           {"description", p.localizedDescription},
                           {"additionalDescription", p.localizedAdditionalDescription}};
    } else {
        out["progress"] = nullptr;
    }
    out["openedApp"] = run.host.appOpened > 0;
    out["openedURLs"] = run.host.openedURLs;
    out["reloadedWidgetKinds"] = run.host.widgetHost.timelineReloads;
    out["reloadedControlKinds"] = run.host.widgetHost.controlReloads;
    return out;
}

}  // namespace sysvane::host
