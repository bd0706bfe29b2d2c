#include <cstdlib>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/linux/linux_sources.hpp"
#include "platform/linux/parsers.hpp"

namespace sysvane::platform {

namespace {

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// XDG_DOCUMENTS_DIR of user-dirs.dirs ("$HOME/Documents"), or nothing.
std::optional<std::string> xdgDocuments(std::string_view userDirs, const std::string& home) {
    for (const auto& [key, value] : parseOsRelease(userDirs)) {
        if (key != "XDG_DOCUMENTS_DIR") continue;
        std::string v = value;
        if (v.starts_with("$HOME")) v = home + v.substr(5);
        if (v.empty() || v.front() != '/') return std::nullopt;
        return v;
    }
    return std::nullopt;
}

// An absolute path as a path below the root ("/home/me" -> "home/me").
std::string below(const std::string& absolute) {
    auto start = absolute.find_first_not_of('/');
    return start == std::string::npos ? std::string() : absolute.substr(start);
}

}  // namespace

// The documents directory is resolved once, as a desktop session resolves it at login.
LinuxVolumes::LinuxVolumes(KernelFiles& files) : files_(files) {
    const std::string home = homeDirectory();
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // XDG base directories must be absolute; a relative one is ignored.
    std::string config = configHome && *configHome == '/' ? configHome : home + "/.config";
    std::string documents = home + "/Documents";
    if (auto text = files_.read(below(config) + "/user-dirs.dirs"))
        if (auto configured = xdgDocuments(*text, home)) documents = *configured;
    documents_ = files_.path(below(documents));
    home_ = files_.path(below(home));
}

const std::filesystem::path* LinuxVolumes::existing() {
    const auto now = KeptClock::now();
    std::lock_guard lock(mutex_);
    // Looked at as often as the kernel's device folders are listed: a documents folder made or
    // removed shows within that. A sysroot's tree (tests, captured machines) is looked at every time.
    if (files_.live() && lookedAt_ && now - *lookedAt_ < KernelFiles::kListSpan) return existing_;
    std::error_code ec;
    if (std::filesystem::is_directory(documents_, ec)) existing_ = &documents_;
    else if (std::filesystem::is_directory(home_, ec)) existing_ = &home_;
    else existing_ = nullptr;
    lookedAt_ = now;
    return existing_;
}

bool LinuxVolumes::documentsDirectoryExists() { return existing() != nullptr; }

// One reading serves the whole entry, so its used, free and total figures agree.
std::optional<VolumeCapacities> LinuxVolumes::documentsVolume() {
    return capacities_.get(files_.live(), [&]() -> std::optional<VolumeCapacities> {
        auto dir = existing();
        if (!dir) return std::nullopt;
        files_.noteVolume(*dir);
        struct statvfs s {};
        if (::statvfs(dir->c_str(), &s) != 0) return std::nullopt;
        return capacitiesFromStatvfs(s.f_blocks, s.f_bfree, s.f_bavail, s.f_frsize);
    });
}

}  // namespace sysvane::platform
