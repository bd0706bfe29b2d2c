// The connection bound holds: with every worker busy and the short queue full,
// the next connection is answered 503 with a JSON error at once (even when silent
// connections past the bound came first), and the host serves again as soon as
// connections close. A viewer that leaves its event stream frees its place soon.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <asio/io_context.hpp>

#include "cleaning/allocate_memory.hpp"
#include "host/raw_http.hpp"
#include "platform/main_actor.hpp"
#include "platform/memory_blocks.hpp"
#include "serve/http_api.hpp"
#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"

namespace sysvane::host {
namespace {

using nlohmann::json;

using testing::connectTo;

// What arrives on `fd` until `mark` is seen, the peer closes, or `limit` passes.
std::string readUntil(int fd, const std::string& mark, std::chrono::milliseconds limit) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (out.find(mark) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// A host on a free loopback port with a small bound, listening until the test ends.
struct SmallHost {
    SmallHost(int workers, int queued, int streams) {
        options.port = 0;
        options.token = newToken();
        options.dataDir = dir.path();
        options.workers = workers;
        options.queuedConnections = queued;
        options.maxStreams = streams;
        api = std::make_unique<HttpApi>(host, options);
        std::string error;
        bound = api->bind(&error);
        EXPECT_TRUE(bound) << error;
        if (!bound) return;
        listener = std::thread([this] { api->run(); });
        for (int i = 0; i < 500 && !api->isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~SmallHost() {
        api->stop();
        if (listener.joinable()) listener.join();
    }
    httplib::Result status() {
        httplib::Client client("127.0.0.1", api->port());
        client.set_read_timeout(10, 0);
        return client.Get("/api/status", {{"X-Sysvane-Token", options.token}});
    }

    testing::TempDir dir;
    testing::FixtureWorld world{R"({"clock": {"now": "2026-03-02T10:00:00Z"}})", dir.path()};
    platform::SimulatedMemoryBlocks blocks;
    AllocateMemory cleaner{platform::mainRunLoopTimers(), blocks};
    asio::io_context io;
    ManualClock clock;
    EventBus bus;
    HostService host{
        *world.context, CleaningServices{*world.context, cleaner}, io, clock, bus, {dir.path(), {}, {}, {}, {}}};
    ApiOptions options;
    std::unique_ptr<HttpApi> api;
    bool bound = false;
    std::thread listener;
};

TEST(ConnectionLimit, BeyondTheBoundConnectionsAreRefusedWith503) {
    SmallHost small(3, 2, 64);
    ASSERT_TRUE(small.bound);
    const int port = small.api->port();

    // Silent connections: each holds a worker (or a queue place) until its read times out.
    std::vector<int> silent;
    for (int i = 0; i < 5; ++i) silent.push_back(connectTo(port));
    for (int fd : silent) ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all accepted
    // More silent ones, past the bound: each is answered without a request, and none of
    // them may hold up the refusal of the next (a refusal that waited for the request
    // would keep a refusing thread for the whole read time-out).
    std::vector<int> past;
    for (int i = 0; i < 4; ++i) past.push_back(connectTo(port));
    for (int fd : past) ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    auto start = std::chrono::steady_clock::now();
    auto refused = small.status();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4))
        << "the refusal waited behind silent ones";
    json e = json::parse(refused->body);
    EXPECT_EQ(e["status"], 503);
    EXPECT_TRUE(e["error"].is_string());
    EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
    for (int fd : past) {
        EXPECT_EQ(readUntil(fd, "}", std::chrono::milliseconds(3000)).rfind("HTTP/1.1 503", 0), 0u);
        ::close(fd);
    }

    for (int fd : silent) ::close(fd);
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i) {
        auto again = small.status();
        served = again && again->status == 200;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(served);
}

// Hundreds of idle connections held open past the bound (each answered 503, none ever
// closed by its client) hold up neither the refusal of the next client nor, once the
// bound has room again, its answer.
TEST(ConnectionLimit, HundredsOfIdleConnectionsDoNotDelayTheNextClient) {
    SmallHost small(3, 2, 64);
    ASSERT_TRUE(small.bound);
    const int port = small.api->port();
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        int fd = connectTo(port);
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    auto start = std::chrono::steady_clock::now();
    auto refused = small.status();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
        << "the refusal waited behind idle ones";
    // The last of the idle ones got its answer too.
    EXPECT_EQ(readUntil(idle.back(), "}", std::chrono::milliseconds(3000)).rfind("HTTP/1.1 503", 0), 0u);
    for (int fd : idle) ::close(fd);
}

// A stream whose viewer left (a closed tab) holds a worker and a stream place only
// until the host notices, which must not wait for its next keep-alive.
TEST(ConnectionLimit, AStreamWhoseViewerLeftFreesItsPlaceSoon) {
    SmallHost small(4, 2, 1);
    ASSERT_TRUE(small.bound);
    const int port = small.api->port();
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nX-Sysvane-Token: " + small.options.token + "\r\n\r\n";
    auto openStream = [&] {
        int fd = connectTo(port);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        return std::pair{fd, readUntil(fd, "retry:", std::chrono::milliseconds(5000))};
    };
    auto [first, opened] = openStream();
    ASSERT_EQ(opened.rfind("HTTP/1.1 200", 0), 0u) << opened;
    ::close(first);

    // The only stream place is free again well before a keep-alive (15 s) would have told.
    auto start = std::chrono::steady_clock::now();
    int streams = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
        auto s = small.status();
        ASSERT_TRUE(s);
        streams = json::parse(s->body)["streams"].get<int>();
        if (streams == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(streams, 0);
    auto [second, again] = openStream();
    EXPECT_EQ(again.rfind("HTTP/1.1 200", 0), 0u) << again;
    ::close(second);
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
    HostService host(*world.context, CleaningServices{*world.context, cleaner}, io, clock, bus,
                     {dir.path(), {}, {}, {}, {}});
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
        if (!returned) api.stop();  // unstick it so the test can end
        listener.join();
        EXPECT_TRUE(returned) << (stopFirst ? "stop before run" : "stop racing run");
    }
}

}  // namespace
}  // namespace sysvane::host
