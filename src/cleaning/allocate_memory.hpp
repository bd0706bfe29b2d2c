// The memory pressure cleaner: one cycle claims 12 MiB blocks one per hundredth
// of a second, has each written in full, and gives them all back once the limit
// is held. One instance per process; everything runs on the main actor (the
// blocks' own fill threads write them).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <asio/awaitable.hpp>

#include "context.hpp"
#include "platform/main_actor.hpp"
#include "platform/memory_blocks.hpp"

namespace sysvane {

class AllocateMemory {
public:
    static constexpr std::int64_t kBlocksPerCycle = 265;
    static constexpr std::int64_t kBlockBytes = 12582912;  // 12 MiB
    static constexpr std::chrono::milliseconds kTickInterval{10};
    static constexpr std::chrono::microseconds kTickTolerance{5000};
    // Blocks claimed and not yet written beyond which a tick waits instead of claiming.
    static constexpr std::uint64_t kMostBlocksBeingFilled = 4;
    // A block is claimed only if at least this much stays available after it:
    // the larger of 5 % of the machine's memory and 512 MiB.
    static std::uint64_t safetyFloor(std::uint64_t physicalMemory);

    AllocateMemory(platform::TimerScheduler& timers, platform::MemoryBlocks& blocks);
    ~AllocateMemory();
    AllocateMemory(const AllocateMemory&) = delete;
    AllocateMemory& operator=(const AllocateMemory&) = delete;

    // The process-wide cleaner on the main run loop, made at the first call
    // with the memory blocks the host wired into `ctx`.
    static AllocateMemory& shared(Context& ctx);

    // One cycle; returns once it has ended and every block is freed. The
    // context answers whether the limit is doubled (an app on a desktop).
    // A start while a cycle is in progress (even before its first block, when
    // the busy test still reads idle) is refused and returns at once, so the
    // running cycle keeps its timer and resumes its own caller.
    asio::awaitable<void> startToAllocateMemory(Context& ctx);

    // Busy: a block is held in the running cycle. Controls and intents read this.
    bool isBusy() const { return allocatedMemoryIndex_ != 0 && !allocatedMemoryArray_.empty(); }

    bool hasTimer() const { return memoryTimer_ != nullptr; }
    std::int64_t allocatedMemoryIndex() const { return allocatedMemoryIndex_; }
    std::size_t allocatedBlocks() const { return allocatedMemoryArray_.size(); }
    std::int64_t maxAllocationCount() const { return maxAllocationCount_; }
    std::int64_t allocationCount() const { return allocationCount_; }
    std::int64_t allocationSize() const { return allocationSize_; }
    // Cycles that ran to their end in this process (a refused start is none).
    std::uint64_t completedCycles() const { return completedCycles_; }

    // Ends a running cycle at once (the host is stopping): frees every block
    // and gives back the out-of-memory score. The suspended caller is dropped,
    // not resumed, so a deep clean does not go on to its next cycle.
    void abandonCycle();

    // Where the memory comes from; for the host's fixture runs.
    void setMemoryBlocks(platform::MemoryBlocks& blocks) { blocks_ = &blocks; }

    // The suspended caller of the running cycle (internal).
    struct Waiter {
        virtual ~Waiter() = default;
        virtual void resume() = 0;
    };

private:
    void freeAllocatedMemory();
    void tick();
    void endCycle();

    platform::TimerScheduler* timers_;
    platform::MemoryBlocks* blocks_;
    std::unique_ptr<Waiter> waiter_;
    std::uint64_t completedCycles_ = 0;

    std::unique_ptr<platform::RepeatingTimer> memoryTimer_;
    std::int64_t allocatedMemoryIndex_ = 0;
    std::vector<void*> allocatedMemoryArray_;
    std::int64_t maxAllocationCount_ = 0;
    std::int64_t allocationCount_ = 9999;
    std::int64_t allocationSize_ = kBlockBytes;
};

}  // namespace sysvane
