// The Linux backend read through the samplers, on copies of two captured kernel trees and on
// small trees written by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "metrics/cpu.hpp"
#include "metrics/device.hpp"
#include "metrics/memory.hpp"
#include "metrics/network.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/linux_sources.hpp"
#include "support/scoped_env.hpp"
#include "timeline/entry.hpp"
#include "timeline/entry_json.hpp"

namespace sysvane {
namespace {

std::filesystem::path captured(const char* root) {
    return std::filesystem::path(SYSVANE_TEST_DATA_DIR) / "metrics" / root;
}

struct LinuxWorld {
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<Context> context;
    explicit LinuxWorld(const std::filesystem::path& root)
        : platform(platform::makeLinuxPlatform({root, std::string("en_US")})),
          context(std::make_unique<Context>(*platform, SYSVANE_RESOURCE_DIR)) {}
};

// A scratch root the test writes, removed at the end.
class ScratchRoot {
public:
    ScratchRoot() {
        dir_ = std::filesystem::temp_directory_path() /
               ("sysvane-root-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
    }
    ~ScratchRoot() { std::filesystem::remove_all(dir_); }
    void write(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories((dir_ / relative).parent_path());
        std::ofstream(dir_ / relative) << text;
    }
    const std::filesystem::path& path() const { return dir_; }

private:
    static inline int counter_ = 0;
    std::filesystem::path dir_;
};

class LinuxBackend : public ::testing::Test {
protected:
    void SetUp() override { CpuStatus::reset(); }
    void TearDown() override { CpuStatus::reset(); }
};

TEST_F(LinuxBackend, NodeExporterTreeCarriesItsFigures) {
    LinuxWorld w(captured("node_exporter"));
    auto& host = w.platform->host();
    const std::int64_t P = static_cast<std::int64_t>(*host.pageSize());
    EXPECT_EQ(host.physicalMemory(), 3831959552u);

    WETimelineEntry e = makeTimelineEntry(*w.context, DataWidgetToLoadType::device, false);
    ASSERT_EQ(e.RAMInfo.size(), 10u);
    EXPECT_EQ(e.RAMInfo["total"], 3831959552);
    // No MemAvailable on that kernel: free is MemFree + SReclaimable (the estimate less the
    // inactive file cache), inactive is Inactive(file), each in whole pages.
    EXPECT_LE(std::abs(276729856 - e.RAMInfo["free"]), P);
    EXPECT_LE(std::abs(2287017984 - e.RAMInfo["active"]), P);
    EXPECT_LE(std::abs(149172224 - e.RAMInfo["inactive"]), P);
    EXPECT_EQ(e.RAMInfo["used"], e.RAMInfo["total"] - e.RAMInfo["free"]);

    // The first processor reading is the average since boot: 100 Hz ticks of the total line.
    auto t = *host.cpuLoad();
    double total = double(t.user) + t.system + t.idle + t.nice;
    EXPECT_DOUBLE_EQ(e.CPUInfo.user, 100.0 * t.user / total);

    auto& u = e.NETWORKInfo.dataUsage;
    // wlan0 (no sysfs folder in this tree: by its name) is Wi-Fi; eth0 is wired, never Wi-Fi.
    EXPECT_EQ(u.wifiReceived, 10437182923u);
    EXPECT_EQ(u.wifiSent, 2851649360u);
    EXPECT_EQ(u.wiredReceived, 68210035552u);
    EXPECT_EQ(u.wiredSent, 9315587528u);
    EXPECT_EQ(u.wirelessWanDataReceived, 0u);

    // eth0 is up with a carrier: connected, by wire; the tree has no tunnel interface.
    auto& g = e.NETWORKInfo.generic;
    EXPECT_TRUE(g.connectedToNetwork);
    EXPECT_FALSE(g.connectedToWifi || g.connectedToVpn || g.connectedToCell || g.connectedToHotspot);

    // BAT0 at 81 %, discharging.
    EXPECT_EQ(e.BATTERYInfo, static_cast<double>(0.81f));
    auto b = DeviceStatus::batteryInfo(*w.context);
    EXPECT_EQ(b.batteryState, "Discharging");

    EXPECT_EQ(e.DEVICEInfo.model, "PowerEdge R6515");
    EXPECT_EQ(e.DEVICEInfo.modelCode, "PowerEdge R6515");
    EXPECT_EQ(e.DEVICEInfo.thermalStateText, "Nominal");           // 12.376 °C, no trip points
    EXPECT_EQ(e.DEVICEInfo.lastReboot, "12/10/14, 3:47\u202FAM");  // btime 1418183276, UTC
    EXPECT_TRUE(w.platform->device().isiOSAppOnMac());             // chassis 23, rack mount
    EXPECT_EQ(DeviceStatus::deviceSymbol(*w.context).name, "desktopcomputer");

    // No screen in this tree: its facts are unknown, not a 0 x 0 OLED screen.
    EXPECT_EQ(e.DISPLAYInfo.physicalResolution, "N/A");
    EXPECT_EQ(e.DISPLAYInfo.logicalResolution, "N/A");
    EXPECT_EQ(e.DISPLAYInfo.renderScale, "N/A");
    EXPECT_EQ(e.DISPLAYInfo.isOled, std::nullopt);
    EXPECT_EQ(e.DISPLAYInfo.isZoomed, std::nullopt);
    EXPECT_EQ(e.DISPLAYInfo.isCaptured, std::nullopt);
    EXPECT_EQ(e.DISPLAYInfo.maximumFramesPerSecond, 0);
    EXPECT_EQ(e.DEVICEInfo.areHeadphonesAttached, std::nullopt);
}

TEST_F(LinuxBackend, ProcfsTreeCarriesItsFigures) {
    LinuxWorld w(captured("procfs"));
    WETimelineEntry e = makeTimelineEntry(*w.context, DataWidgetToLoadType::ram, false);
    const std::int64_t P = static_cast<std::int64_t>(*w.platform->host().pageSize());
    EXPECT_EQ(e.RAMInfo["total"], 16042172416);
    EXPECT_LE(std::abs(2230730752 - e.RAMInfo["free"]), P);      // MemFree + SReclaimable
    EXPECT_LE(std::abs(6689218560 - e.RAMInfo["inactive"]), P);  // Inactive(file)
    EXPECT_LE(std::abs(22951936 - e.RAMInfo["compressor"]), P);  // zswap
    EXPECT_EQ(e.RAMInfo["pressure"], e.RAMInfo["wire"] + e.RAMInfo["compressor"]);

    auto t = *w.platform->host().cpuLoad();
    EXPECT_EQ(t.user, 301854u);

    EXPECT_EQ(e.NETWORKInfo.dataUsage.wiredReceived, 874354587u);
    EXPECT_EQ(e.NETWORKInfo.dataUsage.wiredSent, 563352563u);
    EXPECT_EQ(e.NETWORKInfo.dataUsage.wifiReceived, 0u);
    EXPECT_EQ(e.BATTERYInfo, static_cast<double>(0.98f));

    // The connected DisplayPort monitor: its preferred mode, 60 Hz since its EDID is unreadable.
    EXPECT_EQ(e.DISPLAYInfo.physicalResolution, "1920 x 1200");
    EXPECT_EQ(e.DISPLAYInfo.logicalResolution, "1920 x 1200");
    EXPECT_EQ(e.DISPLAYInfo.renderScale, "1x");
    EXPECT_EQ(e.DISPLAYInfo.maximumFramesPerSecond, 60);
    EXPECT_EQ(e.DISPLAYInfo.screenBrightness, 100);  // no backlight: full
    // A screen is there, but whether it is zoomed or captured no kernel file tells.
    EXPECT_EQ(e.DISPLAYInfo.isZoomed, std::nullopt);
    EXPECT_EQ(e.DISPLAYInfo.isCaptured, std::nullopt);
    EXPECT_EQ(e.DEVICEInfo.thermalStateText, "Nominal");  // -44 °C
}

TEST_F(LinuxBackend, ScratchTreeStates) {
    ScratchRoot root;
    root.write("proc/stat", "cpu  100 0 100 800 0 0 0 0 0 0\nbtime 1772445600\n");
    root.write("sys/class/net/tun0/flags", "0x1091\n");
    root.write("sys/class/net/tun0/operstate", "unknown\n");
    root.write("sys/class/net/wwan0/flags", "0x1091\n");
    root.write("sys/class/net/wwan0/operstate", "up\n");
    root.write("sys/class/net/wlan0/flags", "0x1003\n");
    root.write("sys/class/net/wlan0/operstate", "dormant\n");
    root.write("sys/class/power_supply/BAT1/type", "Battery\n");
    root.write("sys/class/power_supply/BAT1/status", "Charging\n");
    root.write("sys/class/power_supply/BAT1/charge_now", "1500000\n");
    root.write("sys/class/power_supply/BAT1/charge_full", "3000000\n");
    root.write("sys/class/thermal/thermal_zone0/temp", "91000\n");
    root.write("sys/class/thermal/thermal_zone0/trip_point_0_type", "passive\n");
    root.write("sys/class/thermal/thermal_zone0/trip_point_0_temp", "90000\n");
    root.write("sys/class/thermal/thermal_zone0/trip_point_1_type", "critical\n");
    root.write("sys/class/thermal/thermal_zone0/trip_point_1_temp", "105000\n");
    root.write("sys/firmware/acpi/platform_profile", "low-power\n");
    root.write("sys/class/dmi/id/chassis_type", "30\n");
    root.write("sys/class/drm/card0-eDP-1/status", "connected\n");
    root.write("sys/class/drm/card0-eDP-1/modes", "2256x1504\n1920x1200\n");
    root.write("sys/class/drm/card0-HDMI-A-1/status", "connected\n");
    root.write("sys/class/drm/card0-HDMI-A-1/modes", "3840x2160\n");
    root.write("sys/class/backlight/intel_backlight/brightness", "300\n");
    root.write("sys/class/backlight/intel_backlight/max_brightness", "1000\n");
    root.write("etc/os-release", "NAME=\"Fedora Linux\"\nVERSION_ID=40\n");
    root.write("proc/sys/kernel/osrelease", "6.8.5-301.fc40.x86_64\n");

    LinuxWorld w(root.path());
    auto& d = w.platform->device();
    EXPECT_FALSE(w.platform->host().vmStatistics64());  // no meminfo: the host refuses
    EXPECT_EQ(d.thermalState(), 2);
    EXPECT_TRUE(d.isLowPowerModeEnabled());
    EXPECT_EQ(d.idiom(), platform::Idiom::pad);
    EXPECT_FALSE(d.isiOSAppOnMac());
    EXPECT_EQ(d.systemName(), "Fedora");  // NAME "Fedora Linux", short
    EXPECT_EQ(d.systemVersion(), "40");
    EXPECT_EQ(d.osBuildVersion(), "6.8.5-301.fc40.x86_64");
    EXPECT_EQ(d.bootTime()->sec, 1772445600);
    auto b = d.battery();
    EXPECT_EQ(b.state, 2);
    EXPECT_FLOAT_EQ(b.level, 0.5f);
    auto s = d.screen();
    EXPECT_EQ(s.nativeWidth, 2256);  // the built-in panel is the main screen
    EXPECT_DOUBLE_EQ(s.brightness, 0.3);

    // The tunnel is up: a VPN. The modem has a carrier: cellular. Wi-Fi is not associated.
    auto g = NetworkStatus::connectionFlags(*w.context);
    EXPECT_TRUE(g.connectedToVpn);
    EXPECT_TRUE(g.connectedToCell);
    EXPECT_FALSE(g.connectedToWifi);
    EXPECT_TRUE(g.connectedToNetwork);
    EXPECT_FALSE(g.connectedToHotspot);  // a captured tree has no addresses

    auto e = makeTimelineEntry(*w.context, DataWidgetToLoadType::network, false);
    EXPECT_TRUE(e.RAMInfo.empty());                         // meminfo unreadable
    EXPECT_EQ(e.STORAGEInfo.total, 0);                      // no home in this tree
    EXPECT_DOUBLE_EQ(e.CPUInfo.user, 10);                   // the rest still comes through
    EXPECT_EQ(e.DEVICEInfo.model, e.DEVICEInfo.modelCode);  // no DMI, no device tree: the architecture
    EXPECT_FALSE(e.DEVICEInfo.modelCode.empty());
    EXPECT_EQ(e.DEVICEInfo.thermalStateText, "Serious");
    EXPECT_EQ(e.DEVICEInfo.systemName, "Fedora");
    EXPECT_NE(e.DEVICEInfo.uptime, "N/A");
}

TEST_F(LinuxBackend, DocumentsDirectoryFromXdgElseHome) {
    ScratchRoot root;
    testing::ScopedEnv env;
    env.set("HOME", "/home/tester").unset("XDG_CONFIG_HOME");
    root.write("home/tester/.config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    platform::KernelFiles files(root.path());
    platform::LinuxVolumes volumes(files);
    EXPECT_EQ(volumes.documentsDirectory(), root.path() / "home/tester/Dokumente");
    EXPECT_TRUE(volumes.documentsDirectoryExists());  // the home directory stands in
    std::filesystem::remove_all(root.path() / "home");
    EXPECT_FALSE(volumes.documentsDirectoryExists());
    EXPECT_FALSE(volumes.documentsVolume());
    std::filesystem::create_directories(root.path() / "home/tester/Dokumente");
    auto caps = volumes.documentsVolume();
    ASSERT_TRUE(caps);
    EXPECT_GT(*caps->total, 0);
    EXPECT_EQ(caps->available, caps->availableForImportantUsage);
}

TEST_F(LinuxBackend, FilesAreReadAfreshEachTime) {
    ScratchRoot root;
    root.write("sys/class/power_supply/BAT0/type", "Battery\n");
    root.write("sys/class/power_supply/BAT0/status", "Discharging\n");
    root.write("sys/class/power_supply/BAT0/capacity", "40\n");
    LinuxWorld w(root.path());
    EXPECT_FLOAT_EQ(w.platform->device().battery().level, 0.4f);
    // Rewritten in place (same file, kept open): the next reading sees it.
    root.write("sys/class/power_supply/BAT0/capacity", "39\n");
    EXPECT_FLOAT_EQ(w.platform->device().battery().level, 0.39f);
    // The battery goes away: the supply list no longer names it.
    std::filesystem::remove_all(root.path() / "sys/class/power_supply/BAT0");
    EXPECT_EQ(w.platform->device().battery().state, 0);
    EXPECT_FALSE(w.platform->device().battery().present);
}

// Links are told apart by what the kernel says of them: Wi-Fi only where it marks a wireless
// link, a modem by its device type, wired Ethernet on its own; bridges and loopback in none.
TEST_F(LinuxBackend, WiredTrafficIsNeverWiFi) {
    LinuxWorld w(captured("wired-wireless"));
    auto records = *w.platform->network().interfaces();
    auto kindOf = [&](const std::string& name) {
        for (const auto& r : records)
            if (r.name == name) return r.kind;
        ADD_FAILURE() << name << " not listed";
        return platform::InterfaceKind::other;
    };
    using K = platform::InterfaceKind;
    EXPECT_EQ(kindOf("wlp2s0"), K::wifi);  // its phy80211 link
    EXPECT_EQ(kindOf("eth1"), K::wifi);    // its wireless folder, whatever its name
    EXPECT_EQ(kindOf("eno1"), K::wired);
    EXPECT_EQ(kindOf("enx00e04c680001"), K::wired);
    EXPECT_EQ(kindOf("wwp0s20f0u6i4"), K::cellular);  // DEVTYPE=wwan
    EXPECT_EQ(kindOf("docker0"), K::other);
    EXPECT_EQ(kindOf("lo"), K::other);

    auto e = makeTimelineEntry(*w.context, DataWidgetToLoadType::network, false);
    const auto& u = e.NETWORKInfo.dataUsage;
    EXPECT_EQ(u.wifiReceived, 1043718292u + 1000u);
    EXPECT_EQ(u.wifiSent, 285164936u + 2000u);
    EXPECT_EQ(u.wiredReceived, 22950000000u + 300u);
    EXPECT_EQ(u.wiredSent, 1500000000u + 400u);
    EXPECT_EQ(u.wirelessWanDataReceived, 5000000u);
    EXPECT_EQ(u.wirelessWanDataSent, 600000u);

    const auto& g = e.NETWORKInfo.generic;
    EXPECT_TRUE(g.connectedToWifi && g.connectedToCell && g.connectedToNetwork);
    auto services = w.platform->network().systemServices();
    EXPECT_TRUE(services.connectedToWired);

    // Ethernet alone (the Wi-Fi card and the modem gone): connected, but not to Wi-Fi or a cellular network.
    ScratchRoot desktop;
    desktop.write("sys/class/net/eno1/flags", "0x1003\n");
    desktop.write("sys/class/net/eno1/operstate", "up\n");
    desktop.write("sys/class/net/docker0/flags", "0x1003\n");
    desktop.write("sys/class/net/docker0/operstate", "up\n");
    LinuxWorld d(desktop.path());
    auto flags = NetworkStatus::connectionFlags(*d.context);
    EXPECT_TRUE(flags.connectedToNetwork);
    EXPECT_FALSE(flags.connectedToWifi || flags.connectedToCell);
}

// What the machine cannot tell reads as unknown: no battery, no thermal zone, no screen, the
// headphones a captured tree has no sound card for, and the zoom and capture Linux never tells.
TEST_F(LinuxBackend, WhatTheMachineCannotTellIsUnknown) {
    LinuxWorld w(captured("wired-wireless"));  // no power supply, thermal zone or DRM connector
    auto& d = w.platform->device();
    EXPECT_FALSE(d.battery().present);
    EXPECT_EQ(d.thermalState(), -1);
    EXPECT_FALSE(d.screen().connected);

    auto e = makeTimelineEntry(*w.context, DataWidgetToLoadType::device, false);
    EXPECT_TRUE(std::isnan(e.BATTERYInfo));
    EXPECT_EQ(DeviceStatus::batteryInfo(*w.context).batteryState, "N/A");
    EXPECT_EQ(e.DEVICEInfo.thermalStateText, "Unknown");
    EXPECT_EQ(e.DEVICEInfo.thermalStateColorHex, ui::system_colors::label());
    EXPECT_EQ(e.DEVICEInfo.areHeadphonesAttached, std::nullopt);
    EXPECT_EQ(e.DISPLAYInfo.physicalResolution, "N/A");
    EXPECT_EQ(e.DISPLAYInfo.isOled, std::nullopt);
    EXPECT_EQ(e.DISPLAYInfo.isZoomed, std::nullopt);
    EXPECT_EQ(e.DISPLAYInfo.isCaptured, std::nullopt);
    EXPECT_FALSE(e.DISPLAYInfo.isRetinaHd);

    // The entry's JSON says null where it cannot tell; a number stays a number.
    auto json = toJson(e);
    EXPECT_TRUE(json["BATTERYInfo"].is_null());
    EXPECT_TRUE(json["DEVICEInfo"]["areHeadphonesAttached"].is_null());
    EXPECT_TRUE(json["DISPLAYInfo"]["isOled"].is_null());
    EXPECT_TRUE(json["DISPLAYInfo"]["isZoomed"].is_null());
    EXPECT_EQ(json["DISPLAYInfo"]["isRetinaHd"], false);
    EXPECT_EQ(json["NETWORKInfo"]["dataUsage"]["wiredSent"], 1500000400u);

    // In German too, through the placeholder's own text.
    auto de = platform::makeLinuxPlatform({captured("wired-wireless"), std::string("de_DE")});
    Context german(*de, SYSVANE_RESOURCE_DIR);
    EXPECT_EQ(DeviceStatus::displayInfo(german).renderScale, "k. A.");
    EXPECT_EQ(DeviceStatus::deviceInfo(german).thermalStateText, "Unbekannt");
}

}  // namespace
}  // namespace sysvane
