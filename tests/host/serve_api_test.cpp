// The host as a user runs it: `sysvane serve` on a free loopback port under a
// fixture platform, reached through a real HTTP client.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/serve_process.hpp"
#include "support/run_command.hpp"

namespace sysvane {
namespace {

using nlohmann::json;
using testing::ScratchDir;
using testing::ServeProcess;

// Reads an event stream on its own thread until stopped or the host ends it.
class EventReader {
public:
    // The stream is read as its owner reads it, with the host's token.
    EventReader(const ServeProcess& serving, httplib::Headers headers = {}) {
        // The headers are a multimap, so this adds the token beside what the caller passed, such
        // as the `Last-Event-ID` that AReconnectingClientCatchesUpOrIsToldToResync sends.
        headers.emplace("X-Sysvane-Token", serving.token);
        // Started in the constructor's body, once every member exists: `thread_` is declared
        // first, so starting it in the initializer list would let it use `mutex_`, `cv_` and
        // `events_` before they are built. Host, port and headers are captured by value, so the
        // thread does not refer back to the constructor's arguments.
        thread_ = std::thread([this, host = serving.host, port = serving.port, headers] {
            httplib::Client client(host, port);
            client.set_read_timeout(20, 0);
            std::string buffer;
            auto result = client.Get("/api/events", headers, [&](const char* data, std::size_t size) {
                {
                    // The lock covers only the flag here. Parsing below runs without it, and it is
                    // taken again for each finished event, so a waiting test is not held up by a
                    // large chunk.
                    std::lock_guard lock(mutex_);
                    open_ = true;
                    cv_.notify_all();
                }
                buffer.append(data, size);
                // Chunks need not end where frames do. Each blank line closes one frame, and what
                // follows the last one stays in `buffer` for the next chunk: "id: 5\ndata:
                // {}\n\nid: 6" gives one event with id 5 and keeps "id: 6".
                for (auto end = buffer.find("\n\n"); end != std::string::npos; end = buffer.find("\n\n")) {
                    std::string frame = buffer.substr(0, end);
                    buffer.erase(0, end + 2);
                    std::uint64_t id = 0;
                    std::string payload;
                    std::size_t at = 0;
                    while (at < frame.size()) {
                        auto nl = frame.find('\n', at);
                        // The last line of a frame has no newline of its own, because the blank
                        // line was cut off with the separator; `npos` then takes the rest and ends
                        // the loop.
                        std::string line = frame.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
                        if (line.rfind("id: ", 0) == 0) id = std::stoull(line.substr(4));
                        if (line.rfind("data: ", 0) == 0) payload = line.substr(6);
                        at = nl == std::string::npos ? frame.size() : nl + 1;
                    }
                    // A frame without a data line carries no event and is dropped. The loop's own
                    // step still searches for the next separator.
                    if (payload.empty()) continue;
                    json event = json::parse(payload);
                    // The id belongs to the stream's framing and not to the payload, so it is
                    // added under a key of its own for tests to compare. It is 0 when the frame
                    // had no id line.
                    event["_id"] = id;
                    std::lock_guard lock(mutex_);
                    events_.push_back(event);
                    cv_.notify_all();
                }
                // Returning false makes the client cancel the request. This is reached only when a
                // chunk has arrived, so a stop takes effect with the next bytes from the host or
                // with the 20 s read timeout.
                return !stop_;
            });
            // Marks the end however the request finished and wakes the waiters, so that a lost
            // stream ends a wait at once instead of letting it run to its limit.
            std::lock_guard lock(mutex_);
            ended_ = true;
            endedWith_ = result ? "status " + std::to_string(result->status) : httplib::to_string(result.error());
            cv_.notify_all();
        });
        // The stream is open once its first line arrived; events published before that are not this reader's.
        // One that never opens is said here, not later as an event that did not come.
        std::unique_lock lock(mutex_);
        // The predicate also accepts `ended_`, so a refused connection is reported right away.
        // Both failures are non-fatal: the object is still built, and its destructor must still
        // join the thread.
        if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return open_ || ended_; }))
            ADD_FAILURE() << "the event stream did not open within 20 s";
        else if (!open_) ADD_FAILURE() << "the event stream ended before it opened: " << endedWith_;
    }
    // Joining is required, since destroying a `std::thread` that is still joinable terminates the
    // program. The join may last until the next chunk or the read timeout, because the flag is
    // looked at only after data has come.
    ~EventReader() {
        stop_ = true;
        thread_.join();
    }
    // The first event (from `from` on) that satisfies `match`, waiting at most `limit`.
    std::optional<json> waitFor(const std::function<bool(const json&)>& match, std::chrono::seconds limit,
                                std::size_t from = 0) {
        std::unique_lock lock(mutex_);
        std::optional<json> found;
        // Each wake scans again from `from`, so an event that arrived before the call is found as
        // well. `match` runs with the mutex held and must not call `events()` or `waitFor()` on
        // the same reader, which would lock it twice. If the stream ends or time runs out without
        // a match, `found` stays empty.
        cv_.wait_for(lock, limit, [&] {
            for (std::size_t i = from; i < events_.size(); ++i)
                if (match(events_[i])) {
                    // A copy, because a later `push_back` on the reader's thread may move the
                    // vector's elements.
                    found = events_[i];
                    return true;
                }
            return ended_;
        });
        return found;
    }
    // Returns a snapshot taken under the lock, so the caller can walk it while the reader's thread
    // keeps adding events.
    std::vector<json> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    // Kept from running until the constructor's body; the members below it must be built before
    // the thread starts.
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<json> events_;
    bool ended_ = false;
    std::string endedWith_;
    bool open_ = false;
    // Atomic because the destructor sets it without the mutex while the reader's thread reads it.
    std::atomic<bool> stop_{false};
};

// The returned predicate owns a copy of the name, so it does not depend on the argument's
// lifetime. It reads the key from a const object, which nlohmann's json allows only for keys that
// exist: an event has to carry a `type`.
auto ofType(const std::string& type) {
    return [type](const json& e) { return e["type"] == type; };
}

// One host process serves the whole suite, so placements, settings, the activity and the
// notification permission carry over from test to test. A test that changes something later tests
// rely on puts it back before it ends, and a few depend on the order in which they are declared.
class ServeApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch = new ScratchDir;
        auto fixture = scratch->write("fixture.json", R"({"clock": {"now": "2026-03-02T10:00:00Z"}})");
        // The data directory lies inside `scratch`, which therefore has to outlive the host.
        host = new ServeProcess(scratch->path() / "data", fixture);
        ASSERT_TRUE(host->waitListening()) << host->out << host->err;
    }
    static void TearDownTestSuite() {
        // Stopping is itself a check: after serving the whole suite the host must still exit with
        // 0 on SIGTERM. The host is deleted before the directory it writes to.
        EXPECT_EQ(host->stop(SIGTERM), 0) << host->err;
        delete host;
        delete scratch;
    }

    // The host's owner: every request carries the token (given headers take its place).
    httplib::Client client() {
        httplib::Client c(host->host, host->port);
        c.set_read_timeout(30, 0);
        c.set_default_headers({{"X-Sysvane-Token", host->token}});
        return c;
    }
    httplib::Headers tokened() { return {{"X-Sysvane-Token", host->token}}; }
    // Empty headers mean "as the owner"; a caller that passes its own, such as the notifications
    // test with a wrong token, has them sent as they are. A braced list of key and value pairs
    // turns into a JSON object for `body`.
    httplib::Result post(const std::string& path, const json& body, httplib::Headers headers = {}) {
        if (headers.empty()) headers = tokened();
        return client().Post(path, headers, body.dump(), "application/json");
    }
    // Waits (bounded) until every placement has its first entry.
    void waitForEntries() {
        // At most 300 tries with 50 ms between them, that is 15 s of sleeping plus the time the
        // requests take.
        for (int i = 0; i < 300; ++i) {
            auto res = client().Get("/api/placements");
            if (res && res->status == 200) {
                auto list = json::parse(res->body);
                // Starts as false for an empty list; otherwise a host with no placements yet would
                // pass as one whose placements all have entries.
                bool all = !list.empty();
                for (const auto& p : list) all = all && !p["entry"].is_null();
                if (all) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // `FAIL` returns from this helper only. The calling test is marked as failed but runs on.
        FAIL() << "no entries";
    }
    // Throws when the body is not JSON, which fails the calling test.
    static json errorOf(const httplib::Result& res) { return json::parse(res->body); }

    static ScratchDir* scratch;
    static ServeProcess* host;
};
ScratchDir* ServeApi::scratch = nullptr;
ServeProcess* ServeApi::host = nullptr;

TEST_F(ServeApi, PrintsWhereItListensOnLoopback) {
    EXPECT_EQ(host->host, "127.0.0.1");
    EXPECT_GT(host->port, 0);
    // The host prints the token at start, and `ServeProcess` hands it to the tests; its length is
    // fixed here.
    EXPECT_EQ(host->token.size(), 64u);
}

TEST_F(ServeApi, ThePageCarriesTheToken) {
    auto res = client().Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // Compares the exact markup, attribute order and quotes included, so a change to the page's
    // head has to be matched here.
    EXPECT_NE(res->body.find("<meta name=\"sysvane-token\" content=\"" + host->token + "\">"), std::string::npos);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(ServeApi, ReadEndpointsAnswerJson) {
    // Until a placement has its first entry the `entry` field is null, and the check for `RAMInfo`
    // below would fail.
    waitForEntries();
    auto catalogue = client().Get("/api/catalogue");
    ASSERT_TRUE(catalogue);
    json c = json::parse(catalogue->body);
    // The counts and positions here are part of what is tested: adding or reordering widgets or
    // controls means changing these numbers.
    EXPECT_EQ(c["widgets"].size(), 7u);
    EXPECT_EQ(c["widgets"][1]["kind"], "WE_RAM");

    json list = json::parse(client().Get("/api/placements")->body);
    ASSERT_FALSE(list.empty());
    for (const auto& p : list) {
        // Only the key's presence counts, so a null value passes.
        for (const char* key : {"id", "kind", "family", "entry", "reloadAfter"}) EXPECT_TRUE(p.contains(key)) << key;
    }
    // A placement's id is its kind and its family joined by a hyphen, the form the other tests use
    // as well.
    json one = json::parse(client().Get("/api/placements/WE_RAM-systemSmall")->body);
    EXPECT_EQ(one["family"], "systemSmall");
    EXPECT_TRUE(one["entry"].contains("RAMInfo"));

    auto tree = client().Get("/api/placements/WE_RAM-systemSmall/tree");
    ASSERT_EQ(tree->status, 200);
    json t = json::parse(tree->body);
    EXPECT_EQ(t["kind"], "WE_RAM");
    EXPECT_TRUE(t.contains("hitRegions"));

    auto svg = client().Get("/api/placements/WE_RAM-systemSmall/picture.svg?scale=1&appearance=dark");
    ASSERT_EQ(svg->status, 200);
    EXPECT_EQ(svg->get_header_value("Content-Type"), "image/svg+xml");
    EXPECT_NE(svg->body.find("<svg"), std::string::npos);
    auto png = client().Get("/api/placements/WE_CPU-systemMedium/picture.png?background=false");
    ASSERT_EQ(png->status, 200);
    // A PNG starts with one non-text byte followed by the letters PNG, hence the three characters
    // from index 1.
    EXPECT_EQ(png->body.substr(1, 3), "PNG");

    json controls = json::parse(client().Get("/api/controls")->body);
    ASSERT_EQ(controls.size(), 5u);
    // StoppingEndsARunningCleanAndFreesIt reads the control at index 1 by position and relies on
    // it being this one, off while no clean runs.
    EXPECT_EQ(controls[1]["kind"], "WEC_RAM_CLEAN");
    EXPECT_EQ(controls[1]["isOn"], false);

    json settings = json::parse(client().Get("/api/settings")->body);
    EXPECT_FALSE(settings["keys"].empty());
    json status = json::parse(client().Get("/api/status")->body);
    EXPECT_GT(status["lastEventId"].get<int>(), 0);
}

// Errors are JSON with their status.
TEST_F(ServeApi, ErrorsAreJsonWithAStatus) {
    // The statuses split by cause: 404 for a name the host does not know, 400 for a value it
    // cannot accept, 409 for a placement that is already there. Numbers sent as text are refused
    // for a tap's coordinates although settings accept them. No row may succeed, since the host is
    // shared with the tests that follow.
    struct Case {
        std::string method, path, body;
        int status;
    } cases[] = {
        {"GET", "/api/placements/WE_NOPE-systemSmall", "", 404},
        {"GET", "/api/placements/WE_NOPE-systemSmall/picture.svg", "", 404},
        {"GET", "/api/placements/WE_RAM-systemSmall/picture.svg?scale=100", "", 400},
        {"GET", "/api/placements/WE_RAM-systemSmall/picture.svg?appearance=sepia", "", 400},
        {"GET", "/api/nothing-here", "", 404},
        {"POST", "/api/placements/WE_RAM-systemSmall/tap", "{not json", 400},
        {"POST", "/api/placements/WE_RAM-systemSmall/tap", R"({"x": "1", "y": 2})", 400},
        {"POST", "/api/placements/WE_NOPE-systemSmall/tap", R"({"x": 1, "y": 2})", 404},
        {"POST", "/api/placements", R"({"kind": "WE_DEVICE", "family": "systemLarge"})", 400},
        {"POST", "/api/placements", R"({"kind": "WE_RAM", "family": "systemSmall"})", 409},
        {"POST", "/api/placements/WE_NOPE-systemSmall/remove", "{}", 404},
        {"POST", "/api/controls/WEC_NOPE", "{}", 404},
        {"POST", "/api/controls/WEC_RAM_CLEAN", R"({"value": "yes"})", 400},
        {"POST", "/api/open", R"({"url": "https://example.org/"})", 400},
        {"POST", "/api/settings/notAKey", R"({"value": 1})", 404},
        {"POST", "/api/settings/refreshSeconds", R"({"value": [1]})", 400},
        {"POST", "/api/settings/widgetChartsColor", R"({"value": "#12"})", 400},
        {"POST", "/api/reload", R"({"kind": 7})", 400},
    };
    for (const auto& c : cases) {
        auto res =
            c.method == "GET" ? client().Get(c.path) : client().Post(c.path, tokened(), c.body, "application/json");
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.method << " " << c.path << " " << c.body;
        // With `false` as its third argument the parser returns a discarded value instead of
        // throwing, so a body that is not JSON fails the next line, which prints it.
        json e = json::parse(res->body, nullptr, false);
        ASSERT_TRUE(e.is_object()) << c.path << ": " << res->body;
        EXPECT_EQ(e["status"], c.status) << c.path;
        EXPECT_TRUE(e["error"].is_string()) << c.path;
    }
}

// Wrong Host, missing or wrong token, foreign Origin: refused, and nothing changes.
TEST_F(ServeApi, SecurityRulesRefuseAndChangeNothing) {
    const std::string port = std::to_string(host->port);
    // 17 is a value this setting would accept (1 to 86400 pass in
    // NumbersWithinTheirRangeAreKeptAsText), so a refusal below can only come from the headers.
    const json change{{"value", 17}};
    // The rows about Host and Origin carry the right token, so that the header under test is the
    // only reason for the refusal. The wrong token has the right length, 64 characters.
    struct Case {
        std::string name;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"no token", {}, 403},
        {"wrong token", {{"X-Sysvane-Token", std::string(64, 'a')}}, 403},
        {"foreign Host", {{"X-Sysvane-Token", host->token}, {"Host", "evil.example:" + port}}, 403},
        {"foreign Host, right port", {{"X-Sysvane-Token", host->token}, {"Host", "rebind.example"}}, 403},
        {"foreign Origin", {{"X-Sysvane-Token", host->token}, {"Origin", "http://evil.example"}}, 403},
        {"Origin on another port", {{"X-Sysvane-Token", host->token}, {"Origin", "http://127.0.0.1:1"}}, 403},
    };
    for (const auto& c : cases) {
        // A client of its own, without the owner's token.
        httplib::Client bare(host->host, host->port);
        // The "no token" row sends no headers at all; through `client()` the default token would
        // be filled in and the request would be let through.
        auto res = bare.Post("/api/settings/refreshSeconds", c.headers, change.dump(), "application/json");
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        EXPECT_EQ(errorOf(res)["status"], c.status) << c.name;
        EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << c.name;
    }
    // A GET under a foreign Host is refused too (DNS rebinding reads).
    auto read = client().Get("/api/placements", {{"Host", "evil.example:" + port}});
    // The client's default token goes along with this request, so the 403 is due to the Host
    // alone.
    EXPECT_EQ(read->status, 403);
    // No CORS: other methods are refused, preflights included.
    auto options = client().Options("/api/reload", {{"Origin", "http://evil.example"}});
    EXPECT_EQ(options->status, 405);
    auto del = client().Delete("/api/placements/WE_RAM-systemSmall", tokened());
    // Removing a placement is a POST to its `remove` path, not a DELETE.
    EXPECT_EQ(del->status, 405);
    // Nothing was written.
    json settings = json::parse(client().Get("/api/settings")->body);
    for (const auto& k : settings["keys"])
        if (k["key"] == "refreshSeconds") {
            // Null means that nothing is stored for the key. This holds only while no earlier test
            // has stored `refreshSeconds`, so the tests that do must stay below this one, and the
            // accepted request at the end of this test must stay after this check.
            EXPECT_TRUE(k["stored"].is_null());
        }
    // The same request, done right (same Origin, localhost by name), goes through.
    auto ok = client().Post(
        "/api/settings/refreshSeconds",
        {{"X-Sysvane-Token", host->token}, {"Origin", "http://localhost:" + port}, {"Host", "localhost:" + port}},
        json{{"value", 2}}.dump(), "application/json");
    // The counterpart to the refusals: the same path and the same kind of body are accepted once
    // the headers are right.
    EXPECT_EQ(ok->status, 200) << ok->body;
}

TEST_F(ServeApi, BodiesAreBounded) {
    // Spaces after a JSON value are still valid JSON, so only the size can be at fault: 14 bytes
    // of object plus 70 * 1024 = 71680 spaces, 71694 bytes in all.
    std::string big(70 * 1024, ' ');
    auto res = client().Post("/api/reload", tokened(), "{\"kind\": null}" + big, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_EQ(errorOf(res)["status"], 413);
}

TEST_F(ServeApi, PlacementsAddAndRemove) {
    // Removed first and added afterwards, because adding a placement that exists answers 409. This
    // order also leaves the shared host with the placements it had.
    auto removed = post("/api/placements/WE_NETWORK-systemMedium/remove", json::object());
    ASSERT_EQ(removed->status, 200) << removed->body;
    EXPECT_EQ(client().Get("/api/placements/WE_NETWORK-systemMedium")->status, 404);
    auto added = post("/api/placements", {{"kind", "WE_NETWORK"}, {"family", "systemMedium"}});
    ASSERT_EQ(added->status, 201) << added->body;
    EXPECT_EQ(json::parse(added->body)["id"], "WE_NETWORK-systemMedium");
}

// The bounds themselves are taken; a number may come as a number or as its text,
// and is kept as the text the extension parses. The host's own key is a boolean.
TEST_F(ServeApi, NumbersWithinTheirRangeAreKeptAsText) {
    // `value` is what is sent and `stored` the text expected back: the number 1 becomes "1", and
    // the text "5.9" comes back unrounded.
    struct Case {
        std::string key;
        json value;
        std::string stored;
    } cases[] = {
        {"refreshSeconds", 1, "1"},
        {"refreshSeconds", 86400, "86400"},
        {"refreshSeconds", "5.9", "5.9"},
        {"usedRamPercentForNotification", 1, "1"},
        {"usedRamPercentForNotification", "100", "100"},
    };
    for (const auto& c : cases) {
        auto res = post("/api/settings/" + c.key, {{"value", c.value}});
        ASSERT_EQ(res->status, 200) << c.key << " " << c.value << ": " << res->body;
        EXPECT_EQ(json::parse(res->body)["stored"]["value"], c.stored) << c.key << " " << c.value;
    }
    auto own = post("/api/settings/dashboardCleansWithoutAsking", {{"value", true}});
    ASSERT_EQ(own->status, 200) << own->body;
    json settings = json::parse(client().Get("/api/settings")->body);
    bool listed = false;
    for (const auto& k : settings["keys"])
        if (k["key"] == "dashboardCleansWithoutAsking") listed = k["stored"]["value"] == true;
    EXPECT_TRUE(listed) << settings.dump();
    // What a clean takes, for the page to say before one starts: a fixture's blocks are not the machine's.
    json clean = json::parse(client().Get("/api/status")->body)["clean"];
    EXPECT_EQ(clean["machineMemory"], false);
    // 12 * 1024 * 1024 bytes, that is 12 MiB a block. With the 265 blocks required below, a cycle
    // covers at least 3180 MiB.
    EXPECT_EQ(clean["blockBytes"], 12582912);
    EXPECT_GE(clean["blocksPerCycle"].get<int>(), 265);
    EXPECT_EQ(clean["cycles"]["cleanRam"], 1);
    EXPECT_GE(clean["cycles"]["deepCleanRam"].get<int>(), 3);
}

// Pictures and trees in the viewer's language, whatever the host's.
TEST_F(ServeApi, PicturesAreDrawnInTheLocaleAskedFor) {
    waitForEntries();
    // The lambda uses `EXPECT_EQ` since it returns a string: the `ASSERT` macros return without a
    // value and compile only in functions returning void.
    auto texts = [&](const std::string& locale) {
        auto res = client().Get("/api/placements/WE_RAM-systemMedium/tree?locale=" + locale);
        EXPECT_EQ(res->status, 200) << res->body;
        return res->body;
    };
    EXPECT_NE(texts("de_DE").find("Inaktiv"), std::string::npos);
    // The same word has to be missing in English; finding it in German alone would not show that
    // the parameter made the difference.
    EXPECT_EQ(texts("en_US").find("Inaktiv"), std::string::npos);
    // A well-formed but unknown locale is refused just like a malformed one, instead of falling
    // back to a default language.
    for (const char* bad : {"xx_YY", "de-DE", "de_DE_x", "../etc", "DE"})
        EXPECT_EQ(client().Get(std::string("/api/placements/WE_RAM-systemMedium/picture.svg?locale=") + bad)->status,
                  400)
            << bad;
}

TEST_F(ServeApi, SettingsAreWrittenWithTheCommandsValidationAndRedraw) {
    waitForEntries();
    auto before = client().Get("/api/placements/WE_RAM-systemMedium/picture.svg")->body;
    auto res = post("/api/settings/widgetChartsColor", {{"value", "#FF0000"}});
    ASSERT_EQ(res->status, 200) << res->body;
    // The colour is stored with its alpha: six digits are taken as opaque, so "#FF0000" becomes
    // "#FF0000FF".
    EXPECT_EQ(json::parse(res->body)["stored"]["archive"]["hex"], "#FF0000FF");
    // Fetched straight after the reply and without waiting for an event, so the new colour must
    // already show once the POST has answered.
    auto after = client().Get("/api/placements/WE_RAM-systemMedium/picture.svg")->body;
    EXPECT_NE(before, after);
    // A null value deletes the stored setting, which also gives later tests the default colour
    // back.
    auto removed = post("/api/settings/widgetChartsColor", {{"value", nullptr}});
    EXPECT_EQ(removed->status, 200);
}

TEST_F(ServeApi, TapsRouteThroughTheHitRegions) {
    waitForEntries();
    json tree = json::parse(client().Get("/api/placements/WE_RAM-systemSmall/tree")->body);
    json button, link;
    for (const auto& r : tree["hitRegions"]) {
        if (r["type"] == "intent" && button.is_null()) button = r;
    }
    ASSERT_FALSE(button.is_null());
    // A region's `rect` is x, y, width and height, and the tap goes to its middle: [10, 20, 40,
    // 16] would give x = 10 + 40 / 2 = 30 and y = 20 + 16 / 2 = 28.
    double x = button["rect"][0].get<double>() + button["rect"][2].get<double>() / 2;
    double y = button["rect"][1].get<double>() + button["rect"][3].get<double>() / 2;
    // Opened before the tap, because a reader without a `Last-Event-ID` gets only what is
    // published after its stream opened.
    EventReader events(*host);
    auto res = post("/api/placements/WE_RAM-systemSmall/tap", {{"x", x}, {"y", y}});
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(json::parse(res->body), json({{"action", "intent"}, {"target", "UpdateWindgetUIIntent"}}));
    EXPECT_TRUE(events.waitFor(ofType("intent-finished"), std::chrono::seconds(20)));
    // A reload with a null kind is one of all kinds. The type is tested first, so `kind` is read
    // only from events that are reloads.
    EXPECT_TRUE(events.waitFor([](const json& e) { return e["type"] == "reload" && e["kind"].is_null(); },
                               std::chrono::seconds(20)));

    auto outside = post("/api/placements/WE_RAM-systemSmall/tap", {{"x", -5}, {"y", 1e12}});
    // A tap that hits no region is a normal answer with the action "none" and not an error, even
    // for coordinates far off the widget.
    EXPECT_EQ(json::parse(outside->body), json({{"action", "none"}, {"target", nullptr}}));
}

TEST_F(ServeApi, EventsArriveForAReloadAndForACleanWithItsDialog) {
    EventReader events(*host);
    ASSERT_EQ(post("/api/reload", {{"kind", "WE_RAM"}})->status, 200);
    auto reload = events.waitFor([](const json& e) { return e["type"] == "reload" && e["kind"] == "WE_RAM"; },
                                 std::chrono::seconds(20));
    ASSERT_TRUE(reload);
    // The reader fills in 0 when a frame has no id line, so a positive value shows that the host
    // numbers its events.
    EXPECT_GT((*reload)["_id"].get<std::uint64_t>(), 0u);
    EXPECT_TRUE(events.waitFor(
        [](const json& e) {
            // The check for an empty list has to stand before the access to its first element.
            return e["type"] == "entry" && !e["placements"].empty() &&
                   e["placements"][0].get<std::string>().rfind("WE_RAM-", 0) == 0;
        },
        std::chrono::seconds(20)));

    ASSERT_EQ(post("/api/open", {{"url", "sysvane://action?cleanRam"}})->status, 200);
    EXPECT_TRUE(events.waitFor([](const json& e) { return e["type"] == "link" && e["action"] == "cleanRam"; },
                               std::chrono::seconds(20)));
    auto progress = events.waitFor(ofType("clean-progress"), std::chrono::seconds(30));
    ASSERT_TRUE(progress);
    EXPECT_EQ((*progress)["intent"], "RAMCleanIntent");
    auto dialog = events.waitFor(ofType("clean-dialog"), std::chrono::seconds(60));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE((*dialog)["dialog"].is_string());
    // Between the intent's own steps the cycle's blocks are reported as they grow, so a bar can move.
    int midCycle = 0;
    // The snapshot is taken after the dialog arrived, so the progress reports sent before it are
    // included. The strict bounds leave out reports at 0 blocks and at the full count.
    for (const auto& e : events.events())
        if (e["type"] == "clean-progress" && e["blocks"] > 0 && e["blocks"] < e["maxBlocks"]) ++midCycle;
    EXPECT_GE(midCycle, 2);
    // After the clean the memory widgets and the toggles were reloaded.
    EXPECT_TRUE(events.waitFor([](const json& e) { return e["type"] == "control" && e["kind"] == "WEC_RAM_CLEAN"; },
                               std::chrono::seconds(5)));
}

TEST_F(ServeApi, AReconnectingClientCatchesUpOrIsToldToResync) {
    // Read before the link is opened, so that the link's event gets a higher id. If this is 40,
    // the event has 41 or more, and a reader that says it last saw 40 is sent it although its
    // stream opens later.
    auto last = json::parse(client().Get("/api/status")->body)["lastEventId"].get<std::uint64_t>();
    ASSERT_EQ(post("/api/open", {{"url", "sysvane://action?showStorage"}})->status, 200);
    EventReader again(*host, {{"Last-Event-ID", std::to_string(last)}});
    auto replayed = again.waitFor([](const json& e) { return e["type"] == "link"; }, std::chrono::seconds(20));
    ASSERT_TRUE(replayed);
    EXPECT_GT((*replayed)["_id"].get<std::uint64_t>(), last);
    EXPECT_EQ((*replayed)["action"], "showStorage");

    // An id far beyond what this host has given out cannot be continued from. The predicate
    // accepts anything, which makes the check below one of the very first event.
    EventReader lost(*host, {{"Last-Event-ID", "99999999"}});
    auto first = lost.waitFor([](const json&) { return true; }, std::chrono::seconds(20));
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["type"], "resync");
}

TEST_F(ServeApi, ControlsToggleOnTheMainActor) {
    EventReader events(*host);
    // The body names no value; the reply says which intent ran, and its effect arrives as a link
    // event.
    auto res = post("/api/controls/WEC_CPU_CHART", json::object());
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(json::parse(res->body)["intent"], "LaunchAppIntent");
    EXPECT_TRUE(events.waitFor([](const json& e) { return e["type"] == "link" && e["action"] == "showCpu"; },
                               std::chrono::seconds(20)));
}

TEST_F(ServeApi, TheLiveActivityStartsFollowsTheEntriesAndEnds) {
    EventReader events(*host);
    // Needs a host without an activity, so a test that starts one has to end it.
    EXPECT_EQ(json::parse(client().Get("/api/activity")->body)["activity"], nullptr);
    EXPECT_EQ(client().Get("/api/activity/lockScreen.svg")->status, 404);
    auto started = post("/api/activity/start", json::object());
    ASSERT_EQ(started->status, 201) << started->body;
    // There is one activity at a time: a second start is a conflict and leaves the running one in
    // place.
    EXPECT_EQ(post("/api/activity/start", json::object())->status, 409);
    EXPECT_TRUE(events.waitFor(ofType("activity-started"), std::chrono::seconds(20)));
    // The host supplies a fresh content state with the next entry, as the main application would.
    EXPECT_TRUE(events.waitFor(ofType("activity-updated"), std::chrono::seconds(20)));

    auto svg = client().Get("/api/activity/lockScreen.svg?appearance=dark");
    ASSERT_EQ(svg->status, 200);
    EXPECT_NE(svg->body.find("<svg"), std::string::npos);
    EXPECT_EQ(client().Get("/api/activity/expanded.png")->body.substr(1, 3), "PNG");
    EXPECT_EQ(client().Get("/api/activity/sideways.svg")->status, 404);
    // The right key with text where a number belongs: the update is refused as a whole with 400.
    auto bad = post("/api/activity/update", {{"contentState", {{"RAMInfo", {{"used", "lots"}}}}}});
    EXPECT_EQ(bad->status, 400) << bad->body;

    ASSERT_EQ(post("/api/activity/end", json::object())->status, 200);
    EXPECT_TRUE(events.waitFor(ofType("activity-ended"), std::chrono::seconds(20)));
    // Ending works once; with nothing running it answers 404, as the picture did before the start.
    EXPECT_EQ(post("/api/activity/end", json::object())->status, 404);
    EXPECT_EQ(json::parse(client().Get("/api/activity")->body)["activity"], nullptr);
}

TEST_F(ServeApi, NotificationsShowTheFeedAndTheSwitchChangesThePermission) {
    auto res = client().Get("/api/notifications");
    ASSERT_EQ(res->status, 200);
    json doc = json::parse(res->body);
    EXPECT_TRUE(doc["authorization"] == "allowed" || doc["authorization"] == "notDetermined") << doc;
    EXPECT_TRUE(doc["pending"].is_array());
    EXPECT_TRUE(doc["delivered"].is_array());

    // The header given here replaces the client's default token, so the request really goes out
    // with the wrong one.
    EXPECT_EQ(post("/api/notifications/authorization", {{"allow", false}}, {{"X-Sysvane-Token", "x"}})->status, 403);
    // Only a JSON boolean is taken; the text "no" is not read as false.
    EXPECT_EQ(post("/api/notifications/authorization", {{"allow", "no"}})->status, 400);
    EventReader events(*host);
    auto denied = post("/api/notifications/authorization", {{"allow", false}});
    ASSERT_EQ(denied->status, 200) << denied->body;
    EXPECT_EQ(json::parse(denied->body)["authorization"], "denied");
    EXPECT_TRUE(events.waitFor(ofType("notificationsChanged"), std::chrono::seconds(20)));
    EXPECT_EQ(json::parse(client().Get("/api/notifications")->body)["authorization"], "denied");
    // Switches the permission back on, so that later tests do not run with notifications denied.
    EXPECT_EQ(json::parse(post("/api/notifications/authorization", {{"allow", true}})->body)["authorization"],
              "allowed");
}

TEST_F(ServeApi, ActivityTapsAreRoutedOverThePresentation) {
    ASSERT_EQ(post("/api/settings/preventCleanRAMFromWidget", {{"value", true}})->status, 200);
    // The coordinates do not matter here: without a running activity the tap has nothing to land
    // on and answers 404. It must therefore come before the start.
    EXPECT_EQ(post("/api/activity/tap", {{"x", 10}, {"y", 10}, {"presentation", "lockScreen"}})->status, 404);
    ASSERT_EQ(post("/api/activity/start", json::object())->status, 201);
    json tree = json::parse(client().Get("/api/activity/lockScreen/tree")->body);
    ASSERT_FALSE(tree["hitRegions"].empty());
    auto rect = tree["hitRegions"][0]["rect"];
    // The middle of the first region, worked out as in TapsRouteThroughTheHitRegions.
    double x = rect[0].get<double>() + rect[2].get<double>() / 2, y = rect[1].get<double>() + rect[3].get<double>() / 2;
    EventReader events(*host);
    auto hit = post("/api/activity/tap", {{"x", x}, {"y", y}, {"presentation", "lockScreen"}});
    ASSERT_EQ(hit->status, 200) << hit->body;
    EXPECT_EQ(json::parse(hit->body), (json{{"action", "link"}, {"target", "sysvane://action?showRam"}}));
    EXPECT_TRUE(events.waitFor([](const json& e) { return e["type"] == "link" && e["action"] == "showRam"; },
                               std::chrono::seconds(20)));
    // Only x lies outside; y is still the region's middle.
    EXPECT_EQ(
        json::parse(post("/api/activity/tap", {{"x", -3}, {"y", y}, {"presentation", "lockScreen"}})->body)["action"],
        "none");
    EXPECT_EQ(post("/api/activity/tap", {{"x", x}, {"y", y}, {"presentation", "sideways"}})->status, 404);
    EXPECT_EQ(post("/api/activity/tap", {{"x", "1"}, {"y", y}, {"presentation", "lockScreen"}})->status, 400);
    // Both steps restore the shared host: the activity is ended, and null deletes the setting made
    // at the top.
    post("/api/activity/end", json::object());
    post("/api/settings/preventCleanRAMFromWidget", {{"value", nullptr}});
}

// ---- lifecycle: one host per data directory, clean stop, sysvane open ----

class ServeLife : public ::testing::Test {
protected:
    // Writes the same file on each call, so several hosts in one test can be given it. It holds an
    // empty object, so nothing of the platform is set by it.
    std::filesystem::path fixture() { return scratch.write("fixture.json", "{}"); }
    // The quotes keep the path one argument within the command line that `runSysvane` is given.
    std::string dataArg() { return "--data-dir '" + (scratch.path() / "data").string() + "'"; }
    // New for each test, as the fixture object is, so no data directory is shared between tests.
    // It outlives the hosts declared in a test's body, which are destroyed when the body ends.
    ScratchDir scratch;
};

TEST_F(ServeLife, ASecondHostOnTheSameDataDirectoryRefusesToStart) {
    ServeProcess first(scratch.path() / "data", fixture());
    ASSERT_TRUE(first.waitListening()) << first.err;
    ServeProcess second(scratch.path() / "data", fixture());
    // The host must give up by itself: the wait returns false, and the process has exited with 1
    // and a message.
    EXPECT_FALSE(second.waitListening(std::chrono::seconds(30)));
    EXPECT_EQ(second.status(), 1);
    EXPECT_NE(second.err.find("another sysvane serve is already running"), std::string::npos) << second.err;
    // A host killed outright leaves no stale lock.
    EXPECT_EQ(first.stop(SIGKILL), 128 + SIGKILL);
    ServeProcess third(scratch.path() / "data", fixture());
    EXPECT_TRUE(third.waitListening()) << third.err;
}

TEST_F(ServeLife, OpenHandsLinksToTheRunningHost) {
    // Has to run before the host is started: with nobody to hand the link to, the command fails
    // with 1.
    auto none = testing::runSysvane(dataArg() + " open 'sysvane://action?showCpu'", scratch);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no sysvane host is running"), std::string::npos) << none.err;

    ServeProcess host(scratch.path() / "data", fixture());
    ASSERT_TRUE(host.waitListening()) << host.err;
    auto ok = testing::runSysvane(dataArg() + " open 'sysvane://action?showCpu'", scratch);
    EXPECT_EQ(ok.status, 0) << ok.err;
    auto refused = testing::runSysvane(dataArg() + " open 'sysvane://action?format=disk'", scratch);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("refused"), std::string::npos) << refused.err;
    // Stopped before its output is searched, so the host has written all it is going to write.
    host.stop();
    EXPECT_NE(host.out.find("Refused link \"sysvane://action?format=disk\""), std::string::npos);
}

TEST_F(ServeLife, StoppingEndsARunningCleanAndFreesIt) {
    ServeProcess host(scratch.path() / "data", fixture());
    ASSERT_TRUE(host.waitListening()) << host.err;
    // Stays open through the stop below, so the host has to exit with 0 even while a client is
    // still reading its event stream.
    EventReader events(host);
    httplib::Client client(host.host, host.port);
    client.set_default_headers({{"X-Sysvane-Token", host.token}});
    // A deep clean takes more cycles than a plain one (at least 3 against 1 in the status
    // document), which gives the polling below more time to find one running.
    auto res = client.Post("/api/open", {{"X-Sysvane-Token", host.token}},
                           json{{"url", "sysvane://action?deepCleanRam"}}.dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    ASSERT_TRUE(events.waitFor(ofType("clean-progress"), std::chrono::seconds(30)));
    // Stop once the cycle holds blocks (the toggles read it as running).
    bool running = false;
    // Up to 600 tries 50 ms apart, so about 30 s before the test gives up.
    for (int i = 0; i < 600 && !running; ++i) {
        auto controls = client.Get("/api/controls");
        // Index 1 is the clean toggle, as ReadEndpointsAnswerJson checks. The test of `controls`
        // comes first, because a failed request has no body to parse.
        running = controls && json::parse(controls->body)[1]["isOn"] == true;
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(running);
    EXPECT_EQ(host.stop(SIGTERM), 0) << host.err;
    // The exit status alone would not show that the cycle was cut short, so the host's own report
    // of it is looked for as well.
    EXPECT_NE(host.out.find("The running clean cycle was ended and its memory freed"), std::string::npos) << host.out;
}

}  // namespace
}  // namespace sysvane
