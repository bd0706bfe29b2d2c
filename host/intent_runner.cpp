/*
 * Runs an intent to its end while a progress view writes to standard output, then describes the
 * outcome as JSON. The run fills an IntentRun with the result and what the host recorded; the
 * report combines that with the state of the intent itself. It therefore belongs after the run and
 * needs the same intent object.
 */
#include "intent_runner.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/main_actor.hpp"
#include "progress_view.hpp"

namespace sysvane::host {

AllocateMemory& sessionCleaner(Session& session) { return AllocateMemory::shared(session.context()); }

CleaningServices sessionServices(Session& session) {
    return CleaningServices{session.context(), sessionCleaner(session)};
}

std::unique_ptr<IntentRun> runIntentLive(platform::AppIntent& intent, const AllocateMemory& cleaner) {
    auto run = std::make_unique<IntentRun>();
    auto& io = platform::mainActor();
    // The main actor's thread is the one that writes: progress, links and log
    // lines from any thread are handed to it.
    ProgressView view(io, intent.progress(), cleaner, isatty(fileno(stdout)) != 0, standardOutputWriter());
    // The callback holds a reference to the local view, while the run that stores it is returned
    // to the caller.
    run->host.onOpen = [&view](std::string_view url) { view.line("open " + std::string(url)); };
    // Shared by the two coroutines below: work sets it once the intent has returned, and redraw
    // checks it before each new frame.
    bool done = false;
    auto work = [&]() -> asio::awaitable<void> {
        run->result = co_await platform::runIntent(intent, run->host);
        done = true;
    };
    // On a terminal the bar also follows the blocks of the running cycle.
    auto redraw = [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (!done) {
            view.redraw();
            // Waiting asynchronously gives the thread back between frames, so the intent and the
            // view's output can proceed; the bar is redrawn about ten times a second.
            timer.expires_after(std::chrono::milliseconds(100));
            co_await timer.async_wait(asio::use_awaitable);
        }
    };
    if (view.terminal()) asio::co_spawn(io, redraw(), asio::detached);
    platform::runOnMainActor(io, work());
    // Must be cleared before returning: the view dies with this function, and a later call through
    // the host would reach a dangling reference.
    run->host.onOpen = nullptr;
    // Comes last, so a failure kept by the view reaches the caller as an exception and no run is
    // returned.
    view.rethrowFailure();
    return run;
}

nlohmann::ordered_json intentReport(Context& ctx, platform::AppIntent& intent, const IntentRun& run) {
    using nlohmann::ordered_json;
    ordered_json out;
    out["intent"] = intent.typeName();
    out["title"] = ctx.text().text(intent.titleKey());
    // The explicit null keeps the key in the report when the intent gave no dialog.
    out["dialog"] = run.result.dialog ? ordered_json(*run.result.dialog) : ordered_json(nullptr);
    // Only intents that also implement CleanReport get these two keys; for others they are absent,
    // whereas a cleaning without a released figure shows null.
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
    // The host counts openings, and the report reduces the count to a yes or no: 0 gives false, 2
    // gives true.
    out["openedApp"] = run.host.appOpened > 0;
    out["openedURLs"] = run.host.openedURLs;
    out["reloadedWidgetKinds"] = run.host.widgetHost.timelineReloads;
    out["reloadedControlKinds"] = run.host.widgetHost.controlReloads;
    return out;
}

}  // namespace sysvane::host
