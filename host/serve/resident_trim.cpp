#include "serve/resident_trim.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/log.hpp"

namespace sysvane::host {

namespace {

// smaps is a few hundred bytes per mapping; this bound is far above what the
// host's few dozen mappings make.
constexpr std::size_t kSmapsLimit = 4 << 20;

// Parsed by hand rather than with sscanf: the trim runs between start phases,
// and the scanf machinery is a large piece of the C library to fault back in
// (and most of the instructions of a start) for every one of them.
std::string_view nextField(std::string_view& line) {
    std::size_t begin = line.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(begin);
    std::size_t end = line.find(' ');
    std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

template <typename T>
bool number(std::string_view text, T& out, int base = 10) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// "55d0c8a6c000-55d0c9086000 r-xp 0006c000 fe:00 1312    /usr/bin/sysvane"
bool header(std::string_view line, ResidentMapping& m) {
    std::string_view range = nextField(line), perms = nextField(line), offset = nextField(line),
                     device = nextField(line), inode = nextField(line);
    std::size_t dash = range.find('-'), colon = device.find(':');
    if (dash == std::string_view::npos || colon == std::string_view::npos || perms.size() < 4 ||
        !number(range.substr(0, dash), m.begin, 16) || !number(range.substr(dash + 1), m.end, 16) ||
        !number(offset, m.offset, 16) || !number(device.substr(0, colon), m.deviceMajor, 16) ||
        !number(device.substr(colon + 1), m.deviceMinor, 16) || !number(inode, m.inode))
        return false;
    std::size_t path = line.find_first_not_of(' ');
    m.fileReadOnly = m.inode != 0 && perms[0] == 'r' && perms[1] != 'w' && perms[3] == 'p' &&
                     path != std::string_view::npos && line[path] == '/';
    m.code = perms[2] == 'x';
    return true;
}

// "Rss:    340 kB"
bool sizeLine(std::string_view line, std::string_view key, std::size_t& kib) {
    if (line.substr(0, key.size()) != key) return false;
    line.remove_prefix(key.size());
    return number(nextField(line), kib);
}

std::string readSmaps() {
    std::string text;
    int fd = ::open("/proc/self/smaps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Without /proc nothing is given back; said once, as the trim runs at every phase.
        static std::once_flag said;
        const int error = errno;
        std::call_once(said, [error] {
            Logga::log(std::string("Memory trim: /proc/self/smaps cannot be read (") + std::strerror(error) +
                       "); pages touched at start stay resident");
        });
        return text;
    }
    text.resize(256 << 10);
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            if (text.size() >= kSmapsLimit) break;
            text.resize(text.size() * 2);
        }
        ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(used);
    return text;
}

}  // namespace

std::vector<ResidentMapping> parseResidentMappings(std::string_view smaps) {
    std::vector<ResidentMapping> out;
    bool inMapping = false;  // the sizes that follow a header it could not read belong to nothing
    while (!smaps.empty()) {
        std::size_t eol = smaps.find('\n');
        std::string_view line = smaps.substr(0, eol);
        smaps.remove_prefix(eol == std::string_view::npos ? smaps.size() : eol + 1);
        if (line.empty()) continue;
        // Headers begin with the mapping's address in lower-case hex; the lines of
        // sizes and flags with a capitalised key.
        const char c = line.front();
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
            ResidentMapping m;
            inMapping = header(line, m);
            if (inMapping) out.push_back(m);
            continue;
        }
        if (!inMapping) continue;
        std::size_t kib = 0;
        if (sizeLine(line, "Rss:", kib)) out.back().rssKiB = kib;
        else if (sizeLine(line, "Anonymous:", kib)) out.back().anonymousKiB = kib;
    }
    return out;
}

std::size_t trimResidentMemory() {
    malloc_trim(0);
    // The program's own file, opened by its link so that a rebuilt or updated
    // binary on the same path is not mistaken for it.
    int program = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    struct stat programFile {};
    if (program >= 0 && ::fstat(program, &programFile) != 0) {
        ::close(program);
        program = -1;
    }
    std::size_t released = 0;
    for (const ResidentMapping& m : parseResidentMappings(readSmaps())) {
        // A page the process wrote (a relocated table, a breakpoint) is its own
        // copy: dropping it would bring back the file's bytes. Such mappings stay.
        if (!m.fileReadOnly || m.anonymousKiB != 0 || m.rssKiB == 0) continue;
        void* begin = reinterpret_cast<void*>(m.begin);
        if (madvise(begin, m.end - m.begin, MADV_DONTNEED) == 0) released += m.rssKiB * 1024;
        // Only pages no process maps leave the cache; code stays, laid out so that
        // what runs together sits together.
        if (program >= 0 && !m.code && m.inode == programFile.st_ino &&
            makedev(m.deviceMajor, m.deviceMinor) == programFile.st_dev)
            ::posix_fadvise(program, static_cast<off_t>(m.offset), static_cast<off_t>(m.end - m.begin),
                            POSIX_FADV_DONTNEED);
        // A page not in the page cache is read alone, without the read-ahead around
        // it: the kernel maps cached neighbours of every page faulted in, so pages
        // never used are better left out of the cache.
        madvise(begin, m.end - m.begin, MADV_RANDOM);
    }
    if (program >= 0) ::close(program);
    return released;
}

}  // namespace sysvane::host
