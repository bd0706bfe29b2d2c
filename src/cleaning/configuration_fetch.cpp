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

std::mutex g_mutex;
std::function<void(Context&)> g_fetcher;

std::function<void(Context&)> currentFetcher() {
    std::lock_guard lock(g_mutex);
    return g_fetcher;
}

}  // namespace

void setConfigurationFetcher(std::function<void(Context&)> fetcher) {
    std::lock_guard lock(g_mutex);
    g_fetcher = std::move(fetcher);
}

asio::awaitable<void> awaitConfigurations(Context& ctx) {
    auto fetcher = currentFetcher();
    if (!fetcher) co_return;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&ctx, fetcher](auto handler) {
            // On the main actor's worker, which the host joins before the context
            // goes, so the job never reaches a context that has ended. A job
            // must be copyable; the move-only handler rides in a shared slot.
            using Handler = decltype(handler);
            auto slot = std::make_shared<std::optional<Handler>>(std::move(handler));
            auto resume = [slot] {
                auto executor = asio::get_associated_executor(**slot);
                asio::post(executor, std::move(**slot));
            };
            bool queued = platform::mainActorWorker().post([&ctx, fetcher, resume] {
                try {
                    fetcher(ctx);
                } catch (const std::exception& e) {
                    Logga::log(std::string("Configuration fetch failed: ") + e.what());
                }
                resume();
            });
            if (!queued) {
                Logga::log("Configuration fetch skipped: the host is shutting down");
                resume();
            }
        },
        asio::use_awaitable);
}

}  // namespace sysvane
