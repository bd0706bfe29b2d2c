// The Linux readings, one class per source, each reading kernel files under one root.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/kernel_files.hpp"
#include "platform/platform.hpp"

namespace sysvane::platform {

// Memory from /proc/meminfo, processor ticks from /proc/stat.
class LinuxHost final : public HostStatistics {
public:
    explicit LinuxHost(KernelFiles& files)
        : files_(files), meminfo_(files.file("proc/meminfo")), stat_(files.file("proc/stat")) {}
    std::optional<VMStatistics64> vmStatistics64() override;
    std::optional<std::uint64_t> pageSize() override;
    std::uint64_t physicalMemory() override;
    std::optional<CpuLoadTicks> cpuLoad() override;
    double absoluteTime() override;

private:
    KernelFiles& files_;
    KernelFile& meminfo_;
    KernelFile& stat_;
    std::mutex mutex_;
    std::uint64_t physical_ = 0;  // MemTotal, fixed while the machine runs
};

// The volume of the user's documents directory (XDG), else of the home directory.
class LinuxVolumes final : public Volumes {
public:
    explicit LinuxVolumes(KernelFiles& files);
    bool documentsDirectoryExists() override;
    std::optional<VolumeCapacities> documentsVolume() override;

    // The documents directory as configured, below the root.
    const std::filesystem::path& documentsDirectory() const { return documents_; }

private:
    // The folder that exists: documents_ or home_, which never change; nothing when neither does.
    const std::filesystem::path* existing();
    KernelFiles& files_;
    std::filesystem::path documents_;
    std::filesystem::path home_;
    // Which of the two folders exists, looked at most once every KernelFiles::kListSpan: every
    // entry asks for the volume several times.
    std::mutex mutex_;
    const std::filesystem::path* existing_ = nullptr;
    std::optional<KeptClock::time_point> lookedAt_;
    PassReading<std::optional<VolumeCapacities>> capacities_;
};

// Interfaces from /proc/net/dev and /sys/class/net.
class LinuxNetwork final : public Network {
public:
    explicit LinuxNetwork(KernelFiles& files) : files_(files), netDev_(files.file("proc/net/dev")) {}
    std::optional<std::vector<InterfaceRecord>> interfaces() override;
    std::optional<std::vector<std::string>> scopedProxyInterfaces() override;
    SystemServices systemServices() override;
    std::optional<std::vector<std::pair<std::string, std::string>>> radioAccessTechnology() override;

private:
    struct LinkState {
        std::string name;
        bool up = false;
        bool running = false;
        InterfaceKind kind = InterfaceKind::other;
    };
    std::vector<LinkState> linkStates();
    SystemServices readSystemServices();
    std::optional<std::string> ipv4Address(const std::string& interface);
    KernelFiles& files_;
    KernelFile& netDev_;
    // The files of the interfaces last listed, made anew when the listing changes, so that a
    // gone interface's are let go. Used only while links_ reads.
    struct LinkFiles {
        std::string name;
        KernelFile flags, operstate;
        InterfaceKind kind;  // fixed while the link exists: looked at once, when it is listed
    };
    InterfaceKind kindOf(const std::string& name);
    std::vector<LinkFiles> linkFiles_;
    KernelFiles::Names linkListing_;  // the listing linkFiles_ was last checked against
    std::mutex mutex_;
    Fd socket_;  // asks the live kernel for interface addresses
    PassReading<std::vector<LinkState>> links_;
    PassReading<SystemServices> services_;  // asked twice per entry; the address costs an ioctl
};

// Model, system, boot time, thermal state, battery and screen.
class LinuxDevice final : public Device {
public:
    explicit LinuxDevice(KernelFiles& files)
        : files_(files),
          stat_(files.file("proc/stat")),
          platformProfile_(files.file("sys/firmware/acpi/platform_profile")) {}
    std::string machine() override;
    std::optional<std::string> systemName() override;
    std::string systemVersion() override;
    std::optional<std::string> osBuildVersion() override;
    std::optional<BootTime> bootTime() override;
    Idiom idiom() override;
    bool isiOSAppOnMac() override;
    bool visionClassAvailable() override { return false; }
    int thermalState() override;
    bool isLowPowerModeEnabled() override;
    bool isMultitaskingSupported() override { return true; }
    BatteryReading battery() override;
    ScreenReading screen() override;
    // Our own host implements every facility the control group needs.
    bool systemVersionAtLeast(int, int, int) override { return true; }

private:
    // Facts of the hardware and the running kernel, which stay as they are until the next boot:
    // read once, at first use.
    struct Fixed {
        std::string machine;
        Idiom idiom = Idiom::mac;
        bool desktop = true;
        std::optional<std::string> kernelRelease;
    };
    const Fixed& fixed();
    std::optional<std::string> osRelease(const char* key);
    KernelFiles& files_;
    KernelFile& stat_;
    KernelFile& platformProfile_;
    std::once_flag fixedOnce_;
    Fixed fixed_;
    // os-release is an ordinary file an upgrade replaces: read again, but at most every
    // half minute (an upgrade shows within that; every entry asks for the system name and
    // version, four system calls each time). The text is parsed again only when it changed.
    std::mutex osReleaseMutex_;
    std::optional<std::string> osReleaseText_;
    std::map<std::string, std::string> osReleaseFields_;
    std::optional<KeptClock::time_point> osReleaseReadAt_;
};

}  // namespace sysvane::platform
