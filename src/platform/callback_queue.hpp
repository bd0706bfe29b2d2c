// A serial queue of work on one thread of its own: how the notification
// centre answers off the caller's thread, in the order it was asked.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sysvane::platform {

class CallbackQueue {
public:
    CallbackQueue() = default;
    CallbackQueue(const CallbackQueue&) = delete;
    CallbackQueue& operator=(const CallbackQueue&) = delete;
    // Runs what is still queued, then stops the thread.
    ~CallbackQueue();

    // The thread starts with the first piece of work.
    void post(std::function<void()> work);
    // Returns once the queue is empty and nothing runs, including work posted meanwhile.
    // From the queue's own thread it returns at once (waiting there could never end).
    void waitUntilIdle();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> work_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace sysvane::platform
