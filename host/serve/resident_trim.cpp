#include "serve/resident_trim.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sysvane::host {

namespace {

struct Mapping {
    std::uintptr_t begin = 0, end = 0;
    bool candidate = false;  // private, not writable, backed by a file
    std::size_t rssKiB = 0, anonymousKiB = 0;
};

// /proc/self/smaps: a header line per mapping, then its "Key: N kB" lines.
std::vector<Mapping> readMappings() {
    std::vector<Mapping> out;
    std::FILE* f = std::fopen("/proc/self/smaps", "re");
    if (!f) return out;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long begin = 0, end = 0, inode = 0;
        char perms[8] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %*x %*s %lu %n", &begin, &end, perms, &inode, &pathAt) >= 4 &&
            std::strchr(line, '-') < std::strchr(line, ' ')) {
            Mapping m;
            m.begin = begin;
            m.end = end;
            m.candidate = inode != 0 && perms[0] == 'r' && perms[1] != 'w' && perms[3] == 'p' && line[pathAt] == '/';
            out.push_back(m);
            continue;
        }
        if (out.empty()) continue;
        std::size_t kib = 0;
        if (std::sscanf(line, "Rss: %zu kB", &kib) == 1) out.back().rssKiB = kib;
        else if (std::sscanf(line, "Anonymous: %zu kB", &kib) == 1) out.back().anonymousKiB = kib;
    }
    std::fclose(f);
    return out;
}

}  // namespace

std::size_t trimResidentMemory() {
    malloc_trim(0);
    std::size_t released = 0;
    for (const Mapping& m : readMappings()) {
        // A page the process wrote (a relocated table, a breakpoint) is its own
        // copy: dropping it would bring back the file's bytes. Such mappings stay.
        if (!m.candidate || m.anonymousKiB != 0 || m.rssKiB == 0) continue;
        void* begin = reinterpret_cast<void*>(m.begin);
        if (madvise(begin, m.end - m.begin, MADV_DONTNEED) == 0) released += m.rssKiB * 1024;
        // Map back only the pages used, not the 64 KiB around each one the kernel
        // maps by default: the code a sampling round runs is scattered thinly.
        madvise(begin, m.end - m.begin, MADV_RANDOM);
    }
    return released;
}

}  // namespace sysvane::host
