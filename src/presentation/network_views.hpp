// The network widget: traffic since the last restart, split into Wi-Fi and
// mobile data, received and sent, and in the medium size the connections that
// are up. Small and medium only; every other family renders nothing. The views
// hold no state; colours are read from the shared settings at every build.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "context.hpp"
#include "metrics/records.hpp"
#include "timeline/entry.hpp"
#include "presentation/widget_chrome.hpp"
#include "ui/view.hpp"

namespace sysvane {

// The image asset of the VPN connection icon (a glyph of our symbol table, not a system symbol).
inline constexpr const char* kVpnIconAsset = "icons8-icona-della-barra-di-stato-vpn";

// A traffic counter in the decimal count style, with "Zero" written "0" ("0 KB").
// Counters are unsigned; one past the signed 64-bit range is written from its real
// value, never wrapped into a negative count.
std::string trafficText(Context& ctx, std::uint64_t bytes);

// The time of the last restart, or now when the boot time is unknown: short date
// and short time in the current locale and time zone.
std::string restartTimeText(Context& ctx);

// One connection icon: a stroked 26 × 26 frame around the 20 × 20 icon, green
// when its flag is up, else gray (or the stored icons colour).
struct ConnectionIcon {
    std::string name;
    bool isOn = false;
    bool isAsset = false;  // an image asset of the bundle rather than a system symbol

    ui::View body(Context& ctx) const;
};

// The connections of the medium size, in the order they are shown.
std::vector<ConnectionIcon> connectionIcons(const GenericInfoNetwork& generic);

// The two rows of the traffic grid. Wired traffic (a desktop's Ethernet) is never shown as Wi-Fi:
// it takes the row of Wi-Fi when no wireless traffic was counted, else the row of mobile data when
// no modem carried any; with traffic on all three, Wi-Fi and mobile keep their rows.
enum class TrafficRow { wifi, wired, mobile };
std::pair<TrafficRow, TrafficRow> trafficRows(const DataUsageInfo& usage);

// The traffic grid both sizes embed: Wi-Fi and mobile rows, received and sent cells.
struct SmallNetworkView {
    DataUsageInfo networkInfo;
    bool showsWidgetBackground = true;

    ui::View body(Context& ctx) const;
};

struct WENetworkView {
    WETimelineEntry entry;
    WidgetFamily widgetFamily = WidgetFamily::systemSmall;
    bool showsWidgetBackground = true;

    ui::View body(Context& ctx) const;

private:
    ui::View small(Context& ctx) const;
    ui::View medium(Context& ctx) const;
};

// The catalogue's content builder of the network widget.
ui::View networkWidgetContent(Context& ctx, const WETimelineEntry& entry, const WidgetEnvironment& environment);

}  // namespace sysvane
