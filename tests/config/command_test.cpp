// sysvane config show / fetch, run as a user would.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "config/support.hpp"
#include "settings/configurations.hpp"

namespace sysvane {
namespace {

struct Run {
    int status = -1;
    std::vector<std::string> lines;  // standard output
    std::string err;
};

Run run(const std::string& arguments) {
    testing::ScratchDir dir;
    auto fixture = dir.write("fixture.json", "{}");
    auto result = testing::runSysvane("--platform 'fixture:" + fixture.string() + "' --data-dir '" +
                                          (dir.path() / "data").string() + "' " + arguments,
                                      dir);
    Run out{result.status, {}, result.err};
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) out.lines.push_back(line);
    return out;
}

Configurations packaged() {
    std::ifstream in(std::filesystem::path(SYSVANE_RESOURCE_DIR) / std::string(kDefaultConfigurationsFile));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return *decodeConfigurations(text).document;
}

TEST(ConfigCommand, ShowPrintsTheStoredDocumentOnTheLastLine) {
    auto out = run("config show --json");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.err, "");
    ASSERT_EQ(out.lines.size(), 1u);
    auto document = decodeConfigurations(out.lines.back());
    ASSERT_TRUE(document) << out.lines.back();
    EXPECT_EQ(*document.document, packaged());
}

TEST(ConfigCommand, FetchLogsAsItGoesThenPrintsWhatItGot) {
    // No address is set, so the fetch fails at once and falls back.
    auto out = run("config fetch --json");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.err, "");
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_NE(out.lines[0].find("][D|MAIN] The address is not a valid HTTPS address."), std::string::npos)
        << out.lines[0];
    auto document = decodeConfigurations(out.lines.back());
    ASSERT_TRUE(document) << out.lines.back();
    EXPECT_EQ(*document.document, packaged());
}

TEST(ConfigCommand, SourceSetsTheSettingsAndNeverPrintsAKey) {
    auto out = run("config source --base-address https://files.example.org/s/ --develop-key secretkey000000000000009 --json");
    EXPECT_EQ(out.status, 0) << out.err;
    std::string all;
    for (const auto& line : out.lines) all += line + "\n";
    EXPECT_EQ(all.find("secretkey"), std::string::npos) << all;
    auto json = nlohmann::json::parse(all);
    EXPECT_EQ(json["configurationsDevelopLinkKey"], "set");
    EXPECT_EQ(json["configurationsMasterLinkKey"], "not set");

    auto refused = run("config source --base-address https://user:pw@files.example.org/s/");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.lines.empty());
}

}  // namespace
}  // namespace sysvane
