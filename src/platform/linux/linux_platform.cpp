#include "platform/memory_preferences.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "platform/linux/linux_platform.hpp"

#include <cstdlib>
#include <sys/utsname.h>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace sysvane::platform {

namespace {

class LinuxClock final : public Clock {
public:
    explicit LinuxClock(std::string locale) : locale_(std::move(locale)) {}
    TimePoint now() override { return std::chrono::system_clock::now(); }
    // ICU finds the host zone from TZ and /etc/localtime.
    std::string timeZone() override {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
        icu::UnicodeString id;
        zone->getID(id);
        std::string out;
        id.toUTF8String(out);
        return out;
    }
    std::string locale() override { return locale_; }

private:
    std::string locale_;
};

// Readings not wired to the kernel yet answer as refused or absent.
class LinuxHost final : public HostStatistics {
public:
    std::optional<VMStatistics64> vmStatistics64() override { return std::nullopt; }
    std::optional<std::uint64_t> pageSize() override { return std::nullopt; }
    std::uint64_t physicalMemory() override { return 0; }
    std::optional<CpuLoadTicks> cpuLoad() override { return std::nullopt; }
    double absoluteTime() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

class LinuxVolumes final : public Volumes {
public:
    bool documentsDirectoryExists() override { return false; }
    std::optional<VolumeCapacities> documentsVolume() override { return std::nullopt; }
};

class LinuxNetwork final : public Network {
public:
    std::optional<std::vector<InterfaceRecord>> interfaces() override { return std::nullopt; }
    std::optional<std::vector<std::string>> scopedProxyInterfaces() override { return std::nullopt; }
    SystemServices systemServices() override { return {}; }
    std::optional<std::vector<std::pair<std::string, std::string>>> radioAccessTechnology() override {
        return std::nullopt;
    }
};

class LinuxDevice final : public Device {
public:
    std::string machine() override {
        utsname u{};
        return uname(&u) == 0 ? u.machine : "";
    }
    std::optional<std::string> systemName() override { return std::nullopt; }
    std::string systemVersion() override {
        utsname u{};
        return uname(&u) == 0 ? u.release : "";
    }
    std::optional<std::string> osBuildVersion() override { return std::nullopt; }
    std::optional<BootTime> bootTime() override { return std::nullopt; }
    Idiom idiom() override { return Idiom::unspecified; }
    bool isiOSAppOnMac() override { return false; }
    bool visionClassAvailable() override { return false; }
    int thermalState() override { return 0; }
    bool isLowPowerModeEnabled() override { return false; }
    bool isMultitaskingSupported() override { return true; }
    BatteryReading battery() override { return {}; }
    ScreenReading screen() override { return {}; }
    // Our own host implements every facility the control group needs.
    bool systemVersionAtLeast(int, int, int) override { return true; }
};

class LinuxPlatform final : public Platform {
public:
    explicit LinuxPlatform(const LinuxOptions& options)
        : sysroot_(options.sysroot),
          clock_(options.locale.value_or(localeFromEnvironment())),
          preferences_(makePreferences(options.dataDir)) {}
    Clock& clock() override { return clock_; }
    HostStatistics& host() override { return host_; }
    Volumes& volumes() override { return volumes_; }
    Network& network() override { return network_; }
    Device& device() override { return device_; }
    Preferences& preferences() override { return *preferences_; }

private:
    static std::unique_ptr<Preferences> makePreferences(const std::filesystem::path& dataDir) {
        if (dataDir.empty()) return std::make_unique<MemoryPreferences>();
        return std::make_unique<SqlitePreferences>(dataDir);
    }

    std::filesystem::path sysroot_;
    LinuxClock clock_;
    LinuxHost host_;
    LinuxVolumes volumes_;
    LinuxNetwork network_;
    LinuxDevice device_;
    std::unique_ptr<Preferences> preferences_;
};

}  // namespace

std::string localeFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string tag(value);
        if (auto cut = tag.find_first_of(".@"); cut != std::string::npos) tag.resize(cut);
        if (tag.empty() || tag == "C" || tag == "POSIX") return "en_US";
        return tag;
    }
    return "en_US";
}

std::unique_ptr<Platform> makeLinuxPlatform(const LinuxOptions& options) {
    return std::make_unique<LinuxPlatform>(options);
}

}  // namespace sysvane::platform
