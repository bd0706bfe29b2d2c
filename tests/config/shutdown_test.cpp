// A download that hangs when its owner shuts down: the transfer is stopped at
// once, the worker joins, and the clean that waited for it never goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "cleaning/cleaning_support.hpp"
#include "cleaning/configuration_fetch.hpp"
#include "cleaning/ram_intents.hpp"
#include "config/support.hpp"
#include "platform/http.hpp"
#include "settings/api_manager.hpp"
#include "support/scoped_env.hpp"

namespace sysvane {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::CleaningWorld;
using testing::SilentServer;

std::string silentAddress(const SilentServer& server) {
    return "https://127.0.0.1:" + std::to_string(server.port()) + "/s/";
}

bool contains(const std::vector<std::string>& lines, std::string_view text) {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// A stop from another thread ends a transfer stuck on a silent server, and a
// request whose token is already stopped never connects. Either way the answer
// is `cancelled`, not a timeout, and it comes long before the request's own.
TEST(HttpCancel, AStoppedTokenEndsTheTransferAtOnce) {
    testing::ScopedEnv env;
    env.loopbackOnly();
    for (bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopped before the request" : "stopped while it waits");
        SilentServer server;
        std::stop_source stop;
        if (stopFirst) stop.request_stop();
        platform::HttpRequest request;
        request.url = silentAddress(server) + "doc.json";
        request.timeout = 30s;
        request.cancel = stop.get_token();
        auto client = platform::makeCurlHttpClient();
        std::thread stopper;
        if (!stopFirst)
            stopper = std::thread([&] {
                if (server.connectionWaiting(20s)) stop.request_stop();
            });
        auto started = std::chrono::steady_clock::now();
        auto result = client->send(request, {});
        auto took = std::chrono::steady_clock::now() - started;
        if (stopper.joinable()) stopper.join();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error.code, platform::HttpErrorCode::cancelled) << result.error.message;
        EXPECT_LT(took, 15s);
        EXPECT_EQ(server.connectionWaiting(0ms), !stopFirst);
    }
}

// The owner (context, cleaner, worker) goes while the clean's download hangs
// on the server. The main actor outlives it, as the process's own does, and
// runs once more afterwards: under ASan any completion that reached the
// context then would be a use after free.
TEST(ShutdownDuringDownload, TheFetchStopsAndTheCleanNeverGoesOn) {
    testing::ScopedEnv env;
    env.loopbackOnly();
    SilentServer server;
    CapturedLog log;
    ApiManager api({Environment::debug, silentAddress(server), "", "", platform::makeCurlHttpClient()});
    std::atomic<int> fetchesEnded{0};
    setConfigurationFetcher([&](Context& ctx, std::stop_token stop) {
        api.getConfigurations(ctx, std::move(stop));
        ++fetchesEnded;
    });

    asio::io_context mainActor;
    auto owner = std::make_unique<CleaningWorld>();
    platform::RecordingIntentHost host;
    auto intent = std::make_unique<RAMCleanIntent>(CleaningServices{owner->ctx, owner->cleaner});
    bool completed = false;
    asio::co_spawn(mainActor, intent->perform(host),
                   [&](std::exception_ptr, platform::IntentResult) { completed = true; });
    mainActor.poll();
    ASSERT_TRUE(server.connectionWaiting(20s)) << "the download never reached the server";
    ASSERT_EQ(fetchesEnded, 0);

    auto started = std::chrono::steady_clock::now();
    owner.reset();
    auto took = std::chrono::steady_clock::now() - started;
    // The request's own timeout is 10 s: shutdown did not wait for it.
    EXPECT_LT(took, 5s);
    ::testing::Test::RecordProperty(
        "shutdownMilliseconds", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(fetchesEnded, 1);

    mainActor.restart();
    mainActor.run();
    EXPECT_FALSE(completed);
    EXPECT_EQ(intent->progress()->snapshot().completedUnitCount, 0);
    EXPECT_EQ(intent->cycles, 0);
    EXPECT_TRUE(host.widgetHost.timelineReloads.empty());
    const auto lines = log.lines();
    EXPECT_TRUE(contains(lines, "Configuration fetch abandoned: the host is shutting down"));
    EXPECT_TRUE(contains(lines, "The transfer was stopped"));
    EXPECT_FALSE(contains(lines, "CALLED URL"));
    EXPECT_FALSE(contains(lines, "Manual memory warning"));
    setConfigurationFetcher({});
}

// A clean that starts after the worker was shut down does not run without its
// download: it fails, cleans nothing and reloads nothing.
TEST(ShutdownDuringDownload, ACleanAfterShutdownFailsAndCleansNothing) {
    std::atomic<int> fetches{0};
    setConfigurationFetcher([&](Context&, std::stop_token) { ++fetches; });
    CleaningWorld world;
    world.ctx.worker().shutdown();
    platform::RecordingIntentHost host;
    RAMCleanIntent intent(CleaningServices{world.ctx, world.cleaner});
    std::exception_ptr failure;
    bool completed = false;
    asio::co_spawn(world.io, intent.perform(host), [&](std::exception_ptr e, platform::IntentResult) {
        failure = e;
        completed = true;
    });
    world.runUntil([&] { return completed; });
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), ShuttingDown);
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(intent.cycles, 0);
    EXPECT_EQ(world.blocks.allocations, 0u);
    EXPECT_TRUE(host.widgetHost.timelineReloads.empty());
    setConfigurationFetcher({});
}

}  // namespace
}  // namespace sysvane
