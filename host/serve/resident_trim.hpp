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
// keeps those pages, so a later use maps them again without reading the disk.
// Returns the bytes of file pages let go.
std::size_t trimResidentMemory();

// One mapping of /proc/PID/smaps, as much of it as the trim needs.
struct ResidentMapping {
    std::uintptr_t begin = 0, end = 0;
    bool fileReadOnly = false;  // private, not writable, backed by a named file
    std::size_t rssKiB = 0, anonymousKiB = 0;
};

// Reads the text of /proc/PID/smaps. Lines that fit neither a mapping's header
// nor its "Key: N kB" lines are passed over.
std::vector<ResidentMapping> parseResidentMappings(std::string_view smaps);

}  // namespace sysvane::host
