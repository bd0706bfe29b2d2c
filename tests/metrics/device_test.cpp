/*
 * Checks two layers: the model table with its lookup by identifier, and the texts, flags and
 * symbols that DeviceStatus derives from a model plus platform readings. Lookup cases call
 * DeviceModel directly. Most status cases put a JSON document into a FixtureWorld and hand its
 * context to DeviceStatus, so a key left out of the document falls back to the fixture's neutral
 * reading. The pure helpers, such as displayInfoOf and batterySymbolFor, are also called with
 * plain values to reach limits. Expected texts are literal, so a change of rounding, fallback or
 * wording shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "metrics/device.hpp"
#include "support/fixtures.hpp"
#include "timeline/entry.hpp"
#include "timeline/entry_json.hpp"

namespace sysvane {
namespace {

using testing::FixtureWorld;

// The sets do the checking: insert reports false in its second member when the value is already
// there, so a repeated key, description or identifier fails with the row's key or text printed.
// One row may hold several identifiers separated by single spaces, and they must be unique across
// the whole table, not just within their row.
TEST(DeviceModels, TableHasEveryModelOnceWithDistinctIdentifiers) {
    auto table = deviceModelTable();
    EXPECT_EQ(table.size(), 92u);
    std::set<std::string_view> keys, ids, names;
    for (const auto& row : table) {
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        EXPECT_TRUE(names.insert(row.description).second) << row.description;
        std::string_view list = row.identifiers;
        while (!list.empty()) {
            auto space = list.find(' ');
            EXPECT_TRUE(ids.insert(list.substr(0, space)).second) << row.key << ": " << list.substr(0, space);
            // The last identifier has no space after it, and substr(0, npos) has already taken it
            // whole. Without this break, npos + 1 would wrap to 0, nothing would be removed and
            // the loop would not end.
            if (space == std::string_view::npos) break;
            list.remove_prefix(space + 1);
        }
    }
}

TEST(DeviceModels, LookupByIdentifier) {
    struct Case {
        const char* id;
        const char* description;
        DeviceFamily family;
    };
    // The last three cases are not in the table: the identifier itself comes back as the
    // description, with family none. "iPhone15" shows that a bare prefix of a listed identifier
    // such as "iPhone15,2" is no match, and the empty string gives an empty description rather
    // than an error.
    for (auto c : std::vector<Case>{{"iPhone15,2", "iPhone 14 Pro", DeviceFamily::phone},
                                    {"iPhone13,1", "iPhone 12 mini", DeviceFamily::phone},
                                    {"iPhone3,3", "iPhone 4", DeviceFamily::phone},
                                    {"iPhone18,4", "iPhone Air", DeviceFamily::phone},
                                    {"iPad16,6", "iPad Pro 13-inch (M4)", DeviceFamily::tablet},
                                    {"iPod9,1", "iPod touch (7th generation)", DeviceFamily::mediaPlayer},
                                    {"AudioAccessory1,2", "HomePod", DeviceFamily::speaker},
                                    {"PowerEdge R6515", "PowerEdge R6515", DeviceFamily::none},
                                    {"iPhone15", "iPhone15", DeviceFamily::none},
                                    {"", "", DeviceFamily::none}}) {
        auto m = DeviceModel::lookup(c.id);
        EXPECT_EQ(m.description(), c.description) << c.id;
        EXPECT_EQ(m.family(), c.family) << c.id;
        EXPECT_EQ(m.identifier(), c.id);
    }
}

TEST(DeviceModels, SimulatorsAnswerAsTheWrappedModel) {
    // The second argument is the model being simulated. Description, flags and sizes come from it,
    // while identifier() keeps the machine's own "arm64".
    auto sim = DeviceModel::lookup("arm64", std::string("iPhone15,2"));
    EXPECT_TRUE(sim.isSimulator());
    EXPECT_EQ(sim.description(), "Simulator (iPhone 14 Pro)");
    EXPECT_EQ(sim.identifier(), "arm64");
    EXPECT_TRUE(sim.has(kDynamicIsland));
    EXPECT_DOUBLE_EQ(sim.diagonal(), 6.1);
    auto oldSim = DeviceModel::lookup("x86_64", std::string("iPhone8,4"));
    EXPECT_TRUE(oldSim.withoutOled());
    EXPECT_TRUE(oldSim.withoutFastCharging());
    // An unlisted simulated model falls back to its raw identifier, still inside the "Simulator
    // (...)" wrapping.
    EXPECT_EQ(DeviceModel::lookup("x86_64", std::string("Nope1,1")).description(), "Simulator (Nope1,1)");
}

TEST(DeviceModels, UnlistedModelIsInNoListAndHasNoFlag) {
    auto m = DeviceModel::lookup("Pixel9,1");
    EXPECT_EQ(m.row(), nullptr);
    // The two kinds of question default in opposite directions. The without... lists name models
    // that lack something, so a model in none of them counts as having it; the flags below name
    // what a model has, so there the same model has nothing. The battery test relies on this when
    // it expects fast charging for an unlisted phone.
    EXPECT_FALSE(m.withoutEsim() || m.withoutFastCharging() || m.withoutOled());
    for (auto f : {kDynamicIsland, kWirelessCharging, kFiveG, kUsbC, kStylus}) EXPECT_FALSE(m.has(f));
    // -1 is the value for an unknown diagonal, and it reaches the display text as "-1.0\"" in the
    // next test.
    EXPECT_EQ(m.diagonal(), -1);
    EXPECT_FALSE(m.ppi());
}

TEST(DeviceStatus, DisplayTexts) {
    struct Case {
        const char* id;
        const char* ratio;
        const char* diagonal;
        const char* ppi;
    };
    platform::ScreenReading screen;
    // The last two rows show two different gaps. An unlisted model has no ratio, diagonal or
    // density and reads "-1:-1", "-1.0\"" and "0 ppi". The speaker is listed, with a ratio of 4:5,
    // but its diagonal and density read -1. Diagonals have one decimal, so a 13 inch panel is
    // "13.0\"".
    for (auto c : std::vector<Case>{{"iPad16,6", "4:3", "13.0\"", "264 ppi"},
                                    {"iPhone13,1", "9:19.5", "5.4\"", "476 ppi"},
                                    {"iPad14,10", "683:512", "12.9\"", "264 ppi"},
                                    {"iPad2,5", "3:4", "7.9\"", "163 ppi"},
                                    {"Unknown1,1", "-1:-1", "-1.0\"", "0 ppi"},
                                    {"AudioAccessory1,1", "4:5", "-1.0\"", "-1 ppi"}}) {
        auto d = DeviceStatus::displayInfoOf(screen, DeviceModel::lookup(c.id));
        EXPECT_EQ(d.screenRatio, c.ratio) << c.id;
        EXPECT_EQ(d.screenDiagonal, c.diagonal) << c.id;
        EXPECT_EQ(d.ppi, c.ppi) << c.id;
    }
    // The texts of the last reading are kept: another screen or model gives its own again.
    const auto ipad = DeviceModel::lookup("iPad2,5");
    EXPECT_EQ(DeviceStatus::displayInfoOf(screen, ipad).screenBrightness, 50);
    // Only the brightness changes here, the model stays: 0.25 must read 25. A kept result matched
    // on the model alone would still answer 50.
    screen.brightness = 0.25;
    EXPECT_EQ(DeviceStatus::displayInfoOf(screen, ipad).screenBrightness, 25);
    EXPECT_EQ(DeviceStatus::displayInfoOf(screen, DeviceModel::lookup("iPhone13,1")).ppi, "476 ppi");
    EXPECT_EQ(DeviceStatus::displayInfoOf(screen, ipad).ppi, "163 ppi");
}

TEST(DeviceStatus, ScreenFigures) {
    // The fractions are chosen to tell cutting from rounding: brightness 0.567 is 56.7 percent and
    // must read 56, and a native width of 750.9 must read 750. The scale of 2 against a
    // nativeScale of 2.608 is what makes the display count as zoomed, and the corner radius of 0
    // makes its corners square.
    FixtureWorld w(R"({"machine": "iPhone14,6", "screen": {"brightness": 0.567, "nativeBounds": [750.9, 1334],
        "bounds": [320, 568], "scale": 2, "nativeScale": 2.608, "isCaptured": true, "maximumFramesPerSecond": 60,
        "displayCornerRadius": 0}})");
    auto d = DeviceStatus::displayInfo(*w.context);
    EXPECT_EQ(d.screenBrightness, 56);
    EXPECT_EQ(d.physicalResolution, "750 x 1334");
    EXPECT_EQ(d.logicalResolution, "320 x 568");
    EXPECT_EQ(d.renderScale, "2x");
    EXPECT_EQ(d.isZoomed, true);
    EXPECT_FALSE(d.roundedDisplayCorners);
    EXPECT_EQ(d.isCaptured, true);
    EXPECT_EQ(d.isOled, false);  // iPhone SE (3rd generation)
    EXPECT_FALSE(d.isRetinaHd);
    EXPECT_EQ(d.maximumFramesPerSecond, 60);

    // Readings outside any sensible range do not break the texts.
    platform::ScreenReading odd;
    // Converting NaN, or a double too large for the target, to an integer is undefined in C++, so
    // these values must be caught before the cast. NaN becomes 0, 1e300 stops at the largest
    // 64-bit signed value, and -2.5 is cut towards zero to -2. The height was not set and keeps
    // its default of 852.
    odd.brightness = std::nan("");
    odd.width = 1e300;
    odd.scale = -2.5;
    auto o = DeviceStatus::displayInfoOf(odd, DeviceModel::lookup("x"));
    EXPECT_EQ(o.screenBrightness, 0);
    EXPECT_EQ(o.logicalResolution, "9223372036854775807 x 852");
    EXPECT_EQ(o.renderScale, "-2x");

    // An empty document gives the neutral phone, iPhone15,2, with a 3x screen.
    FixtureWorld defaults("{}");
    auto n = DeviceStatus::displayInfo(*defaults.context);
    EXPECT_EQ(n.logicalResolution, "393 x 852");
    EXPECT_EQ(n.renderScale, "3x");
    EXPECT_TRUE(n.isRetinaHd && n.roundedDisplayCorners);
    EXPECT_EQ(n.isOled, true);
    EXPECT_EQ(n.isZoomed, false);
}

TEST(DeviceStatus, ThermalStates) {
    struct Case {
        int state;
        const char* text;
        ui::Color color;
    };
    // State numbers outside 0 to 3, negative ones included, share the text "Unknown" and the plain
    // label colour instead of failing.
    for (auto c : std::vector<Case>{{0, "Nominal", ui::system_colors::label()},
                                    {1, "Fair", ui::system_colors::yellow()},
                                    {2, "Serious", *ui::Color::fromHex("FE9226")},
                                    {3, "Critical", ui::system_colors::red()},
                                    // A state the platform did not have when this was written.
                                    {7, "Unknown", ui::system_colors::label()},
                                    {-1, "Unknown", ui::system_colors::label()}}) {
        FixtureWorld w("{\"thermalState\": " + std::to_string(c.state) + "}");
        auto info = DeviceStatus::deviceInfo(*w.context);
        EXPECT_EQ(info.thermalStateText, c.text) << c.state;
        EXPECT_EQ(info.thermalStateColorHex, c.color) << c.state;
    }
    // The key is separate from the shown text, which is "Serious" for this state, and is compared
    // letter for letter.
    EXPECT_EQ(DeviceStatus::thermalStateKey(2), "home_SERIUS");
}

TEST(DeviceStatus, DeviceFactsAndFallbacks) {
    FixtureWorld w(R"({"clock": {"now": "2026-03-02T10:00:00Z"}, "machine": "iPad13,18", "systemName": "iOS",
        "systemVersion": "18.2", "osversion": "22C152", "boottime": {"sec": 1772081580, "usec": 500000},
        "radioAccessTechnology": {"0000000100000001": "CTRadioAccessTechnologyNR"},
        "systemServices": {"headphonesAttached": true, "jailbroken": true}, "isMultitaskingSupported": false})");
    auto d = DeviceStatus::deviceInfo(*w.context);
    EXPECT_EQ(d.model, "iPad (10th generation)");
    EXPECT_EQ(d.modelCode, "iPad13,18");
    // The document reports "iOS", but an iPad model turns that into "iPadOS".
    EXPECT_EQ(d.systemName, "iPadOS");
    EXPECT_EQ(d.osVersion, "18.2");
    EXPECT_EQ(d.osBuildVersion, "22C152");
    EXPECT_EQ(d.uptime, "4d 5h 6m");  // 4 d 5 h 6 m 59.5 s, floored to the minute
    EXPECT_EQ(d.lastReboot, "2/26/26, 4:53\u202FAM");
    EXPECT_EQ(d.areHeadphonesAttached, true);
    EXPECT_FALSE(d.multitaskingSupported);
    EXPECT_TRUE(d.jailbroken);
    EXPECT_TRUE(d.applePencil);
    EXPECT_TRUE(d.fiveG);
    EXPECT_FALSE(d.esim);  // iPad (10th generation) has none
    EXPECT_TRUE(d.usbC);
    EXPECT_FALSE(d.dynamicIsland);

    FixtureWorld bare(R"({"clock": {"now": "2026-03-02T10:00:00Z"}, "timeZone": "Europe/Rome", "locale": "de_DE",
        "machine": "Pixel9,1", "systemName": null, "radioAccessTechnology": {"a": ""}})");
    auto b = DeviceStatus::deviceInfo(*bare.context);
    EXPECT_EQ(b.model, "Pixel9,1");
    EXPECT_EQ(b.systemName, b.osBuildVersion);  // both the localised "NaN"
    EXPECT_EQ(b.uptime, b.systemName);
    // 10:00 UTC is 11:00 in Rome, as summer time has not begun on 2 March; the German locale gives
    // the day-first date and the 24-hour clock.
    EXPECT_EQ(b.lastReboot, "02.03.26, 11:00");  // no boot time: now, in the current zone and locale
    EXPECT_FALSE(b.fiveG);
    EXPECT_FALSE(b.esim);  // an empty technology is no service

    FixtureWorld phone(R"({"machine": "iPhone15,2", "radioAccessTechnology": {"a": "CTRadioAccessTechnologyLTE"}})");
    auto p = DeviceStatus::deviceInfo(*phone.context);
    EXPECT_EQ(p.systemName, "iOS");
    // The radio is on LTE and fiveG is still true: it tells what the model can do, not which
    // network is in use.
    EXPECT_TRUE(p.esim && p.fiveG && p.dynamicIsland);
    EXPECT_FALSE(p.applePencil);

    FixtureWorld unlisted(R"({"machine": "Pixel9,1", "radioAccessTechnology": {"a": "LTE"}})");
    // The unlisted model is in no list of models without eSIM, so a non-empty radio technology is
    // enough. The same machine with an empty technology gave false above.
    EXPECT_TRUE(DeviceStatus::deviceInfo(*unlisted.context).esim);
}

TEST(DeviceStatus, Battery) {
    struct Case {
        const char* doc;
        const char* state;
        float level;
    };
    // State 0 overrides the level: the document says 0.8 and the result is 0.0. The empty document
    // also ends at 0.0, although the fixture's neutral level is -1.
    for (auto c : std::vector<Case>{{R"({"battery": {"state": 1, "level": 0.1}})", "Discharging", 0.1f},
                                    {R"({"battery": {"state": 2, "level": 0.5}})", "Charging", 0.5f},
                                    {R"({"battery": {"state": 3, "level": 1}})", "Charged", 1.0f},
                                    {R"({"battery": {"state": 0, "level": 0.8}})", "Unknown", 0.0f},
                                    {R"({})", "Unknown", 0.0f}}) {
        FixtureWorld w(c.doc);
        auto b = DeviceStatus::batteryInfo(*w.context);
        EXPECT_EQ(b.batteryState, c.state) << c.doc;
        EXPECT_EQ(b.batteryLevel, c.level) << c.doc;
    }
    FixtureWorld old(R"({"machine": "iPhone8,4", "isLowPowerModeEnabled": true})");
    auto b = DeviceStatus::batteryInfo(*old.context);
    EXPECT_TRUE(b.lowPowerMode);
    EXPECT_FALSE(b.fastCharging);
    EXPECT_FALSE(b.wirelessCharging);
    FixtureWorld unknown(R"({"machine": "Pixel9,1"})");
    EXPECT_TRUE(DeviceStatus::batteryInfo(*unknown.context).fastCharging);

    // No battery at all is unknown, apart from an undetermined one (0.0 above): the entry says
    // nothing of a level, and its JSON reads null.
    FixtureWorld none(R"({"battery": null})");
    auto n = DeviceStatus::batteryInfo(*none.context);
    // NaN compares unequal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(n.batteryLevel));
    EXPECT_EQ(n.batteryState, "N/A");
    auto entry = makeTimelineEntry(*none.context, DataWidgetToLoadType::device, false);
    EXPECT_TRUE(std::isnan(entry.BATTERYInfo));
    EXPECT_TRUE(toJson(entry)["BATTERYInfo"].is_null());
}

TEST(DeviceStatus, NoScreenHasNoScreenFacts) {
    FixtureWorld w(R"({"screen": null})");
    auto d = DeviceStatus::displayInfo(*w.context);
    EXPECT_EQ(d.physicalResolution, "N/A");
    EXPECT_EQ(d.logicalResolution, "N/A");
    EXPECT_EQ(d.renderScale, "N/A");
    // The default model is one that reads as OLED when a screen is present, so the missing screen
    // has to withhold the model's answer. The empty optional keeps "not known" apart from "no".
    EXPECT_EQ(d.isOled, std::nullopt);  // never "OLED: yes" without a screen
    EXPECT_EQ(d.isZoomed, std::nullopt);
    EXPECT_EQ(d.isCaptured, std::nullopt);
    EXPECT_FALSE(d.isRetinaHd);
    EXPECT_EQ(d.maximumFramesPerSecond, 0);
    // The model's own facts stay.
    EXPECT_EQ(d.screenRatio, "9:19.5");
}

TEST(DeviceStatus, BatterySymbolThresholdsAreSinglePrecision) {
    struct Case {
        float level;
        bool charging;
        const char* symbol;
    };
    // Each step includes its lower bound: 0.1, 0.35, 0.6 and 0.95. The pairs 0.0999/0.1,
    // 0.349/0.35 and 0.9499/0.95 sit on both sides of a bound. Charging matters only in the top
    // step, so 0.9499 while charging has no bolt. Levels above 1 or below 0 fall to the empty
    // battery.
    for (auto c : std::vector<Case>{{0.0f, false, "battery.0percent"},
                                    {0.0999f, false, "battery.0percent"},
                                    {0.1f, false, "battery.25percent"},
                                    {0.349f, false, "battery.25percent"},
                                    {0.35f, false, "battery.50percent"},
                                    {0.6f, false, "battery.75percent"},
                                    {0.9499f, true, "battery.75percent"},
                                    {0.95f, false, "battery.100percent"},
                                    {0.97f, true, "battery.100percent.bolt"},
                                    {1.0f, true, "battery.100percent.bolt"},
                                    {1.01f, true, "battery.0percent"},
                                    {-1.0f, false, "battery.0percent"}}) {
        auto s = DeviceStatus::batterySymbolFor(c.level, c.charging, false);
        EXPECT_EQ(s.name, c.symbol) << c.level;
        // The conversion to std::string makes this compare characters; two const char* would
        // compare addresses.
        EXPECT_EQ(s.ownColors, std::string(c.symbol) == "battery.100percent.bolt");
        EXPECT_FALSE(s.pointSize);
    }
    EXPECT_EQ(DeviceStatus::batterySymbolFor(0.5f, false, true).pointSize, 19);
    // 0.1 as a double lies below 0.1f: the float threshold decides.
    EXPECT_EQ(DeviceStatus::batterySymbolFor(static_cast<float>(0.1), false, false).name, "battery.25percent");

    FixtureWorld full(R"({"battery": {"state": 3, "level": 1}})");
    // Whether the bolt appears depends on the document's battery state: charged (3) shows it,
    // discharging (1) does not, with the same level passed in.
    EXPECT_EQ(DeviceStatus::batterySymbol(*full.context, 0.97f, true).name, "battery.100percent.bolt");
    FixtureWorld unplugged(R"({"battery": {"state": 1, "level": 1}})");
    EXPECT_EQ(DeviceStatus::batterySymbol(*unplugged.context, 0.97f, true).name, "battery.100percent");
}

TEST(DeviceStatus, DeviceSymbol) {
    struct Case {
        const char* doc;
        const char* symbol;
        double size;
    };
    // The order of the checks matters. The Mac case also sets visionClassAvailable and must still
    // give the desktop symbol, and the vision case also has idiom pad and must not become an iPad.
    // After that the idiom decides, then model and corner radius: a radius of 0 selects the
    // homebutton variants.
    for (auto c :
         std::vector<Case>{{R"({"isiOSAppOnMac": true, "visionClassAvailable": true})", "desktopcomputer", 26},
                           {R"({"visionClassAvailable": true, "idiom": "pad"})", "vision.pro", 22},
                           {R"({"idiom": "pad", "machine": "iPad16,6"})", "ipad", 26},
                           {R"({"idiom": "pad", "screen": {"displayCornerRadius": 0}})", "ipad.homebutton", 26},
                           {R"({"idiom": "tv"})", "info.circle.fill", 26},
                           {R"({"idiom": "mac"})", "info.circle.fill", 26},
                           {R"({"idiom": "phone", "machine": "iPod9,1"})", "ipodtouch", 26},
                           {R"({"idiom": "phone", "machine": "iPhone15,2"})", "iphone", 26},
                           {R"({"idiom": "phone", "machine": "iPhone14,5"})", "iphone.gen2", 26},
                           {R"({"idiom": "phone", "machine": "iPhone8,4", "screen": {"displayCornerRadius": 0}})",
                            "iphone.homebutton", 26}}) {
        FixtureWorld w(c.doc);
        auto s = DeviceStatus::deviceSymbol(*w.context);
        EXPECT_EQ(s.name, c.symbol) << c.doc;
        EXPECT_EQ(s.pointSize, c.size) << c.doc;
    }
}

}  // namespace
}  // namespace sysvane
