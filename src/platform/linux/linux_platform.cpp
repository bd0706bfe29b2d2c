#include "platform/memory_preferences.hpp"
#include "platform/sqlite/queued_notification_center.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/linux_sources.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace sysvane::platform {

namespace {

class LinuxClock final : public Clock {
public:
    explicit LinuxClock(std::string locale) : locale_(std::move(locale)) {}
    TimePoint now() override { return std::chrono::system_clock::now(); }
    // ICU finds the host zone from TZ and /etc/localtime. Detection costs several
    // microseconds and runs for every entry and log line, so the answer is kept
    // until TZ or the /etc/localtime link changes. TZ is looked at every time; the
    // link at most once a second, as its lstat costs as much as one of an entry's
    // kernel reads: a change of the system zone shows within that second.
    std::string timeZone() override {
        const char* tzEnv = std::getenv("TZ");
        const auto now = KeptClock::now();
        std::lock_guard lock(mutex_);
        if (!linkCheckedAt_ || now - *linkCheckedAt_ >= std::chrono::seconds(1)) {
            struct stat link {};
            link_ = Link{};
            if (::lstat("/etc/localtime", &link) == 0)
                link_ = Link{true, link.st_mtim.tv_sec, link.st_mtim.tv_nsec, static_cast<std::uint64_t>(link.st_ino)};
            linkCheckedAt_ = now;
        }
        // Compared part by part: building a text of them cost more than the check saves.
        const bool same =
            !zone_.empty() && (tzEnv != nullptr) == zoneTzSet_ && (!tzEnv || zoneTz_ == tzEnv) && link_ == zoneLink_;
        if (same) return zone_;
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
        icu::UnicodeString id;
        zone->getID(id);
        zone_.clear();
        id.toUTF8String(zone_);
        zoneTzSet_ = tzEnv != nullptr;
        zoneTz_ = tzEnv ? tzEnv : "";
        zoneLink_ = link_;
        return zone_;
    }
    std::string locale() override { return locale_; }

private:
    std::string locale_;
    std::mutex mutex_;
    // The /etc/localtime link as last looked at: whether it is there, its time and inode.
    struct Link {
        bool there = false;
        std::int64_t seconds = 0, nanoseconds = 0;
        std::uint64_t inode = 0;
        bool operator==(const Link&) const = default;
    };
    std::optional<KeptClock::time_point> linkCheckedAt_;
    Link link_;
    // What zone_ was found from.
    std::string zone_;
    bool zoneTzSet_ = false;
    std::string zoneTz_;
    Link zoneLink_;
};

class LinuxPlatform final : public Platform {
public:
    LinuxPlatform(const LinuxOptions& options, KernelTrace trace)
        : sysroot_(options.sysroot),
          clock_(options.locale.value_or(localeFromEnvironment())),
          files_(options.sysroot, std::move(trace)),
          host_(files_),
          volumes_(files_),
          network_(files_),
          device_(files_),
          preferences_(makePreferences(options.dataDir)),
          notifications_(clock_, std::make_shared<NotificationQueue>(options.dataDir)) {}
    Clock& clock() override { return clock_; }
    HostStatistics& host() override { return host_; }
    Volumes& volumes() override { return volumes_; }
    Network& network() override { return network_; }
    Device& device() override { return device_; }
    Preferences& preferences() override { return *preferences_; }
    NotificationCenter& notifications() override { return notifications_; }

private:
    static std::unique_ptr<Preferences> makePreferences(const std::filesystem::path& dataDir) {
        if (dataDir.empty()) return std::make_unique<MemoryPreferences>();
        return std::make_unique<SqlitePreferences>(dataDir);
    }

    std::filesystem::path sysroot_;
    LinuxClock clock_;
    KernelFiles files_;
    LinuxHost host_;
    LinuxVolumes volumes_;
    LinuxNetwork network_;
    LinuxDevice device_;
    std::unique_ptr<Preferences> preferences_;
    // Last: its callbacks reach the clock and the stores, so it finishes first.
    QueuedNotificationCenter notifications_;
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
    return std::make_unique<LinuxPlatform>(options, KernelTrace{});
}

std::unique_ptr<Platform> makeLinuxPlatform(const LinuxOptions& options, KernelTrace trace) {
    return std::make_unique<LinuxPlatform>(options, std::move(trace));
}

}  // namespace sysvane::platform
