// sysvane render: one widget as PNG, SVG or tree, every widget with an index page,
// and the refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/run_command.hpp"

namespace sysvane {
namespace render_command_test {

using testing::readWhole;
using testing::runSysvane;
using testing::ScratchDir;

// Runs the sysvane command against JSON fixtures and checks its exit status, stdout, stderr and
// the files it writes. SetUp writes a small default fixture, global() turns its path and a data
// directory into leading options, and tests append a subcommand and hand the line to runSysvane.
// Tree output is parsed as JSON, while some figures are searched for in the raw text. Runs within
// one test share the data directory, which is how a settings command reaches a later render.
class RenderCommand : public ::testing::Test {
protected:
    void SetUp() override { fixture_ = scratch_.write("fixture.json", R"({"locale": "en_US"})"); }
    // Global options that keep the run off the real machine and the user's stores.
    std::string global() const {
        // The trailing space lets a caller append the subcommand directly; the single quotes keep
        // a path with spaces as one argument.
        return "--platform fixture:'" + fixture_.string() + "' --data-dir '" + (scratch_.path() / "data").string() +
               "' ";
    }
    ScratchDir scratch_;
    std::filesystem::path fixture_;
};

TEST_F(RenderCommand, TreeCarriesTheWidgetUrlAndTheHitRegions) {
    auto r = runSysvane(global() + "render --kind WE_RAM --family systemSmall --format tree", scratch_);
    // The status comes before parsing because nlohmann::json::parse throws on empty or broken
    // text, which would hide the error output printed here.
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["kind"], "WE_RAM");
    EXPECT_EQ(j["family"], "systemSmall");
    EXPECT_EQ(j["canvas"], nlohmann::json::array({158, 158}));
    EXPECT_EQ(j["widgetURL"], "sysvane://action?cleanRam");
    // Indexing a non-const nlohmann array past its end adds nulls instead of failing, so the size
    // is settled first. Order matters too: the second region covers the whole canvas, and listed
    // first it would take the taps meant for the intent.
    ASSERT_EQ(j["hitRegions"].size(), 2u);
    EXPECT_EQ(j["hitRegions"][0]["type"], "intent");
    EXPECT_EQ(j["hitRegions"][0]["target"], "UpdateWindgetUIIntent");
    EXPECT_EQ(j["hitRegions"][1]["type"], "widget");
    EXPECT_EQ(j["hitRegions"][1]["rect"], nlohmann::json::array({0, 0, 158, 158}));
    EXPECT_EQ(j["root"]["kind"].is_string(), true);
}

// Several tap targets in one widget, topmost first, with their rectangles.
TEST_F(RenderCommand, TreeListsEveryTapTargetOfTheChartsWidgets) {
    auto r = runSysvane(global() + "render --kind WE_CHARTS_DATE --family systemExtraLarge --format tree", scratch_);
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["canvas"], nlohmann::json::array({715.5, 342}));
    EXPECT_TRUE(j["widgetURL"].is_null());
    std::vector<std::string> targets;
    for (const auto& region : j["hitRegions"]) {
        targets.push_back(region["target"]);
        EXPECT_EQ(region["rect"].size(), 4u);
    }
    // Comparing whole vectors checks order and count together: an extra region, or the intent
    // moving ahead of the links, fails.
    EXPECT_EQ(targets, (std::vector<std::string>{"sysvane://action?showCpu", "sysvane://action?showStorage",
                                                 "sysvane://action?cleanRam", "UpdateWindgetUIIntent"}));

    r = runSysvane(global() + "render --kind Sysvane_Widget_Extension --family systemSmall --format tree", scratch_);
    ASSERT_EQ(r.status, 0) << r.err;
    j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["hitRegions"].size(), 5u);
    EXPECT_EQ(j["hitRegions"][0]["target"], "UpdateWindgetUIIntent");  // drawn over the gauges
}

TEST_F(RenderCommand, DrawsTheFiguresOfTheFixture) {
    // 6442450944 bytes at 16384 per page are 393216 pages. The free pages are 196608, and the
    // active, wired and compressor pages also add up to 131072 + 49152 + 16384 = 196608, so the
    // used share is exactly half.
    auto fixture = scratch_.write("half.json", R"({"pageSize": 16384, "physicalMemory": 6442450944,
        "vmStatistics64": {"free_count": 196608, "active_count": 131072, "inactive_count": 65536,
                           "wire_count": 49152, "purgeable_count": 0, "compressor_page_count": 16384}})");
    auto r =
        runSysvane("--platform fixture:'" + fixture.string() + "' --data-dir '" + (scratch_.path() / "data").string() +
                       "' render --kind WE_RAM --family accessoryRectangular --format tree",
                   scratch_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"text\": \"50%\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"fill\": \"#34C759FF\""), std::string::npos);
}

TEST_F(RenderCommand, DrawsTheStorageAndProcessorFiguresOfTheFixture) {
    // The CPU ticks add up to 1000 with 600 of them idle, so 400 / 1000 gives 40%. The volume has
    // 128 - 64 = 64 GB used, which is 50%; the two available figures are equal, so either one
    // gives the same result.
    auto fixture = scratch_.write("figures.json", R"({"cpuLoad": [[300, 100, 600, 0]],
        "volume": {"total": 128000000000, "available": 64000000000, "availableForImportantUsage": 64000000000}})");
    struct Case {
        const char* kind;
        const char* url;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"WE_STORAGE", "sysvane://action?showStorage", {"50%", "64/128 GB"}},
        {"WE_CPU", "sysvane://action?showCpu", {"40%", "CPU in use"}},
    };
    for (const Case& c : cases) {
        auto r = runSysvane("--platform fixture:'" + fixture.string() + "' --data-dir '" +
                                (scratch_.path() / "data").string() + "' render --kind " + c.kind +
                                " --family systemSmall --json",
                            scratch_);
        ASSERT_EQ(r.status, 0) << r.err;
        auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["widgetURL"], c.url);
        for (const std::string& text : c.texts)
            EXPECT_NE(r.out.find("\"text\": \"" + text + "\""), std::string::npos) << c.kind << " " << text;
    }
}

TEST_F(RenderCommand, StoredSettingsReachTheRenderedWidget) {
    // Both settings are written by separate runs before the render, so the values have to survive
    // in the data directory between processes.
    ASSERT_EQ(runSysvane(global() + "settings set preventCleanRAMFromWidget true", scratch_).status, 0);
    ASSERT_EQ(runSysvane(global() + "settings set widgetChartsColor '#123456'", scratch_).status, 0);
    auto r =
        runSysvane(global() + "render --kind WE_RAM --family accessoryCircular --json --appearance dark", scratch_);
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["widgetURL"], "sysvane://action?showRam");
    EXPECT_EQ(j["appearance"], "dark");
    EXPECT_NE(r.out.find("\"tint\": \"#123456FF\""), std::string::npos);
}

TEST_F(RenderCommand, WritesPngAndSvg) {
    auto png = scratch_.path() / "w.png";
    auto r = runSysvane(
        global() + "render --kind WE_RAM --family systemMedium --scale 1 --no-background --out '" + png.string() + "'",
        scratch_);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bytes = readWhole(png);
    // be32(20) below reads bytes 20 to 23, so a shorter file has to stop the test here.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // Width and height of the IHDR chunk: 338 × 158 at scale 1.
    auto be32 = [&](std::size_t at) {
        // The casts matter where char is signed: a byte of 0x80 or more would be sign-extended and
        // spoil the higher bytes. For a width of 338 the bytes are 0, 0, 1, 82, which gives 256 +
        // 82.
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    // The 8-byte signature, the 4-byte chunk length and the 4-byte chunk type come first, so the
    // width starts at 16 and the height at 20.
    EXPECT_EQ(be32(16), 338u);
    EXPECT_EQ(be32(20), 158u);

    auto svg = runSysvane(global() + "render --kind WE_RAM --family accessoryRectangular --format svg", scratch_);
    ASSERT_EQ(svg.status, 0) << svg.err;
    EXPECT_NE(svg.out.find("<svg"), std::string::npos);
}

TEST_F(RenderCommand, AllWritesEveryFamilyInBothAppearancesAndAnIndex) {
    auto dir = scratch_.path() / "widgets";
    auto r = runSysvane(global() + "render --all --scale 1 --out '" + dir.string() + "'", scratch_);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string index = readWhole(dir / "index.html");
    const std::vector<std::string> four{"systemSmall", "systemMedium", "accessoryCircular", "accessoryRectangular"};
    // All 22 placements: every kind in every family it offers.
    const std::vector<std::pair<std::string, std::vector<std::string>>> placements{
        {"WE_DEVICE", {"systemSmall", "systemMedium"}},
        {"WE_RAM", four},
        {"WE_STORAGE", four},
        {"WE_CPU", four},
        {"Sysvane_Widget_Extension", {"systemSmall", "systemMedium", "systemLarge"}},
        {"WE_NETWORK", {"systemSmall", "systemMedium"}},
        {"WE_CHARTS_DATE", {"systemSmall", "systemMedium", "systemExtraLarge"}},
    };
    // A guard on the table itself: 2 + 4 + 4 + 4 + 3 + 2 + 3 = 22. A dropped row would otherwise
    // only make the loops below check less.
    std::size_t count = 0;
    for (const auto& [kind, families] : placements) count += families.size();
    EXPECT_EQ(count, 22u);
    for (const auto& [kind, families] : placements) {
        for (const std::string& family : families) {
            for (const char* look : {"light", "dark"}) {
                // The picture and its tree share this name, e.g. WE_RAM-systemSmall-dark, so 22
                // placements in two appearances need 44 files of each type.
                std::string base = std::string(kind) + "-" + family + "-" + look;
                EXPECT_NE(index.find(base + ".png"), std::string::npos) << base;
                EXPECT_EQ(readWhole(dir / (base + ".png")).substr(1, 3), "PNG") << base;
                auto tree = nlohmann::json::parse(readWhole(dir / (base + ".json")));
                EXPECT_EQ(tree["appearance"], look);
                EXPECT_EQ(tree["kind"], kind);
                EXPECT_FALSE(tree["root"].is_null()) << base;
            }
        }
    }
    EXPECT_NE(r.out.find("index.html"), std::string::npos);
}

TEST_F(RenderCommand, Refusals) {
    struct Case {
        const char* args;
        const char* message;
    };
    // The family lists repeat the placements table of the test above, so a new family means
    // changing both. An unknown family name is answered like an unsupported one, with the families
    // of that kind, while an unknown kind gets the list of kinds.
    const Case cases[] = {
        {"render --kind WE_DEVICE --family accessoryCircular --format tree", "it supports: systemSmall, systemMedium"},
        {"render --kind WE_RAM --family systemLarge --format tree",
         "it supports: systemSmall, systemMedium, accessoryCircular, accessoryRectangular"},
        {"render --kind WE_RAM --family nonsense --format tree", "it supports:"},
        {"render --kind WE_NOPE --family systemSmall --format tree", "the kinds are: WE_DEVICE, WE_RAM"},
        {"render --kind WE_RAM --format tree", "--family"},
        {"render --all", "--out"},
        {"render --kind WE_CPU --family systemExtraLarge --format tree",
         "it supports: systemSmall, systemMedium, accessoryCircular, accessoryRectangular"},
        {"render --kind Sysvane_Widget_Extension --family systemExtraLarge --format tree",
         "it supports: systemSmall, systemMedium, systemLarge"},
        {"render --kind WE_CHARTS_DATE --family systemLarge --format tree",
         "it supports: systemSmall, systemMedium, systemExtraLarge"},
    };
    for (const Case& c : cases) {
        auto r = runSysvane(global() + c.args, scratch_);
        EXPECT_NE(r.status, 0) << c.args;
        // A refusal leaves stdout empty, so a caller that pipes the output gets no partial picture
        // or tree.
        EXPECT_TRUE(r.out.empty()) << c.args << ": " << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

}  // namespace render_command_test
}  // namespace sysvane
