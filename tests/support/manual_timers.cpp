/*
 * Keeps a simulated clock that moves only when a test calls advance() or fireNext(). Each
 * scheduled timer is an Entry shared between the scheduler's list and the handle given to the
 * caller; invalidating or destroying the handle only clears a flag, and the scheduler drops such
 * entries before it next picks one to fire.
 */
#include "support/manual_timers.hpp"

#include <algorithm>

namespace sysvane::testing {

struct ManualTimers::Entry {
    std::chrono::nanoseconds interval;
    std::chrono::nanoseconds due;
    std::function<void()> tick;
    bool valid = true;
};

namespace {

class ManualTimer final : public platform::RepeatingTimer {
public:
    explicit ManualTimer(std::shared_ptr<ManualTimers::Entry> entry) : entry_(std::move(entry)) {}
    ~ManualTimer() override { invalidate(); }
    void invalidate() override { entry_->valid = false; }
    bool isValid() const override { return entry_->valid; }

private:
    std::shared_ptr<ManualTimers::Entry> entry_;
};

}  // namespace

std::unique_ptr<platform::RepeatingTimer> ManualTimers::scheduledTimer(const asio::any_io_executor&,
                                                                       std::chrono::nanoseconds interval,
                                                                       std::chrono::nanoseconds tolerance,
                                                                       std::function<void()> tick) {
    lastInterval_ = interval;
    lastTolerance_ = tolerance;
    auto entry = std::make_shared<Entry>(Entry{interval, now_ + interval, std::move(tick)});
    entries_.push_back(entry);
    return std::make_unique<ManualTimer>(entry);
}

std::size_t ManualTimers::liveTimers() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->valid; }));
}

bool ManualTimers::fireNext() {
    std::erase_if(entries_, [](const auto& e) { return !e->valid; });
    if (entries_.empty()) return false;
    auto next = *std::min_element(entries_.begin(), entries_.end(),
                                  [](const auto& a, const auto& b) { return a->due < b->due; });
    // The clock never runs backwards. The next due time is set before the tick runs, so a tick
    // that calls back into the scheduler finds it up to date.
    now_ = std::max(now_, next->due);
    next->due += next->interval;
    auto tick = next->tick;  // the tick may drop its own timer
    tick();
    return true;
}

void ManualTimers::advance(std::chrono::nanoseconds by) {
    const auto target = now_ + by;
    for (;;) {
        // Cancelled entries must go before the check: with a dead one due at 3, a live one at 9
        // and a target of 5, fireNext() would skip the dead one and fire the live one too early.
        std::erase_if(entries_, [](const auto& e) { return !e->valid; });
        auto next = std::min_element(entries_.begin(), entries_.end(),
                                     [](const auto& a, const auto& b) { return a->due < b->due; });
        // With an interval of 5, advancing from 0 by 12 fires at 5 and 10 and leaves the next at
        // 15. An interval of zero would never get past the target.
        if (next == entries_.end() || (*next)->due > target) break;
        fireNext();
    }
    now_ = target;
}

}  // namespace sysvane::testing
