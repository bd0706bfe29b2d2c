// The storage widget in every family: the used percentage and byte line, the
// medium rows measured from the volume, the releasable switch, a total of 0,
// colours and tap target on the laid-out tree, and one pixel check per family.
#include <gtest/gtest.h>

#include <limits>

#include "entry/catalogue.hpp"
#include "presentation/storage_views.hpp"
#include "support/widget_tree.hpp"

namespace sysvane {
namespace storage_views_test {

using namespace sysvane::testing;
namespace sc = ui::system_colors;

// Lays out the storage widget from hand-made or measured figures and checks the resulting JSON
// tree, and in one test the painted pixels. Most tests build a FixtureWorld, store any settings in
// it, pass a StorageInfo through render() and then pick texts, bars and gauges out of the tree.
// Figures come from two sources: the timeline entry feeds the percentage, the byte line and the
// bars, while the byte texts of the medium rows are read from the world's volume. Settings are
// read while a view's body is built, so they have to be stored before render() is called.
const WidgetFamily kFamilies[] = {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                  WidgetFamily::accessoryCircular, WidgetFamily::accessoryRectangular};
constexpr double GB = 1e9;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* const kGreen = "#34C759FF";
const char* const kOrange = "#FE9226FF";
const char* const kRed = "#FF3B30FF";
// Colours are written as RRGGBBAA; the alpha B3 is 179 of 255, about 70 %.
const char* const kGray70 = "#8E8E93B3";

// 128 GB with 20 GB free right now and 30 GB free for an important write.
const char* const kVolume =
    R"({"volume": {"total": 128000000000, "available": 20000000000, "availableForImportantUsage": 30000000000}})";

// Takes used and total first, but fills StorageInfo in its own order: used, free, releasable,
// total. A free of 0 means "not given" and becomes total - used, so storage(64 GB, 128 GB) has 64
// GB free. Releasable space is not taken off that figure; tests that need a full split write the
// StorageInfo directly.
StorageInfo storage(double used, double total, double free = 0, double releasable = 0) {
    return {used, free ? free : total - used, releasable, total};
}

// Only the storage figures of the entry are set; the rest keep their defaults. The background flag
// goes both to the view, which picks its fonts by it, and to the layout, so the two have to agree.
// Callers keep the result in a variable because the node pointers they take from root() point into
// its tree.
LaidOut render(Context& ctx, const StorageInfo& info, WidgetFamily family, bool background = true,
               ui::Appearance appearance = ui::Appearance::light) {
    WETimelineEntry entry;
    entry.STORAGEInfo = info;
    return layOutWidget(WEStorageView{entry, family, background}.body(ctx), family, background, appearance);
}

// Matches the English labels only and keeps their order in the tree, so the result shows which
// rows exist and how they are sorted.
std::vector<std::string> rowLabels(const Json& root) {
    std::vector<std::string> out;
    for (const std::string& t : texts(root))
        if (t == "Used" || t == "Releasable" || t == "Free") out.push_back(t);
    return out;
}

// ---- Used share -------------------------------------------------------------------------------

TEST(StorageWidget, UsedPercentAndByteLineInDecimalUnits) {
    testing::FixtureWorld world;
    struct Case {
        double used, total;
        const char* percent;
        const char* line;
        const char* fill;
    };
    // Percentages are cut, not rounded: 255.9 / 256 is 99.96 % and reads 99%, and 512 MB of 64 GB
    // is 0.8 % and reads 0%. The byte line names the unit once when both figures share it and
    // twice when they differ, as in 512 MB/64 GB. The rows also cover the three fill colours.
    const Case cases[] = {
        {64 * GB, 128 * GB, "50%", "64/128 GB", kGreen},
        {87.5 * GB, 128 * GB, "68%", "87.5/128 GB", kOrange},  // 68.36 %: truncated
        {255.9 * GB, 256 * GB, "99%", "255.9/256 GB", kRed},
        {512e6, 64 * GB, "0%", "512 MB/64 GB", kGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        LaidOut small = render(*world.context, storage(c.used, c.total), WidgetFamily::systemSmall);
        EXPECT_TRUE(hasText(small.root(), c.percent));
        EXPECT_TRUE(hasText(small.root(), c.line)) << ::testing::PrintToString(texts(small.root()));
        const Json* bar = all(small.root(), "progress").at(0);
        // The bar gets the exact share rather than the truncated percentage: 87.5 / 128 =
        // 0.68359375, not 0.68.
        EXPECT_DOUBLE_EQ((*bar)["value"].get<double>(), c.used / c.total);
        EXPECT_EQ((*bar)["fill"], c.fill);
        EXPECT_EQ((*bar)["track"], "#3C3C432E");
        EXPECT_EQ((*bar)["rect"][3], 10);

        LaidOut circular = render(*world.context, storage(c.used, c.total), WidgetFamily::accessoryCircular);
        const Json* gauge = all(circular.root(), "gauge").at(0);
        EXPECT_DOUBLE_EQ((*gauge)["value"].get<double>(), c.used / c.total);
        EXPECT_EQ((*gauge)["tint"], c.fill);

        LaidOut rect = render(*world.context, storage(c.used, c.total), WidgetFamily::accessoryRectangular);
        EXPECT_TRUE(hasText(rect.root(), "Space used:"));
        EXPECT_TRUE(hasText(rect.root(), c.percent));
        EXPECT_EQ(all(rect.root(), "progress").at(0)->at("fill"), c.fill);
    }
}

TEST(StorageWidget, FamilyPiecesIconsAndBackgrounds) {
    testing::FixtureWorld world;
    for (bool background : {true, false}) {
        LaidOut small = render(*world.context, storage(64 * GB, 128 * GB), WidgetFamily::systemSmall, background);
        EXPECT_TRUE(hasText(small.root(), "Storage"));
        const Json* percent = textNode(small.root(), "50%");
        // The node pointer is null when the text is missing, so this has to stop the test before
        // the font is read.
        ASSERT_TRUE(percent);
        if (background) {
            EXPECT_EQ((*percent)["font"]["style"], "largeTitle");
        } else {
            EXPECT_EQ((*percent)["font"]["size"], 50);
        }
        EXPECT_EQ(textNode(small.root(), "64/128 GB")->at("font")["style"], background ? "footnote" : "callout");
        const Json* icon = all(small.root(), "image").at(0);
        EXPECT_EQ((*icon)["symbol"], "internaldrive");
        EXPECT_EQ((*icon)["rect"][2], 18);
        EXPECT_EQ((*icon)["rect"][3], 14);
        EXPECT_EQ(all(small.root(), "button").size(), 1u);
    }
    LaidOut circular = render(*world.context, storage(64 * GB, 128 * GB), WidgetFamily::accessoryCircular);
    const Json* icon = all(circular.root(), "image").at(0);
    EXPECT_EQ((*icon)["rect"][2], 25);
    EXPECT_EQ((*icon)["rect"][3], 20);
    LaidOut rect = render(*world.context, storage(64 * GB, 128 * GB), WidgetFamily::accessoryRectangular);
    EXPECT_EQ(all(rect.root(), "image").at(0)->at("rect")[3], 9);
    EXPECT_TRUE(hasText(rect.root(), "Storage"));
    EXPECT_EQ(all(rect.root(), "progress").at(0)->at("rect")[3], 8);

    for (WidgetFamily family : kFamilies) {
        SCOPED_TRACE(toString(family));
        LaidOut w = render(*world.context, storage(64 * GB, 128 * GB), family);
        EXPECT_EQ(w.tree["widgetURL"], "sysvane://action?showStorage");
        // Taps the middle of the bottom edge, 2 points up, e.g. (79, 156) on a 158 × 158 canvas.
        // That spot has to fall through to the tap target of the whole widget rather than to the
        // refresh button.
        auto hit = ui::hitTest(ui::hitRegions(w.layout), {w.layout.canvas.width / 2, w.layout.canvas.height - 2});
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->target, "sysvane://action?showStorage");
        bool system = family == WidgetFamily::systemSmall || family == WidgetFamily::systemMedium;
        // The home screen families paint a canvas background even here, where the flag is left on
        // for all four; the accessory families stay clear.
        EXPECT_EQ(*w.layout.canvasBackground == sc::clear(), !system);
    }
}

// ---- Medium rows ---------------------------------------------------------------------------------

TEST(StorageWidget, MediumRowsReadTheVolumeAndFollowTheReleasableSwitch) {
    testing::FixtureWorld world(kVolume);
    // The entry's figures differ from the volume's on purpose: the texts are measured, the bars are the entry's.
    StorageInfo info{64 * GB, 60 * GB, 4 * GB, 128 * GB};

    // With the switch off, the space free for an important write counts as free: 30 GB free and
    // 128 - 30 = 98 GB used. The 50% and the 64/128 GB come from the entry, and so do the bars: 64
    // / 128 and 60 / 128.
    LaidOut off = render(*world.context, info, WidgetFamily::systemMedium);
    EXPECT_EQ(rowLabels(off.root()), (std::vector<std::string>{"Used", "Free"}));
    for (const char* value : {"98 GB", "30 GB", "50%", "64/128 GB"}) EXPECT_TRUE(hasText(off.root(), value)) << value;
    auto bars = all(off.root(), "progress");
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_DOUBLE_EQ((*bars[0])["value"].get<double>(), 0.5);
    EXPECT_EQ((*bars[0])["fill"], kRed);
    EXPECT_DOUBLE_EQ((*bars[1])["value"].get<double>(), 60.0 / 128);
    EXPECT_EQ((*bars[1])["fill"], kGray70);

    // The same world is drawn again after the switch is stored. The 30 GB now split into 20 GB
    // free right now and 30 - 20 = 10 GB releasable, while used stays at 98 GB. The new row goes
    // between the other two, so bars[1] is now the releasable one with 4 / 128.
    putShared(world, keys::isReleasableSTORAGEShow, true);
    LaidOut on = render(*world.context, info, WidgetFamily::systemMedium);
    EXPECT_EQ(rowLabels(on.root()), (std::vector<std::string>{"Used", "Releasable", "Free"}));
    for (const char* value : {"98 GB", "10 GB", "20 GB"}) EXPECT_TRUE(hasText(on.root(), value)) << value;
    bars = all(on.root(), "progress");
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_DOUBLE_EQ((*bars[1])["value"].get<double>(), 4.0 / 128);
    EXPECT_EQ((*bars[1])["fill"], kOrange);
}

TEST(StorageWidget, ZeroBytesReadZeroKilobytes) {
    struct Case {
        const char* name;
        const char* fixture;
        std::vector<std::string> values;  // used, releasable, free
    };
    // The first volume has equal available figures, so releasable is 20 - 20 = 0 and used is 128 -
    // 20 = 108 GB. The other two cannot be measured and read 0 in all rows, although the entry
    // passed to render() holds good figures.
    const Case cases[] = {
        {"no purgeable space",
         R"({"volume": {"total": 128000000000, "available": 20000000000, "availableForImportantUsage": 20000000000}})",
         {"108 GB", "0 KB", "20 GB"}},
        {"failed query", R"({"volume": null})", {"0 KB", "0 KB", "0 KB"}},
        {"no documents directory", R"({"documentsDirectory": false})", {"0 KB", "0 KB", "0 KB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FixtureWorld world(c.fixture);
        putShared(world, keys::isReleasableSTORAGEShow, true);
        LaidOut w = render(*world.context, storage(64 * GB, 128 * GB), WidgetFamily::systemMedium);
        std::vector<std::string> values;
        auto t = texts(w.root());
        // A row's value is the text right after its label. The bound i + 1 keeps a label at the
        // very end from reading past the vector.
        for (std::size_t i = 0; i + 1 < t.size(); ++i)
            if (t[i] == "Used" || t[i] == "Releasable" || t[i] == "Free") values.push_back(t[i + 1]);
        EXPECT_EQ(values, c.values);
        // Apple's byte formatter can spell 0 as a word, "Zero KB"; the widget has to show the
        // digit.
        for (const std::string& text : t) EXPECT_EQ(text.find("Zero"), std::string::npos) << text;
    }
    testing::FixtureWorld world;
    EXPECT_EQ(storageRowBytesText(*world.context, 0), "0 KB");
    EXPECT_EQ(storageRowBytesText(*world.context, 10'000'000'000), "10 GB");
}

TEST(StorageWidget, HiddenRefreshButtonKeepsTheGaugeAtTheTopLeadingCorner) {
    testing::FixtureWorld world;
    std::vector<Json> gaugeRects;
    for (bool hidden : {false, true}) {
        Json j = layOutView(MediumStorageView{storage(64 * GB, 128 * GB), hidden}.body(*world.context), {306, 126});
        EXPECT_EQ(all(j["root"], "button").size(), hidden ? 0u : 1u);
        const Json* gauge = all(j["root"], "gauge").at(0);
        EXPECT_EQ((*gauge)["rect"][0], 2.5);
        // The rectangle is copied because j, which owns it, is gone at the end of each pass.
        gaugeRects.push_back((*gauge)["rect"]);
    }
    EXPECT_EQ(gaugeRects[0], gaugeRects[1]);
}

// ---- Settings ------------------------------------------------------------------------------------

TEST(StorageWidget, AStoredChartsColourReplacesEveryFillAndTheGaugeTint) {
    testing::FixtureWorld world(kVolume);
    putShared(world, keys::isReleasableSTORAGEShow, true);
    putChartsColor(world, ui::Color::rgb255(0x12, 0x34, 0x56));
    for (WidgetFamily family : kFamilies) {
        SCOPED_TRACE(toString(family));
        LaidOut w = render(*world.context, StorageInfo{64 * GB, 60 * GB, 4 * GB, 128 * GB}, family);
        auto bars = all(w.root(), "progress");
        auto gauges = all(w.root(), "gauge");
        // Without this, a family that drew no marks would pass both loops below unchecked.
        EXPECT_FALSE(bars.empty() && gauges.empty());
        for (const Json* p : bars) EXPECT_EQ((*p)["fill"], "#123456FF");
        for (const Json* g : gauges) EXPECT_EQ((*g)["tint"], "#123456FF");
        if (family == WidgetFamily::systemMedium) {
            // All three rows have to be present, so the red, orange and grey of the medium rows
            // are each shown to be replaced.
            EXPECT_EQ(bars.size(), 3u);
        }
    }
}

// ---- A total of 0 and unreadable figures -----------------------------------------------------------

TEST(StorageWidget, ATotalOfZeroShowsThePlaceholderAndAnEmptyValueInTheColourForZero) {
    testing::FixtureWorld world;
    struct Case {
        const char* name;
        StorageInfo info;
    };
    // The values stand in the order used, free, releasable, total. The first two have a total of
    // 0; the last two put a NaN on either side of the division, so neither a bad total nor a bad
    // used figure may reach the texts.
    const Case cases[] = {
        {"all zero", {0, 0, 0, 0}},
        {"negative used of 0", {-5 * GB, 5 * GB, 0, 0}},  // what the sampler stores when the total is unreadable
        {"total not a number", {64 * GB, 64 * GB, 0, kNaN}},
        {"used not a number", {kNaN, 64 * GB, 0, 128 * GB}},
    };
    for (const Case& c : cases) {
        for (WidgetFamily family : kFamilies) {
            SCOPED_TRACE(std::string(c.name) + " " + std::string(toString(family)));
            LaidOut w = render(*world.context, c.info, family);
            for (const std::string& t : texts(w.root())) {
                EXPECT_EQ(t.find('%'), std::string::npos) << t;
                EXPECT_EQ(t.find("nan"), std::string::npos) << t;
            }
            if (family != WidgetFamily::accessoryCircular) {
                EXPECT_TRUE(hasText(w.root(), "N/A"));
            }
            for (const Json* g : all(w.root(), "gauge")) {
                EXPECT_EQ((*g)["value"], 0);
                EXPECT_EQ((*g)["tint"], kGreen);  // the charts colour for 0
            }
            auto bars = all(w.root(), "progress");
            if (family == WidgetFamily::systemSmall || family == WidgetFamily::accessoryRectangular) {
                ASSERT_EQ(bars.size(), 1u);
                EXPECT_EQ((*bars[0])["value"], 0);
                EXPECT_EQ((*bars[0])["fill"], kGreen);
            } else if (family == WidgetFamily::systemMedium) {
                // A row's share of an unknown total is unknown too: an empty track.
                if (!std::isnan(c.info.used) || c.info.total != 128 * GB) {
                    // The condition leaves out just the last case, where used is NaN but the total
                    // is a known 128 GB: its free row still has a real share of 64 / 128. In the
                    // other three the total is 0 or NaN, so no row can have a value.
                    for (const Json* p : bars) EXPECT_TRUE((*p)["value"].is_null());
                }
            }
        }
    }
    EXPECT_EQ(storageUsedPercentText(*world.context, {0, 0, 0, 0}), "N/A");
    // 7 of 5 bytes is 140 %: a share above the total is not capped.
    EXPECT_EQ(storageUsedPercentText(*world.context, {7, 0, 0, 5}), "140%");  // said as it is
}

// ---- Pictures -------------------------------------------------------------------------------------

// At 30 % used the bar (or the gauge) is painted green, light and dark.
TEST(StorageWidget, EachFamilyPaintsTheUsedShareInItsColour) {
    testing::FixtureWorld world;
    for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        const ui::Rgba green = sc::green().resolve(appearance);
        for (WidgetFamily family : kFamilies) {
            SCOPED_TRACE(std::string(toString(family)) + (appearance == ui::Appearance::dark ? " dark" : " light"));
            LaidOut w = render(*world.context, storage(38.4 * GB, 128 * GB), family, true, appearance);
            ui::Bitmap b = toolkit().rasterize(w.layout, 2);
            bool bar = family == WidgetFamily::systemSmall || family == WidgetFamily::accessoryRectangular;
            // The medium widget has both marks, but the bar of its used row is red whatever the
            // share, so its gauge is sampled instead.
            const Json& mark = *all(w.root(), bar ? "progress" : "gauge").at(0);
            // The share is 38.4 / 128 = 0.3. The first sample, at 0.15 or 0.25, lies inside the
            // painted part and the second, at 0.6 or 0.75, beyond it, so a mark painted green
            // along its full length fails too.
            EXPECT_TRUE(near(pixelOfMark(b, mark, bar ? 0.15 : 0.25), green))
                << ui::toHex(pixelOfMark(b, mark, bar ? 0.15 : 0.25));
            EXPECT_FALSE(near(pixelOfMark(b, mark, bar ? 0.6 : 0.75), green));
        }
    }
}

// ---- From the volume, through the catalogue -----------------------------------------------------------

TEST(StorageWidget, AFreshEntryFromTheVolumeDrawsItsShares) {
    testing::FixtureWorld world(kVolume);
    putShared(world, keys::isReleasableSTORAGEShow, true);
    const WidgetRow* row = findWidget("WE_STORAGE");
    ASSERT_TRUE(row && row->hasView());
    // Unlike render(), this goes the whole way: the catalogue row names the data to load, the
    // entry is measured from the volume, and the row builds the view. One entry serves both
    // families below.
    WETimelineEntry entry = makeTimelineEntry(*world.context, row->dataWidgetToLoad, false);
    WidgetEnvironment env;
    env.family = WidgetFamily::systemSmall;
    Json small = widgetTreeJson(layoutWidget(toolkit(), row->buildTopView(*world.context, entry, env), env));
    // 98 / 128 is 76.56 %, cut to 76.
    EXPECT_TRUE(hasText(small["root"], "76%"));  // 98 of 128
    EXPECT_TRUE(hasText(small["root"], "98/128 GB"));
    env.family = WidgetFamily::systemMedium;
    Json medium = widgetTreeJson(layoutWidget(toolkit(), row->buildTopView(*world.context, entry, env), env));
    auto bars = all(medium["root"], "progress");
    ASSERT_EQ(bars.size(), 3u);
    // used + releasable + free = total
    double sum = 0;
    for (const Json* p : bars) sum += (*p)["value"].get<double>();
    // 98 / 128 + 10 / 128 + 20 / 128 = 1. Counting the releasable space as used or free as well
    // would push the sum above 1.
    EXPECT_DOUBLE_EQ(sum, 1.0);
}

TEST(StorageWidget, GermanTexts) {
    testing::FixtureWorld world(R"({"locale": "de_DE", "volume": null})");
    putShared(world, keys::isReleasableSTORAGEShow, true);
    LaidOut medium = render(*world.context, storage(64 * GB, 128 * GB), WidgetFamily::systemMedium);
    // No English label may be left over; the German ones are checked next. The unreadable volume
    // affects the row values, not the labels.
    EXPECT_EQ(rowLabels(medium.root()).size(), 0u);
    for (const char* label : {"Belegt", "Freigebbar", "Frei"}) EXPECT_TRUE(hasText(medium.root(), label)) << label;
    // A total of 0 brings up the placeholder, which has to be translated as well.
    LaidOut rect = render(*world.context, storage(0, 0), WidgetFamily::accessoryRectangular);
    EXPECT_TRUE(hasText(rect.root(), "Belegter Speicher:"));
    EXPECT_TRUE(hasText(rect.root(), "k. A."));
    EXPECT_TRUE(hasText(rect.root(), "Speicherplatz"));
}

}  // namespace storage_views_test
}  // namespace sysvane
