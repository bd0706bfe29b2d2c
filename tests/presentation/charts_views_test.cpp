// The charts and charts-and-date widgets: the date texts, one link per gauge
// resolved through the hit regions, the refresh buttons, the families each
// offers, the figures under the gauges and one pixel check per family.
#include <gtest/gtest.h>

#include <map>

#include <chrono>
#include <limits>

#include "presentation/charts_views.hpp"
#include "timeline/entry.hpp"
#include "support/widget_tree.hpp"

namespace sysvane {
namespace charts_views_test {

using namespace sysvane::testing;

constexpr std::int64_t GiB = 1024LL * 1024 * 1024;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const char* const kShowCpu = "sysvane://action?showCpu";
const char* const kShowStorage = "sysvane://action?showStorage";
const char* const kShowBattery = "sysvane://action?showBattery";
const char* const kCleanRam = "sysvane://action?cleanRam";

// Monday 3 March 2025, 12:00 UTC.
platform::TimePoint mondayNoon() {
    using namespace std::chrono;
    return sys_days{year{2025} / March / 3} + hours{12};
}

WETimelineEntry sampleEntry() {
    WETimelineEntry e;
    e.date = mondayNoon();
    e.RAMInfo = {{"total", 8 * GiB}, {"used", 2 * GiB}, {"free", 6 * GiB}, {"pressure", GiB}};
    e.STORAGEInfo.total = 500e9;
    e.STORAGEInfo.used = 125e9;
    e.CPUInfo = {17, 51, 32, 0, 68};  // 68 %: orange on the default scale
    e.BATTERYInfo = 0.42;
    return e;
}

struct Placement {
    const char* name;
    WidgetFamily family;
    bool dated;  // the charts-and-date widget
};
const Placement kPlacements[] = {
    {"charts small", WidgetFamily::systemSmall, false},
    {"charts medium", WidgetFamily::systemMedium, false},
    {"charts large", WidgetFamily::systemLarge, false},
    {"charts+date small", WidgetFamily::systemSmall, true},
    {"charts+date medium", WidgetFamily::systemMedium, true},
    {"charts+date extra large", WidgetFamily::systemExtraLarge, true},
};

ui::View build(Context& ctx, const WETimelineEntry& entry, WidgetFamily family, bool dated, bool background = true) {
    if (dated) return WEChartsAndDateView{entry, family, background}.body(ctx);
    return WEChartsView{entry, family, background}.body(ctx);
}

LaidOut render(Context& ctx, const WETimelineEntry& entry, WidgetFamily family, bool dated, bool background = true,
               ui::Appearance appearance = ui::Appearance::light) {
    return layOutWidget(build(ctx, entry, family, dated, background), family, background, appearance);
}

ui::Point centre(const Json& node) {
    return {node["rect"][0].get<double>() + node["rect"][2].get<double>() / 2,
            node["rect"][1].get<double>() + node["rect"][3].get<double>() / 2};
}
ui::Point centre(const ui::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// The link nodes of a tree that open `url`.
std::vector<const Json*> linksTo(const Json& root, const std::string& url) {
    std::vector<const Json*> out;
    for (const Json* l : all(root, "link"))
        if ((*l)["url"] == url) out.push_back(l);
    return out;
}

// The gauge inside the link that opens `url`.
const Json* gaugeOf(const Json& root, const std::string& url) {
    auto links = linksTo(root, url);
    if (links.empty()) return nullptr;
    auto gauges = all(*links[0], "gauge");
    return gauges.empty() ? nullptr : gauges[0];
}

// ---- Dates -----------------------------------------------------------------------------------

TEST(ChartsAndDateWidget, DateTextsFollowTheLocaleAndTheZone) {
    struct Case {
        const char* fixture;
        std::vector<std::string> small;   // weekday, day, ", month"
        std::vector<std::string> medium;  // short weekday, day, month
    };
    const Case cases[] = {
        {R"({"locale": "en_US"})", {"MONDAY", "03", ", MAR"}, {"MON", "03", "MAR"}},
        {R"({"locale": "de_DE"})", {"MONTAG", "03", ", MÄRZ"}, {"MO.", "03", "MÄRZ"}},
        // Noon in UTC is already Tuesday the 4th in Kiritimati (UTC+14).
        {R"({"locale": "en_US", "timeZone": "Pacific/Kiritimati"})", {"TUESDAY", "04", ", MAR"}, {"TUE", "04", "MAR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        FixtureWorld world(c.fixture);
        for (const auto& t : c.small)
            EXPECT_TRUE(hasText(render(*world.context, sampleEntry(), WidgetFamily::systemSmall, true).root(), t)) << t;
        LaidOut medium = render(*world.context, sampleEntry(), WidgetFamily::systemMedium, true);
        for (const auto& t : c.medium) EXPECT_TRUE(hasText(medium.root(), t)) << t;
    }
}

TEST(ChartsAndDateWidget, UpperCasingUsesFullUnicodeRules) {
    // Turkish dotted i and German sharp s change length when upper-cased.
    FixtureWorld tr(R"({"locale": "tr_TR"})");
    EXPECT_EQ(text::upperCased(formatEntryDate(*tr.context, mondayNoon(), "EEEE")), "PAZARTESI");
    EXPECT_EQ(text::upperCased("straße"), "STRASSE");
}

// ---- Tap targets ---------------------------------------------------------------------------------

TEST(ChartsWidgets, EveryGaugeLinkIsReachedByATapAtItsCentre) {
    FixtureWorld world;
    struct Expect {
        const char* name;
        std::vector<std::string> links;
        std::size_t intents;  // visible refresh buttons
    };
    const Expect expected[] = {
        {"charts small", {kCleanRam, kShowCpu, kShowStorage, kShowBattery}, 1},
        {"charts medium", {kCleanRam, kShowStorage, kShowCpu, kShowBattery}, 1},
        {"charts large", {kCleanRam, kShowCpu}, 1},  // the memory view's own button
        {"charts+date small", {kCleanRam, kShowCpu, kShowStorage}, 1},
        {"charts+date medium", {kCleanRam, kShowStorage, kShowCpu, kShowBattery}, 1},
        {"charts+date extra large", {kCleanRam, kShowStorage, kShowCpu}, 1},  // the date column is the button
    };
    for (std::size_t i = 0; i < std::size(kPlacements); ++i) {
        const Placement& p = kPlacements[i];
        SCOPED_TRACE(p.name);
        LaidOut w = render(*world.context, sampleEntry(), p.family, p.dated);
        auto regions = ui::hitRegions(w.layout);
        std::size_t intents = 0;
        for (const auto& r : regions) {
            EXPECT_NE(r.type, ui::HitRegion::Type::canvas);  // no widget URL: a tap off every target opens nothing
            if (r.type == ui::HitRegion::Type::intent) {
                ++intents;
                EXPECT_EQ(r.target, "UpdateWindgetUIIntent");
                EXPECT_GT(r.rect.width, 0);
            }
        }
        EXPECT_EQ(intents, expected[i].intents);
        EXPECT_EQ(regions.size(), expected[i].links.size() + intents);
        for (const auto& url : expected[i].links) {
            auto links = linksTo(w.root(), url);
            ASSERT_EQ(links.size(), 1u) << url;
            // The gauge's centre (or, without one, the link's) opens that link and no other.
            const Json* gauge = gaugeOf(w.root(), url);
            auto hit = ui::hitTest(regions, gauge ? centre(*gauge) : centre(*links[0]));
            ASSERT_TRUE(hit) << url;
            EXPECT_EQ(hit->type, ui::HitRegion::Type::link);
            EXPECT_EQ(hit->target, url);
        }
    }
}

TEST(ChartsWidgets, TheRefreshButtonIsHitBeforeTheLinkAroundIt) {
    FixtureWorld world;
    // In the large charts widget the memory view's button sits inside the memory link.
    LaidOut w = render(*world.context, sampleEntry(), WidgetFamily::systemLarge, false);
    auto regions = ui::hitRegions(w.layout);
    auto button = std::find_if(regions.begin(), regions.end(),
                               [](const ui::HitRegion& r) { return r.type == ui::HitRegion::Type::intent; });
    ASSERT_NE(button, regions.end());
    auto memory = linksTo(w.root(), kCleanRam);
    ASSERT_EQ(memory.size(), 1u);
    const Json& m = *memory[0];
    ui::Rect memoryRect{m["rect"][0], m["rect"][1], m["rect"][2], m["rect"][3]};
    ui::Point tap = centre(button->rect);
    EXPECT_TRUE(memoryRect.contains(tap));
    EXPECT_EQ(ui::hitTest(regions, tap)->target, "UpdateWindgetUIIntent");
}

TEST(ChartsAndDateWidget, TheInvisibleButtonIsNoTapTarget) {
    FixtureWorld world;
    LaidOut w = render(*world.context, sampleEntry(), WidgetFamily::systemMedium, true);
    auto buttons = all(w.root(), "button");
    ASSERT_EQ(buttons.size(), 2u);  // the hidden twin first, then the real one
    auto regions = ui::hitRegions(w.layout);
    ui::Point twin = centre(*buttons[0]), real = centre(*buttons[1]);
    EXPECT_LT(twin.x, real.x);
    EXPECT_FALSE(ui::hitTest(regions, twin));
    auto hit = ui::hitTest(regions, real);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->target, "UpdateWindgetUIIntent");
    // The date sits midway between the two buttons.
    const Json* day = textNode(w.root(), "03");
    ASSERT_TRUE(day);
    EXPECT_NEAR(centre(*day).x, (twin.x + real.x) / 2, 20);
}

TEST(ChartsWidget, MediumGaugeRowStaysClearOfTheRefreshButton) {
    FixtureWorld world;
    for (bool background : {true, false}) {
        LaidOut w = render(*world.context, sampleEntry(), WidgetFamily::systemMedium, false, background);
        auto buttons = all(w.root(), "button");
        ASSERT_EQ(buttons.size(), 1u);
        double buttonBottom = (*buttons[0])["rect"][1].get<double>() + (*buttons[0])["rect"][3].get<double>();
        auto links = all(w.root(), "link");
        ASSERT_EQ(links.size(), 4u);
        for (const Json* l : links) {
            EXPECT_GE((*l)["rect"][1].get<double>(), buttonBottom) << (*l)["url"];
            // and the row stays on the canvas
            EXPECT_LE((*l)["rect"][1].get<double>() + (*l)["rect"][3].get<double>(), w.layout.canvas.height);
        }
    }
}

TEST(ChartsWidgets, MemoryGaugeFollowsTheThreeSettings) {
    struct Case {
        std::optional<bool> prevent, deep;
        const char* url;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, kCleanRam},
        {false, true, "sysvane://action?deepCleanRam"},
        {true, true, "sysvane://action?showRam"},
    };
    for (const Case& c : cases) {
        FixtureWorld world;
        if (c.prevent) putShared(world, keys::preventCleanRAMFromWidget, *c.prevent);
        if (c.deep) putShared(world, keys::cleanRAMInDeepModeFromWidget, *c.deep);
        for (const Placement& p : kPlacements) {
            SCOPED_TRACE(std::string(c.url) + " " + p.name);
            LaidOut w = render(*world.context, sampleEntry(), p.family, p.dated);
            EXPECT_EQ(linksTo(w.root(), c.url).size(), 1u);
        }
    }
}

// ---- Families --------------------------------------------------------------------------------------

TEST(ChartsWidgets, FamiliesTheyDoNotOfferRenderNothing) {
    FixtureWorld world;
    for (WidgetFamily f :
         {WidgetFamily::systemExtraLarge, WidgetFamily::accessoryCircular, WidgetFamily::accessoryRectangular})
        EXPECT_TRUE(build(*world.context, sampleEntry(), f, false).isEmpty()) << toString(f);
    for (WidgetFamily f :
         {WidgetFamily::systemLarge, WidgetFamily::accessoryCircular, WidgetFamily::accessoryRectangular})
        EXPECT_TRUE(build(*world.context, sampleEntry(), f, true).isEmpty()) << toString(f);
}

TEST(ChartsAndDateWidget, ExtraLargeFillsItsOwnCanvas) {
    FixtureWorld world;
    LaidOut w = render(*world.context, sampleEntry(), WidgetFamily::systemExtraLarge, true);
    EXPECT_DOUBLE_EQ(w.layout.canvas.width, 715.5);
    EXPECT_DOUBLE_EQ(w.layout.canvas.height, 342);
    // The date column, then memory above storage beside the processor.
    auto memory = linksTo(w.root(), kCleanRam), storage = linksTo(w.root(), kShowStorage),
         cpu = linksTo(w.root(), kShowCpu);
    ASSERT_TRUE(memory.size() == 1 && storage.size() == 1 && cpu.size() == 1);
    auto buttons = all(w.root(), "button");
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_LT(centre(*buttons[0]).x, centre(*memory[0]).x);
    EXPECT_LT(centre(*memory[0]).y, centre(*storage[0]).y);
    EXPECT_LT(centre(*storage[0]).x, centre(*cpu[0]).x);
    EXPECT_TRUE(hasText(w.root(), "MON"));
    EXPECT_TRUE(hasText(w.root(), "Pressure"));
}

// The date column stretches and so do the metrics; the metrics must still get the width
// their figures need, and the date its own: no text wraps onto a second line or is cut.
TEST(ChartsAndDateWidget, ExtraLargeTextsKeepToOneLine) {
    FixtureWorld world;
    WETimelineEntry entry = sampleEntry();
    entry.STORAGEInfo.used = 194.85e9;  // the longest figures the views show
    entry.STORAGEInfo.free = 75.7e9;
    entry.STORAGEInfo.total = 270.55e9;
    LaidOut w = render(*world.context, entry, WidgetFamily::systemExtraLarge, true);
    std::map<std::string, double> lineHeight;  // one line of each font is as tall as any other
    for (const Json* t : all(w.root(), "text")) {
        EXPECT_FALSE(t->value("truncated", false)) << (*t)["text"];
        double height = (*t)["rect"][3];
        auto [it, fresh] = lineHeight.emplace((*t)["font"].dump(), height);
        EXPECT_NEAR(height, it->second, 0.5) << (*t)["text"] << " wraps";
        if (height < it->second) it->second = height;
    }
    for (const char* date : {"MON", "03", "MAR"}) EXPECT_TRUE(hasText(w.root(), date)) << date;
}

TEST(ChartsWidget, LargeShowsThePressureRowExceptOnAnIPadMini) {
    for (const auto& [machine, pressure] : std::vector<std::pair<const char*, bool>>{
             {"iPad14,2", false}, {"iPad2,5", false}, {"iPhone15,2", true}, {"x86_64", true}}) {
        FixtureWorld world(std::string(R"({"machine": ")") + machine + R"("})");
        LaidOut w = render(*world.context, sampleEntry(), WidgetFamily::systemLarge, false);
        EXPECT_EQ(hasText(w.root(), "Pressure"), pressure) << machine;
    }
}

// ---- Figures -------------------------------------------------------------------------------------

TEST(ChartsWidgets, PercentagesUnderTheGauges) {
    FixtureWorld world;
    struct Case {
        double level;
        const char* text;
    };
    // Levels as decimals, and as the platform reports them: in single precision, widened.
    auto widened = [](float level) { return static_cast<double>(level); };
    for (const Case& c :
         {Case{0.42, "42%"}, Case{0.29, "29%"}, Case{0.57, "57%"}, Case{1.0, "100%"}, Case{0.0, "0%"},
          Case{kNaN, "N/A"}, Case{widened(0.42f), "42%"}, Case{widened(0.29f), "29%"}, Case{widened(0.57f), "57%"},
          Case{widened(0.58f), "58%"}, Case{widened(0.9f), "90%"}, Case{widened(0.12f), "12%"},
          Case{widened(0.03f), "3%"}, Case{widened(0.51f), "51%"}, Case{widened(1.0f), "100%"}})
        EXPECT_EQ(batteryPercentText(*world.context, c.level), c.text) << c.level;

    LaidOut w = render(*world.context, sampleEntry(), WidgetFamily::systemMedium, false);
    for (const char* t : {"25%", "25%", "68%", "42%"}) EXPECT_TRUE(hasText(w.root(), t)) << t;
    const Json* battery = linksTo(w.root(), kShowBattery).at(0);
    EXPECT_TRUE(hasText(*battery, "42%"));
    EXPECT_DOUBLE_EQ((*gaugeOf(w.root(), kShowBattery))["value"].get<double>(), 0.42);
}

// The numbers under the gauges are the ones the platform reported: a level in single precision
// and figures that are whole percentages of their totals lose nothing to floating point.
TEST(ChartsWidgets, PercentagesOfReportedLevelsAndWholeCounts) {
    FixtureWorld world;
    constexpr std::int64_t page = 4096;
    WETimelineEntry e = sampleEntry();
    e.RAMInfo = {{"total", 100000 * page}, {"used", 29000 * page}, {"free", 71000 * page}};
    e.STORAGEInfo.total = 100e9;
    e.STORAGEInfo.used = 57e9;
    e.CPUInfo = {0, 0, 0, 0, 58};
    e.BATTERYInfo = static_cast<double>(0.51f);
    LaidOut w = render(*world.context, e, WidgetFamily::systemMedium, false);
    EXPECT_TRUE(hasText(*linksTo(w.root(), kCleanRam).at(0), "29%"));
    EXPECT_TRUE(hasText(*linksTo(w.root(), kShowStorage).at(0), "57%"));
    EXPECT_TRUE(hasText(*linksTo(w.root(), kShowCpu).at(0), "58%"));
    EXPECT_TRUE(hasText(*linksTo(w.root(), kShowBattery).at(0), "51%"));
    // 51 % left is green on the reversed scale; 50 % would be yellow.
    EXPECT_EQ((*gaugeOf(w.root(), kShowBattery))["tint"], "#34C759FF");

    // From the fixture through the entry, as `render` does it.
    FixtureWorld device(R"({"battery": {"state": 1, "level": 0.42}})");
    WETimelineEntry sampled = makeTimelineEntry(*device.context, DataWidgetToLoadType::chart, false);
    LaidOut d = render(*device.context, sampled, WidgetFamily::systemMedium, false);
    EXPECT_TRUE(hasText(*linksTo(d.root(), kShowBattery).at(0), "42%"));
}

// A level outside 0…1 is a faulty reading: the gauge stays within its track and the glyph
// takes the battery symbol's row for any other level.
TEST(ChartsWidgets, ALevelOutsideItsRangeTakesTheOtherLevelGlyph) {
    for (const char* level : {"1.5", "-0.5"}) {
        FixtureWorld device(std::string(R"({"battery": {"state": 1, "level": )") + level + "}}");
        WETimelineEntry sampled = makeTimelineEntry(*device.context, DataWidgetToLoadType::chart, false);
        LaidOut w = render(*device.context, sampled, WidgetFamily::systemMedium, false);
        const Json* gauge = gaugeOf(w.root(), kShowBattery);
        ASSERT_NE(gauge, nullptr) << level;
        const double value = (*gauge)["value"].get<double>();
        EXPECT_TRUE(value >= 0 && value <= 1) << level;
        bool glyph = false;
        for (const Json* img : all(*gauge, "image")) glyph |= (*img)["symbol"] == "battery.0percent";
        EXPECT_TRUE(glyph) << level;
    }
}

TEST(ChartsAndDateWidget, EmptyVolumeDrawsAnEmptyRing) {
    FixtureWorld world;
    WETimelineEntry e = sampleEntry();
    e.STORAGEInfo.total = 0;
    e.STORAGEInfo.used = 0;
    for (bool background : {true, false}) {
        LaidOut w = render(*world.context, e, WidgetFamily::systemSmall, true, background);
        const Json* ring = gaugeOf(w.root(), kShowStorage);
        ASSERT_TRUE(ring);
        EXPECT_DOUBLE_EQ((*ring)["value"].get<double>(), 0.0);
        EXPECT_TRUE(hasText(*linksTo(w.root(), kShowStorage).at(0), "N/A"));
        EXPECT_DOUBLE_EQ((*ring)["rect"][2].get<double>(), background ? 30 : 40);
    }
}

// A machine without a battery: the gauge is empty and gray and its percentage the placeholder.
TEST(ChartsWidget, NoBatteryReadsAsUnknown) {
    FixtureWorld world;
    WETimelineEntry e = sampleEntry();
    e.BATTERYInfo = kNaN;
    LaidOut w = render(*world.context, e, WidgetFamily::systemMedium, false);
    EXPECT_TRUE(hasText(*linksTo(w.root(), kShowBattery).at(0), "N/A"));
    const Json* gauge = gaugeOf(w.root(), kShowBattery);
    ASSERT_TRUE(gauge);
    EXPECT_DOUBLE_EQ((*gauge)["value"].get<double>(), 0.0);
    EXPECT_EQ((*gauge)["tint"], ui::toHex(ui::system_colors::gray().light));
}

// ---- Pictures ------------------------------------------------------------------------------------

// The processor gauge at 68 % is painted orange at three o'clock in every placement, light and dark.
TEST(ChartsWidgets, EachFamilyPaintsTheProcessorGauge) {
    FixtureWorld world;
    const ui::Rgba orange = ui::Color::fromHex("FE9226")->resolve(ui::Appearance::light);
    for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        for (const Placement& p : kPlacements) {
            SCOPED_TRACE(std::string(p.name) + (appearance == ui::Appearance::dark ? " dark" : " light"));
            LaidOut w = render(*world.context, sampleEntry(), p.family, p.dated, true, appearance);
            ui::Bitmap b = toolkit().rasterize(w.layout, 2);
            const Json* gauge = gaugeOf(w.root(), kShowCpu);
            ASSERT_TRUE(gauge);
            EXPECT_TRUE(near(pixelOfMark(b, *gauge, 0.25), orange)) << ui::toHex(pixelOfMark(b, *gauge, 0.25));
            EXPECT_FALSE(near(pixelOfMark(b, *gauge, 0.75), orange));
        }
    }
}

}  // namespace charts_views_test
}  // namespace sysvane
