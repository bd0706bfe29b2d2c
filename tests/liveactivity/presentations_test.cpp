// Every presentation of the activity over state documents: the percent texts,
// the bottom region, the bar's items, colours, the background tint and the
// tap target, checked on the laid-out tree and on a few pixels.
#include <gtest/gtest.h>

#include <functional>

#include "liveactivity/activity_render.hpp"
#include "settings/keyed_archive.hpp"
#include "settings/settings_keys.hpp"
#include "support/fixtures.hpp"
#include "support/toolkit.hpp"
#include "ui/layout_json.hpp"

namespace sysvane {
namespace {

using Json = nlohmann::ordered_json;
using P = ActivityPresentation;
// The LL suffix makes these products 64-bit: 8 * GiB is 8589934592, beyond a 32-bit integer.
constexpr std::int64_t GiB = 1024LL * 1024 * 1024;
constexpr std::int64_t MiB = 1024LL * 1024;

using ui::testing::toolkit;

// Builds a full set of figures from two. For state(3 GiB, 8 GiB), free is 5 GiB and free+inactive
// is 6 GiB. The other four are fixed and come to 4 GiB whatever `used` is, so the parts are not
// meant to add up to it.
ActivityContentState state(std::int64_t used, std::int64_t total, bool autoClean = false) {
    return {{{"total", total},
             {"used", used},
             {"free", total - used},
             {"active", 2 * GiB},
             {"inactive", 1 * GiB},
             {"wire", 768 * MiB},
             {"compressor", 256 * MiB},
             {"free+inactive", total - used + 1 * GiB}},
            autoClean};
}

// Stores a setting in the app group's shared suite of this world. Call it before the rendering
// that should see the value; renderings made earlier keep what they had.
void putShared(testing::FixtureWorld& world, std::string_view key, const platform::PreferenceValue& value) {
    world.platform->preferences().openSuite(appGroupIdentifier())->set(key, value);
}

// Light is the default on purpose for the island as well: its presentations come out dark whatever
// is asked for, and the colours expected below are the dark ones.
Json rendered(testing::FixtureWorld& world, const ActivityContentState& s, P p,
              ui::Appearance appearance = ui::Appearance::light) {
    return activityRenderJson(renderActivity(*world.context, toolkit(), s, p, appearance));
}

// Walks depth first, a parent before its children and the children in order. The colour checks
// rely on this, since they compare the bar marks as a sequence. The pointers refer into `node`, so
// the tree must outlive them.
void collect(const Json& node, const std::function<bool(const Json&)>& match, std::vector<const Json*>& out) {
    if (match(node)) out.push_back(&node);
    // Leaves may have no children key, and reading a missing key from a const JSON object is not
    // allowed.
    if (node.contains("children"))
        for (const auto& c : node["children"]) collect(c, match, out);
}
// The search starts at the layout's root node, because the document also holds fields outside the
// tree, such as tapTarget and keylineTint.
std::vector<const Json*> nodes(const Json& root, const std::string& kind) {
    std::vector<const Json*> out;
    collect(
        root["root"], [&](const Json& n) { return n["kind"] == kind; }, out);
    return out;
}
// Finds the first text node that matches exactly, or null, so a test can check absence as well.
// The result points into `root`: keep the tree in a variable unless the pointer is used up within
// the same expression.
const Json* textNode(const Json& root, const std::string& text) {
    for (const Json* t : nodes(root, "text"))
        if ((*t)["text"] == text) return t;
    return nullptr;
}

// 3 of 8 is 37.5 %, so the expected 37 shows that the fraction is dropped; rounding would give 38.
TEST(MemoryActivityViews, ThreeOfEightGiBReadsThirtySevenPercentInBothPercentTexts) {
    testing::FixtureWorld world;
    auto s = state(3 * GiB, 8 * GiB);
    EXPECT_NE(textNode(rendered(world, s, P::compactTrailing), "37%"), nullptr);
    Json expanded = rendered(world, s, P::expanded);
    const Json* trailing = textNode(expanded, "37%");
    ASSERT_NE(trailing, nullptr);
    EXPECT_EQ((*trailing)["font"]["style"], "largeTitle");
    EXPECT_EQ((*trailing)["font"]["weight"], "bold");
    // Sizes are counted in steps of 1024 although the unit reads GB: 8 * 1024^3 bytes is shown as
    // 8 GB.
    EXPECT_NE(textNode(expanded, "3 GB/8 GB"), nullptr);
    // The lock screen is the medium memory view, refresh button hidden.
    Json lock = rendered(world, s, P::lockScreen);
    EXPECT_NE(textNode(lock, "37%"), nullptr);
    EXPECT_TRUE(nodes(lock, "button").empty());
}

// No switch is stored in this world, so the five legend labels are Wired, Active, Inactive, Free
// and Compressed: inactive memory is shown by default.
TEST(MemoryActivityViews, BottomRegionHoldsTheAutoCleanLabelOnlyWhenActive) {
    testing::FixtureWorld world;
    Json off = rendered(world, state(3 * GiB, 8 * GiB, false), P::expanded);
    EXPECT_TRUE(nodes(off, "label").size() == 5u);  // the bar's legend only
    EXPECT_EQ(textNode(off, "Auto clean active"), nullptr);
    Json on = rendered(world, state(3 * GiB, 8 * GiB, true), P::expanded);
    EXPECT_NE(textNode(on, "Auto clean active"), nullptr);
    bool leaf = false;
    // `leaf` stays false if the symbol is absent, so the one check covers both its presence and
    // its tint.
    for (const Json* img : nodes(on, "image"))
        if ((*img)["symbol"] == "leaf.arrow.triangle.circlepath") leaf = (*img)["tint"] == "#30D158FF";  // green, dark
    EXPECT_TRUE(leaf);
}

// Hiding inactive memory moves it into Free instead of dropping it: Free takes the free+inactive
// figure, 6 GiB, in place of 5 GiB free beside 1 GiB inactive. The bar's whole length is 9 GiB
// either way.
TEST(MemoryActivityViews, BarItemsFollowTheInactiveSwitch) {
    struct Case {
        bool hide;
        std::vector<std::string> titles;
        std::vector<float> values;
    };
    auto s = state(3 * GiB, 8 * GiB);
    // These sizes are small multiples of large powers of two, which a float holds exactly, so the
    // values can be compared for equality.
    const float wire = 768.0f * MiB, active = 2.0f * GiB, compressor = 256.0f * MiB;
    const Case cases[] = {
        {true, {"Wired", "Active", "Free", "Compressed"}, {wire, active, 6.0f * GiB, compressor}},
        {false,
         {"Wired", "Active", "Inactive", "Free", "Compressed"},
         {wire, active, 1.0f * GiB, 5.0f * GiB, compressor}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hide);
        testing::FixtureWorld world;
        putShared(world, keys::isInactiveRAMHide, c.hide);
        auto items = WEMemoryLiveActivity::barItems(*world.context, s.RAMInfo);
        std::vector<std::string> titles;
        std::vector<float> values;
        for (const auto& i : items) titles.push_back(i.title), values.push_back(i.value);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(values, c.values);
        EXPECT_NE(items[0].id, items[1].id);
        // The colours in the tree: blue, red, (orange,) green, purple.
        std::vector<std::string> fills;
        // A colour belongs to its entry, not to its position: Free stays green whether it comes
        // third or fourth.
        Json tree = rendered(world, s, P::expanded);
        for (const Json* m : nodes(tree, "barMark")) fills.push_back((*m)["fill"]);
        if (c.hide) EXPECT_EQ(fills, (std::vector<std::string>{"#0A84FFFF", "#FF453AFF", "#30D158FF", "#BF5AF2FF"}));
        else
            EXPECT_EQ(fills,
                      (std::vector<std::string>{"#0A84FFFF", "#FF453AFF", "#FE9226FF", "#30D158FF", "#BF5AF2FF"}));
    }
}

// Without a usable total and used there is no fraction to show, and a total of 0 must not be
// divided by. The compact text then shows the localised NaN text, the gauge rests at 0, and no
// text holds a percent sign.
TEST(MemoryActivityViews, MissingFiguresBuildNoPercentAndNoMadeUpSegments) {
    testing::FixtureWorld world;
    const ActivityContentState cases[] = {
        {{{"used", 3 * GiB}}, false},                // no total
        {{{"total", 8 * GiB}}, false},               // no used
        {{{"used", 3 * GiB}, {"total", 0}}, false},  // total 0
        {{}, false},                                 // nothing at all
    };
    for (const auto& s : cases) {
        SCOPED_TRACE(encode(s).dump());
        EXPECT_NE(textNode(rendered(world, s, P::compactTrailing), world.context->text().text("NaN")), nullptr);
        Json expanded = rendered(world, s, P::expanded);
        EXPECT_EQ(nodes(expanded, "gauge").at(0)->at("value"), 0.0);
        for (const Json* t : nodes(expanded, "text"))
            EXPECT_EQ((*t)["text"].get<std::string>().find('%'), std::string::npos);
        // None of these states has a figure the bar draws; used and total alone make no segments.
        EXPECT_TRUE(nodes(expanded, "barMark").empty());
    }
    // Only the entries present become segments.
    ActivityContentState partial{{{"used", 1}, {"total", 2}, {"active", 5 * GiB}, {"compressor", 7}}, false};
    // Two of the four entries become items. A count of 7 bytes is kept beside one of 5 GiB, so a
    // segment is left out for being absent, not for being tiny.
    auto items = WEMemoryLiveActivity::barItems(*world.context, partial.RAMInfo);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Active");
    EXPECT_EQ(items[1].title, "Compressed");
}

// 5 GiB is 5368709120 bytes, which cut to 32 bits would leave 1073741824, a bar segment of 1 GiB.
// A negative count becomes a zero length instead of a segment running backwards.
TEST(MemoryActivityViews, ByteCountsBeyondThirtyTwoBitsKeepTheirSize) {
    EXPECT_FLOAT_EQ(barSegmentLength(5 * GiB), 5.0f * GiB);  // a 32-bit integer would wrap here
    EXPECT_FLOAT_EQ(barSegmentLength(std::numeric_limits<std::int64_t>::max()), 9.223372e18f);
    EXPECT_EQ(barSegmentLength(-1), 0.0f);
}

TEST(MemoryActivityViews, UsedTitleIsSecondaryUnlessALabelsColourIsStored) {
    {
        // Each half has a world of its own, so the first is sure to render with no colour stored.
        testing::FixtureWorld world;
        Json j = rendered(world, state(3 * GiB, 8 * GiB), P::expanded);
        EXPECT_EQ((*textNode(j, "Used"))["color"], "#EBEBF599");       // secondary label, dark
        EXPECT_EQ((*textNode(j, "3 GB/8 GB"))["color"], "#FFFFFFFF");  // label, dark
        EXPECT_EQ((*textNode(j, "Used"))["font"]["style"], "footnote");
    }
    {
        testing::FixtureWorld world;
        putShared(world, keys::widgetLabelsColor, *keyed_archive::encode(ui::Color::rgb255(0xFF, 0xAA, 0)));
        Json j = rendered(world, state(3 * GiB, 8 * GiB), P::expanded);
        // The stored colour replaces the secondary colour as well as the primary one, so the title
        // loses its reduced opacity.
        EXPECT_EQ((*textNode(j, "Used"))["color"], "#FFAA00FF");
        EXPECT_EQ((*textNode(j, "3 GB/8 GB"))["color"], "#FFAA00FF");
        EXPECT_EQ((*textNode(j, "37%"))["color"], "#FFAA00FF");
    }
}

// The island is black in both appearances: a labels colour that reads at under
// 4.5 : 1 on black gives way to the island's own light text there, while the
// lock-screen banner keeps it.
TEST(MemoryActivityViews, IslandTextFallsBackToLightWhenTheLabelsColourIsTooDark) {
    struct Case {
        ui::Color stored;
        bool kept;
    };
    // On black the contrast is (L + 0.05) / 0.05, with L the relative luminance, so 4.5 : 1 needs
    // L of at least 0.175. Red 0xAA has a linear value of about 0.402, times 0.2126 gives 0.085,
    // hence 2.7 : 1. White at a fifth over black amounts to the grey 0x33, about 1.7 : 1, so
    // opacity has to count.
    const Case cases[] = {
        {ui::Color::rgb255(0, 0, 0), false},           // 1 : 1
        {ui::Color::rgb255(0xAA, 0, 0), false},        // 2.7 : 1
        {ui::Color::rgb255(0, 0, 0x80), false},        // navy
        {ui::Color::rgb255(0x74, 0x74, 0x74), false},  // 4.49 : 1, just under
        {ui::Color::rgb255(0x76, 0x76, 0x76), true},   // 4.62 : 1, just over
        {ui::Color::rgb255(0xFF, 0xAA, 0), true},
        {ui::Color::rgb255(0xFF, 0xFF, 0xFF), true},
        {ui::Color::rgb255(0xFF, 0xFF, 0xFF, 0.2), false},  // white at a fifth, over black
    };
    for (const auto& c : cases) {
        testing::FixtureWorld world;
        putShared(world, keys::widgetLabelsColor, *keyed_archive::encode(c.stored));
        // The light variant serves as the expected value for the dark renderings too, which works
        // because these stored colours are the same in both appearances.
        const std::string hex = ui::toHex(c.stored.light);
        const std::string want = c.kept ? hex : "#FFFFFFFF";
        Json expanded = rendered(world, state(3 * GiB, 8 * GiB), P::expanded);
        EXPECT_EQ((*textNode(expanded, "37%"))["color"], want) << hex;
        EXPECT_EQ((*textNode(expanded, "3 GB/8 GB"))["color"], want) << hex;
        // The fallback keeps the text's role: the title returns to the secondary label colour, not
        // to the full white of the figures.
        EXPECT_EQ((*textNode(expanded, "Used"))["color"], c.kept ? hex : "#EBEBF599") << hex;
        EXPECT_EQ((*textNode(rendered(world, state(3 * GiB, 8 * GiB), P::compactTrailing), "37%"))["color"], want)
            << hex;
        // The banner is not on black: the stored colour stays.
        Json lock = rendered(world, state(3 * GiB, 8 * GiB), P::lockScreen, ui::Appearance::dark);
        EXPECT_EQ((*textNode(lock, "37%"))["color"], hex) << hex;
    }
}

// 18.0 is the boundary and must already be tinted. The colour is stored for 17.5 as well, so the
// missing tint there comes from the version alone.
TEST(MemoryActivityViews, BackgroundTintOnlyFromVersionEighteen) {
    struct Case {
        const char* version;
        bool tinted;
    };
    for (const Case c : {Case{"17.5", false}, Case{"18.0", true}, Case{"18.2", true}}) {
        SCOPED_TRACE(c.version);
        testing::FixtureWorld world(std::string(R"({"systemVersion": ")") + c.version + "\"}");
        putShared(world, keys::widgetBackgroundColor, *keyed_archive::encode(ui::Color::rgb255(0, 0, 0xAA)));
        ActivityRender r =
            renderActivity(*world.context, toolkit(), state(3 * GiB, 8 * GiB), P::lockScreen, ui::Appearance::light);
        EXPECT_EQ(r.backgroundTint.has_value(), c.tinted);
        // The banner's centre-left edge pixel: the tint, or the system material.
        ui::Bitmap b = toolkit().rasterize(r.layout, 1);
        // At scale 1 this is four points in from the left at mid-height, clear of the rounded
        // corners.
        ui::Rgba px = b.at(4, b.height / 2);
        // The stored colour has no red at all, so red above 0.9 also proves that no tint shows
        // through on 17.5. Channels run from 0 to 1, making 0xAA about 0.667.
        if (c.tinted) EXPECT_NEAR(px.b, 0xAA / 255.0, 0.02) << px.r << " " << px.g;
        else EXPECT_GT(px.r, 0.9);
    }
}

TEST(MemoryActivityViews, TapTargetFollowsTheSettingsInEveryPresentation) {
    struct Case {
        bool prevent, deep;
        const char* url;
    };
    // All four combinations are listed because prevention wins: once it is set, the deep switch
    // makes no difference.
    const Case cases[] = {{false, false, "sysvane://action?cleanRam"},
                          {false, true, "sysvane://action?deepCleanRam"},
                          {true, true, "sysvane://action?showRam"},
                          {true, false, "sysvane://action?showRam"}};
    for (const Case& c : cases) {
        testing::FixtureWorld world;
        putShared(world, keys::preventCleanRAMFromWidget, c.prevent);
        putShared(world, keys::cleanRAMInDeepModeFromWidget, c.deep);
        for (P p : allActivityPresentations()) {
            SCOPED_TRACE(std::string(name(p)) + " " + c.url);
            Json j = rendered(world, state(3 * GiB, 8 * GiB), p);
            EXPECT_EQ(j["tapTarget"], c.url);
            // This has to stop the test when it fails, as back() on an empty array is undefined.
            ASSERT_FALSE(j["hitRegions"].empty());
            EXPECT_EQ(j["hitRegions"].back()["target"], c.url);
        }
    }
}

// The keyline follows the used fraction until a charts colour is stored, which then wins even at
// 87 %. The setting is written between renderings of the same world, so it must be read again on
// each one.
TEST(MemoryActivityViews, KeylineIsTheChartsColourOfTheUsedFraction) {
    testing::FixtureWorld world;
    EXPECT_EQ(rendered(world, state(3 * GiB, 8 * GiB), P::expanded)["keylineTint"], "#30D158FF");  // 37 %: green
    EXPECT_EQ(rendered(world, state(7 * GiB, 8 * GiB), P::minimal)["keylineTint"], "#FF453AFF");   // 87 %: red
    putShared(world, keys::widgetChartsColor, *keyed_archive::encode(ui::Color::rgb255(0x12, 0x34, 0x56)));
    EXPECT_EQ(rendered(world, state(7 * GiB, 8 * GiB), P::expanded)["keylineTint"], "#123456FF");
}

TEST(MemoryActivityViews, IslandIsDrawnDarkOnBlackWithinItsSizes) {
    testing::FixtureWorld world;
    struct Case {
        P p;
        double width, minHeight, maxHeight;
    };
    // Equal bounds fix the height of the small presentations; the expanded view and the banner may
    // grow with their content from 84 to 160.
    const Case cases[] = {{P::compactLeading, 52.33, 36.67, 36.67},
                          {P::compactTrailing, 52.33, 36.67, 36.67},
                          {P::minimal, 36.67, 36.67, 36.67},
                          {P::expanded, 371, 84, 160},
                          {P::lockScreen, 371, 84, 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.p));
        // Auto clean is on, so the expanded view carries its extra label and must still fit within
        // 160. Light is asked for to show that the island overrides it.
        ActivityRender r =
            renderActivity(*world.context, toolkit(), state(3 * GiB, 8 * GiB, true), c.p, ui::Appearance::light);
        EXPECT_DOUBLE_EQ(r.layout.canvas.width, c.width);
        EXPECT_GE(r.layout.canvas.height, c.minHeight);
        EXPECT_LE(r.layout.canvas.height, c.maxHeight);
        // The banner follows the appearance it is given, so the checks for dark on black do not
        // apply to it.
        if (c.p == P::lockScreen) continue;
        EXPECT_EQ(r.appearance, ui::Appearance::dark);
        ui::Bitmap b = toolkit().rasterize(r.layout, 2);
        // At two pixels a point this is 3 points below the top edge; the expanded view is sampled
        // at 2 points instead.
        ui::Rgba centreTop = b.at(b.width / 2, 3 * 2);  // above any content, inside the shape
        if (c.p == P::expanded) centreTop = b.at(b.width / 2, 4);
        EXPECT_LT(centreTop.r + centreTop.g + centreTop.b, 0.1);
        // The opacity check gives the black one its meaning: a clear pixel outside the shape could
        // have zero colour channels too.
        EXPECT_NEAR(centreTop.a, 1.0, 0.01);
    }
}

}  // namespace
}  // namespace sysvane
