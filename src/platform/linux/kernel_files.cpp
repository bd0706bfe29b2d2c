#include "platform/linux/kernel_files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <cstdio>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"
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

std::optional<std::string> readFrom(int fd) { return readOpenFile(fd, kKernelFileLimit); }

namespace {

// A kernel file that is refused (not a regular file, or too long) reads as absent; said once
// per path on standard error, so a broken sysroot is not a quiet row of zeros.
void reportOnce(const std::filesystem::path& path, const std::string& why) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    if (reported.insert(path.string()).second)
        std::fprintf(stderr, "sysvane: %s: %s; read as absent\n", escapeControls(path.string()).c_str(), why.c_str());
}

// Opens without blocking (a FIFO in a kernel file's place must not hang a reading) and keeps
// only regular files: procfs and sysfs files are regular, devices and pipes are refused.
Fd openKernelFile(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Fd();
    if (!S_ISREG(st.st_mode)) {
        reportOnce(path, "not a regular file");
        return Fd();
    }
    return fd;
}

// Whether an open file was removed from its folder since it was opened. A vanished sysfs
// device fails its reads instead; a file of an ordinary tree (a sysroot) stays readable
// after removal, and would otherwise pin its descriptor for ever.
// The path is made only for the message: most reads never need it.
template <class PathOf>
std::optional<std::string> readLimited(int fd, PathOf pathOf) {
    bool tooLong = false;
    auto text = readOpenFile(fd, kKernelFileLimit, &tooLong);
    if (tooLong) reportOnce(pathOf(), "longer than " + std::to_string(kKernelFileLimit / 1024 / 1024) + " MiB");
    return text;
}

bool unlinked(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) != 0 || st.st_nlink == 0;
}

}  // namespace

KernelFiles::KernelFiles(std::filesystem::path root, KernelTrace trace)
    : root_(std::move(root)), trace_(std::move(trace)) {
    std::error_code ec;
    live_ = std::filesystem::equivalent(root_, "/", ec);
}

std::filesystem::path KernelFiles::path(std::string_view relative) const { return root_ / relative; }

namespace {

// Only kernel files are kept open: a removed kernel file fails its next read, while a replaced
// ordinary file (os-release after an upgrade) would go on reading the old text.
bool keptOpen(std::string_view relative) { return relative.starts_with("proc/") || relative.starts_with("sys/"); }

}  // namespace

KernelFile::KernelFile(std::string relative) : relative_(std::move(relative)), kept_(keptOpen(relative_)) {}

std::shared_ptr<Fd> KernelFiles::open(KernelFile& file) {
    KeptClock::time_point now;
    {
        std::lock_guard lock(mutex_);
        if (file.fd_) return file.fd_;
        now = KeptClock::now();
        if (file.missingSince_) {
            if (now - *file.missingSince_ < std::chrono::seconds(1)) return nullptr;
            file.missingSince_.reset();
        }
    }
    Fd fd = openKernelFile(path(file.relative_));
    std::lock_guard lock(mutex_);
    if (!fd) {
        if (live_) file.missingSince_ = now;  // a sysroot's tree may be changed at once
        return nullptr;
    }
    if (!file.fd_) file.fd_ = std::make_shared<Fd>(std::move(fd));  // a racing opener's fd wins
    return file.fd_;
}

void KernelFiles::forget(KernelFile& file) {
    std::lock_guard lock(mutex_);
    file.fd_.reset();
}

std::optional<std::string> KernelFiles::readKept(KernelFile& file) {
    auto pathOf = [&] { return path(file.relative_); };
    auto fd = open(file);
    if (!fd) return std::nullopt;
    std::optional<std::string> text;
    // On the live machine a vanished procfs or sysfs file fails its read, so the
    // removal check (a syscall per read) is only for a sysroot's ordinary tree.
    if (live_ || !unlinked(fd->get())) text = readLimited(fd->get(), pathOf);
    if (!text) {
        // The file went away (an unplugged device) or replaced: let its descriptor go and
        // open afresh; when the path is gone too, nothing stays open for it.
        forget(file);
        fd = open(file);
        if (fd) text = readLimited(fd->get(), pathOf);
        if (!text) forget(file);
    }
    return text;
}

std::optional<std::string> KernelFiles::read(std::string_view relative) {
    if (trace_) trace_(KernelAccess::file, path(relative));
    if (!keptOpen(relative)) {
        Fd fd = openKernelFile(path(relative));
        if (!fd) return std::nullopt;
        return readLimited(fd.get(), [&] { return path(relative); });
    }
    return readKept(file(relative));
}

std::optional<std::string> KernelFiles::read(KernelFile& file) {
    if (!file.kept_) return read(file.relative_);
    if (trace_) trace_(KernelAccess::file, path(file.relative_));
    return readKept(file);
}

KernelFile& KernelFiles::file(std::string_view relative) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(relative);
    if (it == handles_.end())
        it = handles_.emplace(std::string(relative), std::make_unique<KernelFile>(std::string(relative))).first;
    return *it->second;
}

namespace {
std::atomic<std::uint64_t> passGeneration{0};
}  // namespace

void endSamplingPasses() { passGeneration.fetch_add(1, std::memory_order_relaxed); }
std::uint64_t samplingPassGeneration() { return passGeneration.load(std::memory_order_relaxed); }

std::optional<std::string> KernelFiles::readForPass(std::string_view relative) { return readForPass(file(relative)); }

std::optional<std::string> KernelFiles::readForPass(KernelFile& file) {
    if (!live_) return read(file);
    const auto now = KeptClock::now();
    const auto generation = samplingPassGeneration();
    {
        std::lock_guard lock(mutex_);
        if (file.passReadAt_ && now - *file.passReadAt_ < kPassSpan && file.passGeneration_ == generation)
            return file.passText_;
    }
    auto text = read(file);
    std::lock_guard lock(mutex_);
    file.passReadAt_ = now;
    file.passGeneration_ = generation;
    file.passText_ = text;
    return text;
}

std::optional<std::string> KernelFiles::readLine(KernelFile& file) {
    auto text = read(file);
    if (!text) return std::nullopt;
    return firstLine(*text);
}

std::optional<std::string> KernelFiles::readLine(std::string_view relative) {
    auto text = read(relative);
    if (!text) return std::nullopt;
    return firstLine(*text);
}

KernelFiles::Names KernelFiles::list(std::string_view relative) {
    const auto now = KeptClock::now();
    if (live_) {
        std::lock_guard lock(mutex_);
        if (auto it = listings_.find(relative); it != listings_.end() && now - it->second.listedAt < kListSpan)
            return it->second.names;
    }
    Names names(listNow(relative));
    if (live_) {
        std::lock_guard lock(mutex_);
        listings_.insert_or_assign(std::string(relative), Listing{now, names});
    }
    return names;
}

std::vector<std::string> KernelFiles::listNow(std::string_view relative) {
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

void KernelFiles::noteAddress(const std::string& interface) const {
    if (trace_) trace_(KernelAccess::address, interface);
}

}  // namespace sysvane::platform
