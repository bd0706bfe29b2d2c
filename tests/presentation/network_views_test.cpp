// The network widget: traffic texts, the connection icons, the restart time in
// two locales, the families it draws, and one pixel check per family.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <tuple>

#include "entry/catalogue.hpp"
#include "platform/text/formatters.hpp"
#include "presentation/network_views.hpp"
#include "settings/keyed_archive.hpp"
#include "settings/settings_keys.hpp"
#include "support/run_command.hpp"
#include "support/widget_tree.hpp"

namespace sysvane {
namespace network_views_test {

using namespace testing;
using Widget = testing::LaidOut;
namespace sc = ui::system_colors;

// Booted 2026-03-01 14:05 UTC (15:05 in Berlin), three days before "now".
const char* const kBooted = R"({"locale": "en_US", "timeZone": "Europe/Berlin",
  "clock": {"now": "2026-03-04T10:00:00Z"}, "boottime": {"sec": 1772373900, "usec": 0}})";

// Wraps the figures in a timeline entry and hands the same background flag to the view and to the
// host side, so that both agree in each test.
Widget render(Context& ctx, const NetworkInfo& network, WidgetFamily family, bool background = true,
              ui::Appearance appearance = ui::Appearance::light) {
    WETimelineEntry entry;
    entry.NETWORKInfo = network;
    return layOutWidget(WENetworkView{entry, family, background}.body(ctx), family, background, appearance);
}

NetworkInfo traffic(std::uint64_t wifiIn, std::uint64_t wifiOut, std::uint64_t mobileIn, std::uint64_t mobileOut) {
    NetworkInfo n;
    // The members stand in pairs of received and sent: Wi-Fi, mobile, wired. The wired pair stays
    // 0, so the rows drawn from this helper are Wi-Fi and mobile.
    n.dataUsage = {wifiIn, wifiOut, mobileIn, mobileOut, 0, 0};
    return n;
}

// The four counts of the grid in row order (Wi-Fi received, sent, mobile received, sent):
// the texts framed 20 points high.
std::vector<std::string> cellCounts(const Json& root) {
    // A count is recognised by its frame height of 20 and a text as first child, not by its
    // content. If the height of the cells changes, the list comes back empty and the comparisons
    // fail. The test for children comes first so that they are read only where they exist.
    std::vector<std::string> out;
    for (const Json* f : all(root, "frame"))
        if ((*f)["rect"][3] == 20 && f->contains("children") && (*f)["children"][0]["kind"] == "text")
            out.push_back((*f)["children"][0]["text"]);
    return out;
}

// ---- Traffic -------------------------------------------------------------------------------

TEST(NetworkWidget, ZeroTrafficShowsTheFormattersZeroWithADigitInAllFourCells) {
    testing::FixtureWorld world;
    // The formatter's own zero text is the word; the cells write it with a digit.
    ASSERT_EQ(text::formatUnsignedByteCount(0, text::ByteCountStyle::decimal, "en_US"), "Zero KB");
    for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
        Widget w = render(*world.context, traffic(0, 0, 0, 0), family);
        // The expected list has four equal entries, so a missing cell fails as surely as one with
        // the word for zero.
        EXPECT_EQ(cellCounts(w.root()), std::vector<std::string>(4, "0 KB")) << toString(family);
    }
}

TEST(NetworkWidget, CountsAreWrittenInTheDecimalStyle) {
    struct Case {
        std::uint64_t bytes;
        const char* locale;
        const char* text;
    };
    // The largest signed 64-bit value, held unsigned, so that adding 1 in the table steps past the
    // signed range without overflowing.
    constexpr std::uint64_t kSignedMax = std::numeric_limits<std::int64_t>::max();
    // Units are powers of 1000: 1,234,567,898 bytes are 1.23 GB, and the largest unsigned value,
    // about 18.45 × 10^18, is 18.45 EB. Read as signed, that last one would be -1.
    const Case cases[] = {
        {1'500'000, "en_US", "1.5 MB"},  // decimal, not the memory style's 1.4 MB
        {1'500'000, "de_DE", "1,5 MB"},
        {999, "en_US", "999 bytes"},
        {1'000, "en_US", "1 KB"},
        {1'234'567'898, "en_US", "1.23 GB"},
        {0, "de_DE", "0 KB"},
        // Past the signed range: the real amount, never a wrapped negative count.
        {kSignedMax, "en_US", "9.22 EB"},
        {kSignedMax + 1, "en_US", "9.22 EB"},
        {std::numeric_limits<std::uint64_t>::max(), "en_US", "18.45 EB"},
    };
    for (const Case& c : cases) {
        // The locale is part of the fixture, so each case builds its own world around it.
        testing::FixtureWorld world(std::string(R"({"locale": ")") + c.locale + "\"}");
        EXPECT_EQ(trafficText(*world.context, c.bytes), c.text) << c.bytes << " " << c.locale;
    }
    testing::FixtureWorld world;
    // Four different amounts, so that a swap of received and sent, or of the two rows, changes the
    // order of the list below.
    Widget w = render(*world.context, traffic(1'500'000, std::numeric_limits<std::uint64_t>::max(), 999, 1'000),
                      WidgetFamily::systemSmall);
    EXPECT_EQ(cellCounts(w.root()), (std::vector<std::string>{"1.5 MB", "18.45 EB", "999 bytes", "1 KB"}));
}

TEST(NetworkWidget, EachLabelAndItsArrowAreOneTextWithAColouredArrow) {
    testing::FixtureWorld world;
    Widget w = render(*world.context, traffic(1, 2, 3, 4), WidgetFamily::systemSmall);
    struct Want {
        const char* text;
        const char* arrowColor;
    };
    const Want wants[] = {
        {"Wi-Fi ↓", "#007AFFFF"}, {"Wi-Fi ↑", "#FF3B30FF"}, {"Mobile ↓", "#007AFFFF"}, {"Mobile ↑", "#FF3B30FF"}};
    std::vector<const Json*> labels;
    // Texts made of several runs carry a "runs" key; here that picks out the labels and leaves the
    // plain counts and the header aside.
    for (const Json* t : all(w.root(), "text"))
        if (t->contains("runs")) labels.push_back(t);
    ASSERT_EQ(labels.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Json& label = *labels[i];
        // The node's text is the two runs joined. The first run is the label in the muted colour,
        // the second the arrow: blue for received, red for sent.
        EXPECT_EQ(label["text"], wants[i].text);
        EXPECT_EQ(label["color"], "#3C3C4399");  // the muted labels colour
        ASSERT_EQ(label["runs"].size(), 2u);
        EXPECT_EQ(label["runs"][0]["color"], "#3C3C4399");
        EXPECT_EQ(label["runs"][1]["color"], wants[i].arrowColor);
        EXPECT_EQ(label["font"]["style"], "footnote");
    }
    // Without the widget background the grid speaks in the callout style, and German labels keep their arrows.
    testing::FixtureWorld german(R"({"locale": "de_DE"})");
    // The last argument turns the background off, which changes the label font from footnote to
    // callout. A separate world is needed because the locale belongs to the fixture.
    Widget de = render(*german.context, traffic(1, 2, 3, 4), WidgetFamily::systemSmall, false);
    const Json* wlan = textNode(de.root(), "WLAN ↓");
    ASSERT_TRUE(wlan);
    EXPECT_EQ((*wlan)["font"]["style"], "callout");
    EXPECT_TRUE(hasText(de.root(), "Mobil ↑"));
}

// Wired traffic is never labelled Wi-Fi: it takes the Wi-Fi row when nothing went over Wi-Fi,
// else the mobile row when no modem carried anything.
TEST(NetworkWidget, WiredTrafficTakesAWiredRow) {
    using R = TrafficRow;
    struct Case {
        DataUsageInfo usage;  // Wi-Fi in, out, mobile in, out, wired in, out
        R first, second;
    };
    // Traced through the rule: with wired 7 and Wi-Fi 0 the first row turns wired, even if mobile
    // carried 3. With Wi-Fi 5 and mobile 0 the second row does, and wired bytes sent alone are
    // enough. When both Wi-Fi and mobile have traffic, the wired counts get no row.
    for (const auto& c : std::vector<Case>{{{0, 0, 0, 0, 0, 0}, R::wifi, R::mobile},
                                           {{5, 1, 0, 0, 0, 0}, R::wifi, R::mobile},
                                           {{0, 0, 0, 0, 7, 0}, R::wired, R::mobile},
                                           {{0, 0, 3, 3, 7, 7}, R::wired, R::mobile},
                                           {{5, 1, 0, 0, 0, 7}, R::wifi, R::wired},
                                           {{5, 1, 3, 3, 7, 7}, R::wifi, R::mobile}}) {
        const auto [first, second] = trafficRows(c.usage);
        EXPECT_EQ(first, c.first) << c.usage.wiredReceived << " " << c.usage.wifiReceived;
        EXPECT_EQ(second, c.second) << c.usage.wiredReceived << " " << c.usage.wifiReceived;
    }

    // A desktop on Ethernet: its counts under the localised wired label, no "Wi-Fi" anywhere.
    NetworkInfo desktop;
    desktop.dataUsage = {0, 0, 0, 0, 1'500'000, 2'000};
    // Each tuple names the label that must appear and the Wi-Fi label that must not, in the
    // language of its fixture.
    for (const auto& [fixture, label, wifi, count] :
         {std::tuple{"{}", "Wired ↓", "Wi-Fi ↓", "1.5 MB"},
          std::tuple{R"({"locale": "de_DE"})", "LAN ↓", "WLAN ↓", "1,5 MB"}}) {
        testing::FixtureWorld world(fixture);
        Widget w = render(*world.context, desktop, WidgetFamily::systemSmall);
        EXPECT_TRUE(hasText(w.root(), label)) << fixture;
        EXPECT_FALSE(hasText(w.root(), wifi)) << fixture;
        // The wired counts fill the first row, 1,500,000 as 1.5 MB and 2,000 as 2 KB. The second
        // row stays mobile with zeros.
        EXPECT_EQ(cellCounts(w.root()), (std::vector<std::string>{count, "2 KB", "0 KB", "0 KB"})) << fixture;
    }
}

// ---- Connections -----------------------------------------------------------------------------

struct IconTint {
    std::string name;
    std::string tint;
};

// Lists the connection icons in drawing order, by symbol name or, where there is none, by asset
// name. The header's two images are dropped by name, so a new header icon would have to be added
// to the skipped ones.
std::vector<IconTint> connectionTints(const Json& root) {
    std::vector<IconTint> out;
    for (const Json* image : all(root, "image")) {
        std::string name = image->contains("symbol") ? (*image)["symbol"] : (*image)["asset"];
        if (name == "network" || name == "arrow.clockwise") continue;  // the header's badge and button
        out.push_back({name, (*image)["tint"]});
    }
    return out;
}

TEST(NetworkWidget, WifiAndVpnUpWithoutCellularAreGreenAndTheOthersGray) {
    testing::FixtureWorld world;
    NetworkInfo n;
    n.generic.connectedToWifi = true;
    n.generic.connectedToVpn = true;
    n.generic.connectedToNetwork = true;
    Widget w = render(*world.context, n, WidgetFamily::systemMedium);
    const std::string green = "#34C759FF", gray = "#8E8E93FF";
    auto tints = connectionTints(w.root());
    ASSERT_EQ(tints.size(), 5u);
    // The order is fixed, and the comparison goes by position because the first and last icons
    // share one symbol. connectedToNetwork is set as well and must not turn any other icon green.
    const IconTint want[] = {{"personalhotspot", gray},
                             {kVpnIconAsset, green},
                             {"wifi", green},
                             {"antenna.radiowaves.left.and.right", gray},
                             {"personalhotspot", gray}};  // the hotspot this device offers
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(tints[i].name, want[i].name) << i;
        EXPECT_EQ(tints[i].tint, want[i].tint) << want[i].name;
    }
    // The VPN icon is an asset of the bundle, drawn from our symbol table; the others are symbols.
    std::vector<std::string> assets;
    for (const Json* image : all(w.root(), "image"))
        if (image->contains("asset")) assets.push_back((*image)["asset"]);
    EXPECT_EQ(assets, std::vector<std::string>{kVpnIconAsset});
    // The name must be found in the toolkit's symbol table, since that is where the drawing comes
    // from.
    ASSERT_TRUE(toolkit().symbols().find(kVpnIconAsset));

    // Frames 26 × 26 with the icon 20 × 20, each 6 points in from its neighbours; the wifi symbol is ultra-light.
    for (const Json* image : all(w.root(), "image")) {
        if (!image->contains("symbol") || (*image)["symbol"] != "wifi") continue;
        EXPECT_EQ((*image)["rect"][2], 20);
        EXPECT_EQ((*image)["rect"][3], 20);
        EXPECT_EQ(image->value("weight", ""), "ultraLight");
    }
    std::vector<const Json*> frames;
    // Connection frames and the header badge share this size, so the badge comes first in the list
    // and the connections start at index 1.
    for (const Json* s : all(w.root(), "shape"))
        if ((*s)["rect"][2] == 26 && (*s)["rect"][3] == 26) frames.push_back(s);
    ASSERT_EQ(frames.size(), 6u);  // the header badge and five connection frames
    for (const Json* f : frames) {
        EXPECT_EQ((*f)["cornerRadius"], 5);
        EXPECT_EQ((*f)["strokeInside"], true);
        EXPECT_EQ((*f)["stroke"], gray);
    }
    // From one left edge to the next: 26 for the frame, 12 for the two 6-point insets that face
    // each other, and 8 more between them, 46 points in all.
    EXPECT_DOUBLE_EQ((*frames[2])["rect"][0].get<double>() - (*frames[1])["rect"][0].get<double>(), 26 + 12 + 8);

    // A stored icons colour takes the place of gray; a live connection stays green.
    putShared(world, keys::widgetIconsColor, *keyed_archive::encode(ui::Color::rgb255(0x12, 0x34, 0x56)));
    // Turning on this device's own hotspot tells the two equal symbols apart: the last icon
    // becomes green, while the first takes the stored colour.
    n.generic.personalHotspotActive = true;
    auto stored = connectionTints(render(*world.context, n, WidgetFamily::systemMedium).root());
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[0].tint, "#123456FF");
    EXPECT_EQ(stored[1].tint, green);
    EXPECT_EQ(stored[2].tint, green);
    EXPECT_EQ(stored[3].tint, "#123456FF");
    EXPECT_EQ(stored[4].tint, green);
}

TEST(NetworkWidget, TheSmallSizeShowsNoConnections) {
    testing::FixtureWorld world;
    NetworkInfo n;
    // Wi-Fi is up, so the missing icons in the small size are due to the family and not to an idle
    // network. The medium rendering below uses the same figures and does show them.
    n.generic.connectedToWifi = true;
    Widget w = render(*world.context, n, WidgetFamily::systemSmall);
    EXPECT_TRUE(connectionTints(w.root()).empty());
    EXPECT_FALSE(hasText(w.root(), "Connections:"));
    Widget medium = render(*world.context, n, WidgetFamily::systemMedium);
    EXPECT_TRUE(hasText(medium.root(), "Connections:"));
    EXPECT_TRUE(hasText(medium.root(), "Hotspot:"));
    EXPECT_EQ(all(medium.root(), "divider").size(), 1u);
}

// ---- Header -------------------------------------------------------------------------------------

TEST(NetworkWidget, RestartTimeInTheCurrentLocaleAndZone) {
    struct Case {
        const char* locale;
        const char* text;
    };
    // 14:05 UTC is 15:05 in Berlin. The English text has a narrow no-break space, U+202F, before
    // PM; an ordinary space there would not match.
    const Case cases[] = {{"en_US", "3/1/26, 3:05\u202FPM"}, {"de_DE", "01.03.26, 15:05"}};
    for (const Case& c : cases) {
        // Works on a copy and swaps the five letters of the locale, so the time zone, clock and
        // boot time are the same in both cases.
        std::string fixture = kBooted;
        fixture.replace(fixture.find("en_US"), 5, c.locale);
        testing::FixtureWorld world(fixture);
        EXPECT_EQ(restartTimeText(*world.context), c.text);
        for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
            // Empty network figures are enough, as the restart time comes from the context and not
            // from the entry.
            Widget w = render(*world.context, {}, family);
            const Json* time = textNode(w.root(), c.text);
            ASSERT_TRUE(time) << c.locale << " " << toString(family);
            EXPECT_EQ((*time)["color"], "#3C3C4399");
            EXPECT_EQ((*time)["lineLimit"], 1);
            EXPECT_EQ((*time)["font"]["size"], 9);
        }
    }
    // Without the widget background the small header's time is larger.
    testing::FixtureWorld world(kBooted);
    Widget plain = render(*world.context, {}, WidgetFamily::systemSmall, false);
    // 12 points against the 9 checked above with the background shown.
    EXPECT_EQ((*textNode(plain.root(), "3/1/26, 3:05\u202FPM"))["font"]["size"], 12);
}

TEST(NetworkWidget, WithoutABootTimeTheHeaderShowsNow) {
    testing::FixtureWorld world(R"({"timeZone": "UTC", "clock": {"now": "2026-03-04T10:00:00Z"}, "boottime": null})");
    // With no boot time to read, the text falls back to the clock's current time, written in the
    // same short style. The zone is UTC, so 10:00 stays 10:00.
    EXPECT_EQ(restartTimeText(*world.context), "3/4/26, 10:00\u202FAM");
}

// ---- Families, link and background ----------------------------------------------------------------

TEST(NetworkWidget, OnlySmallAndMediumDrawAnything) {
    testing::FixtureWorld world;
    for (WidgetFamily family : {WidgetFamily::accessoryCircular, WidgetFamily::accessoryRectangular,
                                WidgetFamily::systemLarge, WidgetFamily::systemExtraLarge}) {
        // The view itself must be empty for these families, which is checked before any layout, so
        // no link or background comes into play.
        EXPECT_TRUE((WENetworkView{{}, family, true}.body(*world.context).isEmpty())) << toString(family);
    }
    for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
        Widget w = render(*world.context, traffic(1, 1, 1, 1), family);
        EXPECT_EQ(w.tree["widgetURL"], "sysvane://action?showNetwork");
        EXPECT_EQ(w.tree["background"], "#FFFFFFFF");
        // A tap outside the refresh button opens the network screen.
        auto hit = ui::hitTest(ui::hitRegions(w.layout), {w.layout.canvas.width / 2, w.layout.canvas.height - 2});
        ASSERT_TRUE(hit);
        // The point lies 2 points above the lower edge, away from the button, so the canvas link
        // must answer in both sizes.
        EXPECT_EQ(hit->target, "sysvane://action?showNetwork");
        EXPECT_EQ(all(w.root(), "button").size(), 1u);
    }
}

// ---- From the platform's counters, through the catalogue -------------------------------------------

TEST(NetworkWidget, AFreshEntryFromTheInterfacesDrawsItsCounts) {
    // en0 feeds the Wi-Fi row and pdp_ip0 the mobile row. 123456789 bytes become 123.5 MB and
    // 98765 become 99 KB: megabytes keep one decimal, kilobytes none.
    testing::FixtureWorld world(R"({"interfaces": [
        {"name": "en0", "linkLevel": true, "rxBytes": 1500000, "txBytes": 0},
        {"name": "pdp_ip0", "linkLevel": true, "rxBytes": 123456789, "txBytes": 98765}],
      "systemServices": {"connectedToWiFi": true}})");
    const WidgetRow* row = findWidget("WE_NETWORK");
    // The pointer is tested first, so hasView() is not called on a null row when the catalogue
    // lacks this kind.
    ASSERT_TRUE(row && row->hasView());
    WETimelineEntry entry = makeTimelineEntry(*world.context, row->dataWidgetToLoad, false);
    WidgetEnvironment env;
    env.family = WidgetFamily::systemMedium;
    Json j = widgetTreeJson(layoutWidget(toolkit(), row->buildTopView(*world.context, entry, env), env));
    EXPECT_EQ(cellCounts(j["root"]), (std::vector<std::string>{"1.5 MB", "0 KB", "123.5 MB", "99 KB"}));
    auto tints = connectionTints(j["root"]);
    ASSERT_EQ(tints.size(), 5u);
    EXPECT_EQ(tints[2].tint, "#34C759FF");  // wifi
}

TEST(NetworkWidget, RenderAllDrawsBothSizes) {
    testing::ScratchDir scratch;
    auto fixture = scratch.write("fixture.json", R"({"locale": "en_US"})");
    // Pictures and program data go to separate places under the scratch directory, which keeps the
    // run away from the user's own files.
    auto dir = scratch.path() / "widgets";
    auto r = testing::runSysvane("--platform fixture:'" + fixture.string() + "' --data-dir '" +
                                     (scratch.path() / "data").string() + "' render --all --scale 1 --out '" +
                                     dir.string() + "'",
                                 scratch);
    // The error output is attached to the failure, and the assertion stops here because the files
    // read below exist only after a successful run.
    ASSERT_EQ(r.status, 0) << r.err;
    std::string index = testing::readWhole(dir / "index.html");
    for (const char* kind : {"WE_NETWORK", "WE_DEVICE"})
        for (const char* family : {"systemSmall", "systemMedium"}) {
            std::string base = std::string(kind) + "-" + family + "-light";
            EXPECT_NE(index.find(base + ".png"), std::string::npos) << base;
            // A PNG file starts with one non-text byte followed by the letters PNG, so three
            // characters from index 1 show that a picture was written and not an empty file.
            EXPECT_EQ(testing::readWhole(dir / (base + ".png")).substr(1, 3), "PNG") << base;
        }
}

// ---- Pictures ----------------------------------------------------------------------------------------

// Small: the sent arrow is drawn red inside its grey label, light and dark.
TEST(NetworkWidget, SmallDrawsTheSentArrowRed) {
    testing::FixtureWorld world;
    for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        Widget w = render(*world.context, traffic(1, 2, 3, 4), WidgetFamily::systemSmall, true, appearance);
        // Scale 3 gives the thin arrows enough solid pixels to count. The same 3 has to be passed
        // to pixelsNear, which gets the node's rectangle from the unscaled tree.
        ui::Bitmap b = toolkit().rasterize(w.layout, 3);
        const Json* sent = textNode(w.root(), "Wi-Fi ↑");
        const Json* received = textNode(w.root(), "Wi-Fi ↓");
        ASSERT_TRUE(sent && received);
        const ui::Rgba red = sc::red().resolve(appearance), link = sc::link().resolve(appearance);
        // The lower bound of 5 leaves room for blended edge pixels, while the other arrow's colour
        // must not occur at all. Together the four counts catch swapped arrow colours.
        EXPECT_GT(pixelsNear(b, *sent, 3, red), 5);
        EXPECT_EQ(pixelsNear(b, *sent, 3, link), 0);
        EXPECT_GT(pixelsNear(b, *received, 3, link), 5);
        EXPECT_EQ(pixelsNear(b, *received, 3, red), 0);
    }
}

// Medium: a live connection's icon is painted green, an idle one is not.
TEST(NetworkWidget, MediumPaintsTheLiveConnectionGreen) {
    testing::FixtureWorld world;
    NetworkInfo n;
    // VPN alone is up, so the Wi-Fi icon in the same picture serves as the idle one to compare
    // with.
    n.generic.connectedToVpn = true;
    Widget w = render(*world.context, n, WidgetFamily::systemMedium);
    ui::Bitmap b = toolkit().rasterize(w.layout, 2);
    const ui::Rgba green = sc::green().resolve(ui::Appearance::light);
    auto images = all(w.root(), "image");
    const Json* vpn = nullptr;
    const Json* wifi = nullptr;
    for (const Json* i : images) {
        // The VPN icon is the one image here with an asset name; the others are found by symbol.
        if (i->contains("asset")) vpn = i;
        if (i->contains("symbol") && (*i)["symbol"] == "wifi") wifi = i;
    }
    ASSERT_TRUE(vpn && wifi);
    // More than 40 pixels means a painted shape and not a stray match, while the idle icon must
    // have none.
    EXPECT_GT(pixelsNear(b, *vpn, 2, green), 40);
    EXPECT_EQ(pixelsNear(b, *wifi, 2, green), 0);
}

}  // namespace network_views_test
}  // namespace sysvane
