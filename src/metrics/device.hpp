#pragma once

#include "context.hpp"
#include "metrics/records.hpp"

namespace sysvane {

class DeviceStatus {
public:
    static DeviceInfo deviceInfo(Context& ctx);
    static DisplayInfo displayInfo(Context& ctx);
    static BatteryInfo batteryInfo(Context& ctx);
};

}  // namespace sysvane
