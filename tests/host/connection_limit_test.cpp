// The connection bound holds: with every worker busy and the short queue full,
// the next connection is answered 503 with a JSON error at once, and the host
// serves again as soon as connections close.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <asio/io_context.hpp>

#include "cleaning/allocate_memory.hpp"
#include "platform/main_actor.hpp"
#include "platform/memory_blocks.hpp"
#include "serve/http_api.hpp"
#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"

namespace sysvane::host {
namespace {

using nlohmann::json;

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(ConnectionLimit, BeyondTheBoundConnectionsAreRefusedWith503) {
    testing::TempDir dir;
    testing::FixtureWorld world(R"({"clock": {"now": "2026-03-02T10:00:00Z"}})", dir.path());
    platform::SimulatedMemoryBlocks blocks;
    AllocateMemory cleaner(platform::mainRunLoopTimers(), blocks);
    asio::io_context io;
    ManualClock clock;
    EventBus bus;
    HostService host(*world.context, CleaningServices{*world.context, cleaner}, io, clock, bus, {dir.path(), {}, {}, {}});
    ApiOptions options;
    options.port = 0;
    options.token = newToken();
    options.dataDir = dir.path();
    options.workers = 3;
    options.queuedConnections = 2;
    HttpApi api(host, options);
    std::string error;
    ASSERT_TRUE(api.bind(&error)) << error;
    std::thread listener([&] { api.run(); });
    for (int i = 0; i < 500 && !api.isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));

    auto status = [&] {
        httplib::Client client("127.0.0.1", api.port());
        client.set_read_timeout(10, 0);
        return client.Get("/api/status");
    };

    // Silent connections: each holds a worker (or a queue place) until its read times out.
    std::vector<int> silent;
    for (int i = 0; i < 5; ++i) silent.push_back(connectTo(api.port()));
    for (int fd : silent) ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all accepted

    auto refused = status();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    json e = json::parse(refused->body);
    EXPECT_EQ(e["status"], 503);
    EXPECT_TRUE(e["error"].is_string());
    EXPECT_EQ(refused->get_header_value("Retry-After"), "1");

    for (int fd : silent) ::close(fd);
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i) {
        auto again = status();
        served = again && again->status == 200;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(served);
    api.stop();
    listener.join();
}


// A stop that comes before the listener has started (a signal right after start-up)
// must still end it: the HTTP library alone would ignore it and listen forever.
TEST(ConnectionLimit, AStopBeforeTheListenerRunsIsNotLost) {
    testing::TempDir dir;
    testing::FixtureWorld world(R"({"clock": {"now": "2026-03-02T10:00:00Z"}})", dir.path());
    platform::SimulatedMemoryBlocks blocks;
    AllocateMemory cleaner(platform::mainRunLoopTimers(), blocks);
    asio::io_context io;
    ManualClock clock;
    EventBus bus;
    HostService host(*world.context, CleaningServices{*world.context, cleaner}, io, clock, bus, {dir.path(), {}, {}, {}});
    for (bool stopFirst : {true, false}) {
        ApiOptions options;
        options.port = 0;
        options.token = newToken();
        options.dataDir = dir.path();
        HttpApi api(host, options);
        std::string error;
        ASSERT_TRUE(api.bind(&error)) << error;
        if (stopFirst) api.stop();
        std::promise<void> ended;
        auto done = ended.get_future();
        std::thread listener([&] {
            api.run();
            ended.set_value();
        });
        if (!stopFirst) api.stop();  // most likely before the thread has begun to listen
        bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!returned) api.stop();   // unstick it so the test can end
        listener.join();
        EXPECT_TRUE(returned) << (stopFirst ? "stop before run" : "stop racing run");
    }
}

}  // namespace
}  // namespace sysvane::host
