// Gives back memory the host touched only while starting or drawing.
#pragma once

#include <cstddef>

namespace sysvane::host {

// Returns the heap's free pages to the kernel (malloc_trim), and unmaps this
// process's view of clean, never-written file pages (code and read-only data
// of libraries that ran once, at start or for a picture). The page cache
// keeps those pages, so a later use maps them again without reading the disk.
// Returns the bytes of file pages let go.
std::size_t trimResidentMemory();

}  // namespace sysvane::host
