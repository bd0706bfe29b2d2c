// A manual clock for the tests of code that runs repeating timers.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/main_actor.hpp"

namespace sysvane::testing {

// A manual clock for tests: nothing ticks until advance() is called.
class ManualTimers final : public platform::TimerScheduler {
public:
    std::unique_ptr<platform::RepeatingTimer> scheduledTimer(const asio::any_io_executor& executor,
                                                             std::chrono::nanoseconds interval,
                                                             std::chrono::nanoseconds tolerance,
                                                             std::function<void()> tick) override;
    // Moves the clock on, firing every tick that falls due, in order.
    void advance(std::chrono::nanoseconds by);
    // Fires the next due tick of any timer at once; false when no timer is live.
    bool fireNext();
    std::size_t liveTimers() const;
    std::chrono::nanoseconds now() const { return now_; }
    std::chrono::nanoseconds lastInterval() const { return lastInterval_; }
    std::chrono::nanoseconds lastTolerance() const { return lastTolerance_; }

    struct Entry;

private:
    std::chrono::nanoseconds now_{0};
    std::chrono::nanoseconds lastInterval_{0};
    std::chrono::nanoseconds lastTolerance_{0};
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace sysvane::testing
