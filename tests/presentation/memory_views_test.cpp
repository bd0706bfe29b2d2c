// The memory widget in every family: figures, rows, colours and tap targets on
// the laid-out tree, and one pixel check per family.
#include <gtest/gtest.h>

#include <cmath>

#include "entry/catalogue.hpp"
#include "presentation/memory_views.hpp"
#include "settings/keyed_archive.hpp"
#include "settings/settings_keys.hpp"
#include "support/fixtures.hpp"
#include "support/widget_tree.hpp"
#include "ui/layout_json.hpp"
#include "ui/render.hpp"

namespace sysvane {
namespace memory_views_test {

using namespace sysvane::testing;
namespace sc = ui::system_colors;

// The LL suffix keeps the product in 64 bits. Multiples stay 64-bit as well: 6 * GiB is
// 6442450944, which a 32-bit int could not hold.
constexpr std::int64_t GiB = 1024LL * 1024 * 1024;
constexpr std::int64_t MiB = 1024LL * 1024;
// The families that the looping tests walk through. Small and rectangular draw the used figure as
// a bar, circular and medium as a gauge, so a test that looks for the used figure has to pick the
// node kind by family.
const WidgetFamily kFamilies[] = {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                  WidgetFamily::accessoryCircular, WidgetFamily::accessoryRectangular};

// A full breakdown with used ÷ total = used / total.
RAMInfo breakdown(std::int64_t used, std::int64_t total) {
    // The free figures follow from the arguments, while active, inactive, wire and the others are
    // fixed whatever the total is. For 3 GiB of 6 GiB, free is 3 GiB and free+inactive is 4 GiB.
    // With tiny arguments such as 999 of 1000 the fixed parts far exceed the total, so such calls
    // suit checks of used ÷ total and not checks of the rows.
    return {{"total", total},
            {"used", used},
            {"free", total - used},
            {"active", 2 * GiB},
            {"inactive", 1 * GiB},
            {"wire", 768 * MiB},
            {"purgeable", 64 * MiB},
            {"compressor", 256 * MiB},
            {"free+inactive", total - used + 1 * GiB},
            {"pressure", 1 * GiB}};
}

// Keeps both forms of one rendering: figures, colours and rectangles are looked up in the JSON
// tree, while hit testing, rasterizing and the canvas background need the layout itself.
struct Widget {
    WidgetLayout layout;
    Json tree;
};

// The background flag goes both to the view, which picks fonts by it, and to the environment,
// which stands for the host. Passing it to one of them alone would test a combination that no
// caller here asks for.
Widget render(Context& ctx, const RAMInfo& ram, WidgetFamily family, bool background = true,
              ui::Appearance appearance = ui::Appearance::light) {
    WETimelineEntry entry;
    entry.RAMInfo = ram;
    WidgetEnvironment env;
    env.family = family;
    env.showsWidgetBackground = background;
    env.appearance = appearance;
    WidgetLayout layout = layoutWidget(toolkit(), WEMemoryView{entry, family, background}.body(ctx), env);
    // The tree has to be made before the return statement moves the layout away; after the move it
    // would describe an emptied layout.
    Json tree = widgetTreeJson(layout);
    return {std::move(layout), std::move(tree)};
}

// Lays out a bare view on a canvas of a given size. Tests use it to build MediumMemoryView with
// its own flags, which render() gives no way to set.
Json layOut(const ui::View& view, ui::Size canvas) { return layOutView(view, canvas); }

// ---- Figures -------------------------------------------------------------------------------

TEST(MemoryWidget, UsedPercentIsTruncatedAndColouredByTheScale) {
    testing::FixtureWorld world;
    struct Case {
        std::int64_t used, total;
        const char* percent;
        double fraction;
        const char* fill;
    };
    // The fraction column is the exact quotient and the percent column its truncated text: 999 /
    // 1000 stays 0.999 on the bar but reads 99%, and 3400 / 5000 is 0.68. The fill is picked by
    // the same figure, so one row ties text, bar length and colour together.
    const Case cases[] = {
        {3 * GiB, 6 * GiB, "50%", 0.5, "#34C759FF"},         // green up to 50 %
        {999, 1000, "99%", 0.999, "#FF3B30FF"},              // truncated, not rounded
        {3400 * MiB, 5000 * MiB, "68%", 0.68, "#FE9226FF"},  // orange
        {0, 6 * GiB, "0%", 0.0, "#34C759FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        Widget small = render(*world.context, breakdown(c.used, c.total), WidgetFamily::systemSmall);
        EXPECT_TRUE(hasText(small.tree["root"], c.percent));
        auto bars = all(small.tree["root"], "progress");
        // Exactly one bar is required before the first element is read; with an empty list the
        // lines below would index past its end.
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_DOUBLE_EQ((*bars[0])["value"].get<double>(), c.fraction);
        EXPECT_EQ((*bars[0])["fill"], c.fill);
        EXPECT_EQ((*bars[0])["track"], "#3C3C432E");

        Widget circular = render(*world.context, breakdown(c.used, c.total), WidgetFamily::accessoryCircular);
        auto gauges = all(circular.tree["root"], "gauge");
        ASSERT_EQ(gauges.size(), 1u);
        EXPECT_EQ((*gauges[0])["style"], "accessoryCircularCapacity");
        // The gauge must carry the same fraction and colour as the small widget's bar, so a change
        // to the scale has to reach both kinds of drawing.
        EXPECT_DOUBLE_EQ((*gauges[0])["value"].get<double>(), c.fraction);
        EXPECT_EQ((*gauges[0])["tint"], c.fill);

        Widget rect = render(*world.context, breakdown(c.used, c.total), WidgetFamily::accessoryRectangular);
        EXPECT_TRUE(hasText(rect.tree["root"], c.percent));
        EXPECT_TRUE(hasText(rect.tree["root"], "RAM in use:"));
        EXPECT_EQ((*all(rect.tree["root"], "progress").at(0))["fill"], c.fill);
    }
}

TEST(MemoryWidget, SmallLayoutPiecesAndTheFontWithoutBackground) {
    testing::FixtureWorld world;
    for (bool background : {true, false}) {
        Widget w = render(*world.context, breakdown(3 * GiB, 6 * GiB), WidgetFamily::systemSmall, background);
        const Json& root = w.tree["root"];
        EXPECT_TRUE(hasText(root, "Memory"));
        EXPECT_TRUE(hasText(root, "3/6 GB"));
        // The pointer refers into the tree of this pass, so it must not outlive the loop body. The
        // assertion after the search stops the test before a null pointer is followed when no text
        // reads 50%.
        const Json* percent = nullptr;
        for (const Json* t : all(root, "text"))
            if ((*t)["text"] == "50%") percent = t;
        ASSERT_TRUE(percent);
        EXPECT_EQ((*percent)["font"]["weight"], "bold");
        if (background) {
            EXPECT_EQ((*percent)["font"]["style"], "largeTitle");
        } else {
            // Without the background the percentage has a fixed point size instead of a text
            // style, so the tree carries a "size" key here and a "style" key in the other branch.
            EXPECT_EQ((*percent)["font"]["size"], 50);
        }
        auto icons = all(root, "image");
        EXPECT_EQ((*icons.at(0))["symbol"], "memorychip");
        // A rect is stored as x, y, width, height, so index 2 is the width and index 3 the height.
        // The same order holds for the other rect checks.
        EXPECT_EQ((*icons.at(0))["rect"][2], 18);
        EXPECT_EQ((*icons.at(0))["rect"][3], 15);
        EXPECT_EQ(all(root, "button").size(), 1u);
        EXPECT_EQ(all(root, "progress").at(0)->at("rect")[3], 10);
        // The background shows only when the host shows it.
        EXPECT_EQ(w.tree.contains("background"), background);
    }
}

TEST(MemoryWidget, AccessoryFamiliesHaveAClearBackgroundAndTheirIconSizes) {
    testing::FixtureWorld world;
    Widget circular = render(*world.context, breakdown(GiB, 4 * GiB), WidgetFamily::accessoryCircular);
    // The tree leaves out the background key although the layout does hold a colour, the clear
    // one. That is why the colour is compared on the layout and not in the tree.
    EXPECT_FALSE(circular.tree.contains("background"));
    ASSERT_TRUE(circular.layout.canvasBackground);
    EXPECT_EQ(*circular.layout.canvasBackground, sc::clear());
    const Json* icon = all(circular.tree["root"], "image").at(0);
    EXPECT_EQ((*icon)["symbol"], "memorychip");
    EXPECT_EQ((*icon)["rect"][2], 25);
    EXPECT_EQ((*icon)["rect"][3], 20);
    EXPECT_EQ((*icon)["tint"], "#000000FF");  // the icons colour

    Widget rect = render(*world.context, breakdown(GiB, 4 * GiB), WidgetFamily::accessoryRectangular);
    EXPECT_EQ(*rect.layout.canvasBackground, sc::clear());
    // The bar is 8 points high here against 10 in the small widget. The at() calls throw when the
    // node is missing, which googletest reports as a failure of this test.
    EXPECT_EQ(all(rect.tree["root"], "progress").at(0)->at("rect")[3], 8);
    EXPECT_TRUE(hasText(rect.tree["root"], "Memory"));  // the badge's title
    // Aligned to the top of the canvas.
    EXPECT_NEAR(all(rect.tree["root"], "shape").at(0)->at("rect")[1].get<double>(), 0, 0.5);
}

// ---- Medium rows -------------------------------------------------------------------------------

std::vector<std::string> rowLabels(const Json& root) {
    // Picks the row titles out of the texts and keeps their order. Comparing the whole list
    // therefore also catches a repeated, reordered or extra row, and a Pressure row that should
    // not be there.
    std::vector<std::string> out;
    for (const std::string& t : texts(root))
        if (t == "Active" || t == "Inactive" || t == "Wired" || t == "Compressed" || t == "Pressure") out.push_back(t);
    return out;
}

TEST(MemoryWidget, MediumRowsFollowTheInactiveSwitch) {
    testing::FixtureWorld world;
    RAMInfo ram = breakdown(3 * GiB, 6 * GiB);
    Widget shown = render(*world.context, ram, WidgetFamily::systemMedium);
    // No Pressure title is in the expected list, so this also shows that the medium widget built
    // through WEMemoryView leaves that row out.
    EXPECT_EQ(rowLabels(shown.tree["root"]), (std::vector<std::string>{"Active", "Inactive", "Wired", "Compressed"}));
    // Values in the memory style, fills by row, the gauge in the left column.
    for (const char* value : {"2 GB", "1 GB", "768 MB", "256 MB", "50%", "3/6 GB"})
        EXPECT_TRUE(hasText(shown.tree["root"], value)) << value;
    // Colours are gathered in row order: Active, Inactive, Wired, Compressed. The used figure is
    // drawn as a gauge in this family, so it adds no entry of its own.
    std::vector<std::string> fills;
    for (const Json* p : all(shown.tree["root"], "progress")) fills.push_back((*p)["fill"]);
    EXPECT_EQ(fills, (std::vector<std::string>{"#FF3B30FF", "#FE9226FF", "#007AFFFF", "#AF52DEFF"}));
    // A row's bar shows its share of the total and not of the used memory: 2 GiB of 6 GiB gives
    // one third, where 2 of the 3 used would give two thirds.
    EXPECT_DOUBLE_EQ(all(shown.tree["root"], "progress").at(0)->at("value").get<double>(), 2.0 / 6);
    EXPECT_EQ(all(shown.tree["root"], "gauge").size(), 1u);

    // The switch is stored between two renderings on the same context, so the second one passes
    // only if the setting is read again when the view is built.
    putShared(world, keys::isInactiveRAMHide, true);
    Widget hidden = render(*world.context, ram, WidgetFamily::systemMedium);
    EXPECT_EQ(rowLabels(hidden.tree["root"]), (std::vector<std::string>{"Active", "Wired", "Compressed"}));
    // The bar goes away together with its title: four rows become three, and no empty track stays
    // behind.
    EXPECT_EQ(all(hidden.tree["root"], "progress").size(), 3u);
}

TEST(MemoryWidget, PressureRowOnlyForLargeWidgetsAndRounded) {
    testing::FixtureWorld world;
    // Both figures lie between 25 and 26 so that the two rules can be told apart. If used were
    // rounded, the text 25% would be missing; if pressure were truncated, the text 26% would be
    // missing.
    RAMInfo ram = breakdown(2590 * MiB, 10000 * MiB);  // used 25.9 %: truncated to 25
    ram["pressure"] = 2550 * MiB;                      // pressure 25.5 %: rounded to 26
    // The second member hides the refresh button and the third marks a large widget, which is what
    // brings in the pressure row.
    Json large = layOut(MediumMemoryView{ram, false, true}.body(*world.context), {306, 200});
    EXPECT_EQ(rowLabels(large["root"]),
              (std::vector<std::string>{"Active", "Inactive", "Wired", "Compressed", "Pressure"}));
    EXPECT_TRUE(hasText(large["root"], "26%"));
    EXPECT_TRUE(hasText(large["root"], "25%"));
    // The pressure row comes last, so the last bar is its bar. It has the same blue as the Wired
    // row.
    EXPECT_EQ(all(large["root"], "progress").back()->at("fill"), "#007AFFFF");

    // The figures are unchanged and only the large flag is off, so the missing 26% is due to that
    // flag. The used percentage cannot supply the text by chance, as it truncates to 25.
    Json medium = layOut(MediumMemoryView{ram, false, false}.body(*world.context), {306, 126});
    EXPECT_EQ(rowLabels(medium["root"]).size(), 4u);
    EXPECT_FALSE(hasText(medium["root"], "26%"));
}

TEST(MemoryWidget, NoPressureRowOnAnyIPadMini) {
    struct Case {
        const char* machine;
        bool pressure;
    };
    const Case cases[] = {
        {"iPad2,5", false},   {"iPad4,9", false},  {"iPad5,2", false},
        {"iPad11,1", false},  {"iPad14,2", false}, {"iPad16,1", false},  // the first iPad mini to the A17 Pro
        {"iPad13,18", true},                                             // iPad (10th generation)
        {"iPhone15,2", true}, {"x86_64", true},                          // an unlisted machine
    };
    for (const Case& c : cases) {
        // The machine name is part of the fixture, so each case needs its own world. The pieces
        // join to a small JSON object such as {"machine": "iPad5,2"}.
        testing::FixtureWorld world(std::string(R"({"machine": ")") + c.machine + R"("})");
        Json large =
            layOut(MediumMemoryView{breakdown(3 * GiB, 6 * GiB), false, true}.body(*world.context), {306, 200});
        // The view is asked for the large layout in each case, which leaves the machine as the one
        // thing that can drop the row. The next check holds isIPadMini to the opposite answer, so
        // the row and the predicate cannot drift apart.
        EXPECT_EQ(hasText(large["root"], "Pressure"), c.pressure) << c.machine;
        EXPECT_EQ(isIPadMini(*world.context), !c.pressure) << c.machine;
    }
}

TEST(MemoryWidget, HiddenRefreshButtonKeepsTheGaugeAtTheTopLeadingCorner) {
    testing::FixtureWorld world;
    RAMInfo ram = breakdown(3 * GiB, 6 * GiB);
    // The rectangles are copied out as values because each layout tree ends with its pass of the
    // loop.
    std::vector<Json> gaugeRects;
    for (bool hidden : {false, true}) {
        Json j = layOut(MediumMemoryView{ram, hidden, false}.body(*world.context), {306, 126});
        // Shows that the flag took effect. Without this check, two equal gauge positions could
        // simply mean that the button was drawn both times.
        EXPECT_EQ(all(j["root"], "button").size(), hidden ? 0u : 1u);
        const Json* gauge = all(j["root"], "gauge").at(0);
        // A gauge 50 points wide in a frame of 55 leaves (55 - 50) / 2 = 2.5 points on either
        // side.
        EXPECT_EQ((*gauge)["rect"][0], 2.5);  // centred in its 55 × 50 frame at the leading edge
        EXPECT_EQ((*gauge)["rect"][3], 50);
        gaugeRects.push_back((*gauge)["rect"]);
    }
    // Compares all four numbers, including the y position, for which no value is written out
    // above.
    EXPECT_EQ(gaugeRects[0], gaugeRects[1]);
}

// ---- Settings ------------------------------------------------------------------------------------

TEST(MemoryWidget, AStoredChartsColourReplacesEveryFillAndTheGaugeTint) {
    testing::FixtureWorld world;
    // The multiplication comes first so that the half survives integer division: 11 GiB / 2 is 5.5
    // GiB, while 11 / 2 would already have become 5. 5.5 / 6 is 91.6 %, in the red range.
    RAMInfo ram = breakdown(11 * GiB / 2, 6 * GiB);  // 91 %: red
    // Read at every build: the same figures before and after the colour is stored.
    Widget before = render(*world.context, ram, WidgetFamily::systemMedium);
    EXPECT_EQ(all(before.tree["root"], "gauge").at(0)->at("tint"), "#FF3B30FF");

    // Stored after the first rendering, so that the red gauge above comes from the scale and the
    // colour below from the setting.
    putChartsColor(world, ui::Color::rgb255(0x12, 0x34, 0x56));
    for (WidgetFamily family : kFamilies) {
        SCOPED_TRACE(toString(family));
        Widget w = render(*world.context, ram, family);
        for (const Json* p : all(w.tree["root"], "progress")) EXPECT_EQ((*p)["fill"], "#123456FF");
        for (const Json* g : all(w.tree["root"], "gauge")) EXPECT_EQ((*g)["tint"], "#123456FF");
        // The two loops above pass without checking anything when their lists are empty, so each
        // family must show at least one bar or gauge. The circular family, for one, offers its
        // gauge.
        EXPECT_FALSE(all(w.tree["root"], "progress").empty() && all(w.tree["root"], "gauge").empty());
    }
    Widget medium = render(*world.context, ram, WidgetFamily::systemMedium);
    EXPECT_EQ(all(medium.tree["root"], "progress").size(), 4u);
}

TEST(MemoryWidget, LabelsIconsAndBackgroundColoursComeFromTheSettings) {
    testing::FixtureWorld world;
    // Colours are stored as keyed archives. Each setting gets a different channel, red for labels,
    // green for icons, blue for the background, so that a mixed-up key shows as a wrong colour.
    putShared(world, keys::widgetLabelsColor, *keyed_archive::encode(ui::Color::rgb255(0xAA, 0, 0)));
    putShared(world, keys::widgetIconsColor, *keyed_archive::encode(ui::Color::rgb255(0, 0xAA, 0)));
    putShared(world, keys::widgetBackgroundColor, *keyed_archive::encode(ui::Color::rgb255(0, 0, 0xAA)));
    Widget small = render(*world.context, breakdown(3 * GiB, 6 * GiB), WidgetFamily::systemSmall);
    EXPECT_EQ(small.tree["background"], "#0000AAFF");
    for (const Json* t : all(small.tree["root"], "text"))
        if ((*t)["text"] == "50%" || (*t)["text"] == "Memory" || (*t)["text"] == "3/6 GB") {
            EXPECT_EQ((*t)["color"], "#AA0000FF");
        }
    Widget circular = render(*world.context, breakdown(3 * GiB, 6 * GiB), WidgetFamily::accessoryCircular);
    EXPECT_EQ(all(circular.tree["root"], "image").at(0)->at("tint"), "#00AA00FF");
}

TEST(MemoryWidget, TapTargetFollowsTheTwoSwitchesInEveryFamily) {
    struct Case {
        // An empty optional means that the key is never written, which differs from a stored
        // false. Both have to lead to the same link.
        std::optional<bool> prevent, deep;
        const char* url;
    };
    // The prevent switch wins: once it is on, the link is showRam whether or not deep mode is on.
    // Deep mode decides between the two cleaning links only while prevent is off or unset.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "sysvane://action?cleanRam"},
        {false, false, "sysvane://action?cleanRam"},
        {false, true, "sysvane://action?deepCleanRam"},
        {std::nullopt, true, "sysvane://action?deepCleanRam"},
        {true, true, "sysvane://action?showRam"},
        {true, false, "sysvane://action?showRam"},
    };
    for (const Case& c : cases) {
        // A new world for each case, so that no switch stored by the case before can leak into an
        // unset one.
        testing::FixtureWorld world;
        if (c.prevent) putShared(world, keys::preventCleanRAMFromWidget, *c.prevent);
        if (c.deep) putShared(world, keys::cleanRAMInDeepModeFromWidget, *c.deep);
        for (WidgetFamily family : kFamilies) {
            SCOPED_TRACE(std::string(c.url) + " " + std::string(toString(family)));
            Widget w = render(*world.context, breakdown(GiB, 4 * GiB), family);
            EXPECT_EQ(w.tree["widgetURL"], c.url);
            auto regions = ui::hitRegions(w.layout);
            ASSERT_FALSE(regions.empty());
            // A tap anywhere but the refresh button opens the link.
            auto hit = ui::hitTest(regions, {w.layout.canvas.width / 2, w.layout.canvas.height - 2});
            ASSERT_TRUE(hit);
            // The type is checked besides the target because the refresh button has a region of
            // its own, of type intent. The point lies in the middle of the canvas, 2 points above
            // its lower edge.
            EXPECT_EQ(hit->type, ui::HitRegion::Type::canvas);
            EXPECT_EQ(hit->target, c.url);
        }
    }
}

TEST(MemoryWidget, UnopenableSuiteReadsEverySwitchAsOff) {
    testing::FixtureWorld world(R"({"sharedSuiteAvailable": false})");
    Widget w = render(*world.context, breakdown(GiB, 4 * GiB), WidgetFamily::systemMedium);
    // This link is the one for both tap switches off, and the four rows below mean that inactive
    // memory is not hidden. The widget thus draws with defaults instead of failing.
    EXPECT_EQ(w.tree["widgetURL"], "sysvane://action?cleanRam");
    EXPECT_EQ(rowLabels(w.tree["root"]).size(), 4u);
}

TEST(MemoryWidget, RefreshButtonRunsTheUpdateIntent) {
    testing::FixtureWorld world;
    for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
        Widget w = render(*world.context, breakdown(GiB, 4 * GiB), family);
        const Json* button = all(w.tree["root"], "button").at(0);
        EXPECT_EQ((*button)["intent"], "UpdateWindgetUIIntent");
        // The centre of the button, as x + width / 2 and y + height / 2. The whole canvas also
        // opens a link, so the hit must name the intent there and not the canvas.
        ui::Point inside{(*button)["rect"][0].get<double>() + (*button)["rect"][2].get<double>() / 2,
                         (*button)["rect"][1].get<double>() + (*button)["rect"][3].get<double>() / 2};
        auto hit = ui::hitTest(ui::hitRegions(w.layout), inside);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->type, ui::HitRegion::Type::intent);
    }
}

// ---- Missing figures -------------------------------------------------------------------------------

TEST(MemoryWidget, EmptyPartialOrZeroTotalShowsNoMadeUpFigure) {
    testing::FixtureWorld world;
    // Three ways to lose a percentage: the total is missing, the total is there but 0, or used is
    // missing. The last case also drops inactive, to leave one row without a figure beside rows
    // that have theirs.
    RAMInfo partial = breakdown(3 * GiB, 6 * GiB);
    partial.erase("total");
    RAMInfo zeroTotal = breakdown(0, 0);
    RAMInfo noUsed = breakdown(3 * GiB, 6 * GiB);
    noUsed.erase("used");
    noUsed.erase("inactive");
    struct Case {
        const char* name;
        RAMInfo ram;
    };
    const Case cases[] = {{"empty", {}}, {"no total", partial}, {"total 0", zeroTotal}, {"no used", noUsed}};
    for (const Case& c : cases) {
        for (WidgetFamily family : kFamilies) {
            SCOPED_TRACE(std::string(c.name) + " " + std::string(toString(family)));
            Widget w = render(*world.context, c.ram, family);
            const Json& root = w.tree["root"];
            // The rule for unknown figures is that no text holds a percent sign, so that an
            // unknown value cannot be mistaken for 0%. The circular family is left out of the N/A
            // check below.
            for (const std::string& t : texts(root)) EXPECT_EQ(t.find('%'), std::string::npos) << t;
            if (family != WidgetFamily::accessoryCircular) {
                EXPECT_TRUE(hasText(root, "N/A"));
            }
            for (const Json* p : all(root, "progress")) {
                // A row whose own figure and the total are known keeps its bar only when total > 0.
                if (c.ram.count("total") && c.ram.at("total") > 0 && family == WidgetFamily::systemMedium) continue;
                // A null value marks an unknown bar. With a total of 0 the active figure is still
                // 2 GiB, so a plain division would give infinity here.
                EXPECT_TRUE((*p)["value"].is_null());
            }
            for (const Json* g : all(root, "gauge")) {
                // Unlike a bar, the gauge reports 0 when its figure is unknown. The gray tint is
                // what sets it apart from a true 0 %, which is green.
                EXPECT_EQ((*g)["value"], 0);
                EXPECT_EQ((*g)["tint"], "#8E8E93FF");  // gray: no percentage maps to it
            }
            // An unknown bar is track from end to end.
            ui::Bitmap b = toolkit().rasterize(w.layout, 1);
            for (const Json* p : all(root, "progress")) {
                if (!(*p)["value"].is_null()) continue;
                // At scale 1 a point equals a pixel. The samples lie a few pixels in from both
                // ends, clear of the edges, at half height: for x = 10 and width = 100 they are at
                // 14 and 105. A bar filled part of the way would show two different colours.
                double x = (*p)["rect"][0], y = (*p)["rect"][1], width = (*p)["rect"][2], height = (*p)["rect"][3];
                int row = static_cast<int>(y + height / 2);
                EXPECT_TRUE(near(b.at(static_cast<int>(x + 4), row), b.at(static_cast<int>(x + width - 5), row), 0.01));
            }
        }
    }
    // Known rows keep their figures when only "used" is missing.
    Widget medium = render(*world.context, noUsed, WidgetFamily::systemMedium);
    EXPECT_TRUE(hasText(medium.tree["root"], "2 GB"));
    // Inactive keeps its title even though its figure was erased; only the switch removes the row.
    EXPECT_EQ(rowLabels(medium.tree["root"]), (std::vector<std::string>{"Active", "Inactive", "Wired", "Compressed"}));
}

TEST(MemoryWidget, PercentTextsOfOddFigures) {
    testing::FixtureWorld world;
    Context& ctx = *world.context;
    // 7 / 5 is 140 % and is not capped at 100.
    EXPECT_EQ(usedPercentText(ctx, {{"used", 7}, {"total", 5}}), "140%");  // more used than total: said as it is
    // -0.1 % is truncated towards zero, and the text carries no minus sign.
    EXPECT_EQ(usedPercentText(ctx, {{"used", -1}, {"total", 1000}}), "0%");
    // A negative total counts as unknown, just as 0 does.
    EXPECT_EQ(usedPercentText(ctx, {{"used", 1}, {"total", -5}}), "N/A");
    // 0.5 % is rounded up to 1, while 0.4 % on the next line goes down to 0. The used percentage
    // would truncate both to 0.
    EXPECT_EQ(pressurePercentText(ctx, {{"pressure", 5}, {"total", 1000}}), "1%");
    EXPECT_EQ(pressurePercentText(ctx, {{"pressure", 4}, {"total", 1000}}), "0%");
    EXPECT_EQ(pressurePercentText(ctx, {{"total", 1000}}), "N/A");
}

// ---- Pictures -------------------------------------------------------------------------------------

// The used bar (or the gauge) painted in the colour of its fraction, light and dark.
TEST(MemoryWidget, EachFamilyPaintsTheBarInItsColour) {
    testing::FixtureWorld world;
    RAMInfo ram = breakdown(3 * GiB, 6 * GiB);  // 50 %: green
    for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        // System colours differ between light and dark, so the expected pixel colour is resolved
        // for the appearance that was rendered.
        const ui::Rgba green = sc::green().resolve(appearance);
        for (WidgetFamily family : kFamilies) {
            SCOPED_TRACE(std::string(toString(family)) + (appearance == ui::Appearance::dark ? " dark" : " light"));
            Widget w = render(*world.context, ram, family, true, appearance);
            ui::Bitmap b = toolkit().rasterize(w.layout, 2);
            // Turns points into pixels for the scale of 2 used above: the point (10.5, 4) reads
            // the pixel (21, 8).
            auto at = [&](double x, double y) { return b.at(static_cast<int>(x * 2), static_cast<int>(y * 2)); };
            const Json* mark = nullptr;
            // Only the mark of the used figure will do. The medium widget has bars too, but they
            // belong to its rows and have other colours and lengths, so its gauge is taken.
            if (family == WidgetFamily::systemSmall || family == WidgetFamily::accessoryRectangular)
                mark = all(w.tree["root"], "progress").at(0);
            else mark = all(w.tree["root"], "gauge").at(0);
            double x = (*mark)["rect"][0], y = (*mark)["rect"][1], width = (*mark)["rect"][2],
                   height = (*mark)["rect"][3];
            if ((*mark)["kind"] == "progress") {
                // With half the bar filled, a sample at a quarter of the width lies in the fill
                // and one at three quarters lies in the track.
                EXPECT_TRUE(near(at(x + width * 0.25, y + height / 2), green))
                    << ui::toHex(at(x + width * 0.25, y + height / 2));
                EXPECT_FALSE(near(at(x + width * 0.75, y + height / 2), green));  // past the half: the track
            } else {
                // The ring: filled at three o'clock (a quarter), faint at nine (three quarters).
                double side = std::min(width, height), cx = x + width / 2, cy = y + height / 2;
                // The radius to the middle of the stroke: half the side less half the line width.
                // With a side of 50 and a line of 6, say, that is 25 - 3 = 22. Sampling at the
                // outer edge would hit blended pixels.
                double ring = side / 2 - ui::circularGaugeLineWidth(side) / 2;
                EXPECT_TRUE(near(at(cx + ring, cy), green)) << ui::toHex(at(cx + ring, cy));
                EXPECT_FALSE(near(at(cx - ring, cy), green));
            }
            if (family == WidgetFamily::systemSmall || family == WidgetFamily::systemMedium) {
                const ui::Rgba bg = SharedSettings::widgetBackgroundAsset().resolve(appearance);
                EXPECT_TRUE(near(b.at(2, 2), bg));
            } else {
                // The alpha is 0 although this rendering asks for a background, because the
                // accessory families have the clear colour behind them.
                EXPECT_EQ(b.at(1, 1).a, 0);  // nothing behind a lock-screen widget
            }
        }
    }
}

// ---- From the platform's counters --------------------------------------------------------------

// 6 GiB of 16 KiB pages with 3 GiB free: half used.
const char* const kHalfUsedFixture = R"({
  "machine": "iPhone15,2", "pageSize": 16384, "physicalMemory": 6442450944,
  "vmStatistics64": {"free_count": 196608, "active_count": 131072, "inactive_count": 65536,
                     "wire_count": 49152, "purgeable_count": 1024, "compressor_page_count": 16384}
})";

TEST(MemoryWidget, AFreshEntryFromTheCountersDrawsHalfUsedInGreen) {
    // Pages times 16384 bytes: 196608 free pages are 3 GiB, 131072 active are 2 GiB, 65536
    // inactive are 1 GiB, 49152 wired are 768 MiB and 16384 compressed are 256 MiB. Total less
    // free leaves 3 of 6 GiB used.
    testing::FixtureWorld world(kHalfUsedFixture);
    const WidgetRow* row = findWidget("WE_RAM");
    WETimelineEntry entry = makeTimelineEntry(*world.context, row->dataWidgetToLoad, false);
    WidgetEnvironment env;
    env.family = WidgetFamily::systemSmall;
    WidgetLayout small = layoutWidget(toolkit(), row->buildTopView(*world.context, entry, env), env);
    Json j = widgetTreeJson(small);
    EXPECT_TRUE(hasText(j["root"], "50%"));
    EXPECT_TRUE(hasText(j["root"], "3/6 GB"));
    const Json* bar = all(j["root"], "progress").at(0);
    EXPECT_EQ((*bar)["value"], 0.5);
    EXPECT_EQ((*bar)["fill"], "#34C759FF");

    env.family = WidgetFamily::systemMedium;
    Json medium = widgetTreeJson(layoutWidget(toolkit(), row->buildTopView(*world.context, entry, env), env));
    for (const char* value : {"2 GB", "1 GB", "768 MB", "256 MB"}) EXPECT_TRUE(hasText(medium["root"], value)) << value;

    // With inactive memory counted as free, the same counters read 33 % used and lose the inactive row.
    putShared(world, keys::isInactiveRAMHide, true);
    // The entry is built again so that both gathering and drawing run with the switch on. Used
    // drops by the inactive 1 GiB to 2 of 6 GiB, 33.3 %, shown truncated.
    entry = makeTimelineEntry(*world.context, row->dataWidgetToLoad, false);
    medium = widgetTreeJson(layoutWidget(toolkit(), row->buildTopView(*world.context, entry, env), env));
    EXPECT_TRUE(hasText(medium["root"], "33%"));
    EXPECT_EQ(rowLabels(medium["root"]), (std::vector<std::string>{"Active", "Wired", "Compressed"}));
}

TEST(MemoryWidget, RefusedCountersRenderThePlaceholder) {
    testing::FixtureWorld world(R"({"vmStatistics64": null})");
    WETimelineEntry entry = makeTimelineEntry(*world.context, DataWidgetToLoadType::ram, false);
    // Refused counters must give an empty map, not one filled with zeros. The loop below relies on
    // this, as it is meant to show how an entry without figures is drawn.
    ASSERT_TRUE(entry.RAMInfo.empty());
    for (WidgetFamily family : kFamilies) {
        Widget w = render(*world.context, entry.RAMInfo, family);
        for (const std::string& t : texts(w.tree["root"])) EXPECT_EQ(t.find('%'), std::string::npos) << t;
    }
}

// ---- Catalogue --------------------------------------------------------------------------------------

TEST(MemoryWidget, TheCatalogueBuildsTheRealTopView) {
    testing::FixtureWorld world;
    const WidgetRow* row = findWidget("WE_RAM");
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->hasView());
    WETimelineEntry entry;
    entry.RAMInfo = breakdown(3 * GiB, 6 * GiB);
    WidgetEnvironment env;
    env.family = WidgetFamily::systemMedium;
    // Goes through the catalogue row and not through WEMemoryView directly, so the checks below
    // fail if the row is wired to another view. The single gauge and the link on the canvas
    // identify the memory widget.
    WidgetLayout l = layoutWidget(toolkit(), row->buildTopView(*world.context, entry, env), env);
    EXPECT_EQ(l.find(ui::Kind::gauge).size(), 1u);
    EXPECT_EQ(l.canvasLink, "sysvane://action?cleanRam");
    // Widgets still without a view draw nothing.
    for (const auto& other : widgetTable())
        if (!other.hasView()) {
            // The call must be possible on such rows too and give an empty view. Rows that have a
            // view are skipped, so a kind leaves this check once it gains one.
            EXPECT_TRUE(other.buildTopView(*world.context, entry, env).isEmpty()) << other.kind;
        }
}

}  // namespace memory_views_test
}  // namespace sysvane
