// Gives back memory the host touched only while starting or drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sysvane::host {

// Returns the heap's free pages to the kernel (malloc_trim), and unmaps this
// process's view of clean, never-written file pages (code and read-only data
// of libraries that ran once, at start or for a picture). The page cache
// keeps the code, so a later use maps it again without reading the disk. The
// program's own read-only data (the locale library's tables, some 30 MB, read
// a few pages at a time) also leaves the cache where no process maps it: the
// kernel maps every cached page in the 64 KiB around each one a fault brings
// in, and a table page nobody reads is better left on disk.
// Returns the bytes of file pages let go.
std::size_t trimResidentMemory();

// One mapping of /proc/PID/smaps, as much of it as the trim needs.
struct ResidentMapping {
    std::uintptr_t begin = 0, end = 0;
    std::uint64_t offset = 0, inode = 0;  // where in which file
    unsigned deviceMajor = 0, deviceMinor = 0;
    bool fileReadOnly = false;  // private, not writable, backed by a named file
    bool code = false;          // executable
    std::size_t rssKiB = 0, anonymousKiB = 0;
};

// Reads the text of /proc/PID/smaps. Lines that fit neither a mapping's header
// nor its "Key: N kB" lines are passed over.
std::vector<ResidentMapping> parseResidentMappings(std::string_view smaps);

}  // namespace sysvane::host
