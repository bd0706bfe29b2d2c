// The host's sense of elapsed time: a monotonic clock behind a seam, so the
// scheduler never follows the wall clock's jumps and tests can drive it by hand.
#pragma once

#include <atomic>
#include <chrono>

namespace sysvane::host {

using MonoTime = std::chrono::nanoseconds;  // since an arbitrary start

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual MonoTime now() const = 0;
};

class SteadyClock final : public MonotonicClock {
public:
    MonoTime now() const override {
        return std::chrono::duration_cast<MonoTime>(std::chrono::steady_clock::now().time_since_epoch());
    }
};

// Moves only when told to.
class ManualClock final : public MonotonicClock {
public:
    MonoTime now() const override { return MonoTime(now_.load()); }
    void advance(MonoTime by) { now_ += by.count(); }

private:
    std::atomic<MonoTime::rep> now_{0};
};

}  // namespace sysvane::host
