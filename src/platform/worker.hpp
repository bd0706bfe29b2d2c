// A background thread for blocking work (a download, a file read), owned by
// whoever starts it. Shutting it down asks the job in progress to stop through
// its stop token, waits for it to return and drops the jobs not started, so no
// job outlives what it was given and none holds its owner back for long.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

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
    // Turns stopped when shutdown begins. A job that blocks hands it to what it
    // blocks on (an HTTP transfer), so shutdown waits only as long as that
    // takes to notice.
    std::stop_token stopToken() const;
    // Stops the token, waits for the job in progress, drops the rest and
    // refuses new ones. Safe to call more than once.
    void shutdown();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sysvane::platform
