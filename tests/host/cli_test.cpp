/*
 * Runs the sysvane command line as a user would and judges it by its exit status, standard output
 * and standard error. Each test writes JSON documents describing the machine into its own scratch
 * directory, names one in the global options and adds a subcommand. JSON output is parsed, human
 * output is searched for text. Tests that expect success assert the status first, so a failed run
 * shows its error text and not a parse failure.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/run_command.hpp"

namespace sysvane {
namespace {

using nlohmann::json;
using testing::runSysvane;
using testing::ScratchDir;

class Cli : public ::testing::Test {
protected:
    // The counter goes up before its use, so a test's first document is fixture1.json and a second
    // run gets a file of its own, while both share one data directory.
    std::string fixture(const std::string& doc) {
        return "--data-dir '" + (scratch.path() / "data").string() + "' --platform 'fixture:" +
               scratch.write("fixture" + std::to_string(++fixtures) + ".json", doc).string() + "'";
    }
    ScratchDir scratch;
    int fixtures = 0;
};

TEST_F(Cli, CatalogueJsonFollowsTheVersionTest) {
    auto old = runSysvane(fixture(R"({"systemVersion": "17.5"})") + " catalogue --json", scratch);
    ASSERT_EQ(old.status, 0) << old.err;
    json doc = json::parse(old.out);
    EXPECT_EQ(doc["widgets"].size(), 7u);
    EXPECT_EQ(doc["controls"], json::array());
    EXPECT_EQ(doc["liveActivity"]["type"], "WEMemoryLiveActivity");
    EXPECT_EQ(doc["widgets"][5]["kind"], "Sysvane_Widget_Extension");
    EXPECT_EQ(doc["widgets"][6]["families"], json({"systemSmall", "systemMedium", "systemExtraLarge"}));

    auto current = runSysvane(fixture(R"({"systemVersion": "18.1"})") + " catalogue --json", scratch);
    ASSERT_EQ(current.status, 0) << current.err;
    doc = json::parse(current.out);
    ASSERT_EQ(doc["controls"].size(), 5u);
    // The JSON library reads a braced list of pairs that each begin with a string as an object, so
    // this compares the whole control and an extra field would fail.
    EXPECT_EQ(doc["controls"][0], json({{"type", "WCEMemoryChart"}, {"kind", "WEC_RAM_CHART"}}));
}

TEST_F(Cli, EntriesOneAfterAnother) {
    auto r = runSysvane(
        fixture(R"({"clock": {"now": "2026-03-02T10:00:00Z", "step": 0.5}})") + " entry --count 3 --placeholder --json",
        scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    json doc = json::parse(r.out);
    ASSERT_EQ(doc.size(), 3u);
    // The first read returns the set time unmoved. At half a second a read, entry 0 reads 0.0 and
    // 0.5, so entry 1 is dated 1.0 and entry 2 is dated 2.0.
    EXPECT_EQ(doc[0]["date"], "2026-03-02T10:00:00.000Z");
    // Each entry reads the clock twice: for its date, and for the device's uptime.
    EXPECT_EQ(doc[1]["date"], "2026-03-02T10:00:01.000Z");
    EXPECT_EQ(doc[2]["date"], "2026-03-02T10:00:02.000Z");
    EXPECT_EQ(doc[1]["CPUInfo"]["totalUsed"], 20.0);
}

TEST_F(Cli, TimelineReloadsAfterTheInterval) {
    auto r = runSysvane(fixture(R"({"clock": {"now": "2026-03-02T10:00:00.250Z"}})") + " timeline --kind WE_RAM --json",
                        scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    json doc = json::parse(r.out);
    ASSERT_EQ(doc["entries"].size(), 1u);
    EXPECT_EQ(doc["entries"][0]["date"], "2026-03-02T10:00:00.250Z");
    // Two seconds after the entry's date: 00.250 becomes 02.250, with the milliseconds kept.
    EXPECT_EQ(doc["policy"]["after"], "2026-03-02T10:00:02.250Z");
}

TEST_F(Cli, ErrorsGoToStandardErrorAlone) {
    struct Case {
        std::string arguments;
        std::string mentions;
    };
    // The last two cases write out --platform themselves, since fixture() would give them a
    // readable document.
    const std::vector<Case> cases{
        {fixture("{}") + " timeline --kind WE_BOGUS --json",
         "WE_DEVICE, WE_RAM, WE_STORAGE, WE_CPU, WE_NETWORK, Sysvane_Widget_Extension, WE_CHARTS_DATE"},
        {fixture(R"({"clock": {"now": "noon"}})") + " entry --json", "'clock.now'"},
        {fixture("{") + " catalogue", "not valid JSON"},
        {"--platform windows catalogue", "unknown platform"},
        {"--platform 'fixture:" + (scratch.path() / "missing.json").string() + "' catalogue", "cannot be read"},
    };
    for (const auto& c : cases) {
        auto r = runSysvane(c.arguments, scratch);
        EXPECT_NE(r.status, 0) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    }
}

TEST_F(Cli, HumanTimelineOfEveryKind) {
    auto r = runSysvane(fixture(R"({"locale": "de_DE"})") + " timeline --all", scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* kind :
         {"WE_DEVICE", "WE_RAM", "WE_STORAGE", "WE_CPU", "WE_NETWORK", "Sysvane_Widget_Extension", "WE_CHARTS_DATE"})
        EXPECT_NE(r.out.find(kind), std::string::npos) << kind;
    EXPECT_NE(r.out.find("DATUM, Arbeitsspeicher"), std::string::npos);
    EXPECT_NE(r.out.find("reload"), std::string::npos);
}

}  // namespace
}  // namespace sysvane
