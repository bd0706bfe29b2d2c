// Faults the host must come through with nothing lost: killed outright in the
// middle of work, a data directory that takes no more bytes, the wall clock
// jumping, and an event-stream client that stops reading.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "cleaning/allocate_memory.hpp"
#include "host/serve_process.hpp"
#include "platform/main_actor.hpp"
#include "platform/memory_blocks.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "serve/host_service.hpp"
#include "serve/notification_host.hpp"
#include "settings/settings_keys.hpp"
#include "settings/shared_settings.hpp"
#include "support/fixtures.hpp"
#include "support/private_bus.hpp"
#include "support/run_command.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace sysvane {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ScratchDir;
using testing::ServeProcess;

// Every SQLite database under `dir` with its integrity check's answer.
std::map<std::string, std::string> integrity(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        char magic[16] = {};
        std::ifstream(e.path(), std::ios::binary).read(magic, sizeof magic);
        if (std::string(magic, 15) != "SQLite format 3") continue;
        sqlite3* db = nullptr;
        std::string answer = "cannot open";
        if (sqlite3_open_v2(e.path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                answer = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        out[e.path().lexically_relative(dir).string()] = answer;
    }
    return out;
}

class Faults : public ::testing::Test {
protected:
    // No session bus: the hosts these tests start send their notifications nowhere.
    Faults() { env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch.path() / "no-bus").string()); }

    // 96.5 % of memory in use at `now`.
    std::filesystem::path fixtureAt(const std::string& now) {
        return scratch.write("fixture-" + now + ".json", R"({"clock": {"now": ")" + now +
                                                             R"("}, "pageSize": 16384, "physicalMemory": 16384000,
                                                             "vmStatistics64": {"free_count": 35}})");
    }
    std::filesystem::path data() { return scratch.path() / "data"; }
    // The host's owner: every request carries the token.
    static httplib::Client client(ServeProcess& host) {
        httplib::Client c(host.host, host.port);
        c.set_read_timeout(20, 0);
        c.set_default_headers({{"X-Sysvane-Token", host.token}});
        return c;
    }
    static httplib::Result post(ServeProcess& host, const std::string& path, const json& body) {
        return client(host).Post(path, {{"X-Sysvane-Token", host.token}}, body.dump(), "application/json");
    }
    static json get(ServeProcess& host, const std::string& path) {
        auto res = client(host).Get(path);
        return res ? json::parse(res->body, nullptr, false) : json();
    }
    void expectIntact() {
        auto checks = integrity(data());
        EXPECT_FALSE(checks.empty());
        for (const auto& [file, answer] : checks) EXPECT_EQ(answer, "ok") << file;
    }

    ScratchDir scratch;
    testing::ScopedEnv env;
};

// Killed in the middle of a clean and of a stream of settings writes: the next
// host starts at once, the stores pass their check, and a stored value is one
// that was written.
TEST_F(Faults, KilledMidCleanAndMidSettingsWritesTheNextStartWorks) {
    auto fixture = fixtureAt("2026-03-02T12:00:00Z");
    for (int round = 0; round < 3; ++round) {
        ServeProcess host(data(), fixture);
        ASSERT_TRUE(host.waitListening()) << host.err;
        ASSERT_EQ(post(host, "/api/open", {{"url", "sysvane://action?deepCleanRam"}})->status, 200);
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        std::thread writer([&] {
            for (int i = 1; !stop; ++i) {
                auto res = post(host, "/api/settings/refreshSeconds", {{"value", i}});
                if (res && res->status == 200) written = i;
            }
        });
        while (written < 5 * (round + 1)) std::this_thread::sleep_for(milliseconds(5));
        EXPECT_EQ(host.stop(SIGKILL), 128 + SIGKILL);
        stop = true;
        writer.join();
        expectIntact();

        ServeProcess next(data(), fixture);
        ASSERT_TRUE(next.waitListening(seconds(30))) << next.err;  // no stale lock
        json settings = get(next, "/api/settings");
        for (const auto& k : settings["keys"])
            if (k["key"] == "refreshSeconds") {
                ASSERT_FALSE(k["stored"].is_null());
                int stored = std::stoi(k["stored"]["value"].is_string() ? k["stored"]["value"].get<std::string>()
                                                                        : k["stored"]["value"].dump());
                EXPECT_GE(stored, written.load() - 1);  // the last answered write, or the one in flight
                EXPECT_LE(stored, written.load() + 1);
            }
        EXPECT_EQ(next.stop(SIGTERM), 0) << next.err;
    }
}

// Killed right after the centre accepted a warning: the next host (its clock
// past the due date) delivers it, once.
TEST_F(Faults, AnAcceptedNotificationSurvivesAKill) {
    {
        platform::SqlitePreferences store(data());
        auto suite = store.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create);
        ASSERT_TRUE(suite && suite->write(std::string(keys::ramLocalNotification), platform::PreferenceValue(true)));
    }
    ServeProcess first(data(), fixtureAt("2026-03-02T12:00:00Z"));
    ASSERT_TRUE(first.waitListening()) << first.err;
    for (int i = 0; i < 600 && first.out.find("Notifica locale registrata") == std::string::npos; ++i) {
        std::this_thread::sleep_for(milliseconds(10));
        first.drain();
    }
    ASSERT_NE(first.out.find("Notifica locale registrata"), std::string::npos) << first.out;
    EXPECT_EQ(first.stop(SIGKILL), 128 + SIGKILL);
    expectIntact();

    ServeProcess next(data(), fixtureAt("2026-03-02T12:00:31Z"));
    ASSERT_TRUE(next.waitListening(seconds(30))) << next.err;
    json feed;
    for (int i = 0; i < 200; ++i) {
        feed = get(next, "/api/notifications");
        if (feed.is_object() && !feed["delivered"].empty()) break;
        std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_EQ(feed["delivered"].size(), 1u) << feed;
    EXPECT_EQ(feed["delivered"][0]["identifier"], "notification.org.sysvane.app.ram");
    EXPECT_TRUE(feed["pending"].empty()) << feed;
    EXPECT_EQ(next.stop(SIGTERM), 0) << next.err;
    expectIntact();
}

// A data directory that takes no more bytes (a file-size limit of 0 on the
// running host): every write answers a clear error and says it on the event
// stream, pictures are still served, and what was stored before is all there
// after a restart.
TEST_F(Faults, AFullDataDirectoryRefusesWritesAndLosesNothing) {
    auto fixture = fixtureAt("2026-03-02T12:00:00Z");
    json storedBefore;
    {
        ServeProcess host(data(), fixture);
        ASSERT_TRUE(host.waitListening()) << host.err;
        ASSERT_EQ(post(host, "/api/settings/refreshSeconds", {{"value", 7}})->status, 200);
        ASSERT_EQ(post(host, "/api/activity/start", json::object())->status, 201);
        int picture = 0;
        for (int i = 0; i < 300 && picture != 200; ++i) {  // the first entry may not be there yet
            auto res = client(host).Get("/api/placements/WE_RAM-systemSmall/picture.svg");
            picture = res ? res->status : 0;
            if (picture != 200) std::this_thread::sleep_for(milliseconds(50));
        }
        ASSERT_EQ(picture, 200);
        storedBefore = get(host, "/api/settings");

        httplib::Client stream = client(host);
        stream.set_read_timeout(30, 0);
        std::mutex m;
        std::string seen;
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            stream.Get("/api/events", [&](const char* d, std::size_t n) {
                std::lock_guard lock(m);
                seen.append(d, n);
                return !stop.load();
            });
        });
        std::this_thread::sleep_for(milliseconds(300));

        rlimit none{0, RLIM_INFINITY};
        ASSERT_EQ(::prlimit(host.pid(), RLIMIT_FSIZE, &none, nullptr), 0);
        struct Write {
            std::string path;
            json body;
        } writes[] = {
            {"/api/settings/widgetChartsColor", {{"value", "#112233"}}},
            {"/api/placements/WE_RAM-systemSmall/remove", json::object()},
            {"/api/activity/update", json::object()},
        };
        for (const auto& w : writes) {
            auto res = post(host, w.path, w.body);
            ASSERT_TRUE(res) << w.path;
            EXPECT_GE(res->status, 500) << w.path << ": " << res->body;
            json e = json::parse(res->body, nullptr, false);
            EXPECT_TRUE(e.is_object() && e["error"].is_string() && !e["error"].get<std::string>().empty()) << res->body;
        }
        // Still serving what it has.
        EXPECT_EQ(client(host).Get("/api/placements/WE_RAM-systemSmall/picture.svg")->status, 200);
        EXPECT_EQ(client(host).Get("/api/placements")->status, 200);
        bool announced = false;
        for (int i = 0; i < 200 && !announced; ++i) {
            {
                std::lock_guard lock(m);
                announced = seen.find("\"type\":\"error\"") != std::string::npos &&
                            seen.find("/api/settings/widgetChartsColor") != std::string::npos;
            }
            if (!announced) std::this_thread::sleep_for(milliseconds(20));
        }
        EXPECT_TRUE(announced);
        stop = true;
        rlimit any{RLIM_INFINITY, RLIM_INFINITY};
        ASSERT_EQ(::prlimit(host.pid(), RLIMIT_FSIZE, &any, nullptr), 0);
        reader.join();
        EXPECT_FALSE(host.exited());
        EXPECT_EQ(host.stop(SIGTERM), 0) << host.err;
    }
    expectIntact();
    ServeProcess again(data(), fixture);
    ASSERT_TRUE(again.waitListening()) << again.err;
    EXPECT_EQ(get(again, "/api/settings"), storedBefore);
    EXPECT_NE(get(again, "/api/activity")["activity"], nullptr);
    EXPECT_EQ(client(again).Get("/api/placements/WE_RAM-systemSmall")->status, 200);
    EXPECT_EQ(again.stop(SIGTERM), 0) << again.err;
}

}  // namespace

namespace host {
namespace {

// A platform whose wall clock the test sets, over a fixture for the rest.
class JumpingPlatform final : public platform::Platform, public platform::Clock {
public:
    explicit JumpingPlatform(platform::Platform& base) : base_(base) {}
    platform::Clock& clock() override { return *this; }
    platform::HostStatistics& host() override { return base_.host(); }
    platform::Volumes& volumes() override { return base_.volumes(); }
    platform::Network& network() override { return base_.network(); }
    platform::Device& device() override { return base_.device(); }
    platform::Preferences& preferences() override { return base_.preferences(); }
    platform::NotificationCenter& notifications() override { return base_.notifications(); }
    platform::TimePoint now() override { return base_.clock().peek() + offset; }
    std::string timeZone() override { return base_.clock().timeZone(); }
    std::string locale() override { return base_.clock().locale(); }
    std::chrono::nanoseconds offset{0};

private:
    platform::Platform& base_;
};

// The wall clock jumps an hour either way: the schedule follows the monotonic
// clock (one batch per interval, no storm, no stall), entries carry the new
// wall-clock date, and a long pause gives one reload of every placement.
TEST(WallClock, JumpsMoveNoReloadAndALongPauseGivesOneBatch) {
    testing::TempDir dir;
    testing::FixtureWorld world(R"({"clock": {"now": "2026-03-02T12:00:00Z"}})", dir.path());
    JumpingPlatform jumping(*world.platform);
    Context ctx(jumping, SYSVANE_RESOURCE_DIR);
    platform::SimulatedMemoryBlocks blocks;
    AllocateMemory cleaner(platform::mainRunLoopTimers(), blocks);
    asio::io_context io;
    ManualClock clock;
    EventBus bus;
    HostService host(ctx, CleaningServices{ctx, cleaner}, io, clock, bus, {dir.path(), {}, {}, {}, {}});
    const int all = static_cast<int>(host.placementsJson().size());
    auto entryDate = [&] { return host.placementJson("WE_RAM-systemSmall")["entry"]["date"].get<std::string>(); };

    ASSERT_EQ(host.runDue(), all);
    EXPECT_EQ(entryDate(), "2026-03-02T12:00:00.000Z");
    for (auto jump : {std::chrono::hours(1), std::chrono::hours(-1), std::chrono::hours(-1)}) {
        jumping.offset += jump;
        EXPECT_EQ(host.runDue(), 0);        // nothing falls due because the wall clock moved
        clock.advance(milliseconds(1990));  // outside the 5 ms that are served together
        EXPECT_EQ(host.runDue(), 0);
        clock.advance(milliseconds(10));
        EXPECT_EQ(host.runDue(), all);  // due after the interval, on the monotonic clock
    }
    EXPECT_EQ(entryDate(), "2026-03-02T11:00:00.000Z");

    // A sleep of three hours: one batch, then the interval again.
    clock.advance(std::chrono::hours(3));
    EXPECT_EQ(host.runDue(), all);
    EXPECT_EQ(host.runDue(), 0);
    clock.advance(seconds(2));
    EXPECT_EQ(host.runDue(), all);
}

// A due notification is delivered after its wait on the monotonic clock even
// when the wall clock was set back an hour meanwhile.
TEST(WallClock, ANotificationWaitedForIsNotHeldBackByTheClockSetBack) {
    testing::TempDir dir;
    testing::FixtureWorld world(R"({"clock": {"now": "2026-03-02T12:00:00Z"}})", dir.path());
    JumpingPlatform jumping(*world.platform);
    Context ctx(jumping, SYSVANE_RESOURCE_DIR);
    ManualClock clock;
    EventBus bus;
    class NoServer final : public platform::DesktopNotifier {
    public:
        platform::NotifyResult notify(const platform::DesktopNotification&) override { return {std::nullopt, "none"}; }
    } notifier;
    NotificationHost notifications(ctx, dir.path(), clock, bus, notifier);
    platform::NotificationRequest request;
    request.identifier = "jump";
    request.content.title = "Jump";
    request.trigger.seconds = 30;
    dynamic_cast<platform::QueuedNotificationCenter&>(world.platform->notifications())
        .queue()
        .accept(request, jumping.now());
    ASSERT_EQ(notifications.service(), clock.now() + seconds(30));
    jumping.offset = -std::chrono::hours(1);
    clock.advance(seconds(30));
    notifications.service();
    EXPECT_EQ(json::parse(notifications.json().dump())["delivered"].size(), 1u);
}

// The session bus goes away and comes back (a private dbus-daemon with a
// notification server): what falls due meanwhile is kept in the feed, nothing
// is dropped, and delivery to the desktop resumes.
TEST(SessionBusGone, DeliveryResumesWhenItComesBack) {
    testing::TempDir dir;
    testing::FixtureWorld world(R"({"clock": {"now": "2026-03-02T12:00:00Z"}})", dir.path());
    ManualClock clock;
    EventBus bus;
    platform::SessionBusNotifier notifier;
    NotificationHost notifications(*world.context, dir.path(), clock, bus, notifier);
    auto& queue = dynamic_cast<platform::QueuedNotificationCenter&>(world.platform->notifications()).queue();
    auto deliverOne = [&](const std::string& id) {
        platform::NotificationRequest r;
        r.identifier = id;
        r.content.title = id;
        r.trigger.seconds = 30;
        queue.accept(r, world.platform->clock().peek());
        notifications.service();
        clock.advance(seconds(30));
        notifications.service();
    };
    std::size_t shown = 0;
    {
        std::filesystem::create_directories(dir.path() / "bus1");
        testing::PrivateBus privateBus(dir.path() / "bus1");
        ASSERT_FALSE(privateBus.address().empty()) << "dbus-daemon did not start";
        testing::SessionAddress session(privateBus.address());
        testing::NotificationServer server(privateBus.address());
        ASSERT_TRUE(server.ready());
        deliverOne("before");
        shown += server.calls().size();
    }
    {
        testing::SessionAddress session("unix:path=" + (dir.path() / "bus1" / "gone").string());
        deliverOne("while-gone");
    }
    {
        std::filesystem::create_directories(dir.path() / "bus2");
        testing::PrivateBus privateBus(dir.path() / "bus2");
        testing::SessionAddress session(privateBus.address());
        testing::NotificationServer server(privateBus.address());
        ASSERT_TRUE(server.ready());
        deliverOne("after");
        ASSERT_EQ(server.calls().size(), 1u);
        EXPECT_EQ(server.calls()[0].summary, "after");
        shown += server.calls().size();
    }
    EXPECT_EQ(shown, 2u);
    auto feed = queue.feed();
    ASSERT_EQ(feed.size(), 3u);  // nothing dropped
    EXPECT_EQ(feed[1].identifier, "while-gone");
    EXPECT_EQ(feed[1].route, platform::DeliveryRoute::feed);
    EXPECT_EQ(feed[0].route, platform::DeliveryRoute::desktop);
    EXPECT_TRUE(queue.pending().empty());
}

// A client that stops reading cannot make the host hold more than its queue:
// it is told to resync and its stream ends; a reading client is unaffected.
TEST(SlowReader, IsDroppedAndToldToResyncWhileOthersKeepUp) {
    EventBus bus;
    auto stalled = bus.subscribe();
    auto reading = bus.subscribe();
    std::size_t got = 0;
    for (int i = 0; i < 5000; ++i) {
        bus.publish({{"type", "entry"}, {"n", i}});
        while (reading->next(milliseconds(0)).status == EventBus::Subscription::Status::event) ++got;
    }
    EXPECT_EQ(got, 5000u);
    auto first = stalled->next(milliseconds(0));
    EXPECT_EQ(first.status, EventBus::Subscription::Status::resync);
    EXPECT_EQ(stalled->next(milliseconds(0)).status, EventBus::Subscription::Status::closed);
    bus.unsubscribe(stalled);
    bus.unsubscribe(reading);
    EXPECT_EQ(bus.subscribers(), 0u);
}

}  // namespace
}  // namespace host
}  // namespace sysvane
