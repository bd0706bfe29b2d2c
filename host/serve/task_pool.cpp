#include "serve/task_pool.hpp"

#include <exception>

#include "platform/log.hpp"

namespace sysvane::host {

GrowingTaskPool::GrowingTaskPool(std::size_t maxThreads, std::size_t core, std::chrono::milliseconds idleLimit)
    : max_(maxThreads < 1 ? 1 : maxThreads), core_(core), idleLimit_(idleLimit) {}

GrowingTaskPool::~GrowingTaskPool() { shutdown(); }

void GrowingTaskPool::enqueue(std::function<void()> fn) {
    std::unique_lock lock(mutex_);
    if (shutdown_) return;
    push(lock, std::move(fn));
}

bool GrowingTaskPool::tryEnqueue(std::function<void()>& fn, std::size_t maxWaiting) {
    std::unique_lock lock(mutex_);
    if (shutdown_) return true;
    std::size_t free = idle_ + (max_ - threads_);
    if (jobs_.size() >= free + maxWaiting) return false;
    push(lock, std::move(fn));
    return true;
}

void GrowingTaskPool::push(std::unique_lock<std::mutex>& lock, std::function<void()> fn) {
    jobs_.push_back(std::move(fn));
    if (idle_ >= jobs_.size() || threads_ >= max_) {
        cv_.notify_one();
        return;
    }
    ++threads_;
    lock.unlock();
    // Detached: a thread signals `ended_` as its last act under the lock, and
    // shutdown waits for the count to reach zero.
    std::thread([this] { work(); }).detach();
}

void GrowingTaskPool::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (jobs_.empty()) {
            if (shutdown_) break;
            ++idle_;
            bool woke = true;
            if (threads_ > core_) woke = cv_.wait_for(lock, idleLimit_, [&] { return shutdown_ || !jobs_.empty(); });
            else cv_.wait(lock, [&] { return shutdown_ || !jobs_.empty(); });
            --idle_;
            if (!woke && jobs_.empty() && threads_ > core_) break;
            continue;
        }
        std::function<void()> fn = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        // A job's failure ends that job, never the thread (nor, through std::terminate, the host).
        try {
            fn();
        } catch (const std::exception& e) {
            Logga::log(std::string("A task failed: ") + e.what());
        } catch (...) {
            Logga::log("A task failed");
        }
        fn = nullptr;
        lock.lock();
    }
    --threads_;
    ended_.notify_all();
}

void GrowingTaskPool::shutdown() {
    std::unique_lock lock(mutex_);
    shutdown_ = true;
    cv_.notify_all();
    // Queued jobs still run: each may own a connection that must be closed.
    ended_.wait(lock, [&] { return threads_ == 0; });
}

std::size_t GrowingTaskPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

}  // namespace sysvane::host
