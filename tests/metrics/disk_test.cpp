/*
 * Checks how used, free, releasable and total space are derived from a volume's three capacities.
 * The pure functions of DiskStatus take the numbers, the desktop flag and the show-releasable
 * setting directly, while the fixture test goes through a context that supplies the same inputs
 * from a document and from stored settings. Free and releasable space come first, and used space
 * is worked out from them and the total. Missing capacities become 0 instead of an error.
 */
#include <gtest/gtest.h>

#include "metrics/disk.hpp"
#include "support/fixtures.hpp"

namespace sysvane {
namespace {

using testing::FixtureWorld;
constexpr std::int64_t GB = 1'000'000'000;

struct Figures {
    std::int64_t used, free, releasable, total;
};

// Free and releasable must be computed before used, which takes both as arguments. The return list
// follows the member order of Figures: used, free, releasable, total.
Figures figuresOf(const platform::VolumeCapacities& caps, bool desktop, bool show) {
    std::int64_t total = caps.total.value_or(0);
    std::int64_t free = DiskStatus::freeSpaceOf(caps, desktop, show);
    std::int64_t releasable = DiskStatus::releasableSpaceOf(caps);
    return {DiskStatus::usedSpaceOf(total, free, releasable, desktop, show), free, releasable, total};
}

TEST(DiskStatus, ArithmeticOfTheThreeBranches) {
    struct Case {
        platform::VolumeCapacities caps;
        bool desktop, show;
        Figures expected;
    };
    // Total, available now, and available for important usage. Releasable is 30 - 20 = 10. With
    // the setting off, used is 128 - 30 = 98; with it on, free drops to 20 and used is 128 - 20 -
    // 10, again 98. On a desktop used is 128 - 30 + 10 = 108, so there the releasable part counts
    // in both used and free.
    const platform::VolumeCapacities v{128 * GB, 20 * GB, 30 * GB};
    const platform::VolumeCapacities nothingPurgeable{128 * GB, 20 * GB, 20 * GB};
    for (const auto& c : std::vector<Case>{
             {v, false, false, {98 * GB, 30 * GB, 10 * GB, 128 * GB}},
             {v, false, true, {98 * GB, 20 * GB, 10 * GB, 128 * GB}},
             {v, true, true, {108 * GB, 30 * GB, 10 * GB, 128 * GB}},  // the setting is ignored there
             {v, true, false, {108 * GB, 30 * GB, 10 * GB, 128 * GB}},
             {nothingPurgeable, false, false, {108 * GB, 20 * GB, 0, 128 * GB}},
             {nothingPurgeable, false, true, {108 * GB, 20 * GB, 0, 128 * GB}},
         }) {
        Figures f = figuresOf(c.caps, c.desktop, c.show);
        EXPECT_EQ(f.used, c.expected.used) << c.desktop << c.show;
        EXPECT_EQ(f.free, c.expected.free) << c.desktop << c.show;
        EXPECT_EQ(f.releasable, c.expected.releasable);
        EXPECT_EQ(f.total, c.expected.total);
    }
}

TEST(DiskStatus, MissingCapacitiesCountAsZero) {
    platform::VolumeCapacities onlyTotal{100, std::nullopt, std::nullopt};
    EXPECT_EQ(DiskStatus::freeSpaceOf(onlyTotal, false, false), 0);
    EXPECT_EQ(DiskStatus::releasableSpaceOf(onlyTotal), 0);
    // Only one capacity: releasable needs both, so it is 0 rather than a full capacity.
    EXPECT_EQ(DiskStatus::releasableSpaceOf(platform::VolumeCapacities{100, std::nullopt, 60}), 0);
    EXPECT_EQ(DiskStatus::freeSpaceOf(std::nullopt, false, true), 0);
    // A failed total leaves a negative used figure, stored as it comes.
    EXPECT_EQ(DiskStatus::usedSpaceOf(0, 30, 10, false, true), -40);
}

TEST(DiskStatus, ReadsTheFixtureVolume) {
    FixtureWorld phone(R"({"volume": {"total": 128000000000, "available": 20000000000,
                                      "availableForImportantUsage": 30000000000}})");
    Context& c = *phone.context;
    EXPECT_EQ(DiskStatus::usedSpace(c), 98 * GB);
    EXPECT_EQ(DiskStatus::freeSpace(c), 30 * GB);
    EXPECT_EQ(DiskStatus::releasableSpace(c), 10 * GB);
    EXPECT_EQ(DiskStatus::totalSpace(c), 128 * GB);

    // The releasable part shown on its own: free is what is available right now.
    c.settings().save(platform::PreferenceValue(true), "isReleasableSTORAGEShow");
    // The setting is read again on each call, so the same context answers differently after the
    // save. Only free space moves.
    EXPECT_EQ(DiskStatus::usedSpace(c), 98 * GB);
    EXPECT_EQ(DiskStatus::freeSpace(c), 20 * GB);
    EXPECT_EQ(DiskStatus::releasableSpace(c), 10 * GB);

    FixtureWorld mac(R"({"isiOSAppOnMac": true, "volume": {"total": 128000000000, "available": 20000000000,
                                                           "availableForImportantUsage": 30000000000}})");
    mac.context->settings().save(platform::PreferenceValue(true), "isReleasableSTORAGEShow");
    EXPECT_EQ(DiskStatus::usedSpace(*mac.context), 108 * GB);  // the setting is ignored on a desktop
    EXPECT_EQ(DiskStatus::freeSpace(*mac.context), 30 * GB);

    // Three ways to have no figures: a refused volume, a missing documents directory, which
    // discards even the given total of 5, and a volume without capacities.
    for (const char* doc :
         {R"({"volume": null})", R"({"documentsDirectory": false, "volume": {"total": 5}})", R"({})"}) {
        FixtureWorld w(doc);
        EXPECT_EQ(DiskStatus::totalSpace(*w.context), 0) << doc;
        EXPECT_EQ(DiskStatus::usedSpace(*w.context), 0) << doc;
        EXPECT_EQ(DiskStatus::freeSpace(*w.context), 0) << doc;
    }
}

}  // namespace
}  // namespace sysvane
