#include "metrics/device.hpp"

namespace sysvane {

// Fallbacks until the device sampler lands: the localised "NaN" for texts, false and 0 elsewhere.
DeviceInfo DeviceStatus::deviceInfo(Context& ctx) {
    const auto& t = ctx.text();
    DeviceInfo info;
    std::string nan = t.text("NaN");
    info.model = nan;
    info.modelCode = nan;
    info.systemName = nan;
    info.osVersion = nan;
    info.osBuildVersion = nan;
    info.thermalStateText = t.text("home_UNKNOWN");
    info.thermalStateColorHex = ui::system_colors::label();
    info.uptime = nan;
    info.lastReboot = nan;
    return info;
}

DisplayInfo DeviceStatus::displayInfo(Context& ctx) {
    std::string nan = ctx.text().text("NaN");
    DisplayInfo info;
    info.screenRatio = nan;
    info.screenDiagonal = nan;
    info.ppi = nan;
    info.physicalResolution = nan;
    info.logicalResolution = nan;
    info.renderScale = nan;
    return info;
}

BatteryInfo DeviceStatus::batteryInfo(Context& ctx) {
    BatteryInfo info;
    info.batteryState = ctx.text().text("home_UNKNOWN");
    return info;
}

}  // namespace sysvane
