// The processor widget in every family: the load percentage, rows, colours and
// tap target on the laid-out tree, unreadable shares, and one pixel check per family.
#include <gtest/gtest.h>

#include <limits>

#include "entry/catalogue.hpp"
#include "metrics/cpu.hpp"
#include "presentation/cpu_views.hpp"
#include "support/widget_tree.hpp"

namespace sysvane {
namespace cpu_views_test {

using namespace sysvane::testing;
namespace sc = ui::system_colors;

// Most tests loop over these four families, whose marks differ. The small and rectangular ones are
// checked through a progress bar, the medium and circular ones through a gauge, and the circular
// one is not expected to show the percentage as text. A family added here also needs a place in
// the branches of those loops.
const WidgetFamily kFamilies[] = {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                  WidgetFamily::accessoryCircular, WidgetFamily::accessoryRectangular};
// NaN compares unequal even to itself, so tests that feed these values check the resulting text, a
// null or a zero instead of comparing figures.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Colours are compared as the strings the laid-out tree holds, "#RRGGBBAA". The last two digits
// are opacity: FF is solid, while the 2E of the track is 46/255, about 0.18.
const char* const kGreen = "#34C759FF";
const char* const kOrange = "#FE9226FF";
const char* const kTrack = "#3C3C432E";

// system, user, idle, nice, totalUsed: user + (nice + system).
CPUInfo load(double user, double system, double nice, double idle) {
    // The braces fill the fields by position, in an order that differs from the parameters:
    // load(12.34, 8.5, 7.77, 71.39) becomes {8.5, 12.34, 71.39, 7.77, 28.61}. The idle share is
    // taken as given, so the caller has to choose one that brings the sum to 100. The brackets fix
    // the order of addition, because floating-point sums can differ in the last digit when
    // regrouped.
    return {system, user, idle, nice, user + (nice + system)};
}
// Splits a load into one quarter system and three quarters user, with no nice share: total(68) is
// {17, 51, 32, 0, 68}. Use it where only the load matters. A load a rounding past 100 gives a tiny
// negative idle share.
CPUInfo total(double totalUsed) { return {totalUsed / 4, totalUsed * 3 / 4, 100 - totalUsed, 0, totalUsed}; }

// Builds the view and lays it out as a widget. The family and the background flag go to both steps
// and have to agree, or the view would be laid out for a different setting than it was built for.
LaidOut render(Context& ctx, const CPUInfo& cpu, WidgetFamily family, bool background = true,
               ui::Appearance appearance = ui::Appearance::light) {
    // Only the processor figures are filled in; the rest of the entry keeps its defaults.
    WETimelineEntry entry;
    entry.CPUInfo = cpu;
    return layOutWidget(WECpuView{entry, family, background}.body(ctx), family, background, appearance);
}

// ---- The load ----------------------------------------------------------------------------

TEST(CpuWidget, LoadIsTruncatedAndColouredByTheScaleInEveryFamily) {
    testing::FixtureWorld world;
    struct Case {
        double totalUsed;
        const char* percent;
        const char* fill;
    };
    // Each row sits where a plausible mistake would show: 99.99 would read 100% if it were
    // rounded, and the last value is the next double above 100.
    const Case cases[] = {
        {37.9, "37%", kGreen},   // truncated, not rounded
        {68.0, "68%", kOrange},  // the orange of the scale
        {99.99, "99%", "#FF3B30FF"},
        {0.0, "0%", kGreen},
        {100.00000000000001, "100%", "#FF3B30FF"},  // a sum a rounding past 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        for (WidgetFamily family : kFamilies) {
            SCOPED_TRACE(toString(family));
            LaidOut w = render(*world.context, total(c.totalUsed), family);
            // The circular family is left out because its load is checked through the gauge alone.
            if (family != WidgetFamily::accessoryCircular) {
                EXPECT_TRUE(hasText(w.root(), c.percent));
            }
            for (const Json* g : all(w.root(), "gauge")) {
                EXPECT_EQ((*g)["style"], "accessoryCircularCapacity");
                // The gauge carries the untruncated fraction, 0.379 for a text of 37%, and is
                // capped at 1 for the load just past 100.
                EXPECT_DOUBLE_EQ((*g)["value"].get<double>(), std::min(c.totalUsed / 100, 1.0));
                EXPECT_EQ((*g)["tint"], c.fill);
            }
            if (family == WidgetFamily::systemSmall || family == WidgetFamily::accessoryRectangular) {
                auto bars = all(w.root(), "progress");
                // The count is asserted, not merely expected, because the lines below index the
                // first bar.
                ASSERT_EQ(bars.size(), 1u);
                // No cap is applied to this expected value. For the load just past 100 it differs
                // from 1 only in the last bit, which EXPECT_DOUBLE_EQ tolerates, so a bar value of
                // exactly 1 passes too.
                EXPECT_DOUBLE_EQ((*bars[0])["value"].get<double>(), c.totalUsed / 100);
                EXPECT_EQ((*bars[0])["fill"], c.fill);
                EXPECT_EQ((*bars[0])["track"], kTrack);
            }
        }
    }
}

TEST(CpuWidget, SmallLayoutPiecesAndTheFontWithoutBackground) {
    testing::FixtureWorld world;
    for (bool background : {true, false}) {
        SCOPED_TRACE(background);
        LaidOut w = render(*world.context, total(37.9), WidgetFamily::systemSmall, background);
        EXPECT_TRUE(hasText(w.root(), "CPU"));
        const Json* percent = textNode(w.root(), "37%");
        ASSERT_TRUE(percent);
        EXPECT_EQ((*percent)["font"]["weight"], "bold");
        // With a background the font is a named text style; without one it is a fixed size of 50,
        // so a different key of the font object is read in each case.
        if (background) {
            EXPECT_EQ((*percent)["font"]["style"], "largeTitle");
        } else {
            EXPECT_EQ((*percent)["font"]["size"], 50);
        }
        const Json* label = textNode(w.root(), "CPU in use");
        ASSERT_TRUE(label);
        EXPECT_EQ((*label)["font"]["style"], background ? "footnote" : "callout");
        EXPECT_EQ((*label)["color"], "#3C3C4399");  // muted: the secondary colour
        // Using at(0) makes a missing image throw and fail the test instead of reading past the
        // end of the list.
        const Json* icon = all(w.root(), "image").at(0);
        EXPECT_EQ((*icon)["symbol"], "cpu");
        // A rect is stored as x, y, width, height, so indices 2 and 3 are the size.
        EXPECT_EQ((*icon)["rect"][2], 18);
        EXPECT_EQ((*icon)["rect"][3], 18);
        EXPECT_EQ(all(w.root(), "button").size(), 1u);
        EXPECT_EQ(all(w.root(), "progress").at(0)->at("rect")[3], 10);
        EXPECT_EQ(w.tree.contains("background"), background);
    }
}

TEST(CpuWidget, AccessoryFamiliesHaveAClearBackgroundAndTheirSizes) {
    testing::FixtureWorld world;
    LaidOut circular = render(*world.context, total(37.9), WidgetFamily::accessoryCircular);
    // The canvas background is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(circular.layout.canvasBackground);
    EXPECT_EQ(*circular.layout.canvasBackground, sc::clear());
    const Json* icon = all(circular.root(), "image").at(0);
    EXPECT_EQ((*icon)["symbol"], "cpu");
    EXPECT_EQ((*icon)["rect"][2], 25);
    EXPECT_EQ((*icon)["rect"][3], 25);
    EXPECT_EQ((*icon)["tint"], "#000000FF");  // the icons colour

    LaidOut rect = render(*world.context, total(37.9), WidgetFamily::accessoryRectangular);
    EXPECT_EQ(*rect.layout.canvasBackground, sc::clear());
    EXPECT_TRUE(hasText(rect.root(), "CPU in use:"));
    EXPECT_TRUE(hasText(rect.root(), "CPU"));  // the badge's title
    EXPECT_EQ(all(rect.root(), "image").at(0)->at("rect")[3], 10);
    EXPECT_EQ(all(rect.root(), "progress").at(0)->at("rect")[3], 8);
    // Index 1 is the top edge: the first shape has to start within half a point of the top of the
    // canvas.
    EXPECT_NEAR(all(rect.root(), "shape").at(0)->at("rect")[1].get<double>(), 0, 0.5);  // top-aligned
}

// ---- Medium rows -------------------------------------------------------------------------

TEST(CpuWidget, MediumRowsShowUserSystemAndIdleButNotNice) {
    testing::FixtureWorld world;
    // The nice share has no row but still counts in the load: 12.34 + (7.77 + 8.5) = 28.61, shown
    // as 28%. Its value occurs nowhere else, so the check that 7.77% is absent cannot be confused
    // by another figure.
    CPUInfo cpu = load(12.34, 8.5, 7.77, 71.39);  // totalUsed 28.61
    LaidOut w = render(*world.context, cpu, WidgetFamily::systemMedium);
    // Filtering the texts in tree order and comparing the whole list checks the order of the rows
    // as well as their presence, and that no label appears twice.
    std::vector<std::string> labels;
    for (const std::string& t : texts(w.root()))
        if (t == "User" || t == "System" || t == "Inactive") labels.push_back(t);
    EXPECT_EQ(labels, (std::vector<std::string>{"User", "System", "Inactive"}));
    for (const char* value : {"12.34%", "8.50%", "71.39%", "28%", "CPU in use"})
        EXPECT_TRUE(hasText(w.root(), value)) << value;
    EXPECT_FALSE(hasText(w.root(), "7.77%"));

    auto bars = all(w.root(), "progress");
    ASSERT_EQ(bars.size(), 3u);
    // Shares divided by 100, in row order: user, system, idle.
    const double fractions[] = {0.1234, 0.085, 0.7139};
    const char* fills[] = {"#007AFFFF", "#FF3B30FF", "#8E8E93B3"};  // blue, red, gray at 0.7
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ((*bars[i])["value"].get<double>(), fractions[i]);
        EXPECT_EQ((*bars[i])["fill"], fills[i]);
    }
    EXPECT_EQ(all(w.root(), "gauge").size(), 1u);
    EXPECT_EQ(all(w.root(), "button").size(), 1u);
}

TEST(CpuWidget, IdleRowOfSixtyTwoAndAHalf) {
    testing::FixtureWorld world;
    // Lays out the medium view directly in a 306 by 126 area, without the widget around it. Both
    // 62.5 and 0.625 are exact in binary, so the test isolates the padding to two decimals.
    Json j = layOutView(MediumCpuView{load(25, 12.5, 0, 62.5), false}.body(*world.context), {306, 126});
    EXPECT_TRUE(hasText(j["root"], "62.50%"));
    // Index 2 is the idle bar, after user and system.
    const Json* idle = all(j["root"], "progress").at(2);
    EXPECT_DOUBLE_EQ((*idle)["value"].get<double>(), 0.625);
    EXPECT_EQ((*idle)["fill"], "#8E8E93B3");
}

TEST(CpuWidget, HiddenRefreshButtonKeepsTheGaugeAtTheTopLeadingCorner) {
    testing::FixtureWorld world;
    // The rects are copied because each tree is destroyed at the end of its pass, and the node
    // pointers returned by all() with it.
    std::vector<Json> gaugeRects;
    for (bool hidden : {false, true}) {
        Json j = layOutView(MediumCpuView{total(37.9), hidden}.body(*world.context), {306, 126});
        EXPECT_EQ(all(j["root"], "button").size(), hidden ? 0u : 1u);
        const Json* gauge = all(j["root"], "gauge").at(0);
        // (55 − 50) / 2 = 2.5 for a gauge 50 wide.
        EXPECT_EQ((*gauge)["rect"][0], 2.5);  // centred in its 55 × 50 frame at the leading edge
        EXPECT_EQ((*gauge)["rect"][3], 50);
        EXPECT_LE((*gauge)["rect"][1].get<double>(), 10);
        gaugeRects.push_back((*gauge)["rect"]);
    }
    // Hiding the button must not move or resize the gauge, so the whole rects are compared.
    EXPECT_EQ(gaugeRects[0], gaugeRects[1]);
}

// ---- Settings -----------------------------------------------------------------------------

TEST(CpuWidget, AStoredChartsColourReplacesEveryFillAndTheGaugeTint) {
    testing::FixtureWorld world;
    CPUInfo cpu = load(40, 20, 0, 40);
    // Rendered before the colour is stored, since every later render in this world picks the
    // stored colour up. The load is 40 + (0 + 20) = 60.
    LaidOut before = render(*world.context, cpu, WidgetFamily::systemMedium);
    EXPECT_EQ(all(before.root(), "gauge").at(0)->at("tint"), "#FFCC00FF");  // 60 %: yellow

    putChartsColor(world, ui::Color::rgb255(0x12, 0x34, 0x56));
    for (WidgetFamily family : kFamilies) {
        SCOPED_TRACE(toString(family));
        LaidOut w = render(*world.context, cpu, family);
        auto bars = all(w.root(), "progress");
        auto gauges = all(w.root(), "gauge");
        // Guards the two loops below: a family that drew neither a bar nor a gauge would otherwise
        // pass without a single colour being checked.
        EXPECT_FALSE(bars.empty() && gauges.empty());
        for (const Json* p : bars) EXPECT_EQ((*p)["fill"], "#123456FF");
        for (const Json* g : gauges) EXPECT_EQ((*g)["tint"], "#123456FF");
        if (family == WidgetFamily::systemMedium) {
            EXPECT_EQ(bars.size(), 3u);
        }
    }
}

TEST(CpuWidget, LabelsIconsAndBackgroundColoursComeFromTheSettings) {
    testing::FixtureWorld world;
    // Each setting gets a different primary channel, so a colour taken from the wrong setting
    // shows up at once. The values are stored in their encoded form, as keyed archives.
    putShared(world, keys::widgetLabelsColor, *keyed_archive::encode(ui::Color::rgb255(0xAA, 0, 0)));
    putShared(world, keys::widgetIconsColor, *keyed_archive::encode(ui::Color::rgb255(0, 0xAA, 0)));
    putShared(world, keys::widgetBackgroundColor, *keyed_archive::encode(ui::Color::rgb255(0, 0, 0xAA)));
    LaidOut small = render(*world.context, total(37.9), WidgetFamily::systemSmall);
    EXPECT_EQ(small.tree["background"], "#0000AAFF");
    for (const char* text : {"37%", "CPU", "CPU in use"})
        EXPECT_EQ(textNode(small.root(), text)->at("color"), "#AA0000FF") << text;
    LaidOut medium = render(*world.context, load(12.34, 8.5, 0, 79.16), WidgetFamily::systemMedium);
    EXPECT_EQ(textNode(medium.root(), "12.34%")->at("color"), "#AA0000FF");
    EXPECT_EQ(textNode(medium.root(), "User")->at("color"), "#AA0000FF");  // muted is the labels colour once set
    LaidOut circular = render(*world.context, total(37.9), WidgetFamily::accessoryCircular);
    EXPECT_EQ(all(circular.root(), "image").at(0)->at("tint"), "#00AA00FF");
}

TEST(CpuWidget, EveryFamilyOpensTheProcessorScreen) {
    testing::FixtureWorld world;
    for (WidgetFamily family : kFamilies) {
        SCOPED_TRACE(toString(family));
        LaidOut w = render(*world.context, total(37.9), family);
        EXPECT_EQ(w.tree["widgetURL"], "sysvane://action?showCpu");
        // Taps the middle of the widget two points above its bottom edge, clear of the refresh
        // button, so the hit falls through to the canvas region that carries the widget's own URL.
        auto hit = ui::hitTest(ui::hitRegions(w.layout), {w.layout.canvas.width / 2, w.layout.canvas.height - 2});
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->type, ui::HitRegion::Type::canvas);
        EXPECT_EQ(hit->target, "sysvane://action?showCpu");
        bool system = family == WidgetFamily::systemSmall || family == WidgetFamily::systemMedium;
        // The clear canvas is expected for the two accessory families and for neither system
        // family.
        EXPECT_EQ(*w.layout.canvasBackground == sc::clear(), !system);
    }
}

// ---- Shares that are not numbers -------------------------------------------------------------

TEST(CpuWidget, ANonFiniteLoadShowsThePlaceholderAndAnEmptyBar) {
    testing::FixtureWorld world;
    for (double bad : {kNaN, kInf, -kInf}) {
        // Only the load is unreadable here; the user, system and idle shares stay finite, which is
        // what lets the medium rows be checked further down.
        CPUInfo cpu{5, 10, 85, 0, bad};
        for (WidgetFamily family : kFamilies) {
            SCOPED_TRACE(std::to_string(bad) + " " + std::string(toString(family)));
            LaidOut w = render(*world.context, cpu, family);
            // Catches a raw number that slipped past the placeholder: formatted directly, these
            // values would typically print as "nan" or "inf".
            for (const std::string& t : texts(w.root()))
                EXPECT_TRUE(t.find("nan") == std::string::npos && t.find("inf") == std::string::npos) << t;
            if (family != WidgetFamily::accessoryCircular) {
                EXPECT_TRUE(hasText(w.root(), "N/A"));
            }
            // The medium bars draw the separate shares, which are still known, so only the other
            // families must have a null bar.
            if (family != WidgetFamily::systemMedium) {
                for (const Json* p : all(w.root(), "progress")) EXPECT_TRUE((*p)["value"].is_null());
            }
            for (const Json* g : all(w.root(), "gauge")) {
                // A gauge falls back to the number 0, whereas a bar without a figure holds null.
                EXPECT_EQ((*g)["value"], 0);
                EXPECT_EQ((*g)["tint"], "#8E8E93FF");  // gray: no percentage maps to it
            }
        }
        // The shares that are known keep their rows.
        LaidOut medium = render(*world.context, cpu, WidgetFamily::systemMedium);
        EXPECT_TRUE(hasText(medium.root(), "10.00%"));
        EXPECT_TRUE(hasText(medium.root(), "85.00%"));
    }
    // A stored charts colour still tints the empty gauge: it is the user's, not a figure's.
    putChartsColor(world, ui::Color::rgb255(0x12, 0x34, 0x56));
    // This comes after the loop because the stored colour would replace the gray expected there.
    LaidOut circular = render(*world.context, CPUInfo{5, 10, 85, 0, kNaN}, WidgetFamily::accessoryCircular);
    EXPECT_EQ(all(circular.root(), "gauge").at(0)->at("tint"), "#123456FF");
}

TEST(CpuWidget, ShareTexts) {
    testing::FixtureWorld world;
    Context& ctx = *world.context;
    struct Case {
        double share;
        const char* text;
    };
    // Negative zero must lose its sign, and whole shares still show two decimals.
    const Case cases[] = {{12.344, "12.34%"}, {62.5, "62.50%"}, {0, "0.00%"}, {-0.0, "0.00%"},
                          {100, "100.00%"},   {kNaN, "N/A"},    {kInf, "N/A"}};
    for (const Case& c : cases) EXPECT_EQ(cpuShareText(ctx, c.share), c.text) << c.share;
    // Truncation goes toward zero, so −0.4 becomes 0 and must not keep a minus sign.
    EXPECT_EQ(cpuLoadPercentText(ctx, CPUInfo{0, 0, 0, 0, -0.4}), "0%");
    // 1e300 has 301 digits before the point, plus the percent sign: 302 characters.
    EXPECT_EQ(cpuLoadPercentText(ctx, CPUInfo{0, 0, 0, 0, 1e300}).size(), 302u);  // written whole, never clipped
    // A minus sign, 301 digits, the point, two decimals and the percent sign: 306 characters.
    EXPECT_EQ(cpuShareText(ctx, -1e300).size(), 306u);
}

// A row whose own share is not a number reads the placeholder over an empty track.
TEST(CpuWidget, ANonFiniteRowShareKeepsItsRowEmpty) {
    testing::FixtureWorld world;
    // The system share is NaN while the load is a readable 15, so the placeholder can only come
    // from the row.
    Json j = layOutView(MediumCpuView{CPUInfo{kNaN, 10, 85, 0, 15}, false}.body(*world.context), {306, 126});
    EXPECT_TRUE(hasText(j["root"], "N/A"));
    EXPECT_TRUE(hasText(j["root"], "15%"));
    auto bars = all(j["root"], "progress");
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_TRUE((*bars[1])["value"].is_null());  // system
    EXPECT_DOUBLE_EQ((*bars[0])["value"].get<double>(), 0.10);
}

// ---- Pictures -------------------------------------------------------------------------------------

// At 68 % the bar (or the gauge) is painted orange, light and dark.
TEST(CpuWidget, EachFamilyPaintsTheLoadInItsColour) {
    testing::FixtureWorld world;
    const ui::Rgba orange = ui::Color::fromHex("FE9226")->resolve(ui::Appearance::light);
    for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        for (WidgetFamily family : kFamilies) {
            SCOPED_TRACE(std::string(toString(family)) + (appearance == ui::Appearance::dark ? " dark" : " light"));
            // 68 lies between the two sampling points of either mark: 0.33 and 0.9 along a bar,
            // 0.25 and 0.75 around a ring. Another load would have to keep that property and the
            // orange step of the scale.
            LaidOut w = render(*world.context, total(68.0), family, true, appearance);
            ui::Bitmap b = toolkit().rasterize(w.layout, 2);
            bool bar = family == WidgetFamily::systemSmall || family == WidgetFamily::accessoryRectangular;
            // The list from all() is a temporary, but its pointers lead into the tree held by w,
            // so the reference stays valid for the rest of the pass.
            const Json& mark = *all(w.root(), bar ? "progress" : "gauge").at(0);
            // A bar: filled at a third, track at nine tenths. A ring: bright at three o'clock, faint at nine.
            EXPECT_TRUE(near(pixelOfMark(b, mark, bar ? 0.33 : 0.25), orange))
                << ui::toHex(pixelOfMark(b, mark, bar ? 0.33 : 0.25));
            EXPECT_FALSE(near(pixelOfMark(b, mark, bar ? 0.9 : 0.75), orange));
        }
    }
}

// ---- From the platform's counters, through the catalogue ---------------------------------------------

TEST(CpuWidget, AFreshEntryFromTheCountersDrawsTheLoad) {
    // The previous reading is kept in static state shared by all tests in the process, which is
    // why it is cleared here and again at the end.
    CpuStatus::reset();  // the first reading is measured against zero counters
    // The ticks are user, system, idle and nice. They add up to 1000, giving 30%, 10% and 60%, and
    // a load of 30 + (0 + 10) = 40%.
    testing::FixtureWorld world(R"({"cpuLoad": [[300, 100, 600, 0]]})");
    const WidgetRow* row = findWidget("WE_CPU");
    ASSERT_TRUE(row && row->hasView());
    WETimelineEntry entry = makeTimelineEntry(*world.context, row->dataWidgetToLoad, false);
    WidgetEnvironment env;
    env.family = WidgetFamily::systemMedium;
    // Builds the view through the catalogue row instead of the render helper, so the row's own
    // view builder and data kind are exercised too.
    Json medium = widgetTreeJson(layoutWidget(toolkit(), row->buildTopView(*world.context, entry, env), env));
    for (const char* value : {"40%", "30.00%", "10.00%", "60.00%"})
        EXPECT_TRUE(hasText(medium["root"], value)) << value;
    EXPECT_EQ(medium["widgetURL"], "sysvane://action?showCpu");
    CpuStatus::reset();
}

TEST(CpuWidget, GermanTexts) {
    testing::FixtureWorld world(R"({"locale": "de_DE"})");
    LaidOut small = render(*world.context, total(37.9), WidgetFamily::systemSmall);
    EXPECT_TRUE(hasText(small.root(), "CPU-Auslastung"));
    LaidOut medium = render(*world.context, load(12.34, 8.5, 0, 79.16), WidgetFamily::systemMedium);
    for (const char* label : {"Benutzer", "System", "Inaktiv"}) EXPECT_TRUE(hasText(medium.root(), label)) << label;
    // An unreadable load is used to reach the placeholder, which is translated like the labels.
    LaidOut rect = render(*world.context, CPUInfo{0, 0, 0, 0, kNaN}, WidgetFamily::accessoryRectangular);
    EXPECT_TRUE(hasText(rect.root(), "k. A."));
}

}  // namespace cpu_views_test
}  // namespace sysvane
