/*
 * Runs the sysvane command against a simulated platform and checks its exit status, standard
 * output and standard error. A test writes a JSON document into its scratch directory, passes the
 * resulting options with a subcommand to runSysvane, then splits the output into lines or parses
 * it as JSON. The status is asserted before the output is read, so a failed run reports its error
 * text rather than a parse failure.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/run_command.hpp"

namespace sysvane {
namespace {

using nlohmann::json;
using testing::runSysvane;
using testing::ScratchDir;

// getline drops the line ends and adds no empty entry for a final newline, so "a\nb\n" gives two
// entries and back() is the last line printed.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class CleaningCli : public ::testing::Test {
protected:
    // Returns only the leading options, so callers append a subcommand that starts with a space.
    // Each call writes fixture.json again under the same name.
    std::string fixture(const std::string& doc = "{}") {
        return "--data-dir '" + (scratch.path() / "data").string() +
               "' --platform 'fixture:" + scratch.write("fixture.json", doc).string() + "'";
    }
    // gtest builds a new fixture object for each test, so tests share no data directory, while two
    // runs inside one test do.
    ScratchDir scratch;
};

// Under a fixture the blocks are simulated, so this runs a whole cycle without claiming memory.
TEST_F(CleaningCli, CleanPrintsProgressTheDialogAndAJsonReport) {
    auto r = runSysvane(fixture() + " clean --json", scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = linesOf(r.out);
    // The index lines.size() - 2 below would wrap around if the output had a single line.
    ASSERT_GE(lines.size(), 3u);
    json report = json::parse(lines.back());
    std::vector<std::string> keys;  // in the order printed
    // Plain json sorts its keys, which would hide the printed order, so the same line is parsed
    // again into a type that keeps it.
    const auto ordered = nlohmann::ordered_json::parse(lines.back());
    for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"dialog", "releasedBytes", "cycles", "progress", "reloadedWidgetKinds",
                                              "reloadedControlKinds"}));
    EXPECT_EQ(report["cycles"], 1);
    EXPECT_EQ(report["progress"],
              json({{"total", 1}, {"completed", 1}, {"description", ""}, {"additionalDescription", "Done"}}));
    EXPECT_EQ(report["reloadedWidgetKinds"], json({"WE_RAM", "Sysvane_Widget_Extension", "WE_CHARTS_DATE"}));
    EXPECT_EQ(report["reloadedControlKinds"], json({"WEC_RAM_CLEAN", "WEC_RAM_DEEP_CLEAN"}));
    ASSERT_TRUE(report["dialog"].is_string());
    // The dialog is printed as plain text on the line just before the report, and both must agree.
    EXPECT_EQ(lines[lines.size() - 2], report["dialog"].get<std::string>());
    // Not a terminal: plain progress lines, and the cycle's own log lines.
    EXPECT_NE(r.out.find("progress 0/1 Please wait...\n"), std::string::npos);
    EXPECT_NE(r.out.find("progress 1/1 Done\n"), std::string::npos);
    EXPECT_NE(r.out.find("|MAIN] maxAllocationCount 265"), std::string::npos);
    EXPECT_NE(r.out.find("Manual memory warning received, with allocationCount = 265"), std::string::npos);
}

TEST_F(CleaningCli, ControlsJson) {
    auto r = runSysvane(fixture() + " controls --json", scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output is parsed here, not just its last line, so any extra text printed around
    // the array fails the test.
    json controls = json::parse(r.out);
    ASSERT_EQ(controls.size(), 5u);
    std::vector<std::string> kinds;
    for (const auto& c : controls) {
        kinds.push_back(c["kind"]);
        // Buttons have no on/off state, yet their entries must still carry the isOn key.
        for (const char* key :
             {"type", "kind", "template", "displayName", "title", "labelTitle", "symbol", "actionHint", "isOn"})
            EXPECT_TRUE(c.contains(key)) << key;
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"WEC_RAM_CHART", "WEC_RAM_CLEAN", "WEC_RAM_DEEP_CLEAN",
                                               "WEC_STORAGE_CHART", "WEC_CPU_CHART"}));
    EXPECT_EQ(controls[1]["template"], "toggle");
    EXPECT_EQ(controls[1]["isOn"], false);
    EXPECT_EQ(controls[1]["labelTitle"], "");
    EXPECT_EQ(controls[0]["action"]["widgetUrl"], "sysvane://action?showRam");
}

TEST_F(CleaningCli, IntentRunOpensOnlyKnownLinks) {
    auto good = runSysvane(
        fixture() + " intent run LaunchAppIntent --param 'widgetUrl=sysvane://action?showCpu' --json", scratch);
    ASSERT_EQ(good.status, 0) << good.err;
    auto lines = linesOf(good.out);
    ASSERT_EQ(lines.size(), 2u) << good.out;
    EXPECT_EQ(lines[0], "open sysvane://action?showCpu");
    json report = json::parse(lines[1]);
    EXPECT_EQ(report["openedURLs"], json({"sysvane://action?showCpu"}));
    EXPECT_EQ(report["openedApp"], true);

    auto bad = runSysvane(fixture() + " intent run LaunchAppIntent --param 'widgetUrl=https://example.com/'", scratch);
    // A link that is not recognised is not a command error: the run still ends with status 0 and
    // says that nothing was opened.
    ASSERT_EQ(bad.status, 0) << bad.err;
    // The trailing space matters, because "nothing opened" contains "open" but not "open ".
    EXPECT_EQ(bad.out.find("open "), std::string::npos);
    EXPECT_NE(bad.out.find("nothing opened"), std::string::npos);
}

TEST_F(CleaningCli, IntentRunRejectsUnknownNamesAndParameters) {
    struct Case {
        const char* args;
        const char* message;
    };
    // The third case names a parameter that exists but gives it a value that cannot be read; the
    // message is the same as for an unknown parameter.
    for (auto c : {Case{" intent run RAMClean", "unknown intent 'RAMClean'"},
                   Case{" intent run UpdateWindgetUIIntent --param x=1", "has no parameter 'x'"},
                   Case{" intent run RAMCleanSetValueIntent --param value=maybe", "has no parameter 'value'"},
                   Case{" intent run LaunchAppIntent --param widgetUrl", "--param needs KEY=VALUE"}}) {
        auto r = runSysvane(fixture() + c.args, scratch);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CleaningCli, IntentListNamesEveryIntent) {
    auto r = runSysvane(fixture() + " intent list --json", scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    json all = json::parse(r.out);
    std::vector<std::string> names;
    for (const auto& i : all) names.push_back(i["intent"]);
    EXPECT_EQ(names,
              (std::vector<std::string>{"RAMCleanIntent", "RAMDeepCleanIntent", "RAMCleanSetValueIntent",
                                        "RAMDeepCleanSetValueIntent", "LaunchAppIntent", "UpdateWindgetUIIntent"}));
}

}  // namespace
}  // namespace sysvane
