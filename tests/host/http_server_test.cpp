// The host's HTTP server on its own, over loopback: request forms a browser or
// curl may send (chunked bodies, 100-continue, HEAD, encoded paths and
// queries), malformed ones refused with their status, streams ended by a stop,
// and the command line's client against it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "host/raw_http.hpp"
#include "serve/http_client.hpp"
#include "serve/http_server.hpp"

namespace sysvane::host {
namespace {

using testing::Answer;
using testing::sendRaw;

// Runs the server inside the test program, with small limits and a few routes whose answers show
// what was parsed, and sends it raw bytes or uses the command line's client. SetUp binds first,
// runs the server on a second thread and waits until it reports that it is running; TearDown stops
// it and joins that thread. The stream route and its test share one promise, which can be
// fulfilled only once, so a test may open the stream a single time. The tests without the fixture
// create their own servers, to stop one before it runs or to hold a port.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        http::Limits limits;
        // Kept small so that the rows can cross it by a single byte, with 65.
        limits.maxBodyBytes = 64;
        limits.workers = 4;
        limits.queued = 4;
        server = std::make_unique<http::Server>(limits);
        server->post("/echo",
                     [](const http::Request& req, http::Response& res) { res.setContent(req.body, "text/plain"); });
        // The answer joins the captured path, the query value and a header with bars, so one
        // string shows how all three were decoded: "a b/c|x y&z|yes".
        server->get(R"(/path/(.+))", [](const http::Request& req, http::Response& res) {
            res.setContent(std::string(req.matches[1]) + "|" + req.param("q") + "|" + req.header("X-Test"),
                           "text/plain");
        });
        server->get("/throw", [](const http::Request&, http::Response&) { throw std::runtime_error("boom"); });
        server->get("/stream", [this](const http::Request&, http::Response& res) {
            res.setStream(
                "text/event-stream",
                [](http::StreamSink& sink) {
                    // Sets the pace at no more than one tick every 20 ms; without it the stream
                    // would write as fast as it could.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return sink.write("tick\n");
                },
                [this] { streamFinished.set_value(); });
        });
        // Puts the status in the body, so the rows below can tell that a refusal went through this
        // handler.
        server->onError([](const http::Request&, http::Response& res) {
            res.setContent("error " + std::to_string(res.status), "text/plain");
        });
        server->onException([](const http::Request&, http::Response& res, std::exception_ptr) {
            res.status = 500;
            res.setContent("caught", "text/plain");
        });
        std::string error;
        // Port 0 lets the system pick a free one, so tests can run side by side. bind returns the
        // port it got, or 0 on failure.
        port = server->bind("127.0.0.1", 0, &error);
        ASSERT_NE(port, 0) << error;
        runner = std::thread([this] { server->run(); });
        // run() blocks on its own thread, so its start has to be awaited, here for up to 500 * 2
        // ms = 1 s.
        for (int i = 0; i < 500 && !server->isRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void TearDown() override {
        server->stop();
        // The thread may never have started, if bind failed, or may already have been joined by
        // the test. One that is still joinable must be joined, since destroying it would end the
        // program.
        if (runner.joinable()) runner.join();
    }

    std::string request(const std::string& line, const std::string& headers = "", const std::string& body = "") {
        // Adds no length for the body: a row has to state its own framing, which is what lets it
        // state a wrong one.
        return line + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n" + body;
    }

    std::unique_ptr<http::Server> server;
    std::thread runner;
    int port = 0;
    std::promise<void> streamFinished;
};

TEST_F(HttpServerTest, RequestFormsAreReadAndMalformedOnesRefused) {
    struct Row {
        std::string name, raw;
        int status;
        std::string body;
    };
    // Chunk sizes are hexadecimal: "40" is 64 bytes, exactly the limit, and the next chunk of 1
    // goes over it. In the accepted chunked body, 4 + 3 bytes make "abcdefg", and ";x=y" is a
    // chunk extension that must not reach the handler.
    const std::vector<Row> rows = {
        {"plain body", request("POST /echo HTTP/1.1", "Content-Length: 5\r\n", "hello"), 200, "hello"},
        {"chunked body",
         request("POST /echo HTTP/1.1", "Transfer-Encoding: chunked\r\n", "4\r\nabcd\r\n3;x=y\r\nefg\r\n0\r\n\r\n"),
         200, "abcdefg"},
        {"stray line end after the body", request("POST /echo HTTP/1.1", "Content-Length: 5\r\n", "hello\r\n"), 200,
         "hello"},
        {"bare line ends", "POST /echo HTTP/1.0\nHost: x\nContent-Length: 2\n\nok", 200, "ok"},
        {"encoded path and query", request("GET /path/a%20b%2Fc?q=x+y%26z HTTP/1.1", "x-test: yes\r\n"), 200,
         "a b/c|x y&z|yes"},
        {"no route", request("GET /nothing HTTP/1.1"), 404, "error 404"},
        {"GET route by POST", request("POST /path/a HTTP/1.1", "Content-Length: 0\r\n"), 404, "error 404"},
        {"handler throws", request("GET /throw HTTP/1.1"), 500, "caught"},
        {"body over the limit", request("POST /echo HTTP/1.1", "Content-Length: 65\r\n", std::string(65, 'x')), 413,
         "error 413"},
        {"chunked body over the limit",
         request("POST /echo HTTP/1.1", "Transfer-Encoding: chunked\r\n",
                 "40\r\n" + std::string(64, 'x') + "\r\n1\r\nx\r\n0\r\n\r\n"),
         413, "error 413"},
        {"length beyond any number", request("POST /echo HTTP/1.1", "Content-Length: 99999999999999999999999\r\n"), 413,
         "error 413"},
        {"length not a number", request("POST /echo HTTP/1.1", "Content-Length: 5x\r\n", "hello"), 400, "error 400"},
        {"unknown transfer coding", request("POST /echo HTTP/1.1", "Transfer-Encoding: gzip\r\n"), 501, "error 501"},
        {"bad chunk size", request("POST /echo HTTP/1.1", "Transfer-Encoding: chunked\r\n", "zz\r\nab\r\n0\r\n\r\n"),
         400, "error 400"},
        {"no version", "GET /path/a\r\n\r\n", 400, "error 400"},
        {"unknown version", request("GET /path/a HTTP/2.0"), 400, "error 400"},
        {"header without a colon", request("GET /path/a HTTP/1.1", "Broken header\r\n"), 400, "error 400"},
        {"too many headers",
         request("GET /path/a HTTP/1.1",
                 [] {
                     std::string h;
                     // The 120 lines come to 1090 bytes in all, so this row is about the number of
                     // headers, not their size.
                     for (int i = 0; i < 120; ++i) h += "X-" + std::to_string(i) + ": 1\r\n";
                     return h;
                 }()),
         400, "error 400"},
    };
    for (const auto& row : rows) {
        Answer a = sendRaw(port, row.raw);
        EXPECT_EQ(a.status, row.status) << row.name << ": " << a.raw.substr(0, 200);
        EXPECT_EQ(a.body, row.body) << row.name;
        // Holds for each row, refused or not, including the HTTP/1.0 request and those too broken
        // to ask for it.
        EXPECT_NE(a.head.find("Connection: close"), std::string::npos) << row.name;
    }
}

TEST_F(HttpServerTest, HeadAnswersTheHeadersOfGetWithoutTheBody) {
    Answer get = sendRaw(port, request("GET /path/abc HTTP/1.1"));
    Answer head = sendRaw(port, request("HEAD /path/abc HTTP/1.1"));
    ASSERT_EQ(get.status, 200);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    // HEAD has to announce the length GET would send, although its own body is empty.
    EXPECT_NE(head.head.find("Content-Length: " + std::to_string(get.body.size())), std::string::npos) << head.head;
}

TEST_F(HttpServerTest, AContinueIsSentBeforeTheBodyIsRead) {
    Answer a = sendRaw(port, request("POST /echo HTTP/1.1", "Content-Length: 3\r\nExpect: 100-continue\r\n", "abc"));
    // The body is sent without waiting, so both answers arrive in one read; the interim one must
    // be first and complete.
    EXPECT_EQ(a.raw.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", 0), 0u) << a.raw;
    EXPECT_EQ(a.raw.substr(a.raw.size() - 3), "abc");
    // Too large: refused at once, with no invitation to send it.
    Answer big = sendRaw(port, request("POST /echo HTTP/1.1", "Content-Length: 1000\r\nExpect: 100-continue\r\n"));
    EXPECT_EQ(big.raw.rfind("HTTP/1.1 413 ", 0), 0u) << big.raw;
}

TEST_F(HttpServerTest, AStopEndsAnOpenStreamAndTheListener) {
    int fd = testing::connectTo(port);
    ASSERT_GE(fd, 0);
    std::string raw = request("GET /stream HTTP/1.1");
    ASSERT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
    // Leaves room for several ticks of 20 ms, so the stop meets a stream that is already under
    // way.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    auto finished = streamFinished.get_future();
    server->stop();
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Joining here shows that run() returns after a stop; TearDown then finds the thread no longer
    // joinable.
    runner.join();
    std::string got = testing::readAll(fd, std::chrono::seconds(5));
    ::close(fd);
    EXPECT_NE(got.find("Transfer-Encoding: chunked"), std::string::npos) << got;
    // "tick\n" is five bytes, so each tick travels as a chunk of size 5.
    EXPECT_NE(got.find("5\r\ntick\n\r\n"), std::string::npos) << got;
    // The empty last chunk is how a client tells a finished stream from a broken connection.
    EXPECT_EQ(got.substr(got.size() - 5), "0\r\n\r\n") << "the stream did not end cleanly";
    EXPECT_FALSE(server->isRunning());
    int late = testing::connectTo(port);
    EXPECT_LT(late, 0) << "a connection after the stop was taken";
    if (late >= 0) ::close(late);
}

TEST(HttpServer, AStopBeforeRunIsNotLost) {
    http::Server server(http::Limits{});
    std::string error;
    ASSERT_NE(server.bind("127.0.0.1", 0, &error), 0) << error;
    // The stop comes before run() is called and has to be remembered, or run() would block with
    // nobody left to end it.
    server.stop();
    // The task refers to server, and ran is declared after it, so its destructor waits for the
    // task before server goes away.
    auto ran = std::async(std::launch::async, [&] { server.run(); });
    EXPECT_EQ(ran.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(HttpServer, ABusyPortIsSaid) {
    http::Server first(http::Limits{});
    std::string error;
    int port = first.bind("127.0.0.1", 0, &error);
    ASSERT_NE(port, 0) << error;
    http::Server second(http::Limits{});
    // The first server holds the port by being bound, without running, and is still alive here.
    EXPECT_EQ(second.bind("127.0.0.1", port, &error), 0);
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

TEST_F(HttpServerTest, TheClientPostsAndReadsTheAnswer) {
    std::string error;
    auto a = http::postJson("127.0.0.1", port, "/echo", {{"X-Token", "t"}}, R"({"a":1})", &error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->body, R"({"a":1})");

    // 60 bytes pass the server's limit of 64 but exceed the 32 the client accepts, so the refusal
    // comes from the client.
    auto large = http::postJson("127.0.0.1", port, "/echo", {}, std::string(60, 'x'), &error, {.maxAnswerBytes = 32});
    EXPECT_FALSE(large);
    EXPECT_NE(error.find("too large"), std::string::npos) << error;

    // Nothing listens on a port just let go.
    int free = 0;
    {
        http::Server gone(http::Limits{});
        // The server is destroyed at the end of this block, which releases the port, so the
        // request after it meets a port without a listener.
        free = gone.bind("127.0.0.1", 0, &error);
    }
    EXPECT_FALSE(http::postJson("127.0.0.1", free, "/echo", {}, "{}", &error));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

}  // namespace
}  // namespace sysvane::host
