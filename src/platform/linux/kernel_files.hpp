// Reading kernel files under a root directory. Files stay open and are re-read from offset 0
// at every reading, which costs a quarter of reopening them; procfs and sysfs regenerate their
// text on every read from the start.
#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sysvane::platform {

// An owned file descriptor: closed once, when the last owner lets go.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// What a reader touches, for the benchmark's floor: a file read, a directory listed, a volume
// asked, an interface's IPv4 address asked (the path is the interface's name).
enum class KernelAccess { file, directory, volume, address };
using KernelTrace = std::function<void(KernelAccess, const std::filesystem::path&)>;

// The clock of kept readings' ages: the monotonic clock at the kernel tick's resolution, a few
// milliseconds, which is plenty for spans of a quarter second and more. It costs a quarter of
// steady_clock::now, and an entry asks it some thirty times.
struct KeptClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<KeptClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
};

// How long a sampling pass reuses what it read: an entry asks within a few milliseconds, and
// this is far shorter than the shortest reload interval, so no two entries share a reading.
inline constexpr std::chrono::milliseconds kPassSpan{250};

// Ends every sampling pass at once, so the next reading asks the kernel again: a benchmark that
// builds entries back to back stands for entries seconds apart this way. The host's passes end
// by time alone.
void endSamplingPasses();
std::uint64_t samplingPassGeneration();

// One file a reader asks for at every entry, named once: reading through it skips the lookup by
// name, and it holds the file's descriptor while that is open. KernelFiles::file gives the one
// handle of a name to every reader of the files each entry reads; a reader owns its own for
// files that come and go with devices, and lets them go with the device.
class KernelFile {
public:
    explicit KernelFile(std::string relative);
    const std::string& relative() const { return relative_; }

private:
    friend class KernelFiles;
    std::string relative_;
    bool kept_;  // a procfs or sysfs file, kept open; others are opened at every reading
    // Guarded by the mutex of the KernelFiles that reads it.
    std::shared_ptr<Fd> fd_;
    // When the live machine's file could not be opened: tried again after a second (an absent
    // platform profile is asked for by every entry).
    std::optional<KeptClock::time_point> missingSince_;
    std::optional<KeptClock::time_point> passReadAt_;
    std::uint64_t passGeneration_ = 0;
    std::optional<std::string> passText_;
};

class KernelFiles {
public:
    explicit KernelFiles(std::filesystem::path root, KernelTrace trace = {});

    const std::filesystem::path& root() const { return root_; }
    // The live machine, whose kernel can also be asked directly (addresses, page size).
    bool live() const { return live_; }
    // `relative` below the root ("proc/meminfo").
    std::filesystem::path path(std::string_view relative) const;

    // The whole text, or nothing when the file cannot be opened or read.
    std::optional<std::string> read(std::string_view relative);
    // The same text for every source that reads it within one sampling pass (/proc/stat holds
    // both the processor ticks and the boot time): on the live machine the kernel is asked once
    // per pass; a sysroot's tree is read every time.
    std::optional<std::string> readForPass(std::string_view relative);
    // The first line, without surrounding blanks.
    std::optional<std::string> readLine(std::string_view relative);

    // The handle of a file every entry reads, made at its first asking and kept as long as this
    // object: the same one for every caller of the name.
    KernelFile& file(std::string_view relative);
    // As the readings by name, through a handle.
    std::optional<std::string> read(KernelFile& file);
    std::optional<std::string> readForPass(KernelFile& file);
    std::optional<std::string> readLine(KernelFile& file);
    // Entry names of a directory, sorted; empty when it cannot be listed. On the live machine a
    // listing is kept for kListSpan: every entry lists the thermal zones, power supplies and
    // links, each five system calls, while devices come and go far more rarely. A device that
    // goes away within the span fails its reads and is skipped; one that comes shows within it.
    // A sysroot's tree is listed every time. The listing is shared, never changed: a kept one
    // costs no copy.
    class Names {
    public:
        Names() = default;
        explicit Names(std::vector<std::string> names)
            : names_(std::make_shared<const std::vector<std::string>>(std::move(names))) {}
        // A loop over a returned listing holds it, so it lives as long as the loop.
        auto begin() const { return all().begin(); }
        auto end() const { return all().end(); }
        // The very listing, not merely the same names: it was kept, not taken again.
        bool sameAs(const Names& other) const { return names_ && names_ == other.names_; }

    private:
        const std::vector<std::string>& all() const {
            static const std::vector<std::string> none;
            return names_ ? *names_ : none;
        }
        std::shared_ptr<const std::vector<std::string>> names_;
    };
    Names list(std::string_view relative);
    static constexpr std::chrono::seconds kListSpan{10};
    // Called for a statvfs and an address query, so the trace sees every kernel question.
    void noteVolume(const std::filesystem::path& path) const;
    void noteAddress(const std::string& interface) const;

private:
    std::shared_ptr<Fd> open(KernelFile& file);
    void forget(KernelFile& file);
    std::optional<std::string> readKept(KernelFile& file);
    std::vector<std::string> listNow(std::string_view relative);

    std::filesystem::path root_;
    bool live_;
    KernelTrace trace_;
    std::mutex mutex_;
    // Hashed, and looked up by view: every entry asks a dozen files by name, and an ordered map
    // compared their long shared prefixes ("sys/class/net/") at every level.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    template <class T>
    using ByName = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;
    // Every kept-open file read by name or asked for with file(), never let go: callers of file()
    // hold references. A file that goes away lets its descriptor go and keeps only its name.
    ByName<std::unique_ptr<KernelFile>> handles_;
    struct Listing {
        KeptClock::time_point listedAt;
        Names names;
    };
    ByName<Listing> listings_;
};

// Reads a whole open file from offset 0.
std::optional<std::string> readFrom(int fd);

// A reading kept for one sampling pass: an entry asks some sources several times
// within a millisecond (the link states three times, the volume four), and each
// asking need not cost the kernel again. Far shorter than the shortest reload
// interval, so no two entries share a reading. A sysroot's tree (tests, captured
// machines) is read every time.
template <class T>
class PassReading {
public:
    template <class Read>
    T get(bool live, Read&& read) {
        const auto now = KeptClock::now();
        std::lock_guard lock(mutex_);
        const auto generation = samplingPassGeneration();
        if (!live || !readAt_ || now - *readAt_ >= kPassSpan || generation_ != generation) {
            value_ = read();
            readAt_ = now;
            generation_ = generation;
        }
        return value_;
    }

private:
    std::mutex mutex_;
    T value_{};
    std::optional<KeptClock::time_point> readAt_;
    std::uint64_t generation_ = 0;
};

}  // namespace sysvane::platform
