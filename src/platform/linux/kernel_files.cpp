#include "platform/linux/kernel_files.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/parsers.hpp"

namespace sysvane::platform {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> readFrom(int fd) {
    // One pread fills the buffer unless the text is longer: procfs and sysfs hand over as much
    // as fits, so a short read is the end.
    thread_local std::vector<char> buffer(64 * 1024);
    std::string out;
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        out.append(buffer.data(), static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < buffer.size()) return out;
        offset += n;
    }
}

KernelFiles::KernelFiles(std::filesystem::path root, KernelTrace trace)
    : root_(std::move(root)), trace_(std::move(trace)) {
    std::error_code ec;
    live_ = std::filesystem::equivalent(root_, "/", ec);
}

std::filesystem::path KernelFiles::path(std::string_view relative) const { return root_ / relative; }

std::shared_ptr<Fd> KernelFiles::open(const std::string& relative) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = open_.find(relative); it != open_.end()) return it->second;
    }
    Fd fd(::open(path(relative).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return nullptr;
    auto shared = std::make_shared<Fd>(std::move(fd));
    std::lock_guard lock(mutex_);
    return open_.emplace(relative, std::move(shared)).first->second;  // a racing opener's fd wins
}

void KernelFiles::forget(const std::string& relative) {
    std::lock_guard lock(mutex_);
    open_.erase(relative);
}

std::optional<std::string> KernelFiles::read(std::string_view relative) {
    std::string key(relative);
    if (trace_) trace_(KernelAccess::file, path(relative));
    // Only kernel files are kept open: a removed kernel file fails its next read, while a
    // replaced ordinary file (os-release after an upgrade) would go on reading the old text.
    if (!relative.starts_with("proc/") && !relative.starts_with("sys/")) {
        Fd fd(::open(path(relative).c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return std::nullopt;
        return readFrom(fd.get());
    }
    auto fd = open(key);
    if (!fd) return std::nullopt;
    auto text = readFrom(fd->get());
    if (!text) {
        // The file went away (an unplugged device): open afresh next time.
        forget(key);
        fd = open(key);
        if (fd) text = readFrom(fd->get());
    }
    return text;
}

std::optional<std::string> KernelFiles::readLine(std::string_view relative) {
    auto text = read(relative);
    if (!text) return std::nullopt;
    return firstLine(*text);
}

std::vector<std::string> KernelFiles::list(std::string_view relative) {
    if (trace_) trace_(KernelAccess::directory, path(relative));
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path(relative).c_str()), ::closedir);
    if (!dir) return names;
    while (dirent* e = ::readdir(dir.get())) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void KernelFiles::noteVolume(const std::filesystem::path& p) const {
    if (trace_) trace_(KernelAccess::volume, p);
}

}  // namespace sysvane::platform
