#include "platform/main_actor.hpp"

#include <algorithm>

#include <asio/steady_timer.hpp>

namespace sysvane::platform {

asio::io_context& mainActor() {
    // Never destroyed: intents and timers may still hold its executor at exit.
    static auto* io = new asio::io_context(1);
    return *io;
}

namespace {

constexpr int kMaxDebt = 4;  // intervals of lateness made up by firing early

class AsioRepeatingTimer final : public RepeatingTimer {
public:
    AsioRepeatingTimer(const asio::any_io_executor& executor, std::chrono::nanoseconds interval,
                       std::function<void()> tick)
        : state_(std::make_shared<State>(executor, interval, std::move(tick))) {
        state_->deadline = std::chrono::steady_clock::now();
        arm(state_);
    }
    ~AsioRepeatingTimer() override { invalidate(); }

    void invalidate() override {
        if (!state_->valid) return;
        state_->valid = false;
        state_->timer.cancel();
    }
    bool isValid() const override { return state_->valid; }

private:
    struct State {
        State(const asio::any_io_executor& executor, std::chrono::nanoseconds i, std::function<void()> t)
            : timer(executor), interval(i), tick(std::move(t)) {}
        asio::steady_timer timer;
        std::chrono::nanoseconds interval;
        std::function<void()> tick;
        std::chrono::steady_clock::time_point deadline;
        bool valid = true;
    };

    static void arm(const std::shared_ptr<State>& s) {
        s->deadline += s->interval;
        // A tick delayed by a busy machine is made up at once, so the ticks keep
        // their count per second; after a long stall the debt is dropped instead
        // of being paid in a long burst that would hold the main actor.
        auto now = std::chrono::steady_clock::now();
        if (s->deadline + kMaxDebt * s->interval < now) s->deadline = now;
        s->timer.expires_at(s->deadline);
        // The handler keeps the state alive, so a tick may invalidate and drop its own timer.
        s->timer.async_wait([s](const std::error_code& ec) {
            if (ec || !s->valid) return;
            s->tick();
            if (s->valid) arm(s);
        });
    }

    std::shared_ptr<State> state_;
};

class AsioTimerScheduler final : public TimerScheduler {
public:
    std::unique_ptr<RepeatingTimer> scheduledTimer(const asio::any_io_executor& executor,
                                                   std::chrono::nanoseconds interval,
                                                   std::chrono::nanoseconds /*tolerance*/,
                                                   std::function<void()> tick) override {
        return std::make_unique<AsioRepeatingTimer>(executor, interval, std::move(tick));
    }
};

}  // namespace

TimerScheduler& mainRunLoopTimers() {
    static AsioTimerScheduler scheduler;
    return scheduler;
}

}  // namespace sysvane::platform
