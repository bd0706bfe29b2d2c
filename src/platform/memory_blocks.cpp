/*
 * Simulates memory blocks by bookkeeping alone: allocate and release move a byte count, from which
 * availability derives what is left.
 */
#include "platform/memory_blocks.hpp"

namespace sysvane::platform {

void* SimulatedMemoryBlocks::allocate(std::size_t size) {
    ++allocations;
    // The failing call is counted but holds nothing, so with failAt at 2 the third call succeeds.
    if (failAt && allocations == *failAt) return nullptr;
    held += size;
    return new char(0);
}

void SimulatedMemoryBlocks::release(void* block, std::size_t size) {
    ++releases;
    held -= size;
    delete static_cast<char*>(block);
}

std::optional<MemoryAvailability> SimulatedMemoryBlocks::availability() {
    if (!start) return std::nullopt;
    MemoryAvailability now = *start;
    // Like the kernel's estimate, it sees only the blocks already written.
    const std::uint64_t written = held - bytesBeingFilled();
    now.available = now.available > written ? now.available - written : 0;
    return now;
}

}  // namespace sysvane::platform
