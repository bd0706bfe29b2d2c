// The narrow interfaces through which the extension's logic reaches the
// outside world. Subsystem code includes this header only, never a backend.
// Each interface returns raw readings; what they mean is decided by the
// samplers in metrics/, written once over these readings.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sysvane::platform {

using TimePoint = std::chrono::system_clock::time_point;

// Wall clock, calendar and locale facts.
class Clock {
public:
    virtual ~Clock() = default;
    // A reading the extension's logic takes (entry dates, uptime, notification hours). A fixture
    // clock steps after each one.
    virtual TimePoint now() = 0;
    // The same time without taking a reading: for stamps beside the logic (log lines), so that
    // writing one never moves a fixture clock and shifts what the logic sees.
    virtual TimePoint peek() { return now(); }
    // IANA zone name ("Europe/Rome"); offsets are computed with ICU.
    virtual std::string timeZone() = 0;
    // ICU locale tag ("en_US").
    virtual std::string locale() = 0;
};

// The six page counters the memory breakdown needs (32-bit, as the host keeps them).
struct VMStatistics64 {
    std::uint32_t free_count = 0;
    std::uint32_t active_count = 0;
    std::uint32_t inactive_count = 0;
    std::uint32_t wire_count = 0;
    std::uint32_t purgeable_count = 0;
    std::uint32_t compressor_page_count = 0;
};

// Cumulative processor ticks in the host's index order: user, system, idle, nice.
struct CpuLoadTicks {
    std::uint32_t user = 0;
    std::uint32_t system = 0;
    std::uint32_t idle = 0;
    std::uint32_t nice = 0;
};

class HostStatistics {
public:
    virtual ~HostStatistics() = default;
    // Nothing when the host refuses.
    virtual std::optional<VMStatistics64> vmStatistics64() = 0;
    // Nothing when the page-size call fails.
    virtual std::optional<std::uint64_t> pageSize() = 0;
    virtual std::uint64_t physicalMemory() = 0;
    // Nothing when the host refuses the load query.
    virtual std::optional<CpuLoadTicks> cpuLoad() = 0;
    // Seconds of a monotonic-enough absolute clock, for the processor cache.
    virtual double absoluteTime() = 0;
};

// Capacities of the volume holding the user's documents; each may be missing.
struct VolumeCapacities {
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> available;
    std::optional<std::int64_t> availableForImportantUsage;
};

class Volumes {
public:
    virtual ~Volumes() = default;
    virtual bool documentsDirectoryExists() = 0;
    // Nothing when the query fails.
    virtual std::optional<VolumeCapacities> documentsVolume() = 0;
};

// Which kind of link an interface is, as the backend knows it.
enum class InterfaceKind { other, wifi, wired, cellular };

struct InterfaceRecord {
    std::string name;
    bool linkLevel = false;  // the entry carries link-level statistics
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
    InterfaceKind kind = InterfaceKind::other;
};

// What the closed system-services library answers about networking and accessories.
struct SystemServices {
    std::optional<std::string> wiFiIPAddress;
    bool connectedToWiFi = false;
    bool connectedToCellNetwork = false;
    bool isPersonalHotspotActive = false;
    // A wired local link is up with a carrier (a desktop's Ethernet); never counted as Wi-Fi.
    bool connectedToWired = false;
    // Nothing when the machine cannot tell.
    std::optional<bool> headphonesAttached = false;
    bool jailbroken = false;
};

class Network {
public:
    virtual ~Network() = default;
    // Nothing when the call fails.
    virtual std::optional<std::vector<InterfaceRecord>> interfaces() = 0;
    // Interface names under the proxy settings' "__SCOPED__" entry; nothing when
    // there are no settings or they have another shape.
    virtual std::optional<std::vector<std::string>> scopedProxyInterfaces() = 0;
    virtual SystemServices systemServices() = 0;
    // Current radio access technology per service; nothing when unavailable.
    virtual std::optional<std::vector<std::pair<std::string, std::string>>> radioAccessTechnology() = 0;
};

enum class Idiom { unspecified, phone, pad, mac, tv, carPlay, vision };

struct BatteryReading {
    int state = 0;        // 0 undetermined, 1 unplugged, 2 charging, 3 full
    float level = -1.0f;  // 0…1, -1 when undetermined
    // False when the machine has no battery at all: its level is unknown, not empty.
    bool present = true;
};

struct ScreenReading {
    double brightness = 0.5;
    double nativeWidth = 1179, nativeHeight = 2556;
    double width = 393, height = 852;
    double scale = 3, nativeScale = 3;
    bool isCaptured = false;
    int maximumFramesPerSecond = 120;
    double displayCornerRadius = 55;
    // False when no screen is connected: every screen fact is unknown.
    bool connected = true;
    // False where the system cannot tell display zoom and screen capture (they read unknown).
    bool knowsZoomAndCapture = true;
    bool operator==(const ScreenReading&) const = default;
};

struct BootTime {
    std::int64_t sec = 0;
    std::int64_t usec = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual std::string machine() = 0;  // hardware model identifier
    virtual std::optional<std::string> systemName() = 0;
    virtual std::string systemVersion() = 0;  // "18.2"
    virtual std::optional<std::string> osBuildVersion() = 0;
    virtual std::optional<BootTime> bootTime() = 0;
    virtual Idiom idiom() = 0;
    virtual bool isiOSAppOnMac() = 0;
    virtual bool visionClassAvailable() = 0;
    // 0 nominal … 3 critical; any other value (-1 where there is no sensor) is unknown.
    virtual int thermalState() = 0;
    virtual bool isLowPowerModeEnabled() = 0;
    virtual bool isMultitaskingSupported() = 0;
    virtual BatteryReading battery() = 0;
    virtual ScreenReading screen() = 0;
    // The system version test of the control group (major.minor.patch or later).
    virtual bool systemVersionAtLeast(int major, int minor, int patch) = 0;
    // The model identifier a simulator wraps; nothing on real hardware.
    virtual std::optional<std::string> simulatedMachine() { return std::nullopt; }
};

// Parses "18.2" / "18.0.1" and compares against major.minor.patch.
bool versionAtLeast(const std::string& version, int major, int minor, int patch);

class Preferences;
class NotificationCenter;
NotificationCenter& unavailableNotificationCenter();

// Everything one backend provides.
class Platform {
public:
    virtual ~Platform() = default;
    virtual Clock& clock() = 0;
    virtual HostStatistics& host() = 0;
    virtual Volumes& volumes() = 0;
    virtual Network& network() = 0;
    virtual Device& device() = 0;
    virtual Preferences& preferences() = 0;
    // A backend without one answers with a centre that never grants permission.
    virtual NotificationCenter& notifications() { return unavailableNotificationCenter(); }
};

}  // namespace sysvane::platform
