// Days in minutes: reload rounds of every placement on a manual clock, with a
// live activity running and notifications pending, and the host's
// descriptors, threads and resident size compared after warm-up and at the
// end. The round count comes from SYSVANE_SOAK_ROUNDS (bench/host_soak.sh runs
// the long count); SYSVANE_SOAK_FIGURES=1 prints the figures for scripts/bench.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <asio/io_context.hpp>

#include "cleaning/allocate_memory.hpp"
#include "platform/main_actor.hpp"
#include "platform/memory_blocks.hpp"
#include "platform/sqlite/queued_notification_center.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "serve/activity_host.hpp"
#include "serve/host_service.hpp"
#include "serve/notification_host.hpp"
#include "settings/settings_keys.hpp"
#include "settings/shared_settings.hpp"
#include "support/fixtures.hpp"
#include "support/no_notification_server.hpp"
#include "support/temp_dir.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace sysvane::host {
namespace {

using std::chrono::seconds;

struct Figures {
    std::size_t descriptors = 0, threads = 0;
    long rssKib = 0;
};

Figures measure() {
    Figures f;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++f.descriptors;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++f.threads;
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    f.rssKib = resident * (sysconf(_SC_PAGESIZE) / 1024);
    return f;
}

long roundsWanted() {
    const char* env = std::getenv("SYSVANE_SOAK_ROUNDS");
    long n = env ? std::atol(env) : 0;
    return n > 0 ? n : 1500;
}

// Cairo 1.16's SVG writer keeps a few hundred bytes it never frees (allocated while it
// destroys a pattern's source surface, four times over the soak). The soak measures growth
// itself; the leak checker is paused for its pictures only, on this thread only.
void picture(HostService& host, const std::string& id) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler pause;
#endif
    host.picture(id, {});
}

TEST(Soak, ReloadRoundsKeepDescriptorsThreadsAndMemoryFlat) {
    const long rounds = roundsWanted();
    const long warmUp = std::max(200L, rounds / 10);
    const bool figures = std::getenv("SYSVANE_SOAK_FIGURES") != nullptr;

    testing::TempDir dir;
    // 96.5 % of memory in use: the first reload queues a memory warning.
    testing::FixtureWorld world(R"({"clock": {"now": "2026-03-02T12:00:00Z"}, "pageSize": 16384,
        "physicalMemory": 16384000, "vmStatistics64": {"free_count": 35}})",
                                dir.path());
    {
        platform::SqlitePreferences store(dir.path());
        auto suite = store.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create);
        ASSERT_TRUE(suite && suite->write(std::string(keys::ramLocalNotification), platform::PreferenceValue(true)));
    }
    platform::SimulatedMemoryBlocks blocks;
    AllocateMemory cleaner(platform::mainRunLoopTimers(), blocks);
    asio::io_context io;
    ManualClock clock;
    EventBus bus;
    testing::NoNotificationServer notifier;
    NotificationHost notifications(*world.context, dir.path(), clock, bus, notifier);
    ActivityHost activity(*world.context, dir.path(), bus);
    HostService host(*world.context, CleaningServices{*world.context, cleaner}, io, clock, bus,
                     {dir.path(),
                      {},
                      [&](const WETimelineEntry& e) { activity.onEntry(e); },
                      [&] { return notifications.service(); },
                      {}});
    activity.start(nullptr);
    // A request that stays pending all along (due in about 30 years).
    auto& queue = dynamic_cast<platform::QueuedNotificationCenter&>(world.platform->notifications()).queue();
    platform::NotificationRequest later;
    later.identifier = "soak.pending";
    later.content.title = "Pending";
    later.trigger.seconds = 1e9;
    queue.accept(later, world.platform->clock().peek());

    const auto placements = static_cast<int>(host.placementsJson().size());
    auto ids = host.placementsJson();
    // Warm-up includes a first picture of every placement: the text and glyph
    // caches of every kind and family are filled before the first measure.
    host.runDue();
    for (const auto& p : ids) picture(host, p["id"]);
    clock.advance(seconds(2));
    Figures atWarmUp;
    auto started = std::chrono::steady_clock::now();
    for (long round = 0; round < rounds; ++round) {
        ASSERT_EQ(host.runDue(), placements) << "round " << round;
        notifications.service();
        // A viewer now and then: one picture, rotating through the placements.
        if (round % 50 == 0) picture(host, ids[static_cast<std::size_t>(round / 50) % ids.size()]["id"]);
        clock.advance(seconds(2));
        if (round + 1 == warmUp) atWarmUp = measure();
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Figures atEnd = measure();

    EXPECT_FALSE(queue.pending().empty());
    EXPECT_EQ(queue.feed().size(), 1u);  // the memory warning, delivered once
    EXPECT_NE(activity.current()["activity"], nullptr);

    const double growthMib = static_cast<double>(atEnd.rssKib - atWarmUp.rssKib) / 1024.0;
    if (figures) {
        auto line = [](const char* name, const std::string& value, const char* goal, bool ok) {
            std::printf("%s\t%s\t%s\t%s\n", name, value.c_str(), goal, ok ? "ok" : "MISSED");
        };
        line("soak.rounds", std::to_string(rounds) + " x " + std::to_string(placements) + " placements", "100000",
             rounds >= 100000);
        line("soak.seconds", std::to_string(elapsed), "report", true);
        line("soak.descriptors_growth",
             std::to_string(static_cast<long>(atEnd.descriptors) - static_cast<long>(atWarmUp.descriptors)), "0",
             atEnd.descriptors == atWarmUp.descriptors);
        line("soak.threads_growth",
             std::to_string(static_cast<long>(atEnd.threads) - static_cast<long>(atWarmUp.threads)), "0",
             atEnd.threads == atWarmUp.threads);
        line("soak.rss_growth_mib", std::to_string(growthMib), "<= 2", growthMib <= 2.0);
        line("soak.rss_end_mib", std::to_string(atEnd.rssKib / 1024.0), "report", true);
        std::fflush(stdout);
    }
    EXPECT_EQ(atEnd.descriptors, atWarmUp.descriptors);
    EXPECT_EQ(atEnd.threads, atWarmUp.threads);
    // Small against a leak of even a few hundred bytes a round. Under the address
    // sanitizer, freed blocks wait in its quarantine (256 MiB), so resident size
    // follows the churn until that fills: there the leak checker at exit stands
    // in for this bound, and the normal build keeps it.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(growthMib, 2.0) << "after warm-up " << atWarmUp.rssKib << " KiB, at the end " << atEnd.rssKib << " KiB";
#endif
}

}  // namespace
}  // namespace sysvane::host
