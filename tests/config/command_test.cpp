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
    std::vector<std::string> lines;
};

Run run(const std::string& arguments) {
    testing::ScratchDir dir;
    std::ofstream(dir.path() / "fixture.json") << "{}";
    std::string command = std::string(SYSVANE_BINARY) + " --platform fixture:" + (dir.path() / "fixture.json").string() +
                          " --data-dir " + (dir.path() / "data").string() + " " + arguments + " 2>&1";
    Run out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    out.status = pclose(pipe);
    std::istringstream in(text);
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
    ASSERT_EQ(out.lines.size(), 1u);
    auto document = decodeConfigurations(out.lines.back());
    ASSERT_TRUE(document) << out.lines.back();
    EXPECT_EQ(*document.document, packaged());
}

TEST(ConfigCommand, FetchLogsAsItGoesThenPrintsWhatItGot) {
    // No address is set, so the fetch fails at once and falls back.
    auto out = run("config fetch --json");
    EXPECT_EQ(out.status, 0);
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_NE(out.lines[0].find("][D|MAIN] The address is not a valid HTTPS address."), std::string::npos)
        << out.lines[0];
    auto document = decodeConfigurations(out.lines.back());
    ASSERT_TRUE(document) << out.lines.back();
    EXPECT_EQ(*document.document, packaged());
}

}  // namespace
}  // namespace sysvane
