// Every widget kind in every family it offers, in English and German, with and
// without the widget background: no text cut or pushed off the canvas, no
// percentage broken over two lines, no ring gauge squashed out of round. The
// figures are the widest a device gives (full memory, storage and processor,
// three-digit percentages, a late restart time, long byte counts).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "entry/catalogue.hpp"
#include "support/widget_tree.hpp"
#include "timeline/entry.hpp"

namespace sysvane {
namespace layout_matrix_test {

using testing::toolkit;

// Boot on 28 November at 22:58, now 31 December at 23:59 (a Thursday, the
// longest German weekday): the restart time and uptime are as wide as they get.
const char* const kWorstCase = R"({
  "timeZone": "UTC",
  "clock": {"now": "2026-12-31T23:59:00Z"},
  "boottime": {"sec": 1795906680, "usec": 0},
  "systemName": "iPadOS", "systemVersion": "18.2.1", "machine": "iPad16,6", "idiom": "pad",
  "thermalState": 3,
  "pageSize": 16384, "physicalMemory": 68719476736,
  "vmStatistics64": {"free_count": 0, "active_count": 2097152, "inactive_count": 1048576,
                     "wire_count": 786432, "purgeable_count": 0, "compressor_page_count": 262144},
  "cpuLoad": [[0, 0, 0, 0], [10000, 0, 0, 0]],
  "volume": {"total": 1999000000000, "available": 0, "availableForImportantUsage": 0},
  "interfaces": [{"name": "en0", "linkLevel": true, "rxBytes": 987654321098, "txBytes": 876543210987},
                 {"name": "pdp_ip0", "linkLevel": true, "rxBytes": 765432109876, "txBytes": 654321098765}],
  "systemServices": {"wiFiIPAddress": "192.168.178.23", "connectedToWiFi": true,
                     "connectedToCellNetwork": true, "isPersonalHotspotActive": true, "headphonesAttached": true},
  "battery": {"state": 2, "level": 1.0},
  "screen": {"isCaptured": true}
})";

// A device that reports nothing: the placeholders stand where the figures would.
const char* const kNothingKnown = R"({"timeZone": "UTC", "clock": {"now": "2026-12-31T23:59:00Z"},
  "vmStatistics64": null, "cpuLoad": null, "volume": null, "boottime": null})";

bool isPercentage(const std::string& text) {
    if (text.size() < 2 || text.back() != '%') return false;
    return text.find_first_of("0123456789") != std::string::npos;
}

// The height of one line of `text` in the node's font at its fitted scale.
double oneLineHeight(const ui::LayoutNode& n, const std::string& text) {
    ui::Font font = n.style.effectiveFont();
    font.size = font.pointSize() * n.fit.fontScale;
    font.weight = font.resolvedWeight();
    font.style.reset();
    ui::Layout l = toolkit().layout(ui::text(text).font(font).lineLimit(1).fixedSize(), {}, {2000, 200});
    return l.find(ui::Kind::text).at(0)->rect.height;
}

bool outside(const ui::Rect& r, ui::Size canvas) {
    constexpr double slack = 0.01;
    return r.x < -slack || r.y < -slack || r.x + r.width > canvas.width + slack ||
           r.y + r.height > canvas.height + slack;
}

std::string describe(const ui::Rect& r) {
    char out[96];
    std::snprintf(out, sizeof out, "[%.1f, %.1f, %.1f, %.1f]", r.x, r.y, r.width, r.height);
    return out;
}

// What is wrong with a laid-out widget, one line per fault.
std::vector<std::string> faults(const WidgetLayout& layout) {
    std::vector<std::string> out;
    for (const ui::LayoutNode& n : layout.nodes) {
        if (n.style.hidden) continue;
        if (n.kind() == ui::Kind::gauge) {
            if (std::abs(n.rect.width - n.rect.height) > 0.01)
                out.push_back("ring gauge not round: " + describe(n.rect));
            continue;
        }
        if (n.kind() != ui::Kind::text) continue;
        const std::string& text = std::get<ui::TextProps>(n.node->props).text;
        if (n.fit.truncated) out.push_back("'" + text + "' cut");
        if (outside(n.rect, layout.canvas)) out.push_back("'" + text + "' outside the canvas at " + describe(n.rect));
        if (isPercentage(text) && n.rect.height > 1.5 * oneLineHeight(n, text))
            out.push_back("'" + text + "' on more than one line: " + describe(n.rect));
    }
    return out;
}

TEST(WidgetLayoutMatrix, EveryKindFamilyLanguageAndBackgroundFits) {
    struct Figures {
        const char* name;
        const char* fixture;
    };
    const Figures figureSets[] = {{"worst case", kWorstCase}, {"nothing known", kNothingKnown}};
    int cells = 0;
    for (const Figures& figures : figureSets) {
        for (const char* locale : {"en_US", "de_DE"}) {
            std::string json = figures.fixture;
            json.insert(json.find('{') + 1, std::string("\"locale\": \"") + locale + "\", ");
            testing::FixtureWorld world(json);
            Context& ctx = *world.context;
            for (const WidgetRow& row : widgetTable()) {
                if (!row.hasView()) continue;
                WETimelineEntry entry = makeTimelineEntry(ctx, row.dataWidgetToLoad, false);
                for (WidgetFamily family : row.families) {
                    for (bool background : {true, false}) {
                        WidgetEnvironment env;
                        env.family = family;
                        env.showsWidgetBackground = background;
                        env.locale = locale;
                        WidgetLayout layout = layoutWidget(toolkit(), row.buildTopView(ctx, entry, env), env);
                        ++cells;
                        for (const std::string& fault : faults(layout))
                            ADD_FAILURE() << row.kind << " " << toString(family) << " " << locale
                                          << (background ? " with" : " without") << " background (" << figures.name
                                          << "): " << fault;
                    }
                }
            }
        }
    }
    EXPECT_EQ(cells, 2 * 2 * 2 * (2 + 4 + 4 + 4 + 2 + 3 + 3));
}

}  // namespace layout_matrix_test
}  // namespace sysvane
