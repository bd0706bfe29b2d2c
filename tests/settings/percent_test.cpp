// Whole percentages must be the integers a person expects from exact inputs: a level the
// platform reports in single precision and a ratio of whole counts both used to lose a whole
// percent to floating point (0.42f showed 41 %, 57,000 of 100,000 pages 56 %).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "settings/percent.hpp"

namespace sysvane {
namespace {

TEST(WholePercent, LevelsReadAsTheDecimalThePlatformReported) {
    struct Case {
        float level;
        int percent;
    };
    for (const Case& c : {Case{0.42f, 42}, Case{0.29f, 29}, Case{0.57f, 57}, Case{0.58f, 58}, Case{0.9f, 90},
                          Case{0.12f, 12}, Case{0.03f, 3}, Case{0.51f, 51}, Case{1.0f, 100}, Case{0.0f, 0},
                          Case{-1.0f, -100}, Case{0.999f, 99}, Case{0.0099f, 0}, Case{1.5f, 150}}) {
        // As the entry carries it: widened to double.
        EXPECT_EQ(wholePercentOfLevel(static_cast<double>(c.level)), c.percent) << c.level;
    }
    // Every whole percent of a sysfs capacity (0…100) comes back as itself.
    for (int k = 0; k <= 100; ++k) {
        EXPECT_EQ(wholePercentOfLevel(static_cast<double>(static_cast<float>(k) / 100.0f)), k) << k;
        EXPECT_EQ(wholePercentOfLevel(k / 100.0), k) << k;  // a level given as a double decimal
    }
    EXPECT_EQ(wholePercentOfLevel(std::nan("")), std::nullopt);
    EXPECT_EQ(wholePercentOfLevel(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(wholePercentOfLevel(1e300), INT_MAX);  // beyond single precision: kept within int
    EXPECT_EQ(wholePercentOfLevel(-3e38), INT_MIN);
}

TEST(WholePercent, RatiosOfCountsAreWorkedOutInWholeNumbers) {
    constexpr std::int64_t page = 4096;
    EXPECT_EQ(wholePercentOfCounts(57000 * page, 100000 * page), 57);
    for (std::int64_t k = 0; k <= 100; ++k) EXPECT_EQ(wholePercentOfCounts(k * 1000 * page, 100000 * page), k) << k;
    EXPECT_EQ(wholePercentOfCounts(56999 * page, 100000 * page), 56);  // truncated, not rounded
    EXPECT_EQ(wholePercentOfCounts(-5, 10), -50);
    EXPECT_EQ(wholePercentOfCounts(1, 0), std::nullopt);
    EXPECT_EQ(wholePercentOfCounts(1, -4), std::nullopt);
    EXPECT_EQ(wholePercentOfCounts(INT64_MAX, 1), INT_MAX);  // no overflow on the way

    EXPECT_EQ(nearestPercentOfCounts(57000 * page, 100000 * page), 57);
    EXPECT_EQ(nearestPercentOfCounts(565, 1000), 57);  // a half rounds up
    EXPECT_EQ(nearestPercentOfCounts(564, 1000), 56);
    EXPECT_EQ(nearestPercentOfCounts(-565, 1000), -57);
    EXPECT_EQ(nearestPercentOfCounts(1, 0), std::nullopt);

    // Storage bytes carried as doubles.
    EXPECT_EQ(wholePercentOfAmounts(57e9, 100e9), 57);
    EXPECT_EQ(wholePercentOfAmounts(29e9, 100e9), 29);
    EXPECT_EQ(wholePercentOfAmounts(0.5, 1.0), 50);  // not whole: the plain quotient
    EXPECT_EQ(wholePercentOfAmounts(1e300, 1e290), INT_MAX);
    EXPECT_EQ(wholePercentOfAmounts(5, 0), std::nullopt);
    EXPECT_EQ(wholePercentOfAmounts(std::nan(""), 10), std::nullopt);

    EXPECT_EQ(wholePercentOfShare(57.0), 57);
    EXPECT_EQ(wholePercentOfShare(56.99), 56);
    EXPECT_EQ(wholePercentOfShare(std::nan("")), std::nullopt);
}

}  // namespace
}  // namespace sysvane
