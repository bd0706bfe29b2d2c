// The device widget and the circular battery gauge: the facts per size, the
// YES/NO texts, the thermal colour, the header's device symbol, the families,
// the gauge's tint by level, and one pixel check per family.
#include <gtest/gtest.h>

#include <cmath>

#include "entry/catalogue.hpp"
#include "metrics/device.hpp"
#include "presentation/battery_views.hpp"
#include "presentation/device_views.hpp"
#include "settings/keyed_archive.hpp"
#include "settings/settings_keys.hpp"
#include "support/widget_tree.hpp"

namespace sysvane {
namespace device_views_test {

using namespace testing;
using Widget = testing::LaidOut;
namespace sc = ui::system_colors;
namespace sc = ui::system_colors;

// Lays out device widgets and battery gauges and checks the resulting JSON tree, plus rasterized
// pixels in three tests. The device tests mostly pass through the helpers in turn: deviceEntry
// supplies the values, render lays them out, and facts or textNode picks out what to compare. The
// gauge tests hand a level and usually a BatteryLook straight to the view. Each test owns its
// FixtureWorld, and a colour stored there with putShared stays for later renders, so default
// colours have to be checked before anything is stored.
const char* const kOrange = "#FE9226FF";

// Fills the fields by hand instead of reading a device, so the facts are the same under any
// fixture; the fixture still decides the language and the header symbol. The three flags are mixed
// (yes, no, yes), so a view that swaps headphones with zoom, or zoom with capture, fails the
// comparisons.
WETimelineEntry deviceEntry() {
    WETimelineEntry e;
    e.DEVICEInfo.systemName = "iOS";
    e.DEVICEInfo.osVersion = "17.2";
    e.DEVICEInfo.thermalStateText = "Serious";
    // The colour and the text above are set independently, so both must be changed together to
    // describe another state. Index 2 has to yield the same colour as kOrange.
    e.DEVICEInfo.thermalStateColorHex = DeviceStatus::thermalStateColor(2);
    // The character before PM is U+202F, a narrow no-break space. Expected strings must contain it
    // too, since an ordinary space would not compare equal.
    e.DEVICEInfo.lastReboot = "3/1/26, 3:05\u202FPM";
    e.DEVICEInfo.uptime = "2d 19h 55m";
    e.DEVICEInfo.areHeadphonesAttached = true;
    e.DISPLAYInfo.isZoomed = false;
    e.DISPLAYInfo.isCaptured = true;
    return e;
}

// The family and the background flag go both to the view, which picks its rows and fonts from
// them, and to the layout call. Passing one value to both keeps the content and its canvas from
// disagreeing.
Widget render(Context& ctx, const WETimelineEntry& entry, WidgetFamily family, bool background = true,
              ui::Appearance appearance = ui::Appearance::light) {
    return layOutWidget(WEDeviceView{entry, family, background}.body(ctx), family, background, appearance);
}

// Each fact item's (value, label) pair, in drawing order: every text after the header's title comes in twos.
std::vector<std::pair<std::string, std::string>> facts(const Json& root) {
    // For the small widget this holds seven texts: the title, then three values each followed by
    // its label.
    std::vector<std::string> t = texts(root);
    std::vector<std::pair<std::string, std::string>> out;
    // Starting at 1 skips the title. With seven texts, i takes 1, 3 and 5 and gives three pairs.
    // Testing i + 1 against the size leaves out a last text without a partner, and gives an empty
    // result for no texts, where size() - 1 would wrap round.
    for (std::size_t i = 1; i + 1 < t.size(); i += 2) out.emplace_back(t[i], t[i + 1]);
    return out;
}

// ---- Facts ----------------------------------------------------------------------------------

TEST(DeviceWidget, EachSizeShowsItsFactsInItsRows) {
    // The default fixture gives the English labels and texts expected below.
    testing::FixtureWorld world;
    using P = std::pair<std::string, std::string>;
    Widget small = render(*world.context, deviceEntry(), WidgetFamily::systemSmall);
    EXPECT_EQ(texts(small.root()).front(), "Device");
    // Comparing whole vectors checks the order and the number of facts as well, so an extra or
    // missing fact fails here.
    EXPECT_EQ(
        facts(small.root()),
        (std::vector<P>{{"iOS 17.2", "OS version"}, {"Serious", "Thermal"}, {"3/1/26, 3:05\u202FPM", "Last restart"}}));
    // Headphones attached and the screen not zoomed read YES and NO.
    Widget medium = render(*world.context, deviceEntry(), WidgetFamily::systemMedium);
    EXPECT_EQ(facts(medium.root()), (std::vector<P>{{"iOS 17.2", "OS version"},
                                                    {"Serious", "Thermal"},
                                                    {"Yes", "Headphones"},
                                                    {"No", "Display zoom"},
                                                    {"3/1/26, 3:05\u202FPM", "Last restart"},
                                                    {"Yes", "Screen captured"},
                                                    {"2d 19h 55m", "Uptime"}}));
    // Four items on the first row, three on the second.
    const double firstRow = (*textNode(medium.root(), "iOS 17.2"))["rect"][1];
    // A rect is x, y, width, height, so index 1 is the top edge. "No" is the fourth value and may
    // sit up to 3 away from the first; the seventh value must start more than 20 lower, which only
    // a second row can give.
    EXPECT_NEAR((*textNode(medium.root(), "No"))["rect"][1].get<double>(), firstRow, 3);
    EXPECT_GT((*textNode(medium.root(), "2d 19h 55m"))["rect"][1].get<double>(), firstRow + 20);

    // The entry holds flags rather than words for these facts, so changing only the locale must
    // change both the answers and the labels.
    testing::FixtureWorld german(R"({"locale": "de_DE"})");
    Widget de = render(*german.context, deviceEntry(), WidgetFamily::systemMedium);
    // Positions 2 and 3 are the headphones and zoom pairs, as in the English list above.
    EXPECT_EQ(facts(de.root())[2], P("Ja", "Kopfhörer"));
    EXPECT_EQ(facts(de.root())[3], P("Nein", "Anzeigezoom"));
}

// A fact the machine cannot tell reads as the placeholder, never as "No".
TEST(DeviceWidget, UnknownFactsReadAsThePlaceholder) {
    WETimelineEntry e = deviceEntry();
    // Resetting the optionals makes the three flags unknown, which is a different state from
    // false. The other four facts keep their values.
    e.DEVICEInfo.areHeadphonesAttached.reset();
    e.DISPLAYInfo.isZoomed.reset();
    e.DISPLAYInfo.isCaptured.reset();
    using P = std::pair<std::string, std::string>;
    for (const auto& [fixture, placeholder] : {P{"{}", "N/A"}, P{R"({"locale": "de_DE"})", "k. A."}}) {
        testing::FixtureWorld world(fixture);
        // The pairs are copies of the strings, so f stays valid after the temporary widget is
        // destroyed at the end of this statement.
        auto f = facts(render(*world.context, e, WidgetFamily::systemMedium).root());
        // An unknown fact keeps its place instead of being dropped, so there are still seven and
        // the positions below hold. The assertion stops the test before f is indexed if that ever
        // changes.
        ASSERT_EQ(f.size(), 7u);
        EXPECT_EQ(f[2].first, placeholder);
        EXPECT_EQ(f[3].first, placeholder);
        EXPECT_EQ(f[5].first, placeholder);
    }
}

TEST(DeviceWidget, ValuesAndLabelsTakeTheirStylesAndFitOneLine) {
    testing::FixtureWorld world;
    // The background flag selects the text style for values and labels alike: footnote with a
    // background, callout without one.
    for (bool background : {true, false}) {
        Widget w = render(*world.context, deviceEntry(), WidgetFamily::systemMedium, background);
        // Both references point into the tree held by w, so w must outlive them.
        const Json& value = *textNode(w.root(), "iOS 17.2");
        const Json& label = *textNode(w.root(), "OS version");
        const char* style = background ? "footnote" : "callout";
        EXPECT_EQ(value["font"]["style"], style);
        EXPECT_EQ(value["font"]["weight"], "semibold");
        EXPECT_EQ(value["color"], "#000000FF");
        EXPECT_EQ(value["lineLimit"], 1);
        EXPECT_EQ(label["font"]["style"], style);
        // The last two hex digits are the opacity: 99 is 153 of 255, or 0.6, so the label is muted
        // while the value above ends in FF and is opaque.
        EXPECT_EQ(label["color"], "#3C3C4399");
        // A long label shrinks on its one line rather than wrapping in a narrow column.
        for (const Json* t : all(w.root(), "text")) EXPECT_TRUE(t->contains("lineLimit")) << (*t)["text"];
    }
}

TEST(DeviceWidget, TheThermalColourGivesWayToAStoredLabelsColour) {
    testing::FixtureWorld world;
    // Rendered before the store below, because the same world is used throughout and the stored
    // colour would replace the orange checked here.
    Widget plain = render(*world.context, deviceEntry(), WidgetFamily::systemSmall);
    EXPECT_EQ((*textNode(plain.root(), "Serious"))["color"], kOrange);
    // Only the thermal value takes the state's colour; another value stays black.
    EXPECT_EQ((*textNode(plain.root(), "iOS 17.2"))["color"], "#000000FF");

    // The setting is kept as an encoded colour archive, not as a hex string, so the test has to
    // store it in that form for the view to read it.
    putShared(world, keys::widgetLabelsColor, *keyed_archive::encode(ui::Color::rgb255(0xAA, 0, 0)));
    for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
        Widget w = render(*world.context, deviceEntry(), family);
        EXPECT_EQ((*textNode(w.root(), "Serious"))["color"], "#AA0000FF") << toString(family);
        EXPECT_EQ((*textNode(w.root(), "iOS 17.2"))["color"], "#AA0000FF");
        EXPECT_EQ((*textNode(w.root(), "OS version"))["color"], "#AA0000FF");  // muted labels follow it too
    }
}

// ---- Header and families -----------------------------------------------------------------------

TEST(DeviceWidget, TheHeaderShowsTheDeviceSymbolOfTheModel) {
    struct Case {
        const char* fixture;
        const char* symbol;
        double width;
    };
    // The expected symbol follows the fixture's model data, not the entry, which is the same in
    // each case. The last case has an idiom with no symbol of its own and falls back to the info
    // circle.
    const Case cases[] = {
        {R"({"machine": "iPhone15,2", "idiom": "phone"})", "iphone", 11},
        {R"({"machine": "iPad13,18", "idiom": "pad"})", "ipad", 11},
        {R"({"isiOSAppOnMac": true, "idiom": "mac", "machine": "x86_64"})", "desktopcomputer", 18},
        {R"({"idiom": "tv"})", "info.circle.fill", 18},
    };
    for (const Case& c : cases) {
        testing::FixtureWorld world(c.fixture);
        Widget w = render(*world.context, deviceEntry(), WidgetFamily::systemSmall);
        const Json& icon = *all(w.root(), "image").at(0);
        EXPECT_EQ(icon["symbol"], c.symbol) << c.fixture;
        // The phone and tablet symbols are narrower than the other two, while the height of 18 is
        // common to all four.
        EXPECT_EQ(icon["rect"][2], c.width) << c.fixture;
        EXPECT_EQ(icon["rect"][3], 18) << c.fixture;
    }
}

TEST(DeviceWidget, OnlySmallAndMediumDrawAnythingAndBothOpenTheDeviceScreen) {
    testing::FixtureWorld world;
    // For these families the body itself must be empty, so it is checked directly without a
    // layout.
    for (WidgetFamily family : {WidgetFamily::accessoryCircular, WidgetFamily::accessoryRectangular,
                                WidgetFamily::systemLarge, WidgetFamily::systemExtraLarge}) {
        EXPECT_TRUE((WEDeviceView{deviceEntry(), family, true}.body(*world.context).isEmpty())) << toString(family);
    }
    for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
        Widget w = render(*world.context, deviceEntry(), family);
        EXPECT_EQ(w.tree["widgetURL"], "sysvane://action?showDevice");
        EXPECT_EQ(w.tree["background"], "#FFFFFFFF");
        // The point is centred and 2 above the bottom edge, away from the header. A hit there
        // shows that the link covers the widget's whole area rather than just its texts.
        auto hit = ui::hitTest(ui::hitRegions(w.layout), {w.layout.canvas.width / 2, w.layout.canvas.height - 2});
        // Ends the test before an empty result is dereferenced below.
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->target, "sysvane://action?showDevice");
    }
}

// A desktop machine through the catalogue: its own system name, version, uptime and last restart.
TEST(DeviceWidget, ADesktopEntryReadsAsTheDesktop) {
    // The boot second 1772373900 is 2026-03-01 14:05 UTC. From there to 10:00 on 4 March is 2
    // days, 19 hours and 55 minutes, which gives both the uptime and the 2:05 PM restart expected
    // below. The fixed time zone and clock keep these texts independent of the machine running the
    // test.
    testing::FixtureWorld world(R"({"locale": "en_US", "timeZone": "UTC", "clock": {"now": "2026-03-04T10:00:00Z"},
        "boottime": {"sec": 1772373900, "usec": 0}, "systemName": "Debian", "systemVersion": "12",
        "isiOSAppOnMac": true, "idiom": "mac", "machine": "x86_64"})");
    const WidgetRow* row = findWidget("WE_DEVICE");
    // The pointer is tested before hasView() is called on it, and the assertion keeps the lines
    // below from using a null row.
    ASSERT_TRUE(row && row->hasView());
    // Unlike deviceEntry, this entry is built from the fixture, so the formatting of the system
    // name, restart time and uptime is tested along with the view.
    WETimelineEntry entry = makeTimelineEntry(*world.context, row->dataWidgetToLoad, false);
    WidgetEnvironment env;
    env.family = WidgetFamily::systemMedium;
    WidgetLayout l = layoutWidget(toolkit(), row->buildTopView(*world.context, entry, env), env);
    Json j = widgetTreeJson(l);
    for (const char* text : {"Debian 12", "2d 19h 55m", "3/1/26, 2:05\u202FPM", "No"})
        EXPECT_TRUE(hasText(j["root"], text)) << text;
    // The whole system name and version fit: neither cut nor shrunk past its minimum.
    EXPECT_FALSE(textNode(j["root"], "Debian 12")->contains("truncated"));
}

// ---- Battery gauge -----------------------------------------------------------------------------

TEST(BatteryGauge, TintFollowsTheLevelLeftUnlessAChartsColourIsStored) {
    testing::FixtureWorld world;
    struct Case {
        double level;
        const char* tint;
        const char* glyph;
    };
    // The levels lie on both sides of each colour change: red to orange between 0.16 and 0.17,
    // orange to yellow between 0.30 and 0.34, yellow to green between 0.50 and 0.60. The glyph
    // changes at other points, so 0.34 is already yellow but still shows the 25 percent battery.
    const Case cases[] = {
        {0.10, "#FF3B30FF", "battery.25percent"}, {0.16, "#FF3B30FF", "battery.25percent"},
        {0.17, kOrange, "battery.25percent"},     {0.30, kOrange, "battery.25percent"},
        {0.34, "#FFCC00FF", "battery.25percent"}, {0.50, "#FFCC00FF", "battery.50percent"},
        {0.60, "#34C759FF", "battery.75percent"}, {1.00, "#34C759FF", "battery.100percent"},
    };
    for (const Case& c : cases) {
        // Adds the level to any failure message, since the checks below do not print it.
        SCOPED_TRACE(c.level);
        // The empty braces pass a default BatteryLook, so the glyph's tint does not depend on the
        // fixture's battery state.
        Widget w = layOutWidget(AccessoryCircularBatteryView{c.level, false}.body(*world.context, {}),
                                WidgetFamily::accessoryCircular, false);
        const Json& gauge = *all(w.root(), "gauge").at(0);
        EXPECT_EQ(gauge["style"], "accessoryCircularCapacity");
        EXPECT_NEAR(gauge["value"].get<double>(), c.level, 1e-9);
        EXPECT_EQ(gauge["tint"], c.tint);
        const Json& glyph = *all(w.root(), "image").at(0);
        EXPECT_EQ(glyph["symbol"], c.glyph);
        EXPECT_EQ(glyph["tint"], "#000000FF");  // the icons colour while unplugged
    }
    // Stored only after the loop above has checked the default tints. The next levels would be
    // red, orange and green by default, so one colour for all three shows that the stored one
    // replaces the whole scale.
    putShared(world, keys::widgetChartsColor, *keyed_archive::encode(ui::Color::rgb255(0x12, 0x34, 0x56)));
    for (double level : {0.1, 0.3, 0.6}) {
        Widget w = layOutWidget(AccessoryCircularBatteryView{level, false}.body(*world.context, {}),
                                WidgetFamily::accessoryCircular, false);
        EXPECT_EQ((*all(w.root(), "gauge").at(0))["tint"], "#123456FF") << level;
    }
}

TEST(BatteryGauge, TheGlyphTakesTheHostsSizeAndTheDevicesState) {
    testing::FixtureWorld world;
    struct Case {
        bool background;
        // The first member is low-power mode and the second the battery state, where 1 is
        // unplugged and 2 is charging.
        BatteryLook look;
        double width, height;
        const char* tint;
    };
    // The size depends on the background alone: 29 by 14 with it, 33 by 16 without. The last two
    // rows differ only in the low-power flag, so the change from green to yellow comes from that
    // flag.
    const Case cases[] = {
        {true, {false, 1}, 29, 14, "#000000FF"},
        {false, {false, 2}, 33, 16, "#34C759FF"},  // charging
        {false, {true, 2}, 33, 16, "#FFCC00FF"},   // low-power mode wins over charging
    };
    for (const Case& c : cases) {
        Widget w = layOutWidget(AccessoryCircularBatteryView{0.6, c.background}.body(*world.context, c.look),
                                WidgetFamily::accessoryCircular, c.background);
        const Json& glyph = *all(w.root(), "image").at(0);
        EXPECT_EQ(glyph["rect"][2], c.width);
        EXPECT_EQ(glyph["rect"][3], c.height);
        EXPECT_EQ(glyph["tint"], c.tint);
    }
    // From the live device: a fixture in low-power mode.
    testing::FixtureWorld lowPower(R"({"isLowPowerModeEnabled": true, "battery": {"state": 1, "level": 0.6}})");
    // This call passes no look, so body takes it from the context. State 1 is not charging, which
    // leaves low-power mode as the only source of the yellow.
    Widget w =
        layOutWidget(AccessoryCircularBatteryView{0.6, true}.body(*lowPower.context), WidgetFamily::accessoryCircular);
    EXPECT_EQ((*all(w.root(), "image").at(0))["tint"], "#FFCC00FF");
}

TEST(BatteryGauge, ALevelOutsideItsRangeIsHeldInside) {
    testing::FixtureWorld world;
    // Covers a level below the range, one above it and one that is not a number.
    for (double level : {-0.5, 1.5, std::nan("")}) {
        Widget w = layOutWidget(AccessoryCircularBatteryView{level, true}.body(*world.context, {}),
                                WidgetFamily::accessoryCircular);
        double v = (*all(w.root(), "gauge").at(0))["value"];
        // A NaN fails both of these comparisons, so a value that reached the gauge unchanged would
        // be caught as well.
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 1);
    }
}

// No battery: an empty gauge in gray, whatever the charts colour, never a red empty battery.
TEST(BatteryGauge, AnUnknownLevelIsAnEmptyGrayGauge) {
    testing::FixtureWorld world;
    const std::string gray = ui::toHex(sc::gray().light);
    // The order matters: the world is shared by both passes, so the pass without a stored colour
    // has to come first.
    for (bool stored : {false, true}) {
        if (stored)
            putShared(world, keys::widgetChartsColor, *keyed_archive::encode(ui::Color::rgb255(0x12, 0x34, 0x56)));
        Widget w = layOutWidget(AccessoryCircularBatteryView{std::nan(""), true}.body(*world.context, {}),
                                WidgetFamily::accessoryCircular);
        const Json& gauge = *all(w.root(), "gauge").at(0);
        EXPECT_EQ(gauge["value"].get<double>(), 0) << stored;
        // The stored colour replaces the tint of a known level, but here the gray must be the same
        // in both passes.
        EXPECT_EQ(gauge["tint"], gray) << stored;
    }
}

// ---- Pictures -------------------------------------------------------------------------------------

// Small: the thermal value is painted in its state's orange.
TEST(DeviceWidget, SmallPaintsTheThermalStateInItsColour) {
    testing::FixtureWorld world;
    Widget w = render(*world.context, deviceEntry(), WidgetFamily::systemSmall);
    // Three pixels per point. The same 3 is given to pixelsNear below, so that it looks at the
    // pixels of the right node.
    ui::Bitmap b = toolkit().rasterize(w.layout, 3);
    const ui::Rgba orange = ui::Color::fromHex("FE9226")->resolve(ui::Appearance::light);
    // A minimum count is used because smoothed glyph edges blend with the background and only part
    // of the text has the exact colour. The system version must have no orange at all, which shows
    // that the colour stays on the thermal value.
    EXPECT_GT(pixelsNear(b, *textNode(w.root(), "Serious"), 3, orange), 20);
    EXPECT_EQ(pixelsNear(b, *textNode(w.root(), "iOS 17.2"), 3, orange), 0);
}

// Medium: a stored labels colour paints the thermal value instead, in dark appearance too.
TEST(DeviceWidget, MediumPaintsAStoredLabelsColour) {
    testing::FixtureWorld world;
    putShared(world, keys::widgetLabelsColor, *keyed_archive::encode(ui::Color::rgb255(0x00, 0x40, 0xFF)));
    Widget w = render(*world.context, deviceEntry(), WidgetFamily::systemMedium, true, ui::Appearance::dark);
    ui::Bitmap b = toolkit().rasterize(w.layout, 3);
    // Both colours are resolved for dark, the appearance the widget was rendered in, so the
    // comparison uses the colours that would be painted.
    const ui::Rgba blue = ui::Color::rgb255(0x00, 0x40, 0xFF).resolve(ui::Appearance::dark);
    const ui::Rgba orange = ui::Color::fromHex("FE9226")->resolve(ui::Appearance::dark);
    EXPECT_GT(pixelsNear(b, *textNode(w.root(), "Serious"), 3, blue), 20);
    EXPECT_EQ(pixelsNear(b, *textNode(w.root(), "Serious"), 3, orange), 0);
    // At three pixels per point this is one point in from the left and top edges, where only the
    // background is painted.
    EXPECT_TRUE(near(b.at(3, 3), SharedSettings::widgetBackgroundAsset().resolve(ui::Appearance::dark)));
}

// The gauge at 0.30: orange at three o'clock (inside the arc), faint at nine.
TEST(BatteryGauge, PaintsTheArcInTheTintOfTheLevel) {
    testing::FixtureWorld world;
    Widget w = layOutWidget(AccessoryCircularBatteryView{0.30, false}.body(*world.context, {}),
                            WidgetFamily::accessoryCircular, false);
    ui::Bitmap b = toolkit().rasterize(w.layout, 2);
    const Json& gauge = *all(w.root(), "gauge").at(0);
    double x = gauge["rect"][0], y = gauge["rect"][1], width = gauge["rect"][2], height = gauge["rect"][3];
    double side = std::min(width, height), cx = x + width / 2, cy = y + height / 2;
    // The radius to the middle of the stroke: half the side, less half the line width. With a side
    // of 60 and a line of 6 it would be 30 - 3 = 27, so samples taken there fall well inside the
    // painted band.
    double ring = side / 2 - ui::circularGaugeLineWidth(side) / 2;
    // Turns points into pixels; the factor 2 must match the scale given to rasterize.
    auto at = [&](double px, double py) { return b.at(static_cast<int>(px * 2), static_cast<int>(py * 2)); };
    const ui::Rgba orange = ui::Color::fromHex("FE9226")->resolve(ui::Appearance::light);
    // The factors 0.81 and 0.59 are the sine and cosine of 54 degrees, so the sample lies on the
    // ring 54 degrees clockwise from twelve. A level of 0.30 reaches 108 degrees, while nine
    // o'clock is at 270. Subtracting from cy moves up, as y grows downwards.
    EXPECT_TRUE(near(at(cx + ring * 0.81, cy - ring * 0.59), orange));  // a fifth of the way round: inside the arc
    EXPECT_FALSE(near(at(cx - ring, cy), orange));                      // nine o'clock: past the arc
    EXPECT_EQ(b.at(0, 0).a, 0);                                         // nothing behind a lock-screen gauge
}

}  // namespace device_views_test
}  // namespace sysvane
