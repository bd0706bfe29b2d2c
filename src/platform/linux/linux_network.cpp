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
                linkFiles_.push_back({name, KernelFile(folder + "/flags"), KernelFile(folder + "/operstate")});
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
            out.push_back({name, up, running});
        }
        return out;
    });
}

// Byte counters are the kernel's 64-bit ones, counted since each interface came up.
std::optional<std::vector<InterfaceRecord>> LinuxNetwork::interfaces() {
    auto text = files_.read(netDev_);
    if (!text) return std::nullopt;
    return parseNetDev(*text);
}

// Linux has no per-interface proxy settings; the interfaces that are up stand in for the scoped
// entries, so an up tunnel (tun*, tap*, ppp*, ipsec*) reads as a virtual private network.
std::optional<std::vector<std::string>> LinuxNetwork::scopedProxyInterfaces() {
    std::vector<std::string> names;
    for (const auto& link : linkStates())
        if (link.up) names.push_back(link.name);
    return names;
}

// Connected to Wi-Fi or to a cellular network means an interface of that group is up with a
// carrier; the Wi-Fi address is the IPv4 address of the first such local link, wireless first.
// A captured tree has no addresses. Linux knows no personal hotspot, headphone jack state that
// every driver reports, or modified system: those read false.
SystemServices LinuxNetwork::systemServices() {
    return services_.get(files_.live(), [&] { return readSystemServices(); });
}

SystemServices LinuxNetwork::readSystemServices() {
    SystemServices s;
    const auto links = linkStates();
    auto local = [](const LinkState& link) { return link.running && interfaceGroup(link.name) == InterfaceGroup::wifi; };
    for (const auto& link : links) {
        if (local(link)) s.connectedToWiFi = true;
        else if (link.running && interfaceGroup(link.name) == InterfaceGroup::cellular) s.connectedToCellNetwork = true;
    }
    // Wireless links first, each group in the kernel's order; walked twice rather than sorted
    // into a list of its own, as this runs for every entry.
    for (const bool wireless : {true, false})
        for (const auto& link : links)
            if (local(link) && link.name.starts_with("wl") == wireless)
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
