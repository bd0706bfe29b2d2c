#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include <unicode/utf8.h>

namespace sysvane::platform {

namespace {

std::string reason(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return "permission denied (it needs read permission)";
        case ENOENT: return "no such file";
        case ENOTDIR: return "a part of the path is not a folder";
        case ELOOP: return "too many symbolic links";
        default: return std::strerror(error);
    }
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory, not a file";
    if (S_ISFIFO(mode)) return "a pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    return "not a regular file";
}

struct Closer {
    int fd;
    ~Closer() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<std::string> readOpenFile(int fd, std::size_t limit, bool* tooLong) {
    if (tooLong) *tooLong = false;
    // One pread fills the buffer unless the text is longer: procfs and sysfs hand over as much
    // as fits, so a short read is the end. One byte past the limit tells a file that is too long.
    thread_local std::vector<char> buffer(64 * 1024);
    std::string out;
    off_t offset = 0;
    for (;;) {
        std::size_t want = std::min(buffer.size(), limit + 1 - out.size());
        ssize_t n = ::pread(fd, buffer.data(), want, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        out.append(buffer.data(), static_cast<std::size_t>(n));
        if (out.size() > limit) {
            if (tooLong) *tooLong = true;
            return std::nullopt;
        }
        if (n == 0 || static_cast<std::size_t>(n) < want) return out;
        offset += n;
    }
}

std::string fileStamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "none";
    return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

std::string readOutsideFile(const std::filesystem::path& path, std::size_t limit) {
    const std::string name = path.string();
    if (name.empty()) throw FileError("an empty file name was given");
    // Non-blocking, so a FIFO put in a file's place cannot hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw FileError(name + ": cannot be read: " + reason(errno));
    Closer closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileError(name + ": cannot be read: " + reason(errno));
    if (!S_ISREG(st.st_mode)) throw FileError(name + ": " + kindOf(st.st_mode));
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit)
        throw FileError(name + ": too large (" + std::to_string(st.st_size) + " bytes; the limit is " +
                        std::to_string(limit) + ")");
    bool tooLong = false;
    std::optional<std::string> text;
    try {
        text = readOpenFile(fd, limit, &tooLong);
    } catch (const std::bad_alloc&) {
        throw FileError(name + ": out of memory while reading it");
    }
    if (tooLong) throw FileError(name + ": too large (more than " + std::to_string(limit) + " bytes)");
    if (!text) throw FileError(name + ": cannot be read: " + reason(errno));
    return std::move(*text);
}

void writeAll(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError("cannot write " + what + ": " + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

namespace {

// Writes `bytes` to the new file `fd` (at `temp`, beside `path`), makes sure they reached the
// disk and renames it over `path`; on any failure the new file is closed and removed.
void replaceWith(int fd, const std::filesystem::path& temp, const std::filesystem::path& path, std::string_view bytes) {
    const std::string name = path.string();
    try {
        writeAll(fd, bytes, name);
        // A full disk may show only at fsync or close.
        if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
            throw FileError("cannot write " + name + ": " + std::strerror(errno));
        int rc = ::close(fd);
        fd = -1;
        if (rc != 0) throw FileError("cannot write " + name + ": " + std::strerror(errno));
        if (::rename(temp.c_str(), path.c_str()) != 0) throw FileError("cannot write " + name + ": " + reason(errno));
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::string name = path.string();
    if (name.empty()) throw FileError("an empty file name was given");
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw FileError(name + " is a directory; give a file name");
    // A device or pipe named as the target (/dev/stdout, /dev/full) is written in place:
    // renaming over it would replace the device node.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) throw FileError("cannot write " + name + ": " + reason(errno));
        Closer closer{fd};
        writeAll(fd, bytes, name);
        closer.fd = -1;
        if (::close(fd) != 0) throw FileError("cannot write " + name + ": " + std::strerror(errno));
        return;
    }
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";

    // A temporary name beside the target, so the rename stays on one file system.
    std::random_device random;
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = dir / ("." + path.filename().string() + "." + std::to_string(random() % 1000000) + ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw FileError("cannot write " + name + ": " + reason(errno));
    replaceWith(fd, temp, path, bytes);
}

void makePrivateDirectories(const std::filesystem::path& dir) {
    if (dir.empty()) return;
    std::filesystem::path made;
    for (const auto& part : dir) {
        made /= part;
        struct stat st {};
        if (::stat(made.c_str(), &st) == 0) continue;
        if (errno != ENOENT)
            throw FileError("cannot create " + dir.string() + ": " + made.string() + ": " + std::strerror(errno));
        if (::mkdir(made.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;  // made by another process meanwhile
            throw FileError("cannot create " + made.string() + ": " + std::strerror(errno));
        }
        // mkdir's mode passes through the umask; a folder made here is exactly 0700.
        ::chmod(made.c_str(), 0700);
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw FileError(dir.string() + " is not a folder");
}

void writePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::string name = path.string();
    if (name.empty() || path.filename().empty()) throw FileError("an empty file name was given");
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    // mkostemp makes the file with O_CREAT | O_EXCL under a random name: a link planted at
    // any name beside the target is refused, never written through.
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw FileError("cannot write " + name + ": cannot create a file in " + dir.string() + ": " +
                        std::strerror(errno));
    if (::fchmod(fd, 0600) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        throw FileError("cannot write " + name + ": " + std::strerror(error));
    }
    replaceWith(fd, temp, path, bytes);
}

void ensurePrivateFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
        return;
    }
    if (errno != EEXIST) throw FileError("cannot create " + path.string() + ": " + std::strerror(errno));
    // A store made before files here were private: tightened, as long as it is ours.
    int existing = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (existing < 0) return;
    struct stat st {};
    if (::fstat(existing, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::fchmod(existing, st.st_mode & 0700);
    ::close(existing);
}

std::string escapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char buf[16];
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c == 0x1b) out += "\\e";
        else if (c < 0x20 || c == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // C1 controls (U+0080..U+009F): some terminals act on them as on ESC [.
            std::snprintf(buf, sizeof buf, "\\u{%02x}", static_cast<unsigned char>(text[i + 1]));
            out += buf;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// ICU's decoder judges each sequence (overlong forms, surrogates and code points past
// U+10FFFF are not UTF-8); an ill-formed one counts as one replacement character.
bool isValidUtf8(std::string_view text) {
    const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(text.size());
    for (std::ptrdiff_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(text.size());
    for (std::ptrdiff_t i = 0; i < length;) {
        const std::ptrdiff_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

}  // namespace sysvane::platform
