#include "cleaning/allocate_memory.hpp"

#include <algorithm>
#include <string>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/log.hpp"

namespace sysvane {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

template <class Handler>
class HandlerWaiter final : public AllocateMemory::Waiter {
public:
    explicit HandlerWaiter(Handler handler) : handler_(std::move(handler)) {}
    // Posted, not called: the caller continues after the tick that ended the
    // cycle has returned, when the cleaner is already idle.
    void resume() override {
        auto executor = asio::get_associated_executor(handler_);
        asio::post(executor, std::move(handler_));
    }

private:
    Handler handler_;
};

}  // namespace

std::uint64_t AllocateMemory::safetyFloor(std::uint64_t physicalMemory) {
    return std::max<std::uint64_t>(physicalMemory / 20, 512 * kMiB);
}

AllocateMemory::AllocateMemory(platform::TimerScheduler& timers, platform::MemoryBlocks& blocks)
    : timers_(&timers), blocks_(&blocks) {}

AllocateMemory::~AllocateMemory() {
    bool running = waiter_ != nullptr;
    freeAllocatedMemory();
    if (running) blocks_->restoreOutOfMemoryScore();
    Logga::log("AllocateMemory DEINITIALIZATED!!!!");
}

AllocateMemory& AllocateMemory::shared(Context& ctx) {
    // Created on first use, with the blocks the host wired into that context,
    // and never destroyed while the process lives.
    static auto* instance = new AllocateMemory(platform::mainRunLoopTimers(), ctx.memoryBlocks());
    return *instance;
}

void AllocateMemory::abandonCycle() {
    bool running = memoryTimer_ != nullptr || waiter_ != nullptr;
    freeAllocatedMemory();
    waiter_.reset();
    if (running) {
        blocks_->restoreOutOfMemoryScore();
        Logga::log("The running clean cycle was ended and its memory freed");
    }
}

void AllocateMemory::freeAllocatedMemory() {
    if (memoryTimer_) memoryTimer_->invalidate();
    memoryTimer_.reset();
    for (void* block : allocatedMemoryArray_) blocks_->release(block, static_cast<std::size_t>(allocationSize_));
    allocatedMemoryArray_.clear();
    allocatedMemoryIndex_ = 0;
    allocationCount_ = 0;
    maxAllocationCount_ = 0;
}

asio::awaitable<void> AllocateMemory::startToAllocateMemory(Context& ctx) {
    if (memoryTimer_ || waiter_) {
        Logga::log("A clean cycle is already in progress; this start is refused");
        co_return;
    }
    freeAllocatedMemory();
    if (maxAllocationCount_ == 0) maxAllocationCount_ = kBlocksPerCycle;
    if (ctx.platform().device().isiOSAppOnMac()) maxAllocationCount_ *= 2;
    Logga::log("maxAllocationCount " + std::to_string(maxAllocationCount_));
    if (memoryTimer_) memoryTimer_->invalidate();
    memoryTimer_.reset();

    blocks_->raiseOutOfMemoryScore();
    auto executor = co_await asio::this_coro::executor;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this, executor](auto handler) {
            waiter_ = std::make_unique<HandlerWaiter<decltype(handler)>>(std::move(handler));
            memoryTimer_ = timers_->scheduledTimer(executor, kTickInterval, kTickTolerance, [this] { tick(); });
        },
        asio::use_awaitable);
}

void AllocateMemory::tick() {
    const auto size = static_cast<std::uint64_t>(allocationSize_);
    // Blocks are written on the system's fill threads; this much is claimed and not resident yet.
    const std::uint64_t filling = blocks_->bytesBeingFilled();
    if (allocationCount_ >= maxAllocationCount_) {
        // The cycle ends with all its memory held: the last fills finish first.
        if (filling > 0) return;
        return endCycle();
    }
    // While the fill threads are behind, ticks claim nothing: the count stays what is
    // really held, give or take a few blocks, and the claims follow what the machine can write.
    if (filling >= kMostBlocksBeingFilled * size) return;

    auto availability = blocks_->availability();
    if (!availability) {
        Logga::log("Available memory cannot be read; the clean cycle ends after " + std::to_string(allocationCount_) +
                   " blocks");
        return endCycle();
    }
    // The kernel's estimate does not know about blocks still being written.
    const std::uint64_t available = availability->available > filling ? availability->available - filling : 0;
    const std::uint64_t floor = safetyFloor(availability->physical);
    if (available < floor || available - floor < size) {
        Logga::log("Memory floor reached (" + std::to_string(available / kMiB) + " MiB available, " +
                   std::to_string(floor / kMiB) + " MiB kept free); the clean cycle ends after " +
                   std::to_string(allocationCount_) + " blocks");
        return endCycle();
    }
    void* block = blocks_->allocate(static_cast<std::size_t>(size));
    if (!block) {
        Logga::log("Block " + std::to_string(allocationCount_ + 1) +
                   " could not be allocated; the clean cycle ends here");
        return endCycle();
    }
    allocatedMemoryArray_.insert(allocatedMemoryArray_.begin() + allocatedMemoryIndex_, block);
    ++allocatedMemoryIndex_;
    ++allocationCount_;
}

void AllocateMemory::endCycle() {
    // This runs inside the timer's own tick; the timer tolerates being dropped here.
    if (memoryTimer_) memoryTimer_->invalidate();
    memoryTimer_.reset();
    Logga::log("Manual memory warning received, with allocationCount = " + std::to_string(allocationCount_));
    freeAllocatedMemory();
    blocks_->restoreOutOfMemoryScore();
    ++completedCycles_;
    if (auto waiter = std::move(waiter_)) waiter->resume();
}

}  // namespace sysvane
