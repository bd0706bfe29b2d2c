// What kind of link an interface is. The phone names its links so that the name tells; Linux
// marks its wireless links in sysfs, and its names tell only the rest.
#pragma once

#include <string_view>

#include "platform/platform.hpp"

namespace sysvane::platform {

// The phone's names: local links "en*" (its Wi-Fi), cellular links "pdp_ip*".
inline InterfaceKind phoneInterfaceKind(std::string_view name) {
    if (name.starts_with("en")) return InterfaceKind::wifi;
    if (name.starts_with("pdp_ip")) return InterfaceKind::cellular;
    return InterfaceKind::other;
}

// A Linux link: wireless when the kernel says so (a "wireless" or "phy80211" entry in its sysfs
// folder) or, without its folder, by the wl* name; a modem when its device type is "wwan" or its
// name is a modem driver's (wwan*, rmnet*); wired when named as an Ethernet port (en*, eth*).
// Bridges, tunnels, virtual and loopback links count in none: their traffic passes over a
// physical link too.
inline InterfaceKind linuxInterfaceKind(std::string_view name, bool wireless, std::string_view deviceType) {
    if (wireless || name.starts_with("wl")) return InterfaceKind::wifi;
    if (deviceType == "wwan" || name.starts_with("wwan") || name.starts_with("rmnet")) return InterfaceKind::cellular;
    if (name.starts_with("en") || name.starts_with("eth")) return InterfaceKind::wired;
    return InterfaceKind::other;
}

}  // namespace sysvane::platform
