// Reading files that come from outside (kernel files, fixtures, values given on the
// command line) and writing the files a command produces. Every outside read is
// bounded and refuses what is not a plain file; every write goes to a temporary
// name beside the target and is renamed over it only once all of it reached the disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sysvane::platform {

// What went wrong reading or writing a file; the message names the path.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Size limits by kind of file. Kernel files are mostly a few pages, but /proc/stat lists
// every interrupt and passes 128 KiB on a large server; 1 MiB still stops a runaway file
// at once. Fixtures and values given with --file are documents a person wrote.
inline constexpr std::size_t kKernelFileLimit = 1024 * 1024;
inline constexpr std::size_t kDocumentLimit = 16 * 1024 * 1024;

// The whole file, at most `limit` bytes. Refused: anything but a regular file (a FIFO,
// a device such as /dev/zero, a directory), a file longer than `limit`, and any read
// error; the message names the path and the reason. The open never blocks.
std::string readOutsideFile(const std::filesystem::path& path, std::size_t limit);

// The same for an already open descriptor, read from offset 0 (kernel files kept open).
// Nothing when the read fails; `tooLong` is set when the text passed `limit`.
std::optional<std::string> readOpenFile(int fd, std::size_t limit, bool* tooLong = nullptr);

// Writes `bytes` to a temporary file beside `path`, checks every write and the close,
// then renames it over `path`; on any failure the temporary file is removed and `path`
// is left as it was. "-" is not special here.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The files kept in the data directory hold the user's secrets (the host's token, link keys):
// what the program makes there is private whatever the umask, folders 0700 and files 0600.

// Makes `dir` and its missing parents, each new folder 0700. Folders that were there keep
// their modes: a data directory the user chose (--data-dir /tmp) is not ours to change.
// A FileError names the folder that could not be made.
void makePrivateDirectories(const std::filesystem::path& dir);

// Writes `bytes` to a new file of an unpredictable name beside `path` (made exclusively, mode
// 0600, never through a link), syncs it and renames it over `path`; on any failure the new
// file is removed and `path` is left as it was. The FileError names `path`.
void writePrivateFile(const std::filesystem::path& path, std::string_view bytes);

// Makes `path` an empty file of mode 0600 unless something is there already; a link there is
// neither followed nor changed. A regular file of ours that others may read is closed to them.
// A FileError names `path` when it can be neither made nor found.
void ensurePrivateFile(const std::filesystem::path& path);

// Writes to an open descriptor (standard output), checking every write.
void writeAll(int fd, std::string_view bytes, const std::string& what);

// What tells a file's versions apart, from one stat: its size, modification time (in
// nanoseconds) and inode, or "none" when it is absent. A watcher compares two stamps.
std::string fileStamp(const std::filesystem::path& path);

// Text from outside made safe to print: control characters (C0, DEL, and the C1 range
// in UTF-8) become \n, \t, \e or \xNN / \u{NN}, so input can never move the cursor,
// recolour the terminal or forge a line.
std::string escapeControls(std::string_view text);

// Whether `text` is well-formed UTF-8 (no stray continuation bytes, overlong forms,
// surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view text);
// `text` with each ill-formed UTF-8 part replaced by one U+FFFD (a sequence cut short counts once):
// outside bytes (a file name, a stored value) can then go into JSON and to a browser.
std::string validUtf8(std::string_view text);

}  // namespace sysvane::platform
