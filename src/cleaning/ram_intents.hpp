// The four intents that run the memory cleaner, and the reload requests that
// follow every completed clean.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "cleaning/allocate_memory.hpp"
#include "context.hpp"
#include "platform/intents.hpp"

namespace sysvane {

// The free-memory figure: "free+inactive" of the memory breakdown when
// isInactiveRAMHide is on, else "free"; nothing when the counters cannot be read.
std::optional<std::int64_t> freeMemoryFigure(Context& ctx);

// What the clean intents work with. `freeMemory` samples the free-memory
// figure (freeMemoryFigure unless replaced).
struct CleaningServices {
    Context& ctx;
    AllocateMemory& cleaner;
    std::function<std::optional<std::int64_t>(Context&)> freeMemory = freeMemoryFigure;
};

// Reloads the timelines of every widget kind that shows memory figures.
void updateRamWidgets(platform::WidgetHost& host);
// Reloads the two clean toggles, where the system has controls.
void updateRamControls(Context& ctx, platform::WidgetHost& host);
// Cycles of a deep clean: 3 for an app on a desktop, 10 on a phone, 15 elsewhere.
int deepCleanCycleCount(Context& ctx);

// What a clean did, for hosts that show more than the dialog.
struct CleanReport {
    std::optional<std::int64_t> releasedBytes;  // after minus before, when both were read
    int cycles = 0;                             // cleaner cycles that ran to their end
};

class RAMCleanIntent final : public platform::AppIntent, public CleanReport {
public:
    explicit RAMCleanIntent(CleaningServices services) : s_(std::move(services)) {}
    std::string_view typeName() const override { return "RAMCleanIntent"; }
    std::string_view titleKey() const override { return "ram_CLEANRAM"; }
    bool isDiscoverable() const override { return true; }
    bool openAppWhenRun() const override { return false; }
    platform::IntentProgress* progress() override { return &progress_; }
    asio::awaitable<platform::IntentResult> perform(platform::IntentHost& host) override;

private:
    CleaningServices s_;
    platform::IntentProgress progress_;
};

class RAMDeepCleanIntent final : public platform::AppIntent, public CleanReport {
public:
    explicit RAMDeepCleanIntent(CleaningServices services) : s_(std::move(services)) {}
    std::string_view typeName() const override { return "RAMDeepCleanIntent"; }
    std::string_view titleKey() const override { return "ram_CLEANDEEPRAM"; }
    bool isDiscoverable() const override { return true; }
    bool openAppWhenRun() const override { return false; }
    platform::IntentProgress* progress() override { return &progress_; }
    asio::awaitable<platform::IntentResult> perform(platform::IntentHost& host) override;

private:
    CleaningServices s_;
    platform::IntentProgress progress_;
};

class RAMCleanSetValueIntent final : public platform::SetValueIntent, public CleanReport {
public:
    explicit RAMCleanSetValueIntent(CleaningServices services) : s_(std::move(services)) {}
    std::string_view typeName() const override { return "RAMCleanSetValueIntent"; }
    std::string_view titleKey() const override { return "ram_CLEANRAM"; }
    bool isDiscoverable() const override { return false; }
    bool openAppWhenRun() const override { return false; }
    asio::awaitable<platform::IntentResult> perform(platform::IntentHost& host) override;

private:
    CleaningServices s_;
};

class RAMDeepCleanSetValueIntent final : public platform::SetValueIntent, public CleanReport {
public:
    explicit RAMDeepCleanSetValueIntent(CleaningServices services) : s_(std::move(services)) {}
    std::string_view typeName() const override { return "RAMDeepCleanSetValueIntent"; }
    std::string_view titleKey() const override { return "ram_CLEANDEEPRAM"; }
    bool isDiscoverable() const override { return false; }
    bool openAppWhenRun() const override { return false; }
    asio::awaitable<platform::IntentResult> perform(platform::IntentHost& host) override;

private:
    CleaningServices s_;
};

}  // namespace sysvane
