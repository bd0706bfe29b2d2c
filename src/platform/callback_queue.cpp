/*
 * Callbacks pass through one deque guarded by mutex_ to a single thread started by the first
 * post(), which runs them in order with the mutex released. wake_ signals that thread about new
 * work or stopping; idle_ signals waiters once nothing is queued or running.
 */
#include "platform/callback_queue.hpp"

#include <cstdio>
#include <exception>

namespace sysvane::platform {

CallbackQueue::~CallbackQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void CallbackQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void CallbackQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    if (thread_.joinable() && std::this_thread::get_id() == thread_.get_id()) return;
    idle_.wait(lock, [this] { return work_.empty() && !running_; });
}

void CallbackQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
        if (work_.empty()) return;  // stopping, and everything has run
        auto work = std::move(work_.front());
        work_.pop_front();
        // The item has already left work_, so this flag is what keeps waitUntilIdle() from
        // returning while it still runs.
        running_ = true;
        // Released while the callback runs, so it can itself call post() without deadlocking on
        // mutex_.
        lock.unlock();
        try {
            work();
        } catch (const std::exception& e) {
            // A callback's failure must not take the queue (and every later callback) down.
            std::fprintf(stderr, "sysvane: notification callback failed: %s\n", e.what());
        }
        lock.lock();
        running_ = false;
        if (work_.empty()) idle_.notify_all();
    }
}

}  // namespace sysvane::platform
