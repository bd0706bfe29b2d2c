// The main actor: an Asio io_context run on the process main thread. Intents
// are coroutines spawned on it, and repeating timers fire on it. Included only
// by code that runs intents or timers; keep Asio out of widely used headers.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace sysvane::platform {

// The process-wide io_context of the main thread.
asio::io_context& mainActor();

// Runs `work` on `io` until it finishes and hands back its value (or rethrows).
// The calling thread becomes the main actor's thread for that time.
template <class T>
T runOnMainActor(asio::io_context& io, asio::awaitable<T> work) {
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(io, std::move(work), [&](std::exception_ptr e) {
            failure = e;
            value = true;
        });
    } else {
        asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T v) {
            failure = e;
            if (!e) value = std::move(v);
        });
    }
    io.restart();
    io.run();
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// A repeating timer; invalidating it stops further ticks, also from inside a tick.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// Where repeating timers come from: the main run loop, or a manual clock in tests.
class TimerScheduler {
public:
    virtual ~TimerScheduler() = default;
    // Ticks every `interval` on the executor; `tolerance` is how late a tick may come.
    virtual std::unique_ptr<RepeatingTimer> scheduledTimer(const asio::any_io_executor& executor,
                                                           std::chrono::nanoseconds interval,
                                                           std::chrono::nanoseconds tolerance,
                                                           std::function<void()> tick) = 0;
};

// Steady-clock timers on the io_context. Ticks keep a fixed cadence from the
// start: a tick that runs long or fires late does not push the later ones
// back, up to a few intervals of lateness; beyond that the missed ticks are
// dropped. Asio has no per-timer slack, so each tick is armed at its exact
// deadline, which lies within any tolerance.
TimerScheduler& mainRunLoopTimers();

}  // namespace sysvane::platform
