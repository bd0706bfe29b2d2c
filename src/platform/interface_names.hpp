// Which traffic group an interface belongs to, by its name. Shared by the network sampler
// (byte totals) and the Linux backend (connection flags), so both agree.
#pragma once

#include <string_view>

namespace sysvane::platform {

enum class InterfaceGroup { none, wifi, cellular };

// The phone names its local links "en*" and its cellular links "pdp_ip*"; Linux names them wl*
// (wireless), en*/eth* (wired) and wwan*/rmnet* (cellular modems). Wired local links count with
// Wi-Fi: both are the machine's own local network.
inline InterfaceGroup interfaceGroup(std::string_view name) {
    for (std::string_view p : {"en", "wl", "eth"})
        if (name.starts_with(p)) return InterfaceGroup::wifi;
    for (std::string_view p : {"pdp_ip", "wwan", "rmnet"})
        if (name.starts_with(p)) return InterfaceGroup::cellular;
    return InterfaceGroup::none;
}

}  // namespace sysvane::platform
