/*
 * Checks what the memory cleaning intents do and in which order. The fixture routes free-memory
 * samples, configuration fetches, log lines, progress changes and reload requests into a single
 * Events list, so a test can compare the complete sequence of a run with an expected one. Tests
 * call useWorld first, then build an intent from services(), run it, and empty the list with
 * take(). Later tests cover overlapping cleans, the thread a fetch runs on, and the free-memory
 * figure itself.
 */
#include <gtest/gtest.h>

#include <deque>

#include "cleaning/configuration_fetch.hpp"
#include "cleaning/controls.hpp"
#include "cleaning/ram_intents.hpp"
#include "cleaning_support.hpp"
#include "metrics/memory.hpp"

namespace sysvane {
namespace {

using testing::CleaningWorld;

// One ordered list of everything an intent does: samples, fetches, the
// cleaner's log lines, progress changes and reload requests.
struct Events {
    // Fetches are recorded from a thread other than the one running the test, so every access to
    // the list takes the lock.
    std::mutex mutex;
    std::vector<std::string> list;
    void add(std::string e) {
        std::lock_guard lock(mutex);
        list.push_back(std::move(e));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        // The exchange returns the events and leaves the list empty, so each check covers only
        // what happened since the previous take().
        return std::exchange(list, {});
    }
};

class EventWidgetHost final : public platform::WidgetHost {
public:
    explicit EventWidgetHost(Events& e) : events_(e) {}
    void reloadTimelines(std::string_view kind) override { events_.add("timelines " + std::string(kind)); }
    void reloadControls(std::string_view kind) override { events_.add("controls " + std::string(kind)); }

private:
    Events& events_;
};

class EventIntentHost final : public platform::IntentHost {
public:
    // Both hosts write to the same list, which is what makes the order of URL, app and reload
    // calls comparable.
    explicit EventIntentHost(Events& e) : events_(e), widgets_(e) {}
    void openURL(std::string_view url) override { events_.add("open " + std::string(url)); }
    void openApp() override { events_.add("open app"); }
    platform::WidgetHost& widgets() override { return widgets_; }

private:
    Events& events_;
    EventWidgetHost widgets_;
};

class RamIntents : public ::testing::Test {
protected:
    void SetUp() override {
        // The fetcher and the log sink are set through global functions and capture this fixture,
        // so TearDown must clear them before the object is destroyed.
        setConfigurationFetcher([this](Context&, std::stop_token) { events.add("fetch"); });
        Logga::setSink([this](std::string_view line) {
            // Cuts the line's prefix at the first "] ", so a line ending in "|MAIN]
            // maxAllocationCount 265" is recorded as "log maxAllocationCount 265".
            auto at = line.find("] ");
            events.add("log " + std::string(line.substr(at + 2)));
        });
    }
    void TearDown() override {
        setConfigurationFetcher({});
        Logga::setSink({});
    }

    // The new world is built before the assignment destroys the old one. services() and run()
    // dereference this pointer, so a test must call this before either.
    void useWorld(const std::string& json = "{}") { world = std::make_unique<CleaningWorld>(json); }

    // Services whose free-memory samples come from `samples`, in order.
    CleaningServices services() {
        // The event is recorded even when the queue is empty. An empty queue yields nullopt, the
        // same as a figure that could not be read, so tests that do not care about amounts can
        // leave samples alone.
        return CleaningServices{world->ctx, world->cleaner, [this](Context&) -> std::optional<std::int64_t> {
                                    events.add("sample");
                                    if (samples.empty()) return std::nullopt;
                                    auto v = samples.front();
                                    samples.pop_front();
                                    return v;
                                }};
    }

    // Needs an intent whose progress() is not null. Entries have the form "completed/total
    // description|additional description".
    void watchProgress(platform::AppIntent& intent) {
        intent.progress()->setObserver([this](const platform::IntentProgress::Snapshot& p) {
            std::string e = "progress " + std::to_string(p.completedUnitCount) + "/" +
                            std::to_string(p.totalUnitCount) + " " + p.localizedDescription + "|" +
                            p.localizedAdditionalDescription;
            // Notifications that leave the text unchanged are dropped, so expected lists hold only
            // visible changes. lastProgress outlives a single intent, so a loop over several has
            // to reset it.
            if (e != lastProgress) events.add(e);
            lastProgress = e;
        });
    }

    // Calls perform() directly with the recording host, so the list holds the intent's own
    // effects.
    platform::IntentResult run(platform::AppIntent& intent) {
        auto result = world->spawn(intent.perform(host));
        world->runUntil([&] { return result->has_value(); });
        return **result;
    }

    // The pair of lines logged by each cycle on a device that is not a desktop; ten cycles give
    // twenty entries.
    static std::vector<std::string> cycleLogs(int n = 1) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            out.push_back("log maxAllocationCount 265");
            out.push_back("log Manual memory warning received, with allocationCount = 265");
        }
        return out;
    }
    // Timelines come before controls. Pass false for systems without controls, where the last two
    // requests are not made.
    static std::vector<std::string> reloads(bool controls = true) {
        std::vector<std::string> out{"timelines WE_RAM", "timelines Sysvane_Widget_Extension",
                                     "timelines WE_CHARTS_DATE"};
        if (controls) {
            out.push_back("controls WEC_RAM_CLEAN");
            out.push_back("controls WEC_RAM_DEEP_CLEAN");
        }
        return out;
    }
    static std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    // The order of declaration matters: host takes a reference to events while it is being
    // constructed, and the world is destroyed before either of them.
    Events events;
    EventIntentHost host{events};
    std::unique_ptr<CleaningWorld> world;
    std::deque<std::optional<std::int64_t>> samples;
    std::string lastProgress;
};

TEST_F(RamIntents, CleanIntentOrderOfEffects) {
    useWorld();
    // The two samples differ by 3 * 1048576 bytes, which the dialog gives as 3 MB.
    samples = {1000, 1000 + 3 * 1048576};
    RAMCleanIntent intent(services());
    watchProgress(intent);
    auto result = run(intent);

    // The first sample comes before any work and the second after the reloads and the final
    // progress change, so the difference spans the whole run. This intent puts its texts in the
    // additional description, after the bar.
    EXPECT_EQ(events.take(), join({{"sample", "progress 0/1 |", "progress 0/1 |Please wait...", "fetch"},
                                   cycleLogs(),
                                   reloads(),
                                   {"progress 1/1 |Please wait...", "progress 1/1 |Done", "sample"}}));
    EXPECT_EQ(result.dialog, "3 MB of memory released.");
    EXPECT_EQ(intent.releasedBytes, 3 * 1048576);
    EXPECT_EQ(intent.cycles, 1);
}

TEST_F(RamIntents, DeepCleanCyclesByDeviceClass) {
    struct Case {
        bool onMac;
        platform::Idiom idiom;
        int cycles;
    };
    // Running on a Mac takes precedence over the idiom: the first case is also a phone, yet gets 3
    // cycles instead of 10.
    for (auto c : {Case{true, platform::Idiom::phone, 3}, Case{false, platform::Idiom::phone, 10},
                   Case{false, platform::Idiom::pad, 15}, Case{false, platform::Idiom::mac, 15}}) {
        SCOPED_TRACE(c.cycles);
        useWorld();
        world->platform.deviceOverride.onMac = c.onMac;
        world->platform.deviceOverride.idiomValue = c.idiom;
        // Free memory falls from 5000 to 4000 here, and a loss leads to the same dialog as no
        // change.
        samples = {5000, 4000};
        lastProgress.clear();
        events.take();  // the previous world's farewell
        RAMDeepCleanIntent intent(services());
        watchProgress(intent);
        auto result = run(intent);

        const std::string n = std::to_string(c.cycles);
        // Unlike the plain clean, the fetch comes before the first progress entry, and the texts
        // go in the main description, before the bar.
        std::vector<std::string> expected{"sample", "fetch", "progress 0/" + n + " |",
                                          "progress 0/" + n + " Please wait...|"};
        for (int i = 1; i <= c.cycles; ++i) {
            // An app on a desktop holds twice the blocks per cycle.
            const std::string limit = c.onMac ? "530" : "265";
            expected.push_back("log maxAllocationCount " + limit);
            expected.push_back("log Manual memory warning received, with allocationCount = " + limit);
            expected.push_back("progress " + std::to_string(i) + "/" + n + " Please wait...|");
        }
        // The count is already full after the last cycle, but "Done" appears only once the reloads
        // have been requested.
        expected = join({expected, reloads(), {"progress " + n + "/" + n + " Done|", "sample"}});
        EXPECT_EQ(events.take(), expected);
        EXPECT_EQ(result.dialog, "Memory is already in good shape: nothing more could be released.");
        EXPECT_EQ(intent.cycles, c.cycles);
    }
}

TEST_F(RamIntents, SetValueIntentsFetchCleanAndReload) {
    useWorld();
    RAMCleanSetValueIntent toggle(services());
    toggle.value = true;
    EXPECT_FALSE(run(toggle).dialog);
    // No sample or progress entries: the toggle forms measure nothing and return no dialog.
    EXPECT_EQ(events.take(), join({{"fetch"}, cycleLogs(), reloads()}));

    RAMDeepCleanSetValueIntent deep(services());
    EXPECT_FALSE(run(deep).dialog);
    // The value of this intent was never set, and it still cleans. Ten cycles is the phone count
    // from the test above.
    EXPECT_EQ(events.take(), join({{"fetch"}, cycleLogs(10), reloads()}));
    EXPECT_EQ(deep.cycles, 10);
}

TEST_F(RamIntents, WithoutControlsOnlyTimelinesAreReloaded) {
    useWorld(R"({"systemVersion": "17.5"})");
    RAMCleanSetValueIntent toggle(services());
    run(toggle);
    EXPECT_EQ(events.take(), join({{"fetch"}, cycleLogs(), reloads(false)}));
}

TEST_F(RamIntents, DialogFromTheReleasedAmount) {
    struct Case {
        std::optional<std::int64_t> before, after;
        const char* dialog;
        std::optional<std::int64_t> released;
    };
    // Amounts use units of 1024: 1572864 / 1048576 is 1.5 MB, and 1234567898 / 1073741824 is about
    // 1.15 GB. A loss keeps its sign in releasedBytes, as with -600, although the dialog treats it
    // like zero.
    const std::vector<Case> cases{
        {1000, 1000, "Memory is already in good shape: nothing more could be released.", 0},
        {1000, 400, "Memory is already in good shape: nothing more could be released.", -600},
        {1000, 1001, "1 byte of memory released.", 1},
        {0, 1572864, "1.5 MB of memory released.", 1572864},
        {0, 1234567898, "1.15 GB of memory released.", 1234567898},
        // A figure that could not be read is never turned into an amount.
        {std::nullopt, 5000, "Memory cleaned. The amount released could not be measured.", std::nullopt},
        {5000, std::nullopt, "Memory cleaned. The amount released could not be measured.", std::nullopt},
    };
    for (const auto& c : cases) {
        useWorld();
        samples = {c.before, c.after};
        RAMCleanIntent intent(services());
        auto result = run(intent);
        EXPECT_EQ(result.dialog, c.dialog);
        EXPECT_EQ(intent.releasedBytes, c.released);
        events.take();
    }
}

TEST_F(RamIntents, DialogInTheCurrentLocale) {
    useWorld(R"({"locale": "de_DE"})");
    samples = {0, 1572864};
    RAMCleanIntent intent(services());
    // The locale changes the decimal separator as well as the words, giving 1,5 instead of 1.5.
    EXPECT_EQ(run(intent).dialog, "1,5 MB Arbeitsspeicher freigegeben.");
}

TEST_F(RamIntents, WhileACleanRunsOthersStartNothingAndLeaveItUndisturbed) {
    useWorld();
    RAMCleanSetValueIntent running(services());
    auto first = world->spawn(running.perform(host));
    // Waits until the clean has claimed the cleaner, then moves the timers on while it is still in
    // its cycle. The take() that follows discards the fetch and the first log line, so they are
    // absent from the check at the end.
    world->runUntil([&] { return world->cleaner.isBusy(); });
    world->timers.advance(std::chrono::milliseconds(100));
    events.take();

    // Controls built now show the clean on both toggles.
    for (const auto& c : controlConfigurations(world->ctx, world->cleaner)) {
        if (c.design->controlTemplate != ControlTemplate::toggle) continue;
        EXPECT_EQ(c.isOn, true) << c.design->kind;
        EXPECT_EQ(c.labelTitle, "Freeing memory...") << c.design->kind;
    }

    RAMCleanSetValueIntent toggle(services());
    RAMDeepCleanSetValueIntent deepToggle(services());
    // Both figures are for the plain clean, which reads them at its start and end. The deep clean
    // after it finds the queue empty.
    samples = {7000, 7000};
    RAMCleanIntent shortcut(services());
    watchProgress(shortcut);
    RAMDeepCleanIntent deep(services());

    for (platform::AppIntent* intent : std::vector<platform::AppIntent*>{&toggle, &deepToggle, &shortcut, &deep}) {
        auto result = world->spawn(intent->perform(host));
        world->io.poll();  // no tick: each one ends without waiting for anything
        ASSERT_TRUE(result->has_value()) << intent->typeName();
    }
    // The two toggles leave no entry. The plain clean samples, runs its progress through to "Done"
    // and samples again without a fetch or a cycle. The third sample belongs to the deep clean,
    // which then logs its refusal and stops.
    EXPECT_EQ(events.take(),
              (std::vector<std::string>{"sample", "progress 0/1 |", "progress 0/1 |Please wait...",
                                        "progress 1/1 |Please wait...", "progress 1/1 |Done", "sample", "sample",
                                        "log A memory clean is already running; the deep clean does not start"}));
    EXPECT_EQ(toggle.cycles + deepToggle.cycles + shortcut.cycles + deep.cycles, 0);
    // The plain clean still measures, and 7000 - 7000 gives 0 rather than an empty figure.
    EXPECT_EQ(shortcut.releasedBytes, 0);

    // The loop above did not keep the dialogs, so the deep clean is refused a second time to read
    // its text.
    auto last = world->spawn(deep.perform(host));
    world->io.poll();
    EXPECT_EQ((*last)->dialog, "A memory clean is already running. Try again when it has finished.");
    events.take();

    world->runUntil([&] { return first->has_value(); });
    EXPECT_EQ(running.cycles, 1);
    // One cycle on this device takes 265 blocks, so this total shows that the refused intents
    // allocated none of their own.
    EXPECT_EQ(world->blocks.allocations, 265u);
    EXPECT_EQ(events.take(), join({{"log Manual memory warning received, with allocationCount = 265"}, reloads()}));
    // The configurations are built again because those made during the clean describe the state at
    // that moment.
    for (const auto& c : controlConfigurations(world->ctx, world->cleaner)) {
        if (c.design->controlTemplate != ControlTemplate::toggle) continue;
        EXPECT_EQ(c.isOn, false);
        EXPECT_EQ(c.labelTitle, "");
    }
}

TEST_F(RamIntents, FetchRunsOffTheMainThreadAndResumesOnIt) {
    useWorld();
    std::thread::id fetchThread;
    setConfigurationFetcher([&](Context&, std::stop_token) { fetchThread = std::this_thread::get_id(); });
    std::thread::id resumedOn;
    // A named lambda: the coroutine reads its captures after the first suspension.
    auto body = [&]() -> asio::awaitable<void> {
        co_await awaitConfigurations(world->ctx);
        resumedOn = std::this_thread::get_id();
    };
    auto done = world->spawn(body());
    // For a coroutine without a result, spawn gives a counter that rises above zero when it
    // finishes.
    world->runUntil([&] { return *done > 0; });
    // A default thread id belongs to no thread, so the first half fails if the fetcher never ran.
    EXPECT_TRUE(fetchThread != std::thread::id() && fetchThread != std::this_thread::get_id());
    EXPECT_TRUE(resumedOn == std::this_thread::get_id());
}

TEST(FreeMemoryFigure, FollowsIsInactiveRAMHide) {
    CleaningWorld w(R"({"vmStatistics64": {"free_count": 100, "inactive_count": 50}, "pageSize": 4096})");
    if (!getVMStatistics64(w.ctx)) GTEST_SKIP() << "this build has no memory sampler yet";
    // Only the 100 free pages of 4096 bytes count at first. Turning the setting on adds the 50
    // inactive ones, for 150 pages.
    EXPECT_EQ(freeMemoryFigure(w.ctx), 100 * 4096);
    if (!w.setSharedBool("isInactiveRAMHide", true)) GTEST_SKIP() << "this build has no settings store yet";
    EXPECT_EQ(freeMemoryFigure(w.ctx), 150 * 4096);
}

// A refused reading must stay empty and not become 0, since a zero would pass for a real figure
// and produce a false released amount.
TEST(FreeMemoryFigure, NothingWhenTheHostRefuses) {
    CleaningWorld w(R"({"vmStatistics64": null})");
    EXPECT_EQ(freeMemoryFigure(w.ctx), std::nullopt);
}

}  // namespace
}  // namespace sysvane
