// A background thread for blocking work started from the main actor (a
// download, a file read), owned by whoever starts it: its destructor waits for
// the job in progress and drops the ones not started, so no job outlives what
// it was given.
#pragma once

#include <functional>
#include <memory>

namespace sysvane::platform {

class Worker {
public:
    Worker();
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `job` on the worker's thread after the jobs before it. False, and
    // nothing runs, once the worker is shutting down.
    bool post(std::function<void()> job);
    // Waits for the job in progress, drops the rest and refuses new ones.
    void shutdown();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The main actor's worker: blocking work the main actor starts (the
// configuration download before a clean) runs here, never on a detached
// thread. The host shuts it down before the context its jobs use goes away.
Worker& mainActorWorker();

}  // namespace sysvane::platform
