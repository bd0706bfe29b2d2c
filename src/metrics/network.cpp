#include "metrics/network.hpp"

#include <limits>

namespace sysvane {

namespace {

constexpr std::string_view kTunnelMarks[] = {"tap", "tun", "ppp", "ipsec"};

const std::string_view kHotspotNet = "172.20.10";

}  // namespace

bool NetworkStatus::isTunnelName(std::string_view name) {
    for (auto mark : kTunnelMarks)
        if (name.find(mark) != std::string_view::npos) return true;
    return false;
}

GenericInfoNetwork NetworkStatus::connectionFlags(Context& ctx) {
    // One reading of the services for all six flags, so that they agree with one another.
    const platform::SystemServices services = ctx.platform().network().systemServices();
    const std::string nan = ctx.text().text("NaN");
    const std::string address = services.wiFiIPAddress && services.connectedToWiFi ? *services.wiFiIPAddress : nan;

    GenericInfoNetwork flags;
    flags.connectedToHotspot = address != nan && address.starts_with(kHotspotNet);
    // A wired link connects the machine as well as Wi-Fi does.
    flags.connectedToNetwork = services.connectedToCellNetwork || services.connectedToWiFi || services.connectedToWired;
    flags.personalHotspotActive = services.isPersonalHotspotActive;
    flags.connectedToVpn = isVpnActive(ctx);
    flags.connectedToCell = services.connectedToCellNetwork;
    flags.connectedToWifi = services.connectedToWiFi;
    return flags;
}

bool NetworkStatus::isVpnActive(Context& ctx) {
    auto scoped = ctx.platform().network().scopedProxyInterfaces();
    if (!scoped) return false;
    for (const auto& name : *scoped)
        if (isTunnelName(name)) return true;
    return false;
}

namespace {
// Counters of several interfaces summed: a total that would wrap stays at the largest value.
template <typename T, typename U>
void add(T& total, U value) {
    if (__builtin_add_overflow(total, value, &total)) total = std::numeric_limits<T>::max();
}
}  // namespace

DataUsageInfo NetworkStatus::dataUsageTotals(Context& ctx) {
    DataUsageInfo totals;
    auto list = ctx.platform().network().interfaces();
    if (!list) return totals;
    for (const auto& entry : *list) {
        if (!entry.linkLevel || entry.name.empty()) continue;
        // The backend knows each link's kind; wired traffic is counted apart from Wi-Fi.
        switch (entry.kind) {
            case platform::InterfaceKind::wifi:
                add(totals.wifiReceived, entry.rxBytes);
                add(totals.wifiSent, entry.txBytes);
                break;
            case platform::InterfaceKind::wired:
                add(totals.wiredReceived, entry.rxBytes);
                add(totals.wiredSent, entry.txBytes);
                break;
            case platform::InterfaceKind::cellular:
                add(totals.wirelessWanDataReceived, entry.rxBytes);
                add(totals.wirelessWanDataSent, entry.txBytes);
                break;
            case platform::InterfaceKind::other: break;
        }
    }
    return totals;
}

}  // namespace sysvane
