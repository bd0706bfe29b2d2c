/*
 * Checks how interface counters are summed per kind of link, how an interface name is mapped to
 * its kind, and how VPN, hotspot and connection flags are derived. Each FixtureWorld is built from
 * a JSON text that plays the machine, and NetworkStatus reads it through the context. The name
 * rules are also called directly, since Linux and the phone sort the same name differently. The
 * table-driven tests stream the row's input into the failure message, because an EXPECT failure
 * lets the loop run on.
 */
#include <gtest/gtest.h>

#include "metrics/network.hpp"
#include "platform/interface_names.hpp"
#include "support/fixtures.hpp"

namespace sysvane {
namespace {

using testing::FixtureWorld;

// Wi-Fi received is en0 plus en2, 1000 + 10 = 1010. The second en0 entry is not link level and
// must stay out, or its 7777 bytes would be added on top. Loopback, the tunnel and the entry
// without a name belong to no group, so their 99s appear in no total.
TEST(NetworkStatus, TotalsByInterfaceGroup) {
    FixtureWorld w(R"({"interfaces": [
        {"name": "en0", "linkLevel": true, "rxBytes": 1000, "txBytes": 500},
        {"name": "en0", "linkLevel": false, "rxBytes": 7777, "txBytes": 7777},
        {"name": "en2", "linkLevel": true, "rxBytes": 10, "txBytes": 5},
        {"name": "pdp_ip0", "linkLevel": true, "rxBytes": 2000, "txBytes": 300},
        {"name": "lo0", "linkLevel": true, "rxBytes": 99, "txBytes": 99},
        {"name": "utun3", "linkLevel": true, "rxBytes": 99, "txBytes": 99},
        {"linkLevel": true, "rxBytes": 99, "txBytes": 99}]})");
    auto u = NetworkStatus::dataUsageTotals(*w.context);
    EXPECT_EQ(u.wifiReceived, 1010u);
    EXPECT_EQ(u.wifiSent, 505u);
    EXPECT_EQ(u.wirelessWanDataReceived, 2000u);
    EXPECT_EQ(u.wirelessWanDataSent, 300u);

    // A failed interface listing gives zero totals rather than an error the caller has to handle.
    FixtureWorld failed(R"({"interfaces": null})");
    auto zero = NetworkStatus::dataUsageTotals(*failed.context);
    EXPECT_EQ(zero.wifiReceived + zero.wifiSent + zero.wirelessWanDataReceived + zero.wirelessWanDataSent, 0u);
}

TEST(NetworkStatus, LinuxLinkKinds) {
    using K = platform::InterfaceKind;
    struct Case {
        const char* name;
        bool wireless;        // a "wireless" or "phy80211" entry in its sysfs folder
        const char* devtype;  // DEVTYPE of its uevent
        K kind;
    };
    // The rows pin which evidence wins. The wireless flag outranks the name, so eth1 can be Wi-Fi,
    // while a plain eth0 is wired. With no flag and an empty DEVTYPE the name decides, and a name
    // that fits no group ends as other, which keeps bridges, loopback and tunnels out of the
    // totals.
    for (auto c : std::vector<Case>{{"wlp2s0", true, "wlan", K::wifi},
                                    {"eth1", true, "", K::wifi},    // an old driver's name, wireless all the same
                                    {"wlan0", false, "", K::wifi},  // no folder to look at: its name
                                    {"enp3s0", false, "", K::wired},
                                    {"eth0", false, "", K::wired},
                                    {"enx0011223344", false, "", K::wired},  // USB Ethernet
                                    {"wwp0s20f0u6i4", false, "wwan", K::cellular},
                                    {"wwan0", false, "", K::cellular},
                                    {"rmnet_data0", false, "", K::cellular},
                                    {"pdp_ip0", false, "", K::other},  // a phone's name means nothing here
                                    {"docker0", false, "bridge", K::other},
                                    {"lo", false, "", K::other},
                                    {"tun0", false, "", K::other}})
        EXPECT_EQ(platform::linuxInterfaceKind(c.name, c.wireless, c.devtype), c.kind) << c.name;
    // The phone's names, which the fixture uses unless an interface says its kind.
    EXPECT_EQ(platform::phoneInterfaceKind("en2"), K::wifi);
    // The phone rules accept the pdp_ip prefix that the Linux rules above sort as other.
    EXPECT_EQ(platform::phoneInterfaceKind("pdp_ip1"), K::cellular);
    EXPECT_EQ(platform::phoneInterfaceKind("utun3"), K::other);

    // Wired traffic is counted apart, never as Wi-Fi; 64-bit counters add without wrapping at 2^32.
    FixtureWorld w(R"({"interfaces": [
        {"name": "wlan0", "linkLevel": true, "rxBytes": 10437182923, "txBytes": 1, "kind": "wifi"},
        {"name": "eth0", "linkLevel": true, "rxBytes": 68210035552, "txBytes": 2, "kind": "wired"},
        {"name": "eth1", "linkLevel": true, "rxBytes": 5, "txBytes": 5, "kind": "wired"},
        {"name": "en0", "linkLevel": true, "rxBytes": 7, "txBytes": 7, "kind": "other"}]})");
    // An explicit kind overrides the name: en0 would pass for Wi-Fi by the phone's rules, but
    // marked other its 7 bytes are left out. The two wired links add up to 68210035552 + 5
    // received and 2 + 5 sent.
    auto u = NetworkStatus::dataUsageTotals(*w.context);
    EXPECT_EQ(u.wifiReceived, 10437182923u);
    EXPECT_EQ(u.wiredReceived, 68210035557u);
    EXPECT_EQ(u.wiredSent, 7u);
    EXPECT_EQ(u.wirelessWanDataReceived, 0u);
}

TEST(NetworkStatus, VpnFromScopedProxyNames) {
    struct Case {
        const char* proxy;
        bool vpn;
    };
    // One tunnel-like key under __SCOPED__ is enough, even beside en0. The match is
    // case-sensitive, so UTUN3 does not count, and the names must be keys of an object: an array
    // holding utun3, a bare string, an empty object or null all read as no VPN.
    for (auto c : std::vector<Case>{{R"({"__SCOPED__": {"utun3": {}}})", true},
                                    {R"({"__SCOPED__": {"ipsec0": {}, "en0": {}}})", true},
                                    {R"({"__SCOPED__": {"ppp0": {}}})", true},
                                    {R"({"__SCOPED__": {"tap1": {}}})", true},
                                    {R"({"__SCOPED__": {"en0": {}}})", false},
                                    {R"({"__SCOPED__": {"UTUN3": {}}})", false},
                                    {R"({"__SCOPED__": ["utun3"]})", false},
                                    {R"({"HTTPEnable": 1})", false},
                                    {R"({})", false},
                                    {R"("utun3")", false},
                                    {"null", false}}) {
        // The row's text is pasted in unquoted, so each one must be a complete JSON value; that is
        // why the bare string row carries its own quotes.
        FixtureWorld w(std::string(R"({"proxySettings": )") + c.proxy + "}");
        EXPECT_EQ(NetworkStatus::isVpnActive(*w.context), c.vpn) << c.proxy;
        EXPECT_EQ(NetworkStatus::connectionFlags(*w.context).connectedToVpn, c.vpn) << c.proxy;
    }
}

TEST(NetworkStatus, ConnectionFlags) {
    struct Case {
        const char* services;
        GenericInfoNetwork expected;  // network, hotspotActive, toHotspot, vpn, cell, wifi
    };
    for (const auto& c : std::vector<Case>{
             {R"({"wiFiIPAddress": "172.20.10.4", "connectedToWiFi": true})", {true, false, true, false, false, true}},
             {R"({"wiFiIPAddress": "192.168.1.4", "connectedToWiFi": true})", {true, false, false, false, false, true}},
             {R"({"wiFiIPAddress": "172.20.10.4", "connectedToWiFi": false})",
              {false, false, false, false, false, false}},
             {R"({"wiFiIPAddress": null, "connectedToWiFi": true})", {true, false, false, false, false, true}},
             {R"({"connectedToCellNetwork": true})", {true, false, false, false, true, false}},
             {R"({"connectedToCellNetwork": true, "isPersonalHotspotActive": true})",
              {true, true, false, false, true, false}},
             // A wired link connects the machine, and is not Wi-Fi.
             {R"({"connectedToWired": true})", {true, false, false, false, false, false}},
         }) {
        FixtureWorld w(std::string(R"({"systemServices": )") + c.services + "}");
        auto f = NetworkStatus::connectionFlags(*w.context);
        EXPECT_EQ(f.connectedToNetwork, c.expected.connectedToNetwork) << c.services;
        EXPECT_EQ(f.personalHotspotActive, c.expected.personalHotspotActive) << c.services;
        EXPECT_EQ(f.connectedToHotspot, c.expected.connectedToHotspot) << c.services;
        // No row supplies proxy settings, so the VPN flag is expected to be false throughout.
        EXPECT_EQ(f.connectedToVpn, c.expected.connectedToVpn) << c.services;
        EXPECT_EQ(f.connectedToCell, c.expected.connectedToCell) << c.services;
        EXPECT_EQ(f.connectedToWifi, c.expected.connectedToWifi) << c.services;
    }
}

}  // namespace
}  // namespace sysvane
