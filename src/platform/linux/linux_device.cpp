#include <sys/utsname.h>

#include <algorithm>

#include "platform/linux/linux_sources.hpp"
#include "platform/linux/parsers.hpp"

namespace sysvane::platform {

namespace {

// Device-tree strings end in NUL bytes.
std::optional<std::string> deviceTreeText(KernelFiles& files, const std::string& property) {
    for (const char* base : {"proc/device-tree/", "sys/firmware/devicetree/base/"}) {
        if (auto text = files.read(base + property)) {
            std::string t = trim(*text);
            if (!t.empty()) return t;
        }
    }
    return std::nullopt;
}

bool placeholderName(const std::string& name) {
    static const char* const junk[] = {"To be filled by O.E.M.", "To Be Filled By O.E.M.", "System Product Name",
                                       "Default string",         "Not Specified",          "None"};
    return name.empty() || std::any_of(std::begin(junk), std::end(junk), [&](const char* j) { return name == j; });
}

}  // namespace

// The model identifier is the firmware's product name (DMI), else the device tree's model, else
// the kernel's machine architecture. None of them is in the phone model table: the model reads
// as an unlisted one carrying that identifier.
std::string LinuxDevice::machine() { return fixed().machine; }

const LinuxDevice::Fixed& LinuxDevice::fixed() {
    std::call_once(fixedOnce_, [this] {
        if (auto product = files_.readLine("sys/class/dmi/id/product_name"); product && !placeholderName(*product)) {
            fixed_.machine = *product;
        } else if (auto model = deviceTreeText(files_, "model")) {
            fixed_.machine = *model;
        } else {
            utsname u{};
            fixed_.machine = ::uname(&u) == 0 ? u.machine : "";
        }

        // Hand-held and tablet chassis are the phone and tablet idioms; every other machine, and
        // one that does not say, is a desktop computer, where the extension runs as on a desktop.
        FormFactor f;
        if (auto dmi = files_.readLine("sys/class/dmi/id/chassis_type"); dmi && parseInteger(*dmi))
            f = formFactorFromDmi(static_cast<int>(*parseInteger(*dmi)));
        else if (auto dt = deviceTreeText(files_, "chassis-type")) f = formFactorFromDeviceTree(*dt);
        fixed_.idiom = f.idiom;
        fixed_.desktop = f.desktop;

        fixed_.kernelRelease = files_.readLine("proc/sys/kernel/osrelease");
    });
    return fixed_;
}

std::optional<std::string> LinuxDevice::osRelease(const char* key) {
    const auto now = KeptClock::now();
    std::lock_guard lock(osReleaseMutex_);
    if (!files_.live() || !osReleaseReadAt_ || now - *osReleaseReadAt_ >= std::chrono::seconds(30)) {
        std::optional<std::string> text;
        for (const char* file : {"etc/os-release", "usr/lib/os-release"})
            if ((text = files_.read(file))) break;
        if (text != osReleaseText_) {
            osReleaseFields_ = text ? parseOsRelease(*text) : std::map<std::string, std::string>();
            osReleaseText_ = std::move(text);
        }
        osReleaseReadAt_ = now;
    }
    auto it = osReleaseFields_.find(key);
    return it == osReleaseFields_.end() || it->second.empty() ? std::nullopt : std::optional(it->second);
}

// System name and version are the distribution's (os-release NAME, short, and VERSION_ID);
// without os-release, the kernel's own name and release.
std::optional<std::string> LinuxDevice::systemName() {
    if (auto name = osRelease("NAME")) return distributionName(*name);
    return files_.readLine("proc/sys/kernel/ostype");
}

std::string LinuxDevice::systemVersion() {
    if (auto version = osRelease("VERSION_ID")) return *version;
    return fixed().kernelRelease.value_or("");
}

// The build is the running kernel's release, which names its exact build.
std::optional<std::string> LinuxDevice::osBuildVersion() { return fixed().kernelRelease; }

// btime of /proc/stat: whole seconds.
std::optional<BootTime> LinuxDevice::bootTime() {
    auto text = files_.readForPass(stat_);
    if (!text) return std::nullopt;
    auto seconds = parseBootTime(*text);
    if (!seconds) return std::nullopt;
    return BootTime{*seconds, 0};
}

Idiom LinuxDevice::idiom() { return fixed().idiom; }
bool LinuxDevice::isiOSAppOnMac() { return fixed().desktop; }

int LinuxDevice::thermalState() {
    std::vector<ThermalZone> zones;
    for (const auto& name : files_.list("sys/class/thermal")) {
        if (!name.starts_with("thermal_zone")) continue;
        const std::string dir = "sys/class/thermal/" + name + "/";
        auto temp = files_.readLine(dir + "temp");
        if (!temp || !parseInteger(*temp)) continue;
        ThermalZone zone{*parseInteger(*temp), {}};
        for (int i = 0;; ++i) {
            auto type = files_.readLine(dir + "trip_point_" + std::to_string(i) + "_type");
            auto at = files_.readLine(dir + "trip_point_" + std::to_string(i) + "_temp");
            if (!type || !at) break;
            if (auto t = parseInteger(*at)) zone.trips.push_back({*type, *t});
        }
        // ACPI zones may give their passive (throttling) limit as an attribute of its own.
        if (auto passive = files_.readLine(dir + "passive"); passive && parseInteger(*passive))
            zone.trips.push_back({"passive", *parseInteger(*passive)});
        zones.push_back(std::move(zone));
    }
    // No sensor to read: the state is unknown, not nominal.
    if (zones.empty()) return -1;
    return thermalStateOf(zones);
}

// Low-power mode is the firmware's "low-power" platform profile.
bool LinuxDevice::isLowPowerModeEnabled() { return files_.readLine(platformProfile_).value_or("") == "low-power"; }

BatteryReading LinuxDevice::battery() {
    std::vector<PowerSupply> supplies;
    for (const auto& name : files_.list("sys/class/power_supply")) {
        const std::string dir = "sys/class/power_supply/" + name + "/";
        PowerSupply s;
        s.type = files_.readLine(dir + "type").value_or("");
        if (s.type != "Battery") continue;
        s.scope = files_.readLine(dir + "scope").value_or("");
        s.status = files_.readLine(dir + "status").value_or("");
        auto number = [&](const char* file) -> std::optional<std::int64_t> {
            auto t = files_.readLine(dir + file);
            return t ? parseInteger(*t) : std::nullopt;
        };
        s.present = number("present");
        s.capacity = number("capacity");
        if (!s.capacity) {
            s.energyNow = number("energy_now");
            s.energyFull = number("energy_full");
            s.chargeNow = number("charge_now");
            s.chargeFull = number("charge_full");
        }
        supplies.push_back(std::move(s));
    }
    return batteryFrom(supplies);
}

// The main screen is the first connected DRM connector, built-in panels first: its preferred
// mode gives the pixels and its EDID the refresh rate (60 Hz when the EDID cannot be read).
// Linux keeps no point scale, so points equal pixels at scale 1. Brightness is the backlight's
// share of its maximum, full on a screen without one. No connected screen reads as not
// connected: its facts are unknown. No Linux screen has rounded corners; whether it is zoomed or
// captured is the compositor's business, which no kernel file tells: those read unknown.
ScreenReading LinuxDevice::screen() {
    ScreenReading r;
    r.nativeWidth = r.nativeHeight = r.width = r.height = 0;
    r.scale = r.nativeScale = 1;
    r.maximumFramesPerSecond = 0;
    r.displayCornerRadius = 0;
    r.isCaptured = false;
    r.knowsZoomAndCapture = false;
    r.connected = false;
    r.brightness = 0;

    std::vector<std::string> connectors;
    for (const auto& name : files_.list("sys/class/drm"))
        if (name.starts_with("card") && name.find('-') != std::string::npos) connectors.push_back(name);
    auto internal = [](const std::string& n) {
        return n.find("-eDP-") != std::string::npos || n.find("-LVDS-") != std::string::npos ||
               n.find("-DSI-") != std::string::npos;
    };
    std::stable_partition(connectors.begin(), connectors.end(), internal);
    for (const auto& name : connectors) {
        const std::string dir = "sys/class/drm/" + name + "/";
        if (files_.readLine(dir + "status").value_or("") != "connected") continue;
        auto mode = preferredMode(files_.read(dir + "modes").value_or(""));
        if (!mode) continue;
        r.nativeWidth = r.width = mode->first;
        r.nativeHeight = r.height = mode->second;
        r.maximumFramesPerSecond = refreshRateFromEdid(files_.read(dir + "edid").value_or("")).value_or(60);
        r.brightness = 1;
        r.connected = true;
        break;
    }
    if (!r.connected) return r;

    for (const auto& name : files_.list("sys/class/backlight")) {
        const std::string dir = "sys/class/backlight/" + name + "/";
        auto now = files_.readLine(dir + "actual_brightness");
        if (!now) now = files_.readLine(dir + "brightness");
        auto max = files_.readLine(dir + "max_brightness");
        auto n = now ? parseInteger(*now) : std::nullopt;
        auto m = max ? parseInteger(*max) : std::nullopt;
        if (n && m && *m > 0) {
            r.brightness = std::clamp(static_cast<double>(*n) / static_cast<double>(*m), 0.0, 1.0);
            break;
        }
    }
    return r;
}

}  // namespace sysvane::platform
