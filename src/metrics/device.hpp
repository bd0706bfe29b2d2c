#pragma once

#include <optional>
#include <string>

#include "context.hpp"
#include "metrics/device_models.hpp"
#include "metrics/records.hpp"

namespace sysvane {

// A symbol image by name; the point size is set only when the caller asked for one.
struct SymbolImage {
    std::string name;
    std::optional<double> pointSize;
    bool ownColors = false;  // drawn in the symbol's own colours rather than tinted
};

// Device, display and battery facts, read afresh at every call.
class DeviceStatus {
public:
    static DeviceInfo deviceInfo(Context& ctx);
    static DisplayInfo displayInfo(Context& ctx);
    static BatteryInfo batteryInfo(Context& ctx);
    static std::optional<platform::TimePoint> bootTime(Context& ctx);
    static std::optional<std::string> osBuildVersion(Context& ctx);
    static SymbolImage batterySymbol(Context& ctx, float level, bool applySize);
    static SymbolImage deviceSymbol(Context& ctx);

    // The model this device is, from its hardware identifier.
    static DeviceModel currentModel(Context& ctx);

    // Pure pieces, over readings.
    static std::string thermalStateKey(int state);
    static ui::Color thermalStateColor(int state);
    static std::string batteryStateKey(int state);
    static SymbolImage batterySymbolFor(float level, bool chargingOrFull, bool applySize);
    static std::string screenRatioText(double width, double height);
    static std::string diagonalText(double inches);
    // `unknown` is the localised placeholder of the facts the screen cannot tell.
    static DisplayInfo displayInfoOf(const platform::ScreenReading& screen, const DeviceModel& model,
                                     std::string_view unknown = "N/A");
};

}  // namespace sysvane
