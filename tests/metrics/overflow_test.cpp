// Figures from a fixture or a sysroot that would overflow 64-bit arithmetic: refused with
// the key named, or saturated; never a wrapped or negative size. The sanitizer build runs
// these with UBSan, which fails on any overflow left.
#include <gtest/gtest.h>

#include <cstdint>

#include "metrics/disk.hpp"
#include "metrics/memory.hpp"
#include "metrics/network.hpp"
#include "support/fixtures.hpp"

namespace sysvane {
namespace {

TEST(Overflow, MemoryFiguresSaturateAndNeverGoNegative) {
    const platform::VMStatistics64 full{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    for (std::uint64_t page : {std::uint64_t{1} << 63, UINT64_MAX, std::uint64_t{16384}}) {
        for (std::uint64_t total : {std::uint64_t{0}, UINT64_MAX, std::uint64_t{6} << 30}) {
            for (bool hide : {false, true}) {
                RAMInfo info = memoryBreakdownOf(full, page, total, hide);
                for (const auto& [name, bytes] : info)
                    EXPECT_GE(bytes, 0) << name << " page " << page << " total " << total;
            }
        }
    }
    // Free above the total: nothing is used, rather than a negative amount.
    EXPECT_EQ(memoryBreakdownOf({1000, 0, 0, 0, 0, 0}, 4096, 4096, false).at("used"), 0);
}

TEST(Overflow, StorageUsedSaturatesInsteadOfWrapping) {
    EXPECT_EQ(DiskStatus::usedSpaceOf(INT64_MAX, 0, INT64_MAX, true, false), INT64_MAX);
    EXPECT_EQ(DiskStatus::usedSpaceOf(0, INT64_MAX, INT64_MAX, false, true), INT64_MIN);
    EXPECT_EQ(DiskStatus::usedSpaceOf(100, 30, 10, false, false), 70);
}

TEST(Overflow, InterfaceCounterSumsSaturate) {
    testing::FixtureWorld world(R"({"interfaces": [
        {"name": "en0", "linkLevel": true, "rxBytes": 18446744073709551615, "txBytes": 5},
        {"name": "en1", "linkLevel": true, "rxBytes": 18446744073709551615, "txBytes": 7}]})");
    DataUsageInfo totals = NetworkStatus::dataUsageTotals(*world.context);
    EXPECT_EQ(totals.wifiReceived, UINT64_MAX);
    EXPECT_EQ(totals.wifiSent, 12u);
}

TEST(Overflow, FixtureValuesOutsideTheirDomainNameTheirKey) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"pageSize": 18446744073709551615})", "'pageSize'"},
        {R"({"pageSize": 9223372036854775808})", "'pageSize'"},
        {R"({"physicalMemory": 0})", "'physicalMemory'"},
        {R"({"physicalMemory": 18446744073709551615})", "'physicalMemory'"},
        // Any level is a reading (outside 0…1 a faulty one), but it must fit single precision.
        {R"({"battery": {"level": 1e39}})", "'battery.level'"},
        {R"({"battery": {"level": -1e39}})", "'battery.level'"},
        {R"({"battery": {"state": 4294967296}})", "'battery.state'"},
        {R"({"thermalState": -9223372036854775808})", "'thermalState'"},
        {R"({"thermalState": 2147483648})", "'thermalState'"},  // any state, but one that fits
        {R"({"thermalState": 1.5})", "'thermalState'"},
        {R"({"battery": {"state": 9}})", "'battery.state'"},
        {R"({"battery": {"state": -1}})", "'battery.state'"},
        {R"({"screen": {"bounds": [-390, 844]}})", "'screen.bounds'"},
        {R"({"screen": {"scale": -3}})", "'screen.scale'"},
        {R"({"screen": {"maximumFramesPerSecond": 1099511627776}})", "'screen.maximumFramesPerSecond'"},
        {R"({"clock": {"now": "2026-03-02T10:00:00Z", "step": 1e400}})", "'clock.step'"},
        {R"({"clock": {"now": "2300-01-01T00:00:00Z"}})", "'clock.now'"},
        {R"({"timeZone": "Mars/Olympus_Mons"})", "'timeZone'"},
        {R"({"systemVersion": "eighteen"})", "'systemVersion'"},
    };
    for (const auto& [doc, key] : cases) {
        try {
            platform::makeFixturePlatformFromText(doc, "doc.json");
            ADD_FAILURE() << doc << " was accepted";
        } catch (const platform::FixtureError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find("doc.json"), std::string::npos) << message;
            EXPECT_NE(message.find(key), std::string::npos) << message;
        }
    }
    // The undetermined battery level stays a valid reading.
    EXPECT_NO_THROW(platform::makeFixturePlatformFromText(R"({"battery": {"level": -1, "state": 0}})"));
}

TEST(Overflow, FixtureClockStopsAtTheEndOfTheRange) {
    testing::FixtureWorld world(R"({"clock": {"now": "2262-04-01T00:00:00Z", "step": 31557600}})");
    auto& clock = world.platform->clock();
    auto first = clock.now();
    auto second = clock.now();
    auto third = clock.now();
    EXPECT_EQ(first, second);  // a year on would leave the range: the clock stays
    EXPECT_EQ(second, third);
}

}  // namespace
}  // namespace sysvane
