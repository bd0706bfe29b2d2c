// Where the memory cleaner gets its blocks, and what it asks of the system
// around them: how much memory is left, and whom the out-of-memory killer picks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace sysvane::platform {

struct MemoryAvailability {
    std::uint64_t available = 0;  // what can still be claimed without swapping out others
    std::uint64_t physical = 0;   // the machine's memory
};

class MemoryBlocks {
public:
    virtual ~MemoryBlocks() = default;
    // A block of `size` bytes, or null. Every page of it gets written (made
    // resident), possibly after this returns, on threads of the system's own.
    virtual void* allocate(std::size_t size) = 0;
    // Bytes of the blocks handed out that are not written yet; 0 once they all are.
    virtual std::uint64_t bytesBeingFilled() = 0;
    // Gives the block back to the system at once; a fill still writing it stops first.
    virtual void release(void* block, std::size_t size) = 0;
    // Nothing when it cannot be read.
    virtual std::optional<MemoryAvailability> availability() = 0;
    // While a cycle holds memory the process offers itself first to the
    // out-of-memory killer; restore() puts the previous choice back.
    virtual void raiseOutOfMemoryScore() = 0;
    virtual void restoreOutOfMemoryScore() = 0;
};

// The real machine: anonymous mappings written in full on two fill threads,
// unmapped on release; availability from the kernel's estimate; the process's
// own score.
MemoryBlocks& systemMemoryBlocks();

// Resident size of this process in bytes; nothing when it cannot be read.
std::optional<std::uint64_t> processResidentBytes();

// Blocks that hold no memory (each is a distinct one-byte marker), with an
// availability the caller sets and a failure that can be planted. Tests and
// fixture runs use it so a clean cycle can run without claiming gigabytes.
class SimulatedMemoryBlocks final : public MemoryBlocks {
public:
    void* allocate(std::size_t size) override;
    std::uint64_t bytesBeingFilled() override { return std::min(filling, held); }
    void release(void* block, std::size_t size) override;
    std::optional<MemoryAvailability> availability() override;
    void raiseOutOfMemoryScore() override {
        ++raised;
        scoreRaised = true;
    }
    void restoreOutOfMemoryScore() override { scoreRaised = false; }

    // Bytes currently held by live blocks (the simulated footprint).
    std::uint64_t held = 0;
    std::size_t allocations = 0;
    std::size_t releases = 0;
    // Bytes of the held blocks that count as not written yet.
    std::uint64_t filling = 0;
    // The allocation with this 1-based number fails (returns null).
    std::optional<std::size_t> failAt;
    // Availability shrinks as blocks are written; nothing = unreadable.
    std::optional<MemoryAvailability> start = MemoryAvailability{64ULL << 30, 64ULL << 30};
    bool scoreRaised = false;
    int raised = 0;
};

}  // namespace sysvane::platform
