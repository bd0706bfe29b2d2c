#include "platform/worker.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/log.hpp"

namespace sysvane::platform {

struct Worker::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::stop_source stop;
    std::thread thread;  // started at the first job

    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // No lock is held while the job runs: post() and shutdown() stay free. A job's
            // failure is said and ends only that job.
            try {
                job();
            } catch (const std::exception& e) {
                Logga::log(std::string("A background job failed: ") + e.what());
            }
        }
    }
};

Worker::Worker() : state_(std::make_unique<State>()) {}

Worker::~Worker() { shutdown(); }

bool Worker::post(std::function<void()> job) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return false;
    state_->jobs.push_back(std::move(job));
    if (!state_->thread.joinable()) state_->thread = std::thread([s = state_.get()] { s->run(); });
    state_->wake.notify_one();
    return true;
}

std::stop_token Worker::stopToken() const { return state_->stop.get_token(); }

void Worker::shutdown() {
    std::deque<std::function<void()>> dropped;
    std::thread thread;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->jobs);
        thread = std::move(state_->thread);
    }
    // Outside the lock: stop callbacks run here, on this thread.
    state_->stop.request_stop();
    state_->wake.notify_all();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    else if (thread.joinable()) thread.detach();  // a job that ends its own worker
}

}  // namespace sysvane::platform
