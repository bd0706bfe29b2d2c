// The HTTP server's workers: threads made when work arrives and none is free,
// up to a limit, and ended after a while without work. A host at rest keeps
// no worker threads beyond a small core, and the ones it keeps sleep on a
// condition variable without timed wake-ups.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sysvane::host {

class GrowingTaskPool final {
public:
    // `core` threads stay once made; the others end after `idleLimit` without work.
    GrowingTaskPool(std::size_t maxThreads, std::size_t core, std::chrono::milliseconds idleLimit);
    ~GrowingTaskPool();

    void enqueue(std::function<void()> fn);
    // The same, unless every thread is busy (and no more may be made) and
    // `maxWaiting` jobs already wait: then false, and `fn` is left as it was.
    bool tryEnqueue(std::function<void()>& fn, std::size_t maxWaiting);
    void shutdown();

    std::size_t threads() const;

private:
    void work();
    void push(std::unique_lock<std::mutex>& lock, std::function<void()> fn);

    const std::size_t max_, core_;
    const std::chrono::milliseconds idleLimit_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> jobs_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool shutdown_ = false;
};

}  // namespace sysvane::host
