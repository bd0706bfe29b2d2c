#include "cleaning/configuration_fetch.hpp"

#include <exception>
#include <mutex>
#include <thread>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/log.hpp"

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
            // The awaiting coroutine keeps the thread's inputs alive until it is resumed.
            std::thread([&ctx, fetcher, handler = std::move(handler)]() mutable {
                try {
                    fetcher(ctx);
                } catch (const std::exception& e) {
                    Logga::log(std::string("Configuration fetch failed: ") + e.what());
                }
                auto executor = asio::get_associated_executor(handler);
                asio::post(executor, std::move(handler));
            }).detach();
        },
        asio::use_awaitable);
}

}  // namespace sysvane
