/*
 * Runs the installed fetcher on the context's worker while the calling coroutine is suspended,
 * then continues that coroutine on its own executor. The fetcher is a process-wide hook guarded by
 * a mutex; with none installed the wait ends at once.
 */
#include "cleaning/configuration_fetch.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/log.hpp"
#include "platform/worker.hpp"

namespace sysvane {

namespace {

using Fetcher = std::function<void(Context&, std::stop_token)>;

std::mutex g_mutex;
Fetcher g_fetcher;

Fetcher currentFetcher() {
    // Copied out so that the fetch runs without holding the lock; replacing the fetcher does not
    // disturb a run under way.
    std::lock_guard lock(g_mutex);
    return g_fetcher;
}

}  // namespace

void setConfigurationFetcher(Fetcher fetcher) {
    std::lock_guard lock(g_mutex);
    g_fetcher = std::move(fetcher);
}

asio::awaitable<void> awaitConfigurations(Context& ctx) {
    auto fetcher = currentFetcher();
    if (!fetcher) co_return;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
        [&ctx, fetcher](auto handler) {
            // A job must be copyable; the move-only handler rides in a shared
            // slot. Whichever copy goes last releases it, on the worker's thread
            // or in shutdown, both before the context goes.
            using Handler = decltype(handler);
            auto slot = std::make_shared<std::optional<Handler>>(std::move(handler));
            auto resume = [slot](std::exception_ptr failure) {
                // The executor must be read before the handler is moved out of the slot. That move
                // also means resume may run only once.
                auto executor = asio::get_associated_executor(**slot);
                asio::post(executor, [h = std::move(**slot), failure]() mutable { h(failure); });
            };
            platform::Worker& worker = ctx.worker();
            std::stop_token stop = worker.stopToken();
            bool queued = worker.post([&ctx, fetcher, resume, stop] {
                try {
                    fetcher(ctx, stop);
                } catch (const std::exception& e) {
                    Logga::log(std::string("Configuration fetch failed: ") + e.what());
                }
                // A stop seen here drops the caller without resuming it, even if the fetch
                // succeeded. A fetch that failed with no stop requested still resumes it normally.
                if (stop.stop_requested()) {
                    Logga::log("Configuration fetch abandoned: the host is shutting down");
                    return;
                }
                resume(nullptr);
            });
            // A refused job never runs, so the caller is resumed from here and the exception
            // surfaces at its co_await.
            if (!queued)
                resume(std::make_exception_ptr(ShuttingDown("the clean does not start: the host is shutting down")));
        },
        asio::use_awaitable);
}

}  // namespace sysvane
