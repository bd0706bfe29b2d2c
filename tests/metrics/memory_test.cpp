/*
 * Checks how page counts, a page size and the physical memory become a keyed map of byte figures.
 * The first tests hand literal numbers to memoryBreakdownOf; the later ones build a FixtureWorld
 * from JSON, take the counters from getVMStatistics64 and pass them to memoryBreakdown, which
 * finds page size, memory and the hide-inactive setting through the context. Used is what is left
 * of the total after free memory, and after inactive memory too once that is hidden.
 */
#include <gtest/gtest.h>

#include "metrics/memory.hpp"
#include "support/fixtures.hpp"

namespace sysvane {
namespace {

using testing::FixtureWorld;

// Filled by position: free, active, inactive, wire, purgeable, compressor. The six counts differ,
// so swapping two of them fails an expectation.
platform::VMStatistics64 sample() { return {10000, 20000, 5000, 3000, 700, 1500}; }

TEST(MemoryBreakdown, TenKeysFromPagesAndPhysicalMemory) {
    const std::int64_t P = 16384, T = 6442450944;
    auto m = memoryBreakdownOf(sample(), P, T, false);
    ASSERT_EQ(m.size(), 10u);
    EXPECT_EQ(m["total"], T);
    EXPECT_EQ(m["free"], 163840000);
    EXPECT_EQ(m["active"], 20000 * P);
    EXPECT_EQ(m["inactive"], 5000 * P);
    EXPECT_EQ(m["wire"], 3000 * P);
    EXPECT_EQ(m["purgeable"], 700 * P);
    EXPECT_EQ(m["compressor"], 1500 * P);
    EXPECT_EQ(m["pressure"], m["wire"] + m["compressor"]);
    EXPECT_EQ(m["free+inactive"] - m["free"], m["inactive"]);
}

TEST(MemoryBreakdown, HidingInactiveChangesOnlyUsed) {
    auto shown = memoryBreakdownOf(sample(), 16384, 6442450944, false);
    auto hidden = memoryBreakdownOf(sample(), 16384, 6442450944, true);
    // Used is 6442450944 - 163840000 = 6278610944 here; hiding the 5000 inactive pages takes off
    // another 81920000.
    EXPECT_EQ(shown["used"] + shown["free"], shown["total"]);
    EXPECT_EQ(hidden["used"] + hidden["free+inactive"], hidden["total"]);
    for (const auto& [key, value] : shown)
        if (key != "used") {
            EXPECT_EQ(hidden[key], value) << key;
        }
}

TEST(MemoryBreakdown, ZeroCountersAndFailedPageSize) {
    auto zeros = memoryBreakdownOf({}, 16384, 1000, false);
    EXPECT_EQ(zeros["used"], 1000);
    auto noPage = memoryBreakdownOf(sample(), 0, 1000, true);
    // A page size of 0 turns every page-based figure into 0, so nothing is subtracted and used
    // equals the total.
    for (const auto& [key, value] : noPage) EXPECT_EQ(value, key == "total" || key == "used" ? 1000 : 0) << key;
    // The largest counts with a 64 KiB page stay exact.
    auto big = memoryBreakdownOf({UINT32_MAX, 0, UINT32_MAX, 0, 0, 0}, 65536, 0, true);
    // The two counts add up to 8589934590, more than 32 bits hold, so they must be widened before
    // the sum.
    EXPECT_EQ(big["free+inactive"], 2 * static_cast<std::int64_t>(UINT32_MAX) * 65536);
}

TEST(MemoryBreakdown, ReadsTheFixtureHost) {
    FixtureWorld w(R"({"vmStatistics64": {"free_count": 100, "inactive_count": 50, "wire_count": 7},
                       "pageSize": 4096, "physicalMemory": 8589934592})");
    auto stats = getVMStatistics64(*w.context);
    ASSERT_TRUE(stats);
    auto m = memoryBreakdown(*w.context, *stats);
    EXPECT_EQ(m["free"], 409600);
    EXPECT_EQ(m["wire"], 28672);
    EXPECT_EQ(m["total"], 8589934592);
    EXPECT_EQ(m["used"], 8589934592 - 409600);  // the setting reads false while unset

    FixtureWorld refused(R"({"vmStatistics64": null, "pageSize": null})");
    EXPECT_FALSE(getVMStatistics64(*refused.context));
    auto m0 = memoryBreakdown(*refused.context, {5, 5, 5, 5, 5, 5});
    EXPECT_EQ(m0["free"], 0);  // page size failed: P = 0
    EXPECT_EQ(m0["used"], m0["total"]);
}

TEST(MemoryBreakdown, HideInactiveSettingIsReadAtEveryCall) {
    FixtureWorld w(R"({"vmStatistics64": {"free_count": 100, "inactive_count": 50}, "pageSize": 4096,
                       "physicalMemory": 1048576})");
    auto stats = *getVMStatistics64(*w.context);
    EXPECT_EQ(memoryBreakdown(*w.context, stats)["used"], 1048576 - 409600);
    w.context->settings().save(platform::PreferenceValue(true), "isInactiveRAMHide");
    // The same stats go in again, so the drop of 50 * 4096 bytes comes from the setting alone.
    EXPECT_EQ(memoryBreakdown(*w.context, stats)["used"], 1048576 - 409600 - 204800);

    // An unavailable shared suite reads as the switch off.
    FixtureWorld closed(R"({"sharedSuiteAvailable": false, "vmStatistics64": {"free_count": 100,
                            "inactive_count": 50}, "pageSize": 4096, "physicalMemory": 1048576})");
    closed.context->settings().save(platform::PreferenceValue(true), "isInactiveRAMHide");
    EXPECT_EQ(memoryBreakdown(*closed.context, stats)["used"], 1048576 - 409600);
}

}  // namespace
}  // namespace sysvane
