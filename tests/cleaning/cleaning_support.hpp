// What the cleaning tests share: a fixture world whose device class can be
// chosen, a manual clock and simulated blocks for the cleaner, captured log
// lines, and a driver that runs a coroutine to its end on a test io_context.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "cleaning/allocate_memory.hpp"
#include "platform/main_actor.hpp"
#include "platform/memory_blocks.hpp"
#include "platform/preferences.hpp"
#include "platform/log.hpp"
#include "settings/shared_settings.hpp"
#include "support/fixtures.hpp"
#include "support/manual_timers.hpp"

namespace sysvane::testing {

// The fixture's device, with the device class and version the test asks for.
class DeviceOverride final : public platform::Device {
public:
    explicit DeviceOverride(platform::Device& inner) : inner_(inner) {}
    std::optional<platform::Idiom> idiomValue;
    std::optional<bool> onMac;

    std::string machine() override { return inner_.machine(); }
    std::optional<std::string> systemName() override { return inner_.systemName(); }
    std::string systemVersion() override { return inner_.systemVersion(); }
    std::optional<std::string> osBuildVersion() override { return inner_.osBuildVersion(); }
    std::optional<platform::BootTime> bootTime() override { return inner_.bootTime(); }
    platform::Idiom idiom() override { return idiomValue.value_or(inner_.idiom()); }
    bool isiOSAppOnMac() override { return onMac.value_or(inner_.isiOSAppOnMac()); }
    bool visionClassAvailable() override { return inner_.visionClassAvailable(); }
    int thermalState() override { return inner_.thermalState(); }
    bool isLowPowerModeEnabled() override { return inner_.isLowPowerModeEnabled(); }
    bool isMultitaskingSupported() override { return inner_.isMultitaskingSupported(); }
    platform::BatteryReading battery() override { return inner_.battery(); }
    platform::ScreenReading screen() override { return inner_.screen(); }
    bool systemVersionAtLeast(int major, int minor, int patch) override {
        return inner_.systemVersionAtLeast(major, minor, patch);
    }

private:
    platform::Device& inner_;
};

class PlatformOverride final : public platform::Platform {
public:
    explicit PlatformOverride(platform::Platform& inner) : deviceOverride(inner.device()), inner_(inner) {}
    DeviceOverride deviceOverride;

    platform::Clock& clock() override { return inner_.clock(); }
    platform::HostStatistics& host() override { return inner_.host(); }
    platform::Volumes& volumes() override { return inner_.volumes(); }
    platform::Network& network() override { return inner_.network(); }
    platform::Device& device() override { return deviceOverride; }
    platform::Preferences& preferences() override { return inner_.preferences(); }

private:
    platform::Platform& inner_;
};

struct CleaningWorld {
    std::unique_ptr<platform::Platform> fixture;
    PlatformOverride platform;
    Context ctx;
    ManualTimers timers;
    platform::SimulatedMemoryBlocks blocks;
    AllocateMemory cleaner{timers, blocks};
    asio::io_context io;

    explicit CleaningWorld(const std::string& json = "{}")
        : fixture(platform::makeFixturePlatformFromText(json, "test fixture")),
          platform(*fixture),
          ctx(platform, SYSVANE_RESOURCE_DIR) {}
    // A fetch job still queued holds a coroutine that is released through `io`,
    // so the context's worker ends while `io` is still there.
    ~CleaningWorld() { ctx.worker().shutdown(); }
    CleaningWorld(const CleaningWorld&) = delete;
    CleaningWorld& operator=(const CleaningWorld&) = delete;

    // Writes a shared boolean; false when this build's settings cannot read it back.
    bool setSharedBool(const std::string& key, bool value) {
        if (auto suite = platform.preferences().openSuite(appGroupIdentifier()))
            suite->set(key, platform::PreferenceValue(value));
        return ctx.settings().boolValue(key) == value;
    }

    // Runs the io_context until `done`: ready handlers first, then one tick of
    // the manual clock, else a short wait for a worker thread to post back.
    void runUntil(const std::function<bool()>& done, int maxTicks = 100000) {
        int ticks = 0;
        while (!done()) {
            io.restart();
            if (io.poll() > 0) continue;
            if (done()) break;
            if (timers.liveTimers() > 0) {
                ASSERT_LT(ticks++, maxTicks) << "the cycle never ends";
                timers.advance(AllocateMemory::kTickInterval);
            } else {
                io.restart();
                io.run_one_for(std::chrono::milliseconds(20));
            }
        }
        io.restart();
        io.poll();
    }

    // Starts a cycle of the world's cleaner and lets `ticks` ticks pass; the count
    // says how often its caller was resumed.
    std::shared_ptr<int> startCycle(int ticks) {
        auto resumed = spawn(cleaner.startToAllocateMemory(ctx));
        io.poll();
        timers.advance(ticks * AllocateMemory::kTickInterval);
        return resumed;
    }

    // Spawns `work`; the returned flag turns true once it has completed.
    template <class T>
    std::shared_ptr<std::optional<T>> spawn(asio::awaitable<T> work) {
        auto out = std::make_shared<std::optional<T>>();
        asio::co_spawn(io, std::move(work), [out](std::exception_ptr e, T value) {
            if (e) std::rethrow_exception(e);
            *out = std::move(value);
        });
        return out;
    }
    std::shared_ptr<int> spawn(asio::awaitable<void> work) {
        auto resumed = std::make_shared<int>(0);
        asio::co_spawn(io, std::move(work), [resumed](std::exception_ptr e) {
            if (e) std::rethrow_exception(e);
            ++*resumed;
        });
        return resumed;
    }
};

// Log lines written while it lives, without the time stamp prefix.
class CapturedLog {
public:
    CapturedLog() {
        Logga::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            auto end = line.find("] ");
            lines_.emplace_back(end == std::string_view::npos ? line : line.substr(end + 2));
            raw_.emplace_back(line);
        });
    }
    ~CapturedLog() { Logga::setSink({}); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> rawLines() const {
        std::lock_guard lock(mutex_);
        return raw_;
    }
    bool contains(const std::string& text) const {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> raw_;
};

}  // namespace sysvane::testing
