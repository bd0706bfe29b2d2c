// The widget chrome over the toolkit's canvas: family canvases and margins,
// background rules, and the tree and tap targets in the widget's words.
#include <gtest/gtest.h>

#include "presentation/widget_chrome.hpp"
#include "support/widget_tree.hpp"

namespace sysvane {
namespace widget_chrome_test {

using testing::toolkit;
namespace sc = ui::system_colors;

TEST(WidgetChrome, FamilyCanvasMarginsAndBackgroundRules) {
    // Red content over a blue background, so the colour of one pixel tells which of the two was
    // drawn there.
    ui::View content = containerBackground(ui::color(sc::red()), sc::blue());
    struct Row {
        WidgetFamily family;
        bool showsBackground;
        ui::Rect content;
        bool drawsBackground;
    };
    // System families lose 16 points on each side, so the small row's 126 x 126 implies a canvas
    // of 158 x 158. The large row shows that the margins stay when the background is hidden.
    // Accessories draw no background even when it is asked for.
    const Row rows[] = {
        {WidgetFamily::systemSmall, true, {16, 16, 126, 126}, true},
        {WidgetFamily::systemMedium, true, {16, 16, 306, 126}, true},
        {WidgetFamily::systemLarge, false, {16, 16, 306, 322}, false},
        {WidgetFamily::systemExtraLarge, true, {16, 16, 683.5, 310}, true},
        {WidgetFamily::accessoryCircular, true, {0, 0, 72, 72}, false},
        {WidgetFamily::accessoryRectangular, true, {0, 0, 160, 72}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(toString(r.family)));
        WidgetEnvironment env;
        env.family = r.family;
        env.showsWidgetBackground = r.showsBackground;
        WidgetLayout l = layoutWidget(toolkit(), content, env);
        EXPECT_EQ(l.canvas, widgetSize(r.family));
        EXPECT_EQ(l.find(ui::Kind::color).front()->rect, r.content);
        EXPECT_EQ(l.drawsCanvasBackground, r.drawsBackground);
        // The layout carries the background even where it is not drawn; drawsCanvasBackground
        // holds the decision.
        ASSERT_TRUE(l.canvasBackground);
        // Drawn under the margins as well, or not at all (accessories have no margin: the content is there).
        ui::Rgba corner = toolkit().rasterize(l, 1).at(1, 1);
        // Pixel (1, 1) lies in the 16-point margin of a system family but inside an accessory's
        // content. Small therefore gives blue, large with its background hidden gives transparent,
        // and circular gives red.
        ui::Rgba want = r.drawsBackground ? sc::blue().light : r.content.x > 0 ? ui::Rgba{0, 0, 0, 0} : sc::red().light;
        EXPECT_TRUE(testing::near(corner, want));
    }
}

TEST(WidgetChrome, TreeAndTapTargetsSpeakOfTheWidget) {
    ui::View v = widgetURL(containerBackground(ui::link("app://inner", ui::color(sc::red()).frame(20, 20)), sc::blue()),
                           "app://widget");
    WidgetEnvironment env;
    env.family = WidgetFamily::systemMedium;
    env.showsWidgetBackground = false;
    env.appearance = ui::Appearance::dark;
    WidgetLayout l = layoutWidget(toolkit(), v, env);
    testing::Json j = widgetTreeJson(l);
    // Compared as a list, so the order of the keys counts as well as their presence.
    std::vector<std::string> keys;
    for (auto& [key, value] : j.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"family", "appearance", "showsWidgetBackground", "canvas", "widgetURL",
                                              "root"}));
    EXPECT_EQ(j["family"], "systemMedium");
    EXPECT_EQ(j["showsWidgetBackground"], false);
    EXPECT_EQ(j["widgetURL"], "app://widget");
    // Modifiers nest in the tree as they were applied, outermost first.
    EXPECT_EQ(j["root"]["kind"], "widgetURL");
    EXPECT_EQ(j["root"]["children"][0]["kind"], "containerBackground");
    EXPECT_EQ(j["root"]["children"][0]["children"][0]["kind"], "link");

    // The inner link comes before the region of the whole widget, which covers the full canvas
    // with its margins: 306 + 32 by 126 + 32.
    auto regions = ui::hitRegions(l);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_STREQ(hitRegionTypeName(regions[0].type), "link");
    EXPECT_STREQ(hitRegionTypeName(regions[1].type), "widget");
    EXPECT_EQ(regions[1].target, "app://widget");
    EXPECT_EQ(regions[1].rect, (ui::Rect{0, 0, 338, 158}));
}

}  // namespace widget_chrome_test
}  // namespace sysvane
