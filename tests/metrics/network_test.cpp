#include <gtest/gtest.h>

#include "metrics/network.hpp"
#include "support/fixtures.hpp"

namespace sysvane {
namespace {

using testing::FixtureWorld;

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

    FixtureWorld failed(R"({"interfaces": null})");
    auto zero = NetworkStatus::dataUsageTotals(*failed.context);
    EXPECT_EQ(zero.wifiReceived + zero.wifiSent + zero.wirelessWanDataReceived + zero.wirelessWanDataSent, 0u);
}

TEST(NetworkStatus, LinuxNamesJoinTheTwoGroups) {
    using G = NetworkStatus::Group;
    struct Case {
        const char* name;
        G group;
    };
    for (auto c : std::vector<Case>{{"en0", G::wifi},       {"enp3s0", G::wifi},     {"wlan0", G::wifi},
                                    {"wlp2s0", G::wifi},    {"eth0", G::wifi},       {"pdp_ip1", G::cellular},
                                    {"wwan0", G::cellular}, {"rmnet_data0", G::cellular}, {"lo", G::none},
                                    {"docker0", G::none},   {"tun0", G::none},       {"e", G::none}})
        EXPECT_EQ(NetworkStatus::groupOf(c.name), c.group) << c.name;
    // 64-bit counters add without wrapping at 2^32.
    FixtureWorld w(R"({"interfaces": [{"name": "wlan0", "linkLevel": true, "rxBytes": 10437182923, "txBytes": 1},
                                      {"name": "eth0", "linkLevel": true, "rxBytes": 68210035552, "txBytes": 1}]})");
    EXPECT_EQ(NetworkStatus::dataUsageTotals(*w.context).wifiReceived, 78647218475u);
}

TEST(NetworkStatus, VpnFromScopedProxyNames) {
    struct Case {
        const char* proxy;
        bool vpn;
    };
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
             {R"({"wiFiIPAddress": "172.20.10.4", "connectedToWiFi": false})", {false, false, false, false, false, false}},
             {R"({"wiFiIPAddress": null, "connectedToWiFi": true})", {true, false, false, false, false, true}},
             {R"({"connectedToCellNetwork": true})", {true, false, false, false, true, false}},
             {R"({"connectedToCellNetwork": true, "isPersonalHotspotActive": true})",
              {true, true, false, false, true, false}},
         }) {
        FixtureWorld w(std::string(R"({"systemServices": )") + c.services + "}");
        auto f = NetworkStatus::connectionFlags(*w.context);
        EXPECT_EQ(f.connectedToNetwork, c.expected.connectedToNetwork) << c.services;
        EXPECT_EQ(f.personalHotspotActive, c.expected.personalHotspotActive) << c.services;
        EXPECT_EQ(f.connectedToHotspot, c.expected.connectedToHotspot) << c.services;
        EXPECT_EQ(f.connectedToVpn, c.expected.connectedToVpn) << c.services;
        EXPECT_EQ(f.connectedToCell, c.expected.connectedToCell) << c.services;
        EXPECT_EQ(f.connectedToWifi, c.expected.connectedToWifi) << c.services;
    }
}

}  // namespace
}  // namespace sysvane
