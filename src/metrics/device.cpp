/*
 * Builds the device, display and battery records by combining platform readings with what the
 * model table knows about the hardware. currentModel links the two: it looks up the machine
 * identifier, and the model's flags decide facts the platform is not asked for, such as wireless
 * charging or USB-C. Helpers taking plain values turn readings into localisation keys, colours,
 * texts and symbol names, while the methods taking a Context fetch the readings first. Only
 * displayInfoOf keeps anything between calls, one result per thread.
 */
#include "metrics/device.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/text/formatters.hpp"

namespace sysvane {

namespace {

// The shortest decimal text that reads back to the same double, with ".0" on whole numbers.
std::string shortestDecimal(double v) {
    // The shortest form of a double takes at most 24 characters, so the buffer is ample. 4.0 comes
    // out as "4" and becomes "4.0", 6.1 stays as it is, and text with an exponent gets no suffix.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string removeAll(std::string s, std::string_view what) {
    // The search resumes where the text was erased, since the following characters have moved
    // there.
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
    return s;
}

// Truncated toward zero; a value that is not a number reads 0 and an enormous one is capped,
// rather than an undefined conversion.
std::int64_t truncated(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? 0 : (v > 0 ? INT64_MAX : INT64_MIN);
    // The cutoffs lie just inside the 64-bit range, whose edge is about 9.223e18, so the cast
    // below cannot overflow.
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(std::trunc(v));
}

std::string wholeText(double v) { return std::to_string(truncated(v)); }

}  // namespace

DeviceModel DeviceStatus::currentModel(Context& ctx) {
    auto& device = ctx.platform().device();
    return DeviceModel::lookup(device.machine(), device.simulatedMachine());
}

std::string DeviceStatus::thermalStateKey(int state) {
    switch (state) {
        case 0: return "home_NOMINAL";
        case 1: return "home_FAIR";
        case 2: return "home_SERIUS";
        case 3: return "home_CRITICAL";
        default: return "home_UNKNOWN";
    }
}

// State 0 and unknown states share the plain label colour, so only states 1 to 3 stand out.
ui::Color DeviceStatus::thermalStateColor(int state) {
    switch (state) {
        case 1: return ui::system_colors::yellow();
        case 2: return ui::Color::rgb255(0xFE, 0x92, 0x26);
        case 3: return ui::system_colors::red();
        default: return ui::system_colors::label();
    }
}

std::string DeviceStatus::batteryStateKey(int state) {
    switch (state) {
        case 1: return "home_DISCHARGING";
        case 2: return "home_INCHARGING";
        case 3: return "home_CHARGED";
        default: return "home_UNKNOWN";
    }
}

std::optional<platform::TimePoint> DeviceStatus::bootTime(Context& ctx) {
    auto boot = ctx.platform().device().bootTime();
    if (!boot) return std::nullopt;
    // Seconds and microseconds are joined as a double: 100 s and 500000 µs give 100.5 s, which is
    // then cut to the clock's own resolution.
    auto since = std::chrono::duration<double>(static_cast<double>(boot->sec) + static_cast<double>(boot->usec) / 1e6);
    return platform::TimePoint(std::chrono::duration_cast<platform::TimePoint::duration>(since));
}

std::optional<std::string> DeviceStatus::osBuildVersion(Context& ctx) {
    return ctx.platform().device().osBuildVersion();
}

DeviceInfo DeviceStatus::deviceInfo(Context& ctx) {
    auto& p = ctx.platform();
    auto& device = p.device();
    const auto& t = ctx.text();
    const std::string nan = t.text("NaN");
    const DeviceModel model = currentModel(ctx);

    DeviceInfo info;
    const int thermal = device.thermalState();
    info.thermalStateText = t.text(thermalStateKey(thermal));
    info.thermalStateColorHex = thermalStateColor(thermal);

    info.model = model.safeDescription();
    info.modelCode = model.identifier();
    if (auto name = device.systemName()) {
        info.systemName = (*name == "iOS" && model.family() == DeviceFamily::tablet) ? "iPadOS" : *name;
    } else {
        info.systemName = nan;
    }
    info.osVersion = device.systemVersion();
    info.osBuildVersion = osBuildVersion(ctx).value_or(nan);

    // One boot-time reading serves both texts, so they always agree. Without a boot time the
    // uptime is unknown ("NaN") and the last restart reads as now.
    const auto now = p.clock().now();
    const auto boot = bootTime(ctx);
    const std::string locale = p.clock().locale();
    info.uptime =
        boot ? text::formatDurationAbbreviated(std::chrono::duration<double>(now - *boot).count(), locale) : nan;
    info.lastReboot = text::formatDate(boot.value_or(now), text::DateStyle::shortStyle, text::DateStyle::shortStyle,
                                       locale, p.clock().timeZone());

    const platform::SystemServices services = p.network().systemServices();
    info.areHeadphonesAttached = services.headphonesAttached;
    info.multitaskingSupported = device.isMultitaskingSupported();
    info.jailbroken = services.jailbroken;
    info.applePencil = model.has(kStylus);

    // True once at least one radio entry names a technology. Without it 5G and eSIM both read
    // false, even on a model that supports them, so the two fields depend on the current
    // connection as well as the hardware.
    bool service = false;
    if (auto radios = p.network().radioAccessTechnology())
        for (const auto& [id, technology] : *radios)
            if (!technology.empty()) service = true;
    info.fiveG = service && model.has(kFiveG);
    info.esim = service && !model.withoutEsim();
    info.usbC = model.has(kUsbC);
    info.dynamicIsland = model.has(kDynamicIsland);
    return info;
}

// Whole sides lose their ".0" while fractions stay: 9 and 19.5 give "9:19.5".
std::string DeviceStatus::screenRatioText(double width, double height) {
    return removeAll(shortestDecimal(width), ".0") + ":" + removeAll(shortestDecimal(height), ".0");
}

std::string DeviceStatus::diagonalText(double inches) { return shortestDecimal(inches) + "\""; }

DisplayInfo DeviceStatus::displayInfoOf(const platform::ScreenReading& s, const DeviceModel& model,
                                        std::string_view unknown) {
    // Every entry asks, while the screen and the model seldom change: the texts of the last
    // reading are kept, per thread, and made again only for another.
    struct Last {
        platform::ScreenReading screen;
        const DeviceModelRow* row;
        std::string identifier;
        bool simulator;
        std::string unknown;
        DisplayInfo info;
    };
    thread_local std::optional<Last> last;
    // The key must cover everything the texts depend on. Rows are compared by address, as they
    // live in one fixed table; the identifier tells apart models that have no row, and the
    // placeholder can change with the language.
    if (last && last->screen == s && last->row == model.row() && last->identifier == model.identifier() &&
        last->simulator == model.isSimulator() && last->unknown == unknown)
        return last->info;
    DisplayInfo info;
    info.screenRatio = screenRatioText(model.ratioWidth(), model.ratioHeight());
    info.screenDiagonal = diagonalText(model.diagonal());
    info.ppi = std::to_string(model.ppi().value_or(0)) + " ppi";
    // The fraction is cut, not rounded: a brightness of 0.756 becomes 75.
    info.screenBrightness = truncated(s.brightness * 100);
    info.physicalResolution = wholeText(s.nativeWidth) + " x " + wholeText(s.nativeHeight);
    info.logicalResolution = wholeText(s.width) + " x " + wholeText(s.height);
    info.renderScale = wholeText(s.scale) + "x";
    info.isZoomed = s.scale != s.nativeScale;
    // The corner radius is a reading of the screen itself; a value that is not a number counts as 0.
    info.roundedDisplayCorners = std::isfinite(s.displayCornerRadius) && s.displayCornerRadius != 0;
    info.isCaptured = s.isCaptured;
    info.isOled = !model.withoutOled();
    info.isRetinaHd = s.scale >= 3.0;
    info.maximumFramesPerSecond = s.maximumFramesPerSecond;
    if (!s.knowsZoomAndCapture) {
        info.isZoomed.reset();
        info.isCaptured.reset();
    }
    // No screen: what a screen would tell is unknown, never a 0 x 0 screen that is OLED.
    if (!s.connected) {
        // The ratio, diagonal and ppi keep their values here, because they come from the model and
        // not from the screen.
        info.physicalResolution = info.logicalResolution = info.renderScale = std::string(unknown);
        info.screenBrightness = 0;
        info.isZoomed.reset();
        info.isCaptured.reset();
        info.isOled.reset();
        info.isRetinaHd = false;
        info.roundedDisplayCorners = false;
        info.maximumFramesPerSecond = 0;
    }
    // Stored only now, after the resets, so that a repeated call returns the same finished record.
    last = Last{s, model.row(), model.identifier(), model.isSimulator(), std::string(unknown), info};
    return info;
}

DisplayInfo DeviceStatus::displayInfo(Context& ctx) {
    return displayInfoOf(ctx.platform().device().screen(), currentModel(ctx), ctx.text().text("NaN"));
}

BatteryInfo DeviceStatus::batteryInfo(Context& ctx) {
    auto& device = ctx.platform().device();
    const platform::BatteryReading reading = device.battery();
    const DeviceModel model = currentModel(ctx);
    BatteryInfo info;
    info.batteryState = ctx.text().text(batteryStateKey(reading.state));
    info.lowPowerMode = device.isLowPowerModeEnabled();
    // State 0 is an unknown state, for which the reported level is ignored and 0 is given.
    info.batteryLevel = reading.state != 0 ? reading.level : 0.0f;
    // No battery at all: its level is unknown (NaN), not an empty battery.
    if (!reading.present) {
        info.batteryState = ctx.text().text("NaN");
        // NaN also fails every range test in batterySymbolFor, which then falls back to the empty
        // battery symbol.
        info.batteryLevel = std::numeric_limits<float>::quiet_NaN();
    }
    info.wirelessCharging = model.has(kWirelessCharging);
    info.fastCharging = !model.withoutFastCharging();
    return info;
}

SymbolImage DeviceStatus::batterySymbolFor(float level, bool chargingOrFull, bool applySize) {
    SymbolImage image;
    if (applySize) image.pointSize = 19;
    // The thresholds are single-precision values: 0.1f is a little above 0.1.
    if (level >= 0.0f && level < 0.1f) image.name = "battery.0percent";
    else if (level >= 0.1f && level < 0.35f) image.name = "battery.25percent";
    else if (level >= 0.35f && level < 0.6f) image.name = "battery.50percent";
    else if (level >= 0.6f && level < 0.95f) image.name = "battery.75percent";
    else if (level >= 0.95f && level <= 1.0f) {
        image.name = chargingOrFull ? "battery.100percent.bolt" : "battery.100percent";
        image.ownColors = chargingOrFull;
    } else {
        image.name = "battery.0percent";
    }
    return image;
}

SymbolImage DeviceStatus::batterySymbol(Context& ctx, float level, bool applySize) {
    // Only the state is read here; the level is the caller's. States 2 and 3 are the charging and
    // charged ones of batteryStateKey.
    int state = ctx.platform().device().battery().state;
    return batterySymbolFor(level, state == 2 || state == 3, applySize);
}

// An iOS app on a Mac and a vision-class device return early, so the idiom is consulted for
// neither. Among phones, a media player is recognised before the corners are looked at; rounded
// corners then separate the home-button shape from the newer ones.
SymbolImage DeviceStatus::deviceSymbol(Context& ctx) {
    auto& device = ctx.platform().device();
    SymbolImage image;
    image.pointSize = 26;
    if (device.isiOSAppOnMac()) {
        image.name = "desktopcomputer";
        return image;
    }
    if (device.visionClassAvailable()) {
        image.name = "vision.pro";
        image.pointSize = 22;
        return image;
    }
    // A disconnected screen reports no rounded corners, so a pad or phone then gets its
    // home-button symbol, media players aside.
    const bool rounded = displayInfo(ctx).roundedDisplayCorners;
    switch (device.idiom()) {
        case platform::Idiom::pad: image.name = rounded ? "ipad" : "ipad.homebutton"; break;
        case platform::Idiom::phone: {
            const DeviceModel model = currentModel(ctx);
            if (model.family() == DeviceFamily::mediaPlayer) image.name = "ipodtouch";
            else if (rounded) image.name = model.has(kDynamicIsland) ? "iphone" : "iphone.gen2";
            else image.name = "iphone.homebutton";
            break;
        }
        default: image.name = "info.circle.fill"; break;
    }
    return image;
}

}  // namespace sysvane
