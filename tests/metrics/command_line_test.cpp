// sysvane entry --json over the live machine, a captured tree and a fixture document.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace sysvane {
namespace {

// Runs the entry command and parses what it prints. No output gives a null value, and text that is
// not JSON gives a discarded one instead of an exception, so callers check is_object() before they
// look up keys. Error output is dropped.
nlohmann::json entryJson(const std::string& globalOptions, int* status = nullptr) {
    std::string command = std::string(SYSVANE_BINARY) + " " + globalOptions + " entry --json 2>/dev/null";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    // pclose waits for the command and returns its wait status, not the plain exit code, so
    // callers should compare it only with zero.
    int rc = ::pclose(pipe);
    if (status) *status = rc;
    return out.empty() ? nlohmann::json() : nlohmann::json::parse(out, nullptr, false);
}

TEST(EntryCommand, ShowsTheLiveMachine) {
    auto e = entryJson("--locale en_US");
    ASSERT_TRUE(e.is_object());
    ASSERT_EQ(e["RAMInfo"].size(), 10u);
    // MemTotal is what the kernel reports as its total RAM.
    const std::int64_t physical = static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    EXPECT_EQ(e["RAMInfo"]["total"].get<std::int64_t>(), physical);
    EXPECT_GT(e["STORAGEInfo"]["total"].get<double>(), 0);
    // The two shares together make up the whole, with room for rounding. A reading that failed and
    // left zeros would not pass.
    EXPECT_GT(e["CPUInfo"]["idle"].get<double>() + e["CPUInfo"]["totalUsed"].get<double>(), 99.0);
    EXPECT_NE(e["DEVICEInfo"]["systemName"], "N/A");
    EXPECT_NE(e["DEVICEInfo"]["uptime"], "N/A");
}

TEST(EntryCommand, SysrootReproducesACapturedMachine) {
    // With --sysroot the figures come from the captured tree, so exact values can be expected,
    // unlike on the live machine.
    auto e = entryJson(std::string("--locale en_US --sysroot ") + SYSVANE_TEST_DATA_DIR + "/metrics/procfs");
    ASSERT_TRUE(e.is_object());
    EXPECT_EQ(e["RAMInfo"]["total"], 16042172416);
    EXPECT_EQ(e["DEVICEInfo"]["model"], "PowerEdge R6515");
    EXPECT_EQ(e["DISPLAYInfo"]["physicalResolution"], "1920 x 1200");
    // eth0 is wired: never counted as Wi-Fi.
    EXPECT_EQ(e["NETWORKInfo"]["dataUsage"]["wifiReceived"], 0);
    EXPECT_EQ(e["NETWORKInfo"]["dataUsage"]["wiredReceived"], 874354587);
    // The level is held as a float and widened for the output, so it equals 0.98f and not the
    // double 0.98.
    EXPECT_EQ(e["BATTERYInfo"].get<double>(), static_cast<double>(0.98f));
}

// Like entryJson, but returns the plain text, and the caller writes the subcommand itself because
// options may follow it.
std::string run(const std::string& arguments) {
    std::string out;
    FILE* pipe = ::popen((std::string(SYSVANE_BINARY) + " " + arguments + " 2>/dev/null").c_str(), "r");
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

// The processor share is measured over a short interval on the running machine, as top's is;
// where only one reading exists (a captured tree), the text says it is the average since boot.
TEST(EntryCommand, TheProcessorShareSaysWhatItCovers) {
    const std::string live = run("--locale en_US entry");
    // Checked first, since empty output would also lack the words "since boot" and let the next
    // check pass.
    ASSERT_NE(live.find("processor   "), std::string::npos) << live;
    EXPECT_EQ(live.find("since boot"), std::string::npos) << live;

    const std::string captured =
        run(std::string("--locale en_US --sysroot ") + SYSVANE_TEST_DATA_DIR + "/metrics/procfs entry");
    EXPECT_NE(captured.find("% used on average since boot ("), std::string::npos) << captured;
    // Placeholders carry fixed figures, not a measurement.
    const std::string placeholder = run("--locale en_US entry --placeholder");
    EXPECT_EQ(placeholder.find("since boot"), std::string::npos) << placeholder;
}

TEST(EntryCommand, FixtureReproducesAPhone) {
    // The process id keeps test runs that share the temporary directory from overwriting each
    // other's file.
    std::string file = ::testing::TempDir() + "sysvane-phone-" + std::to_string(::getpid()) + ".json";
    std::ofstream(file) << R"({"clock": {"now": "2026-03-02T10:00:00Z"}, "machine": "iPhone13,1",
        "vmStatistics64": {"free_count": 10000}, "pageSize": 16384, "physicalMemory": 4000000000,
        "cpuLoad": [[30, 10, 60, 0]], "battery": {"state": 2, "level": 0.1},
        "boottime": {"sec": 1772438400, "usec": 0}, "thermalState": 2})";
    auto e = entryJson("--platform fixture:" + file);
    // Removed before the checks, because a failing ASSERT leaves the test at once and would leave
    // the file behind.
    std::remove(file.c_str());
    ASSERT_TRUE(e.is_object());
    EXPECT_EQ(e["date"], "2026-03-02T10:00:00.000Z");
    // 10000 free pages of 16384 bytes.
    EXPECT_EQ(e["RAMInfo"]["free"], 163840000);
    // A single reading is taken as the average since boot: 30 and 10 busy ticks out of 100.
    EXPECT_EQ(e["CPUInfo"]["totalUsed"], 40.0);
    EXPECT_EQ(e["DEVICEInfo"]["model"], "iPhone 12 mini");
    // The boot time is 7200 seconds before the fixture's clock.
    EXPECT_EQ(e["DEVICEInfo"]["uptime"], "2h");
    EXPECT_EQ(e["DEVICEInfo"]["thermalStateText"], "Serious");
    EXPECT_EQ(e["DISPLAYInfo"]["screenRatio"], "9:19.5");
    // The float nearest to 0.1, widened to a double.
    EXPECT_EQ(e["BATTERYInfo"].get<double>(), 0.10000000149011612);

    // The main application's switches, written through the store, change the next entry.
    std::string data = ::testing::TempDir() + "sysvane-data-" + std::to_string(::getpid());
    std::ofstream(file) << R"({"vmStatistics64": {"free_count": 10, "inactive_count": 5}, "pageSize": 1000,
        "physicalMemory": 100000, "volume": {"total": 1000, "available": 200, "availableForImportantUsage": 300}})";
    // Taken before the switches are written, to have the defaults to compare with. The later entry
    // reads the same fixture, so a difference can only come from the settings.
    auto before = entryJson("--data-dir " + data + " --platform fixture:" + file);
    for (const char* key : {"isInactiveRAMHide", "isReleasableSTORAGEShow"})
        ASSERT_EQ(std::system((std::string(SYSVANE_BINARY) + " --data-dir " + data + " settings set " + key +
                               " true > /dev/null")
                                  .c_str()),
                  0);
    auto after = entryJson("--data-dir " + data + " --platform fixture:" + file);
    std::filesystem::remove_all(data);
    // 100000 bytes less 10 free pages of 1000. Hiding the inactive memory takes off its 5 pages
    // too, which leaves 85000.
    EXPECT_EQ(before["RAMInfo"]["used"], 90000);
    EXPECT_EQ(after["RAMInfo"]["used"], 85000);
    // By default free space is the 300 available for important usage; with the switch on it is the
    // plain 200.
    EXPECT_EQ(before["STORAGEInfo"]["free"], 300.0);
    EXPECT_EQ(after["STORAGEInfo"]["free"], 200.0);
    // Used stays at 1000 - 300, so used and free add up to 900: the other 100 is the releasable
    // space, counted in neither.
    EXPECT_EQ(after["STORAGEInfo"]["used"], 700.0);

    int status = 0;
    // The state was a number in the first fixture; a word in its place must make the command fail,
    // not be skipped.
    std::ofstream(file) << R"({"battery": {"state": "charging"}})";
    auto bad = entryJson("--platform fixture:" + file, &status);
    std::remove(file.c_str());
    EXPECT_NE(status, 0);
    EXPECT_TRUE(bad.is_null() || bad.is_discarded());
}

}  // namespace
}  // namespace sysvane
