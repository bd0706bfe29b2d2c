// Malformed and hostile HTTP requests against `sysvane serve`, sent as raw
// bytes over loopback: each gets its status and a JSON error, nothing changes,
// the host stays up, and a client reading the event stream meanwhile is not
// disturbed. Slow clients are cut off after the read timeout.
#include <gtest/gtest.h>
#include <httplib.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/raw_http.hpp"
#include "host/serve_process.hpp"
#include "support/run_command.hpp"

namespace sysvane {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::connectTo;
using testing::readAll;
using testing::ScratchDir;
using testing::sendRaw;
using testing::ServeProcess;
using Clock = std::chrono::steady_clock;

// Each test gets a fresh host process on its own scratch folder and talks to it in two ways:
// through an HTTP client that carries the owner's token, and through request bytes put together by
// hand. SetUp starts the process and waits for its placements; TearDown stops it with SIGTERM and
// expects 0. The request builders take port and token from the running process, so they can be
// used only once SetUp has created it. The tests compare the answers with what is expected, then
// look at the host's state or ask again to see that it still serves. Tests that watch the event
// stream read it on a second thread, which must be told to stop and joined before the test ends.
class HostileRequests : public ::testing::Test {
protected:
    // A failed assertion in here keeps the test body from running, but gtest still calls TearDown.
    // That is why TearDown checks host for null before it stops the process.
    void SetUp() override {
        auto fixture = scratch.write("fixture.json", R"({"clock": {"now": "2026-03-02T10:00:00Z"}})");
        host = std::make_unique<ServeProcess>(scratch.path() / "data", fixture);
        ASSERT_TRUE(host->waitListening()) << host->out << host->err;
        // Listening comes before the placements have their entries, so this polls up to 300 times
        // with 50 ms between, about 15 s plus the time of the requests.
        for (int i = 0; i < 300 && !entriesReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    void TearDown() override {
        if (host) {
            EXPECT_EQ(host->stop(SIGTERM), 0) << host->err;
        }
    }
    // Ready means that no placement has a null entry. An empty list counts as not ready, since the
    // loop alone would let it pass, and so does a request that failed or was not answered with
    // 200.
    bool entriesReady() {
        auto res = client().Get("/api/placements");
        if (!res || res->status != 200) return false;
        auto list = json::parse(res->body);
        for (const auto& p : list)
            if (p["entry"].is_null()) return false;
        return !list.empty();
    }
    // The host's owner: every request carries the token (given headers take its place).
    httplib::Client client() {
        // A new client is made for each call, so the reader threads and the test body share no
        // connection. The 20 s read timeout turns a host that hangs into a failed request.
        httplib::Client c(host->host, host->port);
        c.set_read_timeout(20, 0);
        c.set_default_headers({{"X-Sysvane-Token", host->token}});
        return c;
    }
    std::string hostHeader() { return "Host: 127.0.0.1:" + std::to_string(host->port) + "\r\n"; }
    std::string post(const std::string& path, const std::string& body, const std::string& extra = "") {
        // Content-Length is computed from body, and extra comes after it, so a caller can add a
        // second, conflicting framing header. Text in extra must be whole header lines that each
        // end in CRLF, because the blank line that closes the headers follows directly.
        return "POST " + path + " HTTP/1.1\r\n" + hostHeader() + "X-Sysvane-Token: " + host->token +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n" + extra + "\r\n" + body;
    }
    // A GET by the owner, with the token; anonymous(): by anyone else on the machine.
    std::string get(const std::string& path, const std::string& extra = "") {
        // The token goes in as one more header line ahead of extra, so owner and stranger send the
        // same request apart from that line.
        return anonymous(path, "X-Sysvane-Token: " + host->token + "\r\n" + extra);
    }
    std::string anonymous(const std::string& path, const std::string& extra = "") {
        return "GET " + path + " HTTP/1.1\r\n" + hostHeader() + "Connection: close\r\n" + extra + "\r\n";
    }
    // The secret of the owner's session cookie, as the host keeps it.
    std::string sessionSecret() {
        // The file is read as it stands, without trimming. If it cannot be opened the result is an
        // empty string, so a caller that builds cookies from it checks the length first.
        std::ifstream in(scratch.path() / "data" / "session.key");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What a hostile request must not change.
    json state() {
        // Takes only what should hold still between two snapshots: the ids of the placements and
        // not their entries, the stored value of each setting, and the authorization part of the
        // notifications. Two results can then be compared as a whole.
        json s;
        s["placements"] = json::array();
        for (const auto& p : json::parse(client().Get("/api/placements")->body)) s["placements"].push_back(p["id"]);
        json settings = json::parse(client().Get("/api/settings")->body);  // outlives the loop over its keys
        for (const auto& k : settings["keys"]) s["settings"][k["key"].get<std::string>()] = k["stored"];
        s["activity"] = json::parse(client().Get("/api/activity")->body);
        s["notifications"] = json::parse(client().Get("/api/notifications")->body)["authorization"];
        s["controls"] = json::parse(client().Get("/api/controls")->body);
        s["configSource"] = json::parse(client().Get("/api/config/source")->body);
        return s;
    }

    ScratchDir scratch;
    std::unique_ptr<ServeProcess> host;
};

// All requests are built first, the stored values and the first snapshot follow, then the event
// stream is opened, and only then are the rows sent one by one. The second snapshot is taken
// before the reload at the end, so that reload cannot affect the comparison.
TEST_F(HostileRequests, EachIsRefusedWithItsStatusAndChangesNothing) {
    const std::string tap = "/api/placements/WE_RAM-systemSmall/tap";
    const std::string port = std::to_string(host->port);
    struct Row {
        std::string name, request;
        int status;
        bool jsonError;                                 // false: a 200 answer, checked for its own shape
        std::function<void(const Answer&)> check = {};  // an answer that is no JSON error nor a tap, checked so
    };
    // Browsers do not keep cookies apart by port, so the port is part of the name: a host on port
    // 8123 uses "sysvane-8123". One row sends the right secret under "sysvane-1" and must be
    // refused.
    const std::string cookie = "sysvane-" + port;
    const std::string secret = sessionSecret();
    // The rows depend on this length: a forged cookie of 64 characters differs from the real one
    // only in content, and one cut to 63 only in length.
    ASSERT_EQ(secret.size(), 64u);
    // Keeps the path and query of the dashboard address, from "/open?" to its end, which is what a
    // request line needs.
    const std::string openPath = host->dashboard.substr(host->dashboard.find("/open?"));
    // A header's value in an answer ("" when absent); the host writes the names as given here.
    auto headerOf = [](const Answer& a, const std::string& name) {
        // The leading line end keeps a name from matching inside another header; it is there for
        // the first header too, after the status line. The offset skips the name plus four
        // characters: for "Location", 8 + 4 = 12. For a last header with no line end behind it,
        // substr stops at the end of the head.
        auto at = a.head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return std::string();
        at += name.size() + 4;
        return a.head.substr(at, a.head.find("\r\n", at) - at);
    };
    // The refusal page must leak neither the token nor the element that would hold it, must name
    // the command that opens a session, and must not set a cookie.
    auto noTokenPage = [this, headerOf](const Answer& a) {
        EXPECT_EQ(a.body.find(host->token), std::string::npos) << a.body;
        EXPECT_EQ(a.body.find("sysvane-token"), std::string::npos) << a.body;
        EXPECT_NE(a.body.find("sysvane open"), std::string::npos) << a.body;
        EXPECT_EQ(headerOf(a, "Set-Cookie"), "");
    };
    // The rows run in this order, and those for the one-time address depend on it: HEAD must not
    // use the code up, the first GET succeeds, the second is refused. Sizes lie just past their
    // limits: 9000 bytes against 8192, and 70 * 1024 = 71680 against 65536. The number 1e400 does
    // not fit a double and is refused, while 1e308 fits and is merely a tap that hits nothing. For
    // two equal lengths, post() writes 2 for "{}" and extra repeats it.
    std::vector<Row> rows = {
        {"header line over 8 KiB", get("/api/status", "X-Pad: " + std::string(9000, 'a') + "\r\n"), 400, true},
        {"request target over 8 KiB", get("/api/placements/" + std::string(9000, 'a')), 414, true},
        {"body over 64 KiB", post("/api/reload", "{\"kind\": null, \"pad\": \"" + std::string(70 * 1024, 'x') + "\"}"),
         413, true},
        {"Content-Length of a terabyte",
         "POST /api/reload HTTP/1.1\r\n" + hostHeader() + "X-Sysvane-Token: " + host->token +
             "\r\nContent-Length: 1000000000000\r\nConnection: close\r\n\r\n{",
         413, true},
        {"bad JSON", post(tap, "{\"x\": 1, \"y\": "), 400, true},
        {"JSON that is not an object", post(tap, "[1, 2]"), 400, true},
        {"NaN coordinate (not JSON)", post(tap, R"({"x": NaN, "y": 1})"), 400, true},
        {"infinite coordinate", post(tap, R"({"x": 1e400, "y": 1})"), 400, true},
        {"string coordinate", post(tap, R"({"x": "10", "y": 1})"), 400, true},
        {"null coordinate", post(tap, R"({"x": null, "y": 1})"), 400, true},
        {"tap outside the canvas", post(tap, R"({"x": 400, "y": 400})"), 200, false},
        {"negative tap", post(tap, R"({"x": -1, "y": -99999})"), 200, false},
        {"huge tap", post(tap, R"({"x": 1e308, "y": 1e308})"), 200, false},
        {"unknown placement (tap)", post("/api/placements/WE_NOPE-systemSmall/tap", R"({"x": 1, "y": 1})"), 404, true},
        {"unknown placement (picture)", get("/api/placements/WE_NOPE-systemSmall/picture.png"), 404, true},
        {"path climbing out", get("/api/placements/../../../etc/passwd"), 404, true},
        {"unknown control", post("/api/controls/WEC_NOPE", "{}"), 404, true},
        {"unknown setting", post("/api/settings/notAKey", R"({"value": 1})"), 404, true},
        {"unknown presentation", post("/api/activity/tap", R"({"x": 1, "y": 1, "presentation": "sideways"})"), 404,
         true},
        {"PUT", "PUT /api/reload HTTP/1.1\r\n" + hostHeader() + "Content-Length: 2\r\nConnection: close\r\n\r\n{}", 405,
         true},
        {"DELETE",
         "DELETE /api/placements/WE_RAM-systemSmall HTTP/1.1\r\n" + hostHeader() + "Connection: close\r\n\r\n", 405,
         true},
        {"OPTIONS preflight",
         "OPTIONS /api/reload HTTP/1.1\r\n" + hostHeader() +
             "Origin: http://evil.example\r\nAccess-Control-Request-Method: POST\r\nConnection: close\r\n\r\n",
         405, true},
        {"GET on a POST route", get("/api/reload"), 404, true},
        {"no token",
         "POST /api/reload HTTP/1.1\r\n" + hostHeader() + "Content-Length: 2\r\nConnection: close\r\n\r\n{}", 403,
         true},
        {"wrong token",
         "POST /api/reload HTTP/1.1\r\n" + hostHeader() + "X-Sysvane-Token: " + std::string(64, '0') +
             "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
         403, true},
        {"token of another length",
         "POST /api/reload HTTP/1.1\r\n" + hostHeader() + "X-Sysvane-Token: " + host->token.substr(0, 10) +
             "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
         403, true},
        {"foreign Host",
         "POST /api/reload HTTP/1.1\r\nHost: evil.example:" + port + "\r\nX-Sysvane-Token: " + host->token +
             "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
         403, true},
        {"no Host", "GET /api/placements HTTP/1.1\r\nConnection: close\r\n\r\n", 403, true},
        {"foreign Origin", post("/api/settings/refreshSeconds", R"({"value": 17})", "Origin: http://evil.example\r\n"),
         403, true},
        {"null Origin", post("/api/settings/refreshSeconds", R"({"value": 17})", "Origin: null\r\n"), 403, true},
        {"base address with a query",
         post("/api/config/source", R"({"baseAddress": "https://files.example.org/s/?x=1"})"), 400, true},
        {"base address without the closing slash",
         post("/api/config/source", R"({"baseAddress": "https://files.example.org/s"})"), 400, true},
        {"base address through the settings route",
         post("/api/settings/configurationsBaseAddress", R"({"value": "https://files.example.org/s/#x"})"), 404, true},
        // Numbers out of range or not numbers at all: refused, and the stored value stays.
        {"refresh of 0 s", post("/api/settings/refreshSeconds", R"({"value": 0})"), 400, true},
        {"refresh under a second, as text", post("/api/settings/refreshSeconds", R"({"value": "0.5"})"), 400, true},
        {"refresh beyond a day", post("/api/settings/refreshSeconds", R"({"value": 86401})"), 400, true},
        {"negative refresh", post("/api/settings/refreshSeconds", R"({"value": "-5"})"), 400, true},
        {"refresh with a unit", post("/api/settings/refreshSeconds", R"({"value": "5s"})"), 400, true},
        {"refresh after a blank", post("/api/settings/refreshSeconds", R"({"value": " 5"})"), 400, true},
        {"empty refresh", post("/api/settings/refreshSeconds", R"({"value": ""})"), 400, true},
        {"refresh as words", post("/api/settings/refreshSeconds", R"({"value": "nan"})"), 400, true},
        {"infinite refresh", post("/api/settings/refreshSeconds", R"({"value": "inf"})"), 400, true},
        {"refresh as a boolean", post("/api/settings/refreshSeconds", R"({"value": true})"), 400, true},
        {"refresh stored as a boolean", post("/api/settings/refreshSeconds", R"({"type": "bool", "value": "5"})"), 400,
         true},
        {"threshold of 0 %", post("/api/settings/usedRamPercentForNotification", R"({"value": 0})"), 400, true},
        {"threshold over 100 %", post("/api/settings/usedRamPercentForNotification", R"({"value": "100.5"})"), 400,
         true},
        {"threshold as letters", post("/api/settings/usedRamPercentForNotification", R"({"value": "abc"})"), 400, true},
        {"ask-before-clean as text", post("/api/settings/dashboardCleansWithoutAsking", R"({"value": "yes"})"), 400,
         true},
        // Only the owner: another user on the machine has neither the token nor the session cookie.
        {"the page without the session", anonymous("/"), 403, false, noTokenPage},
        {"settings without the session", anonymous("/api/settings"), 403, true},
        {"a picture without the session", anonymous("/api/placements/WE_RAM-systemSmall/picture.png"), 403, true},
        {"a tree without the session", anonymous("/api/placements/WE_RAM-systemSmall/tree"), 403, true},
        {"the event stream without the session", anonymous("/api/events"), 403, true},
        {"the activity's picture without the session", anonymous("/api/activity/lockScreen.svg"), 403, true},
        {"an unknown route without the session", anonymous("/api/nothing-here"), 403, true},
        {"a forged session", anonymous("/api/settings", "Cookie: " + cookie + "=" + std::string(64, '0') + "\r\n"), 403,
         true},
        {"a session of another length",
         anonymous("/api/settings", "Cookie: " + cookie + "=" + secret.substr(0, 63) + "\r\n"), 403, true},
        {"an empty session", anonymous("/api/settings", "Cookie: " + cookie + "=\r\n"), 403, true},
        {"the session under another port's name", anonymous("/api/settings", "Cookie: sysvane-1=" + secret + "\r\n"),
         403, true},
        {"the page with a forged session", anonymous("/", "Cookie: " + cookie + "=" + std::string(64, 'f') + "\r\n"),
         403, false, noTokenPage},
        {"a POST with the session but no token",
         "POST /api/reload HTTP/1.1\r\n" + hostHeader() + "Cookie: " + cookie + "=" + secret +
             "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
         403, true},
        {"the one-time address with a wrong code", anonymous("/open?code=" + std::string(64, '0')), 403, false,
         noTokenPage},
        {"the one-time address without a code", anonymous("/open"), 403, false, noTokenPage},
        {"the token in place of the code", anonymous("/open?code=" + host->token), 403, false, noTokenPage},
        {"the one-time address, asked for by HEAD",
         "HEAD " + openPath + " HTTP/1.1\r\n" + hostHeader() + "Connection: close\r\n\r\n", 403, false,
         [&](const Answer& a) { EXPECT_EQ(headerOf(a, "Set-Cookie"), ""); }},
        {"the one-time address, opened", anonymous(openPath), 303, false,
         [&](const Answer& a) {
             // The whole value is compared, attributes included: HttpOnly hides the cookie from
             // scripts in the page, and SameSite=Strict keeps browsers from sending it with
             // requests that come from another site.
             EXPECT_EQ(headerOf(a, "Set-Cookie"), cookie + "=" + secret + "; HttpOnly; SameSite=Strict; Path=/");
             // The redirect leads to the plain page, so the browser's address no longer holds the
             // code that was just used.
             EXPECT_EQ(headerOf(a, "Location"), "/");
         }},
        {"the one-time address, opened again", anonymous(openPath), 403, false, noTokenPage},
        {"the page with the session", anonymous("/", "Cookie: other=1; " + cookie + "=" + secret + "\r\n"), 200, false,
         [&](const Answer& a) { EXPECT_NE(a.body.find("content=\"" + host->token + "\""), std::string::npos); }},
        {"settings with the session", anonymous("/api/settings", "Cookie: " + cookie + "=" + secret + "\r\n"), 200,
         false, [](const Answer& a) { EXPECT_TRUE(json::parse(a.body, nullptr, false).contains("keys")) << a.body; }},
        // Fields of the wrong type, unknown kinds and ambiguous framing: refused, never a 500.
        {"tap with background \"no\"", post(tap, R"({"x": 1, "y": 1, "background": "no"})"), 400, true},
        {"tap with background null", post(tap, R"({"x": 1, "y": 1, "background": null})"), 400, true},
        {"tap with background 0", post(tap, R"({"x": 1, "y": 1, "background": 0})"), 400, true},
        {"reload of an unknown kind", post("/api/reload", R"({"kind": "WE_NOPE"})"), 404, true},
        {"two Content-Length headers", post("/api/reload", R"({"kind": null})", "Content-Length: 2\r\n"), 400, true},
        {"two equal Content-Length headers", post("/api/reload", "{}", "Content-Length: 2\r\n"), 400, true},
        {"Content-Length beside chunked", post("/api/reload", "2\r\n{}\r\n0\r\n\r\n", "Transfer-Encoding: chunked\r\n"),
         400, true},
    };

    // Values a refusal must leave in place (none may be removed by bad input).
    for (const auto& [key, value] :
         {std::pair{"refreshSeconds", json("3")}, std::pair{"usedRamPercentForNotification", json(80)}}) {
        // Both settings get a stored value first. Without one, a refused request that erased the
        // setting would look the same as one that left it alone.
        auto set = client().Post("/api/settings/" + std::string(key), {{"X-Sysvane-Token", host->token}},
                                 json{{"value", value}}.dump(), "application/json");
        ASSERT_TRUE(set);
        ASSERT_EQ(set->status, 200) << set->body;
    }
    json before = state();
    // The threshold was sent as the number 80 and reads back as the text "80", so the snapshot
    // compares the stored form.
    EXPECT_EQ(before["settings"]["usedRamPercentForNotification"]["value"], "80");
    // Another client, reading the event stream all along.
    std::atomic<bool> streamOpen{false}, stop{false};
    std::atomic<int> streamEvents{0}, errorEvents{0};
    std::thread reader([&] {
        httplib::Client c = client();
        c.set_read_timeout(30, 0);
        // Returning false from the receiver ends the request, but it is called only when data
        // arrives, so setting stop takes effect with the next chunk. The counters go up by one for
        // each chunk that holds a match, not for each event; the checks below need only growth or
        // zero.
        c.Get("/api/events", [&](const char* data, std::size_t size) {
            streamOpen = true;
            std::string chunk(data, size);
            if (chunk.find("data: ") != std::string::npos) ++streamEvents;
            if (chunk.find(R"("type":"error")") != std::string::npos) ++errorEvents;
            return !stop.load();
        });
    });
    // The first chunk must have come before any row is sent, or an error event caused by an early
    // row could go unseen. The wait is at most 200 * 20 ms = 4 s.
    for (int i = 0; i < 200 && !streamOpen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(streamOpen);

    for (const auto& row : rows) {
        Answer a = sendRaw(host->port, row.request);
        EXPECT_EQ(a.status, row.status) << row.name << ": " << a.body.substr(0, 200);
        // With exceptions turned off, a body that is not JSON gives a discarded value. This
        // matters because some rows answer with a page or with no body at all.
        json body = json::parse(a.body, nullptr, false);
        // A row's own check comes first and replaces the other two shapes. Without one, jsonError
        // picks between an error object and the answer to a tap that hit nothing.
        if (row.check) {
            // The checks do not know which row they serve; the trace adds its name to any failure
            // inside them.
            SCOPED_TRACE(row.name);
            row.check(a);
        } else if (row.jsonError) {
            // This has to be fatal: indexing a value that is not an object by key, as the next two
            // checks do, would throw.
            ASSERT_TRUE(body.is_object()) << row.name << ": " << a.body.substr(0, 200);
            EXPECT_EQ(body["status"], row.status) << row.name;
            EXPECT_TRUE(body["error"].is_string()) << row.name;
        } else {
            // Coordinates outside the canvas are valid numbers, so they are answered as a tap that
            // triggers nothing. The extra parentheses keep the commas inside the braces from
            // splitting the macro's arguments.
            EXPECT_EQ(body, (json{{"action", "none"}, {"target", nullptr}})) << row.name;
        }
    }

    EXPECT_EQ(state(), before);
    // A refused request is the caller's business alone: no viewer is told of an error.
    EXPECT_EQ(errorEvents.load(), 0);
    // The host is up and the stream reader still gets events.
    int seen = streamEvents;
    auto reload =
        client().Post("/api/reload", {{"X-Sysvane-Token", host->token}}, R"({"kind": null})", "application/json");
    ASSERT_TRUE(reload);
    EXPECT_EQ(reload->status, 200);
    // Waits up to 500 * 20 ms = 10 s and ends as soon as one more chunk with data has come.
    for (int i = 0; i < 500 && streamEvents == seen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(streamEvents.load(), seen);
    stop = true;
    // The reader returns when its next chunk arrives or when its 30 s read timeout ends the
    // request, and join waits for that. The thread uses variables of this test, so it must be over
    // before they go away.
    reader.join();
    EXPECT_FALSE(host->exited());
}

// Another account on the machine (nobody) against a running host: it finds no token in the
// page, is refused on the API, and reads neither serve.json nor the session's secret.
TEST_F(HostileRequests, AnotherUserGetsNoTokenAndIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a client as another user (nobody) needs root";
    // The shell command succeeds only if the tool, the user and the group are all there, so one
    // missing piece skips the test instead of failing it.
    if (std::system("command -v setpriv >/dev/null && id nobody >/dev/null 2>&1 && getent group nogroup >/dev/null") !=
        0)
        GTEST_SKIP() << "setpriv, the user nobody or the group nogroup is missing";
    // Only the host's own modes stand in the way: the scratch folder is opened to every user.
    std::filesystem::permissions(scratch.path(), std::filesystem::perms(0755));
    // 17 is an acceptable value for this setting, so a refusal must come from the missing token
    // and not from the number.
    const std::string body = R"({"value": 17})";
    // The requests are written to files beforehand, and the other user's shell merely copies their
    // bytes into a socket.
    scratch.write("page.http", anonymous("/"));
    scratch.write("settings.http", anonymous("/api/settings"));
    scratch.write("picture.http", anonymous("/api/placements/WE_RAM-systemSmall/picture.svg"));
    // Written out by hand because post() would add the owner's token.
    scratch.write("post.http", "POST /api/settings/refreshSeconds HTTP/1.1\r\n" + hostHeader() +
                                   "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body);
    const auto data = scratch.path() / "data";
    const auto out = scratch.path() / "nobody.out";
    // Each section is "== NAME" and what came: the answer, or the file, or why it could not be read.
    const std::string script = R"SH(
        cd /
        for f in page settings picture post; do
            echo "== $f"
            exec 3<>"/dev/tcp/127.0.0.1/$1" || continue
            cat "$2/$f.http" >&3
            cat <&3; echo
            exec 3<&-
        done
        for f in serve.json session.key; do echo "== $f"; cat "$3/$f" 2>&1; done
        exit 0
    )SH";
    // Dropping the supplementary groups matters, because the new process would otherwise keep
    // those of root. The "_" fills $0, which makes the port $1. The output file is opened by the
    // outer shell, still as root, so the other user needs no right to write there.
    const std::string command = "timeout 30 setpriv --reuid=nobody --regid=nogroup --clear-groups bash -c '" + script +
                                "' _ " + std::to_string(host->port) + " '" + scratch.path().string() + "' '" +
                                data.string() + "' >'" + out.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << testing::readWhole(out);
    const std::string said = testing::readWhole(out);
    // Returns the text between a section's title line and the next title, or up to the end for the
    // last one. The offset is the name plus four characters, for "== " and the line end: for
    // "page", 4 + 4 = 8. A section that never came gives "(missing)", which then shows in the
    // failure message.
    auto section = [&](const std::string& name) {
        auto at = said.find("== " + name + "\n");
        if (at == std::string::npos) return std::string("(missing)");
        at += name.size() + 4;
        auto end = said.find("\n== ", at);
        return said.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    // The whole output is searched, so these two lines cover the answers and the attempts to read
    // the files together.
    EXPECT_EQ(said.find(host->token), std::string::npos) << said;
    EXPECT_EQ(said.find(sessionSecret()), std::string::npos) << said;
    // rfind with position 0 can match only at the very start, so this asks whether the section
    // begins with the 403 status line.
    for (const char* refused : {"page", "settings", "picture", "post"})
        EXPECT_EQ(section(refused).rfind("HTTP/1.1 403 ", 0), 0u) << refused << ": " << section(refused);
    EXPECT_NE(section("page").find("sysvane open"), std::string::npos) << section("page");
    // The reason is checked too: a file that did not exist would also be unreadable, but with
    // another message.
    for (const char* file : {"serve.json", "session.key"})
        EXPECT_NE(section(file).find("Permission denied"), std::string::npos) << file << ": " << section(file);
    // Nothing was changed.
    auto settings = json::parse(client().Get("/api/settings")->body);
    for (const auto& k : settings["keys"])
        if (k["key"] == "refreshSeconds") {
            // This test stores no value for the setting, so null means untouched; had the POST
            // gone through, 17 would show up here.
            EXPECT_TRUE(k["stored"].is_null()) << k;
        }
}

// A store file replaced by one that is no SQLite database, as a crash or a full disk may leave it.
void damage(const std::filesystem::path& store) {
    // The store may not have been created yet, in which case its folder can be missing as well.
    std::filesystem::create_directories(store.parent_path());
    auto fresh = store;
    fresh += ".damaged";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the rename. Writing beside the store and renaming swaps the file in one step: a process that
    // has the old one open keeps the old contents, and the path leads to the damaged file.
    std::ofstream(fresh) << std::string(4096, 'x');
    std::filesystem::rename(fresh, store);
    // SQLite's side files belong to the database that was replaced, so they go too. Removing one
    // that does not exist is no error.
    for (const char* side : {"-wal", "-shm"}) {
        auto file = store;
        file += side;
        std::filesystem::remove(file);
    }
}

// A change that did not reach its store is an error, never a 200. A shared suite that cannot
// be read is said in the settings' answer, and once (not at every round) on the event stream.
TEST_F(HostileRequests, ALostWriteFailsAndADamagedSuiteIsSaid) {
    const httplib::Headers token{{"X-Sysvane-Token", host->token}};
    const auto data = scratch.path() / "data";
    // Guards events, which the reader thread appends to while settingsErrors() counts in it.
    std::mutex mutex;
    std::vector<json> events;
    std::atomic<bool> streamOpen{false}, stop{false};
    std::thread reader([&] {
        httplib::Client c(host->host, host->port);
        c.set_read_timeout(60, 0);
        std::string pending;
        c.Get("/api/events", token, [&](const char* bytes, std::size_t size) {
            streamOpen = true;
            // Chunks need not end where events end, so bytes are collected until a blank line
            // closes an event. If "data: {}\n" arrives first and "\n" later, nothing is taken from
            // the first chunk and one event after the second. One chunk may also complete several
            // events, hence the loop.
            pending.append(bytes, size);
            for (auto end = pending.find("\n\n"); end != std::string::npos; end = pending.find("\n\n")) {
                std::string message = pending.substr(0, end);
                pending.erase(0, end + 2);
                // A message without a data line is skipped; it has already been removed from
                // pending, so the loop goes on with the next one. The 6 below is the length of
                // "data: ".
                auto at = message.find("data: ");
                if (at == std::string::npos) continue;
                std::lock_guard lock(mutex);
                events.push_back(json::parse(message.substr(at + 6), nullptr, false));
            }
            return !stop.load();
        });
    });
    // The error is expected only once, so the stream must be open before the store is damaged or
    // it could be missed.
    for (int i = 0; i < 200 && !streamOpen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(streamOpen);
    auto settingsErrors = [&] {
        std::lock_guard lock(mutex);
        return std::count_if(events.begin(), events.end(), [](const json& e) {
            return e.is_object() && e["type"] == "error" && e["source"] == "settings";
        });
    };

    // The store this write goes to is damaged first, so the change cannot be saved. The answer
    // must then name the store, but must not repeat the value that was sent.
    damage(data / "org.sysvane.app.widget" / "preferences.sqlite");
    auto stored = client().Post("/api/config/source", token, R"({"masterKey": "s3cr3t-link-key"})", "application/json");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 500) << stored->body;
    EXPECT_NE(stored->body.find("org.sysvane.app.widget/preferences.sqlite"), std::string::npos) << stored->body;
    EXPECT_EQ(stored->body.find("s3cr3t-link-key"), std::string::npos);

    // Null stands for no problem, so a failed request returns a text instead and cannot pass for a
    // healthy answer.
    auto problem = [&] {
        auto res = client().Get("/api/settings", token);
        return res && res->status == 200 ? json::parse(res->body)["problem"] : json("no answer");
    };
    // The store damaged so far is not the shared one, so the settings' answer has nothing to
    // report yet.
    EXPECT_EQ(problem(), nullptr);
    damage(data / "group.org.sysvane.app" / "preferences.sqlite");
    json said = problem();
    ASSERT_TRUE(said.is_string()) << said;
    EXPECT_NE(said.get<std::string>().find("preferences.sqlite: file is not a database"), std::string::npos) << said;
    // Allows up to 750 * 20 ms = 15 s for the first report on the stream; the exact count is
    // checked right after.
    for (int i = 0; i < 750 && settingsErrors() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(settingsErrors(), 1);
    // Later rounds find the same fault and say nothing more.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(settingsErrors(), 1);
    host->drain();
    EXPECT_NE(host->out.find("The shared settings cannot be read"), std::string::npos);

    // Must be set before the reload is posted: the event that the reload causes is what calls the
    // receiver, which then has to find stop already true.
    stop = true;
    client().Post("/api/reload", token, R"({"kind": null})", "application/json");  // wakes the stream to end it
    reader.join();
    EXPECT_FALSE(host->exited());
}

// A client that connects and says nothing, or stops halfway through its
// headers, is cut off after the read timeout (5 s); another is served meanwhile.
TEST_F(HostileRequests, SlowClientsAreCutOffAndOthersServed) {
    int silent = connectTo(host->port);
    int half = connectTo(host->port);
    ASSERT_GE(silent, 0);
    ASSERT_GE(half, 0);
    // Ends in the middle of a header name, so the host has a valid start but neither a complete
    // line nor the end of the headers.
    std::string partial = "POST /api/reload HTTP/1.1\r\n" + hostHeader() + "X-Sysvane-To";
    // Without MSG_NOSIGNAL, sending on a connection the other side has closed would raise SIGPIPE
    // and end the test program.
    ASSERT_EQ(::send(half, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
    auto start = Clock::now();

    auto served = client().Get("/api/status");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    // 3 s is less than the 5 s read timeout, so the answer cannot have waited for the slow
    // connections to be dropped.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

    // Both are measured from the same start, so the second time includes the wait for the first.
    // The limit of 12 s lies below the 20 s that readAll may take, so a connection left open fails
    // the check instead of hanging the test.
    for (int fd : {silent, half}) {
        std::string got = readAll(fd, std::chrono::seconds(20));  // until the host closes it
        auto after = Clock::now() - start;
        EXPECT_LT(after, std::chrono::seconds(12)) << "the host kept a slow connection open";
        // The host may answer with an error or just close; only a success is ruled out.
        EXPECT_EQ(got.find("200 OK"), std::string::npos);
        ::close(fd);
    }
    EXPECT_EQ(client().Get("/api/status")->status, 200);
    EXPECT_FALSE(host->exited());
}

// A client that sends its request a byte at a time, each well within the read timeout,
// is still cut off once the whole request has taken 15 s.
TEST_F(HostileRequests, ADrippedRequestIsCutOffAtItsDeadline) {
    int drip = connectTo(host->port);
    ASSERT_GE(drip, 0);
    // At up to 1.5 s a byte, 40 s is enough for about 27 bytes, hardly more than the request line
    // of 26. The headers therefore never become complete, and only a time limit can end the
    // request.
    const std::string request = get("/api/status") + std::string(200, ' ');  // longer than the drip lasts
    auto start = Clock::now();
    bool cut = false;
    for (char c : request) {
        // A failed send means the host has already dropped the connection, which counts as being
        // cut off.
        if (::send(drip, &c, 1, MSG_NOSIGNAL) != 1) {
            cut = true;
            break;
        }
        // POLLRDHUP reports that the other side has closed its end, and POLLIN that an answer has
        // come. The 1500 ms timeout also sets the pace of the drip, well below the 5 s after which
        // a silent client is dropped.
        pollfd p{drip, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 1500) > 0) {  // the host answered or closed: enough waiting
            cut = true;
            break;
        }
        // Ends the test if the host never reacts; cut then stays false and the check below fails.
        if (Clock::now() - start > std::chrono::seconds(40)) break;
    }
    auto after = Clock::now() - start;
    std::string got = readAll(drip, std::chrono::seconds(2));
    ::close(drip);
    EXPECT_TRUE(cut) << "the host kept a dripping connection for 40 s";
    EXPECT_LT(after, std::chrono::seconds(25));
    // The lower bound tells the two limits apart: a cut after about 5 s would come from the read
    // timeout, not from the 15 s allowed for the whole request.
    EXPECT_GE(after, std::chrono::seconds(10)) << "cut off before its deadline";
    EXPECT_EQ(got.find("200 OK"), std::string::npos);
    EXPECT_EQ(client().Get("/api/status")->status, 200);
}

}  // namespace
}  // namespace sysvane
