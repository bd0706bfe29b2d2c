/*
 * Runs memory cleans for the four intents on one shared cleaner. Each `perform` tests whether the
 * cleaner is busy, awaits the configuration, runs one or more cycles and then asks the host to
 * reload widgets and toggles. The two intents with a dialog also sample free memory at the start
 * and the end and state the difference. Results for the host stay in the intent itself, through
 * its `CleanReport` base.
 */
#include "cleaning/ram_intents.hpp"

#include "cleaning/configuration_fetch.hpp"
#include "platform/text/formatters.hpp"
#include "metrics/memory.hpp"
#include "platform/log.hpp"

namespace sysvane {

namespace {

// One cleaner cycle; counts it when it ran to its end (a refused start does not).
asio::awaitable<void> oneCycle(CleaningServices& s, CleanReport& report) {
    // The cleaner's counter runs across cleans, so only its growth is added: 7 before and 8 after
    // adds 1, and a refused start adds 0.
    const auto before = s.cleaner.completedCycles();
    co_await s.cleaner.startToAllocateMemory(s.ctx);
    report.cycles += static_cast<int>(s.cleaner.completedCycles() - before);
}

std::optional<std::int64_t> sample(CleaningServices& s) {
    // An emptied `freeMemory` function falls back to the standard figure instead of throwing when
    // called.
    return s.freeMemory ? s.freeMemory(s.ctx) : freeMemoryFigure(s.ctx);
}

// The dialog from the two samples. Without both figures there is no amount to
// state, so the dialog says the memory was cleaned and the amount is unknown.
std::string releasedMessage(Context& ctx, std::optional<std::int64_t> before, std::optional<std::int64_t> after,
                            CleanReport& report) {
    const auto& t = ctx.text();
    if (!before || !after) {
        Logga::log("Free memory could not be read; the released amount is unknown");
        return t.text("home_RELEASEDRAM_UNKNOWN");
    }
    const std::int64_t released = *after - *before;
    // Stored before the test below, so the host sees a zero or negative change too, for which the
    // dialog states no amount. When a sample is missing, the field stays unset.
    report.releasedBytes = released;
    if (released < 1) return t.text("home_RELEASEDRAM_EMPTY");
    return t.format("home_RELEASEDRAM", text::formatByteCount(released, text::ByteCountStyle::memory, t.locale()));
}

void refresh(Context& ctx, platform::IntentHost& host) {
    updateRamWidgets(host.widgets());
    updateRamControls(ctx, host.widgets());
}

}  // namespace

std::optional<std::int64_t> freeMemoryFigure(Context& ctx) {
    auto stats = getVMStatistics64(ctx);
    if (!stats) return std::nullopt;
    RAMInfo breakdown = memoryBreakdown(ctx, *stats);
    const char* key = ctx.settings().boolValue("isInactiveRAMHide") ? "free+inactive" : "free";
    auto it = breakdown.find(key);
    // A missing entry is reported like unreadable counters, as nothing rather than as zero, so no
    // false difference is computed from it.
    if (it == breakdown.end()) return std::nullopt;
    return it->second;
}

void updateRamWidgets(platform::WidgetHost& host) {
    for (std::string_view kind : {"WE_RAM", "Sysvane_Widget_Extension", "WE_CHARTS_DATE"}) host.reloadTimelines(kind);
}

void updateRamControls(Context& ctx, platform::WidgetHost& host) {
    if (!ctx.platform().device().systemVersionAtLeast(18, 0, 0)) return;
    for (std::string_view kind : {"WEC_RAM_CLEAN", "WEC_RAM_DEEP_CLEAN"}) host.reloadControls(kind);
}

int deepCleanCycleCount(Context& ctx) {
    // Tested before the idiom, so an app on a Mac gets 3 cycles even if it reports the phone
    // idiom.
    auto& device = ctx.platform().device();
    if (device.isiOSAppOnMac()) return 3;
    if (device.idiom() == platform::Idiom::phone) return 10;
    return 15;
}

asio::awaitable<platform::IntentResult> RAMCleanIntent::perform(platform::IntentHost& host) {
    Context& ctx = s_.ctx;
    // Taken before anything is awaited, so the figure shows memory as it was before this clean.
    const auto before = sample(s_);
    progress_.setTotalUnitCount(1);
    progress_.setCompletedUnitCount(0);
    progress_.setLocalizedAdditionalDescription(ctx.text().inProgress("WAIT"));
    if (!s_.cleaner.isBusy()) {
        // If the worker is already shut down this throws `ShuttingDown`, which leaves `perform`
        // before the cleaner is started.
        co_await awaitConfigurations(ctx);
        co_await oneCycle(s_, *this);
        refresh(ctx, host);
    }
    // A clean already running elsewhere: nothing started, nothing reloaded.
    progress_.setCompletedUnitCount(1);
    progress_.setLocalizedAdditionalDescription(ctx.text().text("DONE"));
    // Sampled in the busy case too, so the dialog then states whatever free memory changed between
    // the two samples, with `cycles` still 0.
    const auto after = sample(s_);
    co_return platform::IntentResult::withDialog(releasedMessage(ctx, before, after, *this));
}

asio::awaitable<platform::IntentResult> RAMDeepCleanIntent::perform(platform::IntentHost& host) {
    Context& ctx = s_.ctx;
    const auto before = sample(s_);
    // Unlike the normal clean, a busy cleaner ends the deep clean here: progress is untouched, no
    // second sample is taken and `releasedBytes` stays unset.
    if (s_.cleaner.isBusy()) {
        Logga::log("A memory clean is already running; the deep clean does not start");
        co_return platform::IntentResult::withDialog(ctx.text().text("ram_CLEANBUSY"));
    }
    co_await awaitConfigurations(ctx);
    const int cycles = deepCleanCycleCount(ctx);
    // Each cycle is one unit, so on a phone four finished passes of the loop show as 4 of 10.
    progress_.setTotalUnitCount(cycles);
    progress_.setCompletedUnitCount(0);
    progress_.setLocalizedDescription(ctx.text().inProgress("WAIT"));
    for (int i = 0; i < cycles; ++i) {
        co_await oneCycle(s_, *this);
        // Advances after a refused cycle as well, so progress reaches its total even when the
        // report's `cycles` is lower.
        progress_.setCompletedUnitCount(progress_.snapshot().completedUnitCount + 1);
    }
    // Reloads are requested once after the last cycle, not after each one.
    refresh(ctx, host);
    progress_.setLocalizedDescription(ctx.text().text("DONE"));
    const auto after = sample(s_);
    co_return platform::IntentResult::withDialog(releasedMessage(ctx, before, after, *this));
}

asio::awaitable<platform::IntentResult> RAMCleanSetValueIntent::perform(platform::IntentHost& host) {
    // The toggles have no dialog, so a busy cleaner gives an empty result, with no download, cycle
    // or reload.
    if (s_.cleaner.isBusy()) co_return platform::IntentResult::empty();
    co_await awaitConfigurations(s_.ctx);
    co_await oneCycle(s_, *this);
    refresh(s_.ctx, host);
    co_return platform::IntentResult::empty();
}

asio::awaitable<platform::IntentResult> RAMDeepCleanSetValueIntent::perform(platform::IntentHost& host) {
    if (s_.cleaner.isBusy()) co_return platform::IntentResult::empty();
    co_await awaitConfigurations(s_.ctx);
    const int cycles = deepCleanCycleCount(s_.ctx);
    // Cycles run one after another, since each is awaited before the next starts.
    for (int i = 0; i < cycles; ++i) co_await oneCycle(s_, *this);
    refresh(s_.ctx, host);
    co_return platform::IntentResult::empty();
}

}  // namespace sysvane
