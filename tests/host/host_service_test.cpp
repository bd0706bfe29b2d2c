#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <asio/io_context.hpp>

#include "cleaning/allocate_memory.hpp"
#include "platform/main_actor.hpp"
#include "platform/memory_blocks.hpp"
#include "serve/host_service.hpp"
#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"

namespace sysvane::host {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The host over a fixture whose clock moves a second at every reading, so
// two samples can never share a date.
class Host : public ::testing::Test {
protected:
    Host()
        : world(R"({"clock": {"now": "2026-03-02T10:00:00Z", "step": 1}})", dir.path()),
          cleaner(platform::mainRunLoopTimers(), blocks),
          host(*world.context, CleaningServices{*world.context, cleaner}, io, clock, bus,
               {dir.path(), {}, {}, {}, {}}) {}

    std::vector<json> eventsOf(const std::string& type) {
        std::vector<json> out;
        for (const auto& e : bus.recent()) {
            auto j = json::parse(e.data);
            if (j["type"] == type) out.push_back(j);
        }
        return out;
    }
    json placement(const std::string& id) {
        for (const auto& p : host.placementsJson())
            if (p["id"] == id) return json::parse(p.dump());
        return nullptr;
    }

    testing::TempDir dir;
    testing::FixtureWorld world;
    platform::SimulatedMemoryBlocks blocks;
    AllocateMemory cleaner;
    asio::io_context io;
    ManualClock clock;
    EventBus bus;
    HostService host;
};

TEST_F(Host, OneSampleServesEveryPlacementDueTogether) {
    const auto all = host.placementsJson().size();
    ASSERT_GT(all, 7u);  // one of every kind × family by default
    EXPECT_EQ(host.runDue(), static_cast<int>(all));
    auto entries = eventsOf("entry");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["placements"].size(), all);
    json first = placement("WE_RAM-systemSmall");
    EXPECT_EQ(first["entry"]["date"], placement("WE_CPU-accessoryCircular")["entry"]["date"]);
    EXPECT_FALSE(first["reloadAfter"].is_null());

    EXPECT_EQ(host.runDue(), 0);  // nothing due again at once
    clock.advance(seconds(2));    // the default interval
    EXPECT_EQ(host.runDue(), static_cast<int>(all));
    EXPECT_EQ(eventsOf("entry").size(), 2u);
    EXPECT_NE(placement("WE_RAM-systemSmall")["entry"]["date"], first["entry"]["date"]);
}

TEST_F(Host, ReloadByKindServesOnlyThatKindAfterTheFloor) {
    host.runDue();
    clock.advance(milliseconds(500));
    host.reloadTimelines("WE_RAM");
    EXPECT_EQ(host.runDue(), 0);  // the floor: asked 0.5 s ago
    clock.advance(milliseconds(500));
    int served = host.runDue();
    EXPECT_EQ(served, 4);                    // the four families of the memory widget
    const auto entries = eventsOf("entry");  // kept: the loop below walks into it
    for (const auto& id : entries.back()["placements"]) EXPECT_EQ(id.get<std::string>().rfind("WE_RAM-", 0), 0u);
    auto reloads = eventsOf("reload");
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_EQ(reloads[0]["kind"], "WE_RAM");
}

TEST_F(Host, PicturesAreDrawnOnlyWhenAskedAndKeptUntilSomethingChanges) {
    EXPECT_THROW(host.picture("WE_RAM-systemSmall", {}), HostError);  // no entry yet
    host.runDue();
    EXPECT_EQ(host.drawsDone(), 0u);  // sampling draws nothing
    PictureRequest svg;
    std::string a = host.picture("WE_RAM-systemSmall", svg);
    EXPECT_NE(a.find("<svg"), std::string::npos);
    EXPECT_EQ(host.picture("WE_RAM-systemSmall", svg), a);
    EXPECT_EQ(host.drawsDone(), 1u);

    PictureRequest dark = svg;
    dark.appearance = ui::Appearance::dark;
    host.picture("WE_RAM-systemSmall", dark);
    EXPECT_EQ(host.drawsDone(), 2u);

    host.settingsChanged();
    host.picture("WE_RAM-systemSmall", svg);
    EXPECT_EQ(host.drawsDone(), 3u);

    clock.advance(seconds(2));
    host.runDue();
    host.picture("WE_RAM-systemSmall", svg);
    EXPECT_EQ(host.drawsDone(), 4u);

    PictureRequest png = svg;
    png.format = "png";
    EXPECT_EQ(host.picture("WE_RAM-systemSmall", png).substr(1, 3), "PNG");
    EXPECT_THROW(host.picture("WE_NOPE-systemSmall", svg), HostError);
}

// Many clients asking for PNGs at distinct scales at once: at most two are drawn
// at a time, and what is kept stays within the cache's budget.
TEST_F(Host, ConcurrentPicturesAtManyScalesAreBoundedInDrawingAndKeeping) {
    host.runDue();
    std::vector<std::thread> clients;
    std::atomic<int> pngs{0};
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&, i] {
            PictureRequest png;
            png.format = "png";
            png.scale = 2 + i * 0.5;
            if (host.picture("WE_RAM-systemMedium", png).substr(1, 3) == "PNG") ++pngs;
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(pngs.load(), 8);
    EXPECT_LE(host.mostDrawsAtOnce(), static_cast<std::size_t>(HostService::kDrawsAtOnce));
    EXPECT_GT(host.pictureCacheBytes(), 0u);
    EXPECT_LE(host.pictureCacheBytes(), HostService::kPictureCacheBytes);
}

// Every hit region of the memory widget, tapped at its centre, runs what the tree says it is.
TEST_F(Host, TapsAtPointsFollowTheRealHitRegions) {
    host.runDue();
    json tree = json::parse(host.tree("WE_RAM-systemMedium", ui::Appearance::light, true).dump());
    ASSERT_FALSE(tree["hitRegions"].empty());
    bool sawIntent = false, sawLink = false;
    for (const auto& region : tree["hitRegions"]) {
        double x = region["rect"][0].get<double>() + region["rect"][2].get<double>() / 2;
        double y = region["rect"][1].get<double>() + region["rect"][3].get<double>() / 2;
        // Regions are listed topmost first; only the first containing the point gets the tap.
        json expected;
        for (const auto& r : tree["hitRegions"]) {
            auto rc = r["rect"];
            if (x >= rc[0].get<double>() && y >= rc[1].get<double>() &&
                x <= rc[0].get<double>() + rc[2].get<double>() && y <= rc[1].get<double>() + rc[3].get<double>()) {
                expected = r;
                break;
            }
        }
        TapResult result = host.tap("WE_RAM-systemMedium", x, y);
        std::string action = expected["type"] == "intent" ? "intent" : "link";
        EXPECT_EQ(result.action, action) << region.dump();
        EXPECT_EQ(result.target, expected["target"].get<std::string>());
        sawIntent = sawIntent || action == "intent";
        sawLink = sawLink || action == "link";
    }
    EXPECT_TRUE(sawIntent);  // the refresh button
    EXPECT_TRUE(sawLink);    // the memory area
    EXPECT_FALSE(eventsOf("link").empty());

    // Outside the canvas nothing happens.
    EXPECT_EQ(host.tap("WE_RAM-systemMedium", -1, 10).action, "none");
    EXPECT_EQ(host.tap("WE_RAM-systemMedium", 10, 1e9).action, "none");
    EXPECT_THROW(host.tap("WE_RAM-systemMedium", std::nan(""), 1), HostError);
}

TEST_F(Host, TheRefreshIntentRunsOnTheMainActorThenEverythingReloads) {
    host.runDue();
    json tree = json::parse(host.tree("WE_RAM-systemSmall", ui::Appearance::light, true).dump());
    json button;
    for (const auto& r : tree["hitRegions"])
        if (r["type"] == "intent") button = r;
    ASSERT_FALSE(button.is_null());
    auto rc = button["rect"];
    auto result = host.tap("WE_RAM-systemSmall", rc[0].get<double>() + 1, rc[1].get<double>() + 1);
    EXPECT_EQ(result.action, "intent");
    EXPECT_EQ(result.target, "UpdateWindgetUIIntent");
    io.poll();
    ASSERT_EQ(eventsOf("intent-finished").size(), 1u);
    EXPECT_EQ(eventsOf("reload").back()["kind"], nullptr);
    clock.advance(seconds(1));
    EXPECT_EQ(host.runDue(), static_cast<int>(host.placementsJson().size()));
}

TEST_F(Host, OnlyTheEightLinksAreOpened) {
    EXPECT_TRUE(host.openLink("sysvane://action?showCpu", "test"));
    EXPECT_FALSE(host.openLink("sysvane://action?showCpu&x=1", "test"));
    EXPECT_FALSE(host.openLink("https://example.org/", "test"));
    EXPECT_FALSE(host.openLink(std::string("sysvane://action?show\n\xff", 22), "test"));
    auto links = eventsOf("link");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]["action"], "showCpu");
}

TEST_F(Host, PlacementsChangeThroughTheHostAndTheFile) {
    EXPECT_THROW(host.addPlacement("WE_RAM", "systemSmall"), HostError);  // already placed
    try {
        host.addPlacement("WE_DEVICE", "systemLarge");
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(e.status, 400);
    }
    host.runDue();
    host.picture("WE_RAM-systemSmall", {});
    host.picture("WE_CPU-systemSmall", {});
    EXPECT_EQ(host.placementsWithDrawings(), 2u);
    auto before = host.placementsJson().size();
    host.removePlacement("WE_RAM-systemSmall");
    EXPECT_EQ(host.placementsJson().size(), before - 1);
    EXPECT_EQ(host.placementsWithDrawings(), 1u);  // its pictures went with it
    EXPECT_TRUE(placement("WE_RAM-systemSmall").is_null());
    try {
        host.removePlacement("WE_RAM-systemSmall");
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(e.status, 404);
    }
    // Another process (sysvane place add) edits the file; the host follows.
    PlacementStore(dir.path()).add("WE_RAM", "systemSmall");
    host.syncPlacements();
    EXPECT_FALSE(placement("WE_RAM-systemSmall").is_null());
    EXPECT_GE(host.runDue(), 1);
}

// Event text written by hand must read back as the same strings.
// What the worker prepares runs on the worker, and start() returns only once it is done: requests
// that come after the host is announced find the first round under way, not waiting behind it.
TEST(HostStart, TheWorkerPreparesBeforeStartReturnsAndThenServes) {
    testing::TempDir dir;
    testing::FixtureWorld world(R"({"clock": {"now": "2026-03-02T10:00:00Z", "step": 1}})", dir.path());
    platform::SimulatedMemoryBlocks blocks;
    AllocateMemory cleaner(platform::mainRunLoopTimers(), blocks);
    asio::io_context io;
    ManualClock clock;
    EventBus bus;
    std::atomic<bool> prepared{false};
    std::thread::id preparedOn;
    HostService host(*world.context, CleaningServices{*world.context, cleaner}, io, clock, bus,
                     {dir.path(), {}, {}, {}, [&] {
                          std::this_thread::sleep_for(milliseconds(200));
                          preparedOn = std::this_thread::get_id();
                          prepared = true;
                      }});
    host.start();
    EXPECT_TRUE(prepared.load());
    EXPECT_NE(preparedOn, std::this_thread::get_id());
    bool served = false;
    for (int i = 0; i < 500 && !served; ++i) {
        for (const auto& e : bus.recent()) served = served || json::parse(e.data)["type"] == "entry";
        if (!served) std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(served);
    host.stop();
}

TEST(EventText, StringsReadBackAsWritten) {
    for (std::string text : {std::string(""), std::string("WE_RAM-systemSmall"), std::string("quote \" and \\"),
                             std::string("tab\tline\nbell\x07\x1f"), std::string("caf\xc3\xa9 \xe2\x9c\x93"),
                             std::string("nul\0inside", 11)}) {
        std::string out;
        appendJsonString(out, text);
        EXPECT_EQ(json::parse(out).get<std::string>(), text) << out;
    }
    // Bytes that are not UTF-8 (a file name in a message) still make valid JSON.
    std::string out;
    appendJsonString(out, "data\xe9/\xff\"");
    EXPECT_EQ(json::parse(out).get<std::string>(), "data\xef\xbf\xbd/\xef\xbf\xbd\"") << out;
}

TEST(PlacementFile, AMalformedFileReadsAsTheDefaultsAndSaysSo) {
    testing::TempDir dir;
    std::ofstream(dir.path() / "placements.json") << "{not json";
    std::string problem;
    auto list = PlacementStore(dir.path()).load(&problem);
    EXPECT_EQ(list.size(), defaultPlacements().size());
    EXPECT_NE(problem.find("placements.json"), std::string::npos);
}

}  // namespace
}  // namespace sysvane::host
