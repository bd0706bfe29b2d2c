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
// - The writing happens on two fill threads, not in the tick that claims the
//   block. On a virtual machine whose host takes freed memory back, writing a
//   fresh block costs 25-30 ms of host faults on one thread, three ticks; two
//   threads writing side by side make 8-18 ms a block, near the ticks' pace
//   (measured on two processors, where a third and fourth thread gained
//   nothing). The threads live while the process holds blocks.
// - Availability is the kernel's estimate of what can be claimed without
//   swapping (MemAvailable of /proc/meminfo, as the memory sampler reads it);
//   the machine's memory is MemTotal.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

// Writes blocks on its own threads, oldest claim first.
class BlockFiller {
public:
    ~BlockFiller() { stop(); }

    void fill(std::byte* block, std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            if (threads_.empty()) start();
            if (!threads_.empty()) {
                jobs_.emplace_back(block, size);
                unwritten_ += size;
                wake_.notify_one();
                return;
            }
        }
        // No thread to be had: the block is still written, here, as the tick waits.
        write(block, size, nullptr);
    }

    // Returns once no thread writes `block`: a queued fill is dropped, a running one stopped.
    void forget(void* block) {
        std::unique_lock lock(mutex_);
        auto find = [&] {
            return std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& job) { return job.block == block; });
        };
        auto job = find();
        if (job == jobs_.end()) return;
        if (!job->started) {
            unwritten_ -= job->size;
            jobs_.erase(job);
            return;
        }
        job->stopped.store(true, std::memory_order_relaxed);
        finished_.wait(lock, [&] { return find() == jobs_.end(); });
    }

    std::uint64_t unwritten() const {
        std::lock_guard lock(mutex_);
        return unwritten_;
    }

    // Ends the threads; every block must have been forgotten or written.
    void stop() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            threads.swap(threads_);
        }
        wake_.notify_all();
        for (auto& thread : threads) thread.join();
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }

private:
    static constexpr unsigned kThreads = 2;
    // Small enough steps that a release waits at most a fraction of a tick for a running fill.
    static constexpr std::size_t kStep = 2 * 1024 * 1024;

    struct Job {
        std::byte* block;
        std::size_t size;
        bool started = false;
        std::atomic<bool> stopped{false};
        Job(std::byte* b, std::size_t s) : block(b), size(s) {}
    };

    void start() {
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kThreads);
        try {
            for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
        } catch (const std::system_error& e) {
            // Said once: every tick would try again.
            if (threads_.empty() && !saidNoThreads_)
                Logga::log(std::string("No fill thread could be started; blocks are written in the tick: ") + e.what());
            saidNoThreads_ = true;
        }
    }

    // Zeros the block step by step, until done or told to stop.
    static void write(std::byte* block, std::size_t size, const std::atomic<bool>* stopped) {
        for (std::size_t done = 0; done < size && !(stopped && stopped->load(std::memory_order_relaxed));
             done += kStep) {
            std::memset(block + done, 0, std::min(kStep, size - done));
            __asm__ __volatile__("" : : "r"(block) : "memory");
        }
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            auto next = jobs_.end();
            wake_.wait(lock, [&] {
                next = std::find_if(jobs_.begin(), jobs_.end(), [](const Job& job) { return !job.started; });
                return stopping_ || next != jobs_.end();
            });
            if (stopping_) return;
            next->started = true;
            lock.unlock();
            write(next->block, next->size, &next->stopped);
            lock.lock();
            unwritten_ -= next->size;
            jobs_.erase(next);
            finished_.notify_all();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::list<Job> jobs_;  // queued and running fills; a list, so a running job stays where it is
    std::uint64_t unwritten_ = 0;
    bool stopping_ = false;
    bool saidNoThreads_ = false;
    std::vector<std::thread> threads_;
};

class LinuxMemoryBlocks final : public MemoryBlocks {
public:
    void* allocate(std::size_t size) override {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) return nullptr;
        // Huge pages where the system allows them: six faults per block instead of
        // three thousand, which is most of the cost of a fill. Refusal is harmless.
        madvise(block, size, MADV_HUGEPAGE);
        ++held_;
        filler_.fill(static_cast<std::byte*>(block), size);
        return block;
    }

    std::uint64_t bytesBeingFilled() override { return filler_.unwritten(); }

    void release(void* block, std::size_t size) override {
        if (!block) return;
        filler_.forget(block);
        munmap(block, size);
        // The fill threads end with the cycle's last block.
        if (--held_ == 0) filler_.stop();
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
    std::size_t held_ = 0;  // blocks handed out and not yet released
    BlockFiller filler_;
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
