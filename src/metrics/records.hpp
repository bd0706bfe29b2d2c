// The plain records the samplers produce and the timeline entry carries.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ui/color.hpp"

namespace sysvane {

// Memory breakdown: ten keys to byte counts, or empty when the counters are unreadable.
using RAMInfo = std::map<std::string, std::int64_t>;

struct StorageInfo {
    double used = 0;
    double free = 0;
    double releasable = 0;
    double total = 0;
};

struct CPUInfo {
    double system = 0;
    double user = 0;
    double idle = 0;
    double nice = 0;
    double totalUsed = 0;
};

struct DeviceInfo {
    std::string model;
    std::string modelCode;
    std::string systemName;
    std::string osVersion;
    std::string osBuildVersion;
    std::string thermalStateText;
    ui::Color thermalStateColorHex;
    std::string uptime;
    std::string lastReboot;
    bool areHeadphonesAttached = false;
    bool multitaskingSupported = false;
    bool jailbroken = false;
    bool applePencil = false;
    bool fiveG = false;
    bool esim = false;
    bool usbC = false;
    bool dynamicIsland = false;
};

struct DisplayInfo {
    std::string screenRatio;
    std::string screenDiagonal;
    std::string ppi;
    std::int64_t screenBrightness = 0;
    std::string physicalResolution;
    std::string logicalResolution;
    std::string renderScale;
    bool isZoomed = false;
    bool roundedDisplayCorners = false;
    bool isCaptured = false;
    bool isOled = false;
    bool isRetinaHd = false;
    std::int64_t maximumFramesPerSecond = 0;
};

struct BatteryInfo {
    std::string batteryState;
    bool lowPowerMode = false;
    float batteryLevel = 0.0f;
    bool wirelessCharging = false;
    bool fastCharging = false;
};

struct GenericInfoNetwork {
    bool connectedToNetwork = false;
    bool personalHotspotActive = false;
    bool connectedToHotspot = false;
    bool connectedToVpn = false;
    bool connectedToCell = false;
    bool connectedToWifi = false;
};

struct DataUsageInfo {
    std::uint64_t wifiReceived = 0;
    std::uint64_t wifiSent = 0;
    std::uint64_t wirelessWanDataReceived = 0;
    std::uint64_t wirelessWanDataSent = 0;
};

struct NetworkInfo {
    GenericInfoNetwork generic;
    DataUsageInfo dataUsage;
};

}  // namespace sysvane
