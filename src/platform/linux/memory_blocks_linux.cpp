// The cleaner's blocks on Linux.
//
// - Blocks are anonymous mappings, not malloc: glibc serves large requests with
//   mmap only until the first large free, after which it raises its mapping
//   threshold and keeps later blocks in the heap, so the memory would stay with
//   the process after the first cycle. munmap gives it back at once, every time.
// - The whole block is written with zeros. Compilers may drop a zero-fill of
//   fresh memory (malloc + memset 0 becomes calloc, which touches nothing); the
//   mapping is opaque to them, and the empty asm below tells the compiler the
//   bytes are read afterwards, so every page really gets written and resident.
// - Availability is the kernel's estimate of what can be claimed without
//   swapping (MemAvailable of /proc/meminfo, as the memory sampler reads it);
//   the machine's memory is MemTotal.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.hpp"
#include "platform/linux/parsers.hpp"
#include "platform/memory_blocks.hpp"
#include "platform/log.hpp"

namespace sysvane::platform {

namespace {

// Through the bounded reader, like every kernel file: a few pages at most, never blocking.
std::optional<std::string> readSmallFile(const char* path) {
    try {
        return readOutsideFile(path, kKernelFileLimit);
    } catch (const FileError& e) {
        Logga::log(e.what());
        return std::nullopt;
    }
}

class LinuxMemoryBlocks final : public MemoryBlocks {
public:
    void* allocateFilled(std::size_t size) override {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return nullptr;
        // Huge pages where the system allows them: six faults per block instead of
        // three thousand, which is most of the cost of a fill. Refusal is harmless.
        madvise(block, size, MADV_HUGEPAGE);
        std::memset(block, 0, size);
        __asm__ __volatile__("" : : "r"(block) : "memory");
        return block;
    }

    void release(void* block, std::size_t size) override {
        if (block) munmap(block, size);
    }

    std::optional<MemoryAvailability> availability() override {
        // The memory sampler's parser and its estimate of available memory, so the floor and
        // the widgets never disagree on what is free.
        auto text = readSmallFile("/proc/meminfo");
        if (!text) return std::nullopt;
        auto fields = parseMeminfo(std::move(*text));
        auto available = availableMemory(fields);
        auto total = fields.get("MemTotal");
        if (!available || !total) return std::nullopt;
        return MemoryAvailability{*available, *total};
    }

    void raiseOutOfMemoryScore() override {
        auto current = readSmallFile("/proc/self/oom_score_adj");
        previous_ = current ? std::string(current->c_str(), std::strcspn(current->c_str(), "\n")) : "";
        if (!write("1000")) Logga::log("Could not raise the out-of-memory score for the clean cycle");
    }

    void restoreOutOfMemoryScore() override {
        if (previous_.empty()) return;
        if (!write(previous_)) Logga::log("Could not restore the out-of-memory score to " + previous_);
        previous_.clear();
    }

private:
    static bool write(const std::string& value) {
        std::ofstream out("/proc/self/oom_score_adj");
        out << value;
        out.flush();
        return static_cast<bool>(out);
    }

    std::string previous_;
};

}  // namespace

MemoryBlocks& systemMemoryBlocks() {
    static LinuxMemoryBlocks blocks;
    return blocks;
}

std::optional<std::uint64_t> processResidentBytes() {
    auto text = readSmallFile("/proc/self/statm");
    if (!text) return std::nullopt;
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(text->c_str(), "%llu %llu", &size, &resident) != 2) return std::nullopt;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace sysvane::platform
