#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/interface_names.hpp"
#include "platform/linux/linux_sources.hpp"
#include "platform/linux/parsers.hpp"
#include "platform/linux/sound_jacks.hpp"

namespace sysvane::platform {

namespace {

constexpr std::uint64_t kUp = 0x1;  // IFF_UP: configured up

}  // namespace

std::vector<LinuxNetwork::LinkState> LinuxNetwork::linkStates() {
    return links_.get(files_.live(), [&] {
        std::vector<LinkState> out;
        // The kept listing is the one the files were made for: no names to compare.
        auto names = files_.list("sys/class/net");
        if (!names.sameAs(linkListing_) &&
            !std::equal(names.begin(), names.end(), linkFiles_.begin(), linkFiles_.end(),
                        [](const std::string& name, const LinkFiles& link) { return name == link.name; })) {
            linkFiles_.clear();
            for (const auto& name : names) {
                const std::string folder = "sys/class/net/" + name;
                linkFiles_.push_back(
                    {name, KernelFile(folder + "/flags"), KernelFile(folder + "/operstate"), kindOf(name)});
            }
        }
        linkListing_ = std::move(names);
        out.reserve(linkFiles_.size());
        for (auto& link : linkFiles_) {
            const std::string& name = link.name;
            auto flags = files_.read(link.flags);
            if (!flags) continue;  // bonding_masters and other plain files
            const bool up = (parseHex(*flags).value_or(0) & kUp) != 0;
            // Operational means a link (carrier, association); drivers that cannot tell say "unknown".
            bool running = false;
            if (up) {
                auto state = files_.readLine(link.operstate).value_or("");
                running = state == "up" || state == "unknown";
            }
            out.push_back({name, up, running, link.kind});
        }
        return out;
    });
}

// The kernel marks a wireless link with a "wireless" folder (the wireless extensions) or a
// "phy80211" link (cfg80211 drivers); a modem's uevent says DEVTYPE=wwan.
InterfaceKind LinuxNetwork::kindOf(const std::string& name) {
    const std::string folder = "sys/class/net/" + name;
    std::error_code ec;
    const bool wireless = std::filesystem::exists(files_.path(folder + "/wireless"), ec) ||
                          std::filesystem::exists(files_.path(folder + "/phy80211"), ec);
    std::string deviceType;
    if (auto uevent = files_.read(folder + "/uevent"))
        for (const auto& [key, value] : parseOsRelease(*uevent))
            if (key == "DEVTYPE") deviceType = value;
    return linuxInterfaceKind(name, wireless, deviceType);
}

// Byte counters are the kernel's 64-bit ones, counted since each interface came up. Each link's
// kind comes from its sysfs folder; one /proc/net/dev lists without a folder goes by its name.
std::optional<std::vector<InterfaceRecord>> LinuxNetwork::interfaces() {
    auto text = files_.read(netDev_);
    if (!text) return std::nullopt;
    auto records = parseNetDev(*text);
    const auto links = linkStates();
    for (auto& record : records) {
        auto link = std::find_if(links.begin(), links.end(), [&](const LinkState& l) { return l.name == record.name; });
        record.kind = link != links.end() ? link->kind : linuxInterfaceKind(record.name, false, "");
    }
    return records;
}

// Linux has no per-interface proxy settings; the interfaces that are up stand in for the scoped
// entries, so an up tunnel (tun*, tap*, ppp*, ipsec*) reads as a virtual private network.
std::optional<std::vector<std::string>> LinuxNetwork::scopedProxyInterfaces() {
    std::vector<std::string> names;
    for (const auto& link : linkStates())
        if (link.up) names.push_back(link.name);
    return names;
}

// Connected to Wi-Fi, to a wired network or to a cellular network means a link of that kind is
// up with a carrier; the Wi-Fi address is the IPv4 address of the first such wireless link. A
// captured tree has no addresses. Linux knows no personal hotspot or modified system: those read
// false. Headphones are told by the sound cards' jack controls where the machine has them; a
// captured tree has none, and a machine without one reads unknown.
SystemServices LinuxNetwork::systemServices() {
    return services_.get(files_.live(), [&] { return readSystemServices(); });
}

SystemServices LinuxNetwork::readSystemServices() {
    SystemServices s;
    s.headphonesAttached = files_.live() ? headphoneJacks() : std::nullopt;
    const auto links = linkStates();
    for (const auto& link : links) {
        if (!link.running) continue;
        s.connectedToWiFi |= link.kind == InterfaceKind::wifi;
        s.connectedToWired |= link.kind == InterfaceKind::wired;
        s.connectedToCellNetwork |= link.kind == InterfaceKind::cellular;
    }
    for (const auto& link : links)
        if (link.running && link.kind == InterfaceKind::wifi)
            if ((s.wiFiIPAddress = ipv4Address(link.name))) return s;
    return s;
}

std::optional<std::string> LinuxNetwork::ipv4Address(const std::string& interface) {
    if (!files_.live() || interface.size() >= IFNAMSIZ) return std::nullopt;
    int fd;
    {
        std::lock_guard lock(mutex_);
        if (!socket_) socket_ = Fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        fd = socket_.get();
    }
    if (fd < 0) return std::nullopt;
    files_.noteAddress(interface);
    ifreq request{};
    std::memcpy(request.ifr_name, interface.c_str(), interface.size() + 1);
    request.ifr_addr.sa_family = AF_INET;
    if (::ioctl(fd, SIOCGIFADDR, &request) != 0) return std::nullopt;
    return ipv4Text(reinterpret_cast<const sockaddr_in*>(&request.ifr_addr)->sin_addr.s_addr);
}

// No telephony service reports a radio access technology on Linux.
std::optional<std::vector<std::pair<std::string, std::string>>> LinuxNetwork::radioAccessTechnology() {
    return std::nullopt;
}

}  // namespace sysvane::platform
