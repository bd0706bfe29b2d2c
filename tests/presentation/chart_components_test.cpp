// The chart components and the chrome: what they lay out, and what they paint.
#include <gtest/gtest.h>

#include <cmath>

#include "presentation/chart_components.hpp"
#include "support/fixtures.hpp"
#include "support/widget_tree.hpp"
#include "ui/layout_json.hpp"
#include "ui/render.hpp"

namespace sysvane {
namespace chart_components_test {

namespace sc = ui::system_colors;
using Json = nlohmann::ordered_json;

using testing::toolkit;

// Lays out a view at the given canvas size; apart from the appearance the environment keeps its
// defaults, so results depend on nothing else passed in.
ui::Layout lay(const ui::View& v, ui::Size canvas, ui::Appearance a = ui::Appearance::light) {
    ui::Environment env;
    env.appearance = a;
    return toolkit().layout(v, env, canvas);
}

bool near(const ui::Rgba& got, const ui::Rgba& want, double tol = 0.03) {
    return std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol &&
           std::abs(got.a - want.a) <= tol;
}

// Depth-first search of the JSON tree for the first node matching.
const Json* findNode(const Json& node, const std::function<bool(const Json&)>& match) {
    // A node is tested before its children, so the outermost match wins and siblings are tried in
    // order. The pointer refers into the tree passed in and is valid only while that tree lives.
    if (match(node)) return &node;
    if (node.contains("children"))
        for (const auto& c : node["children"])
            if (const Json* hit = findNode(c, match)) return hit;
    return nullptr;
}
const Json* kind(const Json& root, const std::string& k) {
    // Looks the key up on a const node, which requires it to exist, so each node visited must
    // carry a "kind".
    return findNode(root, [&](const Json& n) { return n["kind"] == k; });
}

// ---- Usage bar ---------------------------------------------------------------------------

struct BarCase {
    const char* name;
    // Without a value the bar has no reading to show, which must look the same as zero.
    std::optional<double> fraction;
    bool filledAt25, filledAt75;
};

TEST(UsageBar, FillCoversTheFractionAndTheTrackTheRest) {
    // The colours are far apart, so no pixel can pass for both fill and track within the tolerance
    // of near.
    const ui::Color track = ui::Color::rgb255(200, 200, 200), fill = sc::red();
    const BarCase cases[] = {
        {"no fraction: empty track", std::nullopt, false, false}, {"zero", 0.0, false, false},
        {"half fills the leading half", 0.5, true, false},        {"one fills the whole track", 1.0, true, true},
        {"past one stays inside the track", 1.7, true, true},     {"negative is empty", -0.3, false, false},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.name);
        // At scale 1 a pixel is a point, so x 25 and 75 lie in the middle of each half of the
        // 100-point bar. At 0.5 the fill ends at x 50, which colours the first sample and leaves
        // the second as track.
        ui::Bitmap b = toolkit().rasterize(lay(usageBar(c.fraction, {track, fill}, 10).frame(100, 10), {100, 10}), 1);
        EXPECT_TRUE(near(b.at(25, 5), c.filledAt25 ? fill.light : track.light));
        EXPECT_TRUE(near(b.at(75, 5), c.filledAt75 ? fill.light : track.light));
        // Rounded ends: the corners stay empty, whatever the fraction.
        EXPECT_LT(b.at(0, 0).a, 0.2);
        EXPECT_LT(b.at(99, 9).a, 0.2);
    }
}

TEST(UsageBar, TreeRecordsColoursAndTheLinearAnimation) {
    Json j = ui::layoutToJson(lay(usageBar(0.5, {sc::gray(), sc::green()}, 10).frame(100, 10), {100, 10}));
    const Json* p = kind(j["root"], "progress");
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)["style"], "ProgressViewBarStyle");
    EXPECT_EQ((*p)["value"], 0.5);
    EXPECT_EQ((*p)["track"], "#8E8E93FF");
    EXPECT_EQ((*p)["fill"], "#34C759FF");
    // Searched for inside the progress node, so an animation elsewhere in the tree would not
    // count.
    const Json* anim = kind(*p, "animation");
    ASSERT_TRUE(anim);
    EXPECT_EQ((*anim)["animation"]["curve"], "linear");
    EXPECT_EQ((*anim)["animation"]["duration"], 1.0);
    const Json* shape = findNode(*anim, [](const Json& n) { return n.contains("cornerRadius"); });
    ASSERT_TRUE(shape);
    // Half of the height of 10, which makes the ends fully round.
    EXPECT_EQ((*shape)["cornerRadius"], 5);
    EXPECT_EQ((*shape)["corners"], "continuous");
    // Entry 2 of a rect is its width and entry 3 its height. The fill is 0.5 of 100 points wide.
    EXPECT_EQ((*shape)["rect"][2], 50);
}

// ---- Ring gauge -----------------------------------------------------------------------------

TEST(RingGauge, ZeroShowsOnlyTheFaintRingAndOneClosesAtTwelve) {
    const ui::Color tint = sc::blue();
    // On a 40 by 40 canvas at scale 1 the ring touches the edges, so x 20, y 0 is twelve o'clock
    // and x 39, y 20 is three.
    auto paint = [&](double v) {
        return toolkit().rasterize(lay(ringGauge(v, ui::View(), {4, tint}).frame(40, 40), {40, 40}), 1);
    };
    // The unfilled ring is the tint at a quarter of its opacity, not a colour of its own.
    ui::Rgba faint = tint.light;
    faint.a = 0.25;
    ui::Bitmap zero = paint(0);
    EXPECT_TRUE(near(zero.at(20, 0), faint)) << ui::toHex(zero.at(20, 0));  // twelve o'clock
    EXPECT_TRUE(near(zero.at(39, 20), faint));                              // three o'clock
    ui::Bitmap one = paint(1);
    EXPECT_TRUE(near(one.at(20, 0), tint.light)) << ui::toHex(one.at(20, 0));
    EXPECT_TRUE(near(one.at(0, 20), tint.light));
    EXPECT_TRUE(near(one.at(17, 0), tint.light));  // just before twelve: closed
    ui::Bitmap quarter = paint(0.25);
    // A quarter turn from twelve ends right at this pixel, so it lies at the tip of the arc and
    // gets a wider tolerance.
    EXPECT_TRUE(near(quarter.at(39, 20), tint.light, 0.15));  // three o'clock reached
    EXPECT_TRUE(near(quarter.at(0, 20), faint));              // nine o'clock not
    EXPECT_TRUE(near(quarter.at(20, 39), faint));             // six o'clock not
}

TEST(RingGauge, LayersAndStrokeStyle) {
    Json j = ui::layoutToJson(
        lay(ringGauge(0.3, ui::symbol("cpu").resizable().frame(14, 14), {3.5, sc::red()}).frame(30, 30), {30, 30}));
    const Json* g = kind(j["root"], "gauge");
    ASSERT_TRUE(g);
    EXPECT_EQ((*g)["style"], "CustomAccessoryLinearCapacityStyle");
    EXPECT_EQ((*g)["value"], 0.3);
    // From back to front: the faint full ring, the arc for the value, and the content in the
    // middle. The order matters, because the arc has to cover the ring.
    const Json& layers = (*g)["children"][0]["children"];
    ASSERT_EQ(layers.size(), 3u);
    // The last byte, 40 in hex, is 64 of 255, the quarter opacity of the faint ring.
    EXPECT_EQ(layers[0]["stroke"], "#FF3B3040");
    EXPECT_EQ(layers[0]["lineCap"], "butt");
    EXPECT_EQ(layers[0]["lineJoin"], "miter");
    EXPECT_EQ(layers[0]["miterLimit"], 10);
    EXPECT_EQ(layers[1]["kind"], "rotation");
    // A circle's path starts at three o'clock, so it is turned back a quarter to make the arc
    // begin at twelve.
    EXPECT_NEAR(layers[1]["radians"].get<double>(), -M_PI / 2, 1e-9);
    // The arc is the full circle cut to the span from 0 to the value, so the value is used as it
    // is, without conversion to an angle.
    EXPECT_EQ(layers[1]["children"][0]["trim"], Json::array({0, 0.3}));
    EXPECT_EQ(layers[1]["children"][0]["lineCap"], "round");
    EXPECT_EQ(layers[2]["children"][0]["symbol"], "cpu");
}

// ---- Battery glyph ------------------------------------------------------------------------------

TEST(BatteryGlyph, SymbolByLevel) {
    struct Row {
        float level;
        bool charging;
        const char* symbol;
    };
    // A step begins at its lower bound: 0.099 still shows empty while 0.1 shows 25 percent, and
    // 0.349 and 0.35 part the next two. Levels outside 0 to 1, and NaN, show the empty battery,
    // even when charging is set.
    const Row rows[] = {
        {0.0f, false, "battery.0percent"},    {0.099f, false, "battery.0percent"},
        {0.1f, false, "battery.25percent"},   {0.349f, false, "battery.25percent"},
        {0.35f, false, "battery.50percent"},  {0.6f, false, "battery.75percent"},
        {0.95f, false, "battery.100percent"}, {0.97f, true, "battery.100percent.bolt"},
        {1.0f, false, "battery.100percent"},  {-1.0f, false, "battery.0percent"},
        {1.5f, true, "battery.0percent"},     {NAN, false, "battery.0percent"},
    };
    for (const Row& r : rows) EXPECT_EQ(batteryGlyphSymbol(r.level, r.charging), r.symbol) << r.level;
}

TEST(BatteryGlyph, ColourAndFrameFollowTheDeviceAndTheBackground) {
    testing::FixtureWorld world;
    struct Row {
        BatteryLook look;
        bool background;
        const char* tint;
        double w, h;
    };
    const Row rows[] = {
        {{true, 2}, true, "#FFCC00FF", 29, 14},    // low-power wins over charging
        {{false, 2}, true, "#34C759FF", 29, 14},   // charging
        {{false, 3}, false, "#34C759FF", 33, 16},  // full
        {{false, 1}, true, "#000000FF", 29, 14},   // unplugged: the icons colour
    };
    for (const Row& r : rows) {
        // A level of 0.97 is high enough for the full symbol in each row, so only the power state
        // and the background vary.
        CustomBatteryImage glyph{r.background, 0.97};
        Json j = ui::layoutToJson(lay(glyph.body(*world.context, r.look), {60, 40}));
        const Json* img = kind(j["root"], "image");
        ASSERT_TRUE(img);
        EXPECT_EQ((*img)["tint"], r.tint);
        EXPECT_EQ((*img)["resizable"], true);
        // The glyph is smaller on a background, 29 by 14 against 33 by 16.
        EXPECT_EQ((*img)["rect"][2], r.w);
        EXPECT_EQ((*img)["rect"][3], r.h);
        // Symbol and tint are decided separately: the symbol follows the charging state, while
        // low-power mode changes the tint.
        EXPECT_EQ((*img)["symbol"], r.look.chargingOrFull() ? "battery.100percent.bolt" : "battery.100percent");
    }
}

// ---- Stacked bar -----------------------------------------------------------------------------

TEST(StackedBar, MarksStackInOrderAndTheLegendFollows) {
    auto model = std::make_shared<StackedHorizontalSingleBarChartViewModel>();
    // The amounts are 1 and 3, so the marks must share the width in that ratio.
    model->setChartData({PlotValue::make("Wired", 1, sc::blue()), PlotValue::make("Active", 3, sc::red())});
    ui::View v = StackedHorizontalSingleBarChartView{model}.body().frame(200, 60);
    Json j = ui::layoutToJson(lay(v, {200, 60}));
    const Json* chart = kind(j["root"], "barChart");
    ASSERT_TRUE(chart);
    EXPECT_EQ((*chart)["axesHidden"], true);
    EXPECT_EQ((*chart)["legendHidden"], true);
    const Json& marks = (*chart)["children"];
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0]["label"], "X");
    EXPECT_EQ(marks[0]["fill"], "#007AFFFF");
    // Compares the ratio and not fixed widths, so the test holds whatever width the chart leaves
    // for its marks.
    EXPECT_DOUBLE_EQ(marks[1]["rect"][2].get<double>(), 3 * marks[0]["rect"][2].get<double>());
    const Json* clip = kind(j["root"], "clip");
    ASSERT_TRUE(clip);
    EXPECT_EQ((*clip)["cornerRadius"], 10);
    // The legend is recognised by its disabled animations, the property that sets it apart in the
    // tree.
    const Json* legend = findNode(j["root"], [](const Json& n) { return n.contains("animationsDisabled"); });
    ASSERT_TRUE(legend);
    EXPECT_EQ((*legend)["children"].size(), 2u);
    // The search is depth first, so this is the first legend entry, and its title shows that the
    // legend keeps the order of the data.
    const Json* title = findNode(*legend, [](const Json& n) { return n["kind"] == "text"; });
    EXPECT_EQ((*title)["text"], "Wired");
    EXPECT_EQ((*title)["font"]["style"], "caption2");
    EXPECT_EQ((*title)["minimumScaleFactor"], 0.6);
    const Json* dot = findNode(*legend, [](const Json& n) { return n.value("shape", "") == "circle"; });
    EXPECT_EQ((*dot)["rect"][2], 8);
}

TEST(StackedBar, EmptyDataDrawsAnEmptyClippedChartAndLegend) {
    auto model = std::make_shared<StackedHorizontalSingleBarChartViewModel>();
    ui::Layout l = lay(StackedHorizontalSingleBarChartView{model}.body().frame(200, 60), {200, 60});
    // With no data there are no marks and no legend labels, but the clip stays.
    EXPECT_TRUE(l.find(ui::Kind::barMark).empty());
    EXPECT_EQ(l.find(ui::Kind::clip).size(), 1u);
    EXPECT_TRUE(l.find(ui::Kind::label).empty());
    ui::Bitmap b = toolkit().rasterize(l, 1);
    // Exactly zero: the empty chart must paint nothing, not even a faint background.
    EXPECT_EQ(b.at(100, 20).a, 0);
}

TEST(StackedBar, ViewModelAppendsAndNotifiesOnChange) {
    StackedHorizontalSingleBarChartViewModel model;
    int heard = 0;
    std::size_t lastSize = 0;
    int token = model.subscribe([&](const std::vector<PlotValue>& v) {
        ++heard;
        lastSize = v.size();
    });
    // Made once and passed twice, because a second call to make would give the value another id.
    PlotValue a = PlotValue::make("A", 1, sc::red());
    model.setChartData({a});
    model.setChartData({a});  // no change, no news
    // Both values arrive in one notification, which brings the list to 1 + 2 = 3.
    model.append({PlotValue::make("B", 2, sc::blue()), PlotValue::make("C", 3, sc::green())});
    model.append({});
    // Four calls but two notifications: setting the same data again and appending nothing are both
    // silent.
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(lastSize, 3u);
    EXPECT_EQ(model.chartData().front().title, "A");
    EXPECT_EQ(model.chartData().back().title, "C");
    model.unsubscribe(token);
    // Clearing does change the data, so an unchanged count shows that the token really ended the
    // subscription.
    model.setChartData({});
    EXPECT_EQ(heard, 2);
}

TEST(StackedBar, PlotValueIdsAreFreshUuids) {
    PlotValue a = PlotValue::make("A", 1, sc::red()), b = PlotValue::make("A", 1, sc::red());
    EXPECT_NE(a.id, b.id);
    // A UUID in text form has 32 hex digits and 4 hyphens. The length is asserted first because
    // the next check indexes into the string.
    ASSERT_EQ(a.id.size(), 36u);
    // This position holds the version digit, and 4 stands for a random UUID.
    EXPECT_EQ(a.id[14], '4');
}

// ---- Chrome ------------------------------------------------------------------------------------

TEST(Chrome, IconBadgeSizesFollowTheBackground) {
    for (bool background : {true, false}) {
        Json j = ui::layoutToJson(lay(WidgetIconBadge{"memorychip", 18, 15}.body(background), {60, 60}));
        const Json* frame = kind(j["root"], "shape");
        ASSERT_TRUE(frame);
        // The badge shrinks on a background, while the icon inside keeps its 18 by 15 points.
        EXPECT_EQ((*frame)["rect"][2], background ? 26 : 30);
        // The line is drawn within the frame, so the badge does not grow by the stroke width.
        EXPECT_EQ((*frame)["strokeInside"], true);
        EXPECT_EQ((*frame)["stroke"], "#8E8E93FF");
        EXPECT_EQ((*frame)["cornerRadius"], 5);
        const Json* icon = kind(j["root"], "image");
        EXPECT_EQ((*icon)["rect"][2], 18);
        EXPECT_EQ((*icon)["rect"][3], 15);
        EXPECT_EQ((*icon)["tint"], "#8E8E93FF");
    }
}

TEST(Chrome, AccessoryBadgeAndTitle) {
    testing::FixtureWorld world;
    // The title is a text key, resolved through the context; the symbol name is used directly.
    Json j = ui::layoutToJson(lay(AccessoryIconBadge{"cpu", 10, "welcome_TITLE3"}.body(*world.context), {160, 40}));
    EXPECT_EQ(kind(j["root"], "shape")->at("rect")[2], 18);
    EXPECT_EQ(kind(j["root"], "image")->at("rect")[2], 10);
    const Json* t = kind(j["root"], "text");
    EXPECT_EQ((*t)["text"], "CPU");
    // The whole font object is compared, so an additional attribute would fail as well.
    EXPECT_EQ((*t)["font"], (Json{{"style", "subheadline"}, {"weight", "semibold"}}));
}

TEST(Chrome, TitleTextStyleFollowsTheBackground) {
    testing::FixtureWorld world;
    for (bool background : {true, false}) {
        Json j = ui::layoutToJson(lay(WidgetTitleText{"welcome_TITLE1"}.body(*world.context, background), {158, 40}));
        // The background changes only the text style; weight, line limit and scale factor stay the
        // same for both.
        const Json* t = kind(j["root"], "text");
        EXPECT_EQ((*t)["text"], "Memory");
        EXPECT_EQ((*t)["font"]["style"], background ? "subheadline" : "headline");
        EXPECT_EQ((*t)["font"]["weight"], "semibold");
        EXPECT_EQ((*t)["lineLimit"], 1);
        EXPECT_EQ((*t)["minimumScaleFactor"], 0.5);
    }
}

TEST(Chrome, RefreshButtonRunsTheIntentWithItsPadding) {
    for (auto padding : {WidgetRefreshButton::Padding::small, WidgetRefreshButton::Padding::medium}) {
        ui::Layout l = lay(WidgetRefreshButton{padding}.body(), {100, 100});
        auto regions = ui::hitRegions(l);
        // Exactly one region may react to a tap, so the image inside must not add a second one.
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_EQ(regions[0].target, "UpdateWindgetUIIntent");
        const auto* pad = l.find(ui::Kind::padding).front();
        // The properties are a variant, and std::get throws if the padding node holds anything but
        // insets.
        const auto& in = std::get<ui::EdgeInsets>(pad->node->props);
        if (padding == WidgetRefreshButton::Padding::small) EXPECT_EQ(in, (ui::EdgeInsets{3, 10, 3, 0}));
        else EXPECT_EQ(in, (ui::EdgeInsets{0, 10, 10, 0}));
        // Compares only which alternative the variant holds, so it checks that the node has image
        // properties and not which image it shows.
        EXPECT_EQ(l.find(ui::Kind::image).front()->node->props.index(), ui::Props(ui::ImageProps{}).index());
    }
}

TEST(Chrome, UsedOfTotalTextDropsTheUnitOfTheUsedPart) {
    testing::FixtureWorld world;
    const double GiB = 1024.0 * 1024 * 1024;
    struct Row {
        std::int64_t used, total;
        ByteCountStyle style;
        const char* text;
    };
    // The unit of the used part is dropped when both parts share it, as in 3.1 and 5.6 GB, and
    // kept when they differ, as in 512 MB of 4 GB. Zero is the exception: both sides stay whole.
    // The file style divides by powers of 1000 and the memory style by powers of 1024.
    const Row rows[] = {
        {static_cast<std::int64_t>(3.1 * GiB), static_cast<std::int64_t>(5.6 * GiB), ByteCountStyle::memory,
         "3.1/5.6 GB"},
        {64000000000, 128000000000, ByteCountStyle::file, "64/128 GB"},
        {512 * 1024 * 1024LL, static_cast<std::int64_t>(4 * GiB), ByteCountStyle::memory, "512 MB/4 GB"},
        {0, 0, ByteCountStyle::file, "Zero KB/Zero KB"},
    };
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    for (const Row& r : rows) EXPECT_EQ((UsedOfTotalText{r.used, r.total, r.style, {}}.text(*world.context)), r.text);

    Json j =
        ui::layoutToJson(lay(UsedOfTotalText{1, 2, ByteCountStyle::memory, {}}.body(*world.context, false), {158, 40}));
    const Json* t = kind(j["root"], "text");
    EXPECT_EQ((*t)["font"]["style"], "callout");
    EXPECT_EQ((*t)["color"], "#3C3C4399");  // muted: the secondary colour
    EXPECT_EQ(kind(j["root"], "frame")->at("rect")[3], 20);
}

TEST(Chrome, DetailBarRowUsesTheDefaultFillWithoutACustomColour) {
    testing::FixtureWorld world;
    Json j =
        ui::layoutToJson(lay(DetailBarRow{"home_ACTIVE", "1.2 GB", 0.25, sc::red()}.body(*world.context), {150, 60}));
    // The first text in the row is the label; the amount is found by its content further down.
    const Json* label = findNode(j["root"], [](const Json& n) { return n["kind"] == "text"; });
    EXPECT_EQ((*label)["text"], "Active");
    EXPECT_EQ((*label)["font"]["style"], "footnote");
    const Json* value = findNode(j["root"], [](const Json& n) { return n["kind"] == "text" && n["text"] == "1.2 GB"; });
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["font"]["weight"], "semibold");
    const Json* bar = kind(j["root"], "progress");
    EXPECT_EQ((*bar)["fill"], "#FF3B30FF");
    // The secondary colour already has alpha 99 in hex, 153. Times 0.3 that is 45.9, rounded to
    // 46, or 2E.
    EXPECT_EQ((*bar)["track"], "#3C3C432E");  // secondary at 0.3 opacity
    EXPECT_EQ((*bar)["value"], 0.25);
}

TEST(ByteCount, FollowsThePlatformFormatter) {
    struct Row {
        std::int64_t bytes;
        ByteCountStyle style;
        const char* text;
    };
    // Decimals grow with the unit: none for KB, one for MB, two for GB. The memory style divides
    // by 1024, so 1000 is still bytes and 900000 is 878.9, shown as 879 KB. A tie goes to the even
    // digit, so 2500 bytes, 2.5 KB, become 2 KB. A negative count is formatted like a positive one
    // with a sign in front.
    const Row rows[] = {
        {0, ByteCountStyle::memory, "Zero KB"},
        {1, ByteCountStyle::file, "1 byte"},
        {999, ByteCountStyle::file, "999 bytes"},
        {1000, ByteCountStyle::memory, "1,000 bytes"},
        {900000, ByteCountStyle::memory, "879 KB"},
        {12345678, ByteCountStyle::file, "12.3 MB"},
        {1234567898, ByteCountStyle::memory, "1.15 GB"},
        {1000000000000, ByteCountStyle::memory, "931.32 GB"},
        {2500, ByteCountStyle::file, "2 KB"},
        {-1234567898, ByteCountStyle::file, "-1.23 GB"},
    };
    for (const Row& r : rows) EXPECT_EQ(text::formatByteCount(r.bytes, r.style, "en_US"), r.text) << r.bytes;
}

}  // namespace chart_components_test
}  // namespace sysvane
