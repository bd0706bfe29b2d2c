// Fixture runs are deterministic: what the log writes never changes what the logic sees.
#include <gtest/gtest.h>

#include "metrics/cpu.hpp"
#include "platform/log.hpp"
#include "support/fixtures.hpp"
#include "timeline/entry.hpp"
#include "timeline/entry_json.hpp"

namespace sysvane {
namespace {

// A clock that steps 0.1 s per reading, so that every extra reading would show: in the entry
// dates, the uptime, and the age of the quarter-second processor cache.
constexpr const char* kWorld = R"({"clock": {"now": "2026-03-02T10:00:00Z", "step": 0.1},
    "boottime": {"sec": 1772434800, "usec": 0},
    "cpuLoad": [[30, 10, 60, 0], [60, 20, 120, 0], [90, 20, 190, 0], [95, 25, 280, 0]]})";

std::vector<std::string> entries(int logLinesBetween) {
    CpuStatus::reset();
    testing::FixtureWorld w(kWorld);
    Logga::setClock(&w.platform->clock());
    Logga::setSink([](std::string_view) {});
    std::vector<std::string> out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(toJson(makeTimelineEntry(*w.context, DataWidgetToLoadType::cpu, false)).dump());
        for (int k = 0; k < logLinesBetween; ++k) Logga::log("a line between two entries");
    }
    Logga::setSink(nullptr);
    Logga::setClock(nullptr);
    CpuStatus::reset();
    return out;
}

TEST(FixtureDeterminism, LogLinesChangeNoEntry) {
    const auto quiet = entries(0);
    const auto chatty = entries(3);
    ASSERT_EQ(quiet.size(), chatty.size());
    for (std::size_t i = 0; i < quiet.size(); ++i) EXPECT_EQ(quiet[i], chatty[i]) << "entry " << i;
    // The readings the logic takes still step the clock: entries differ from one another.
    EXPECT_NE(quiet[0], quiet[1]);
}

}  // namespace
}  // namespace sysvane
