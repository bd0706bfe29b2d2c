// sysvane config show / fetch, run as a user would.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "config/support.hpp"
#include "settings/configurations.hpp"
#include "support/scoped_env.hpp"

namespace sysvane {
namespace {

struct Run {
    int status = -1;
    std::vector<std::string> lines;  // standard output
    std::string err;
};

// One command over a fixture platform whose stores live in `dir`.
Run run(const testing::ScratchDir& dir, const std::string& arguments) {
    auto fixture = dir.path() / "fixture.json";
    if (!std::filesystem::exists(fixture)) dir.write("fixture.json", "{}");
    auto result = testing::runSysvane("--platform 'fixture:" + fixture.string() + "' --data-dir '" +
                                          (dir.path() / "data").string() + "' " + arguments,
                                      dir);
    Run out{result.status, {}, result.err};
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) out.lines.push_back(line);
    return out;
}

Run run(const std::string& arguments) {
    testing::ScratchDir dir;
    return run(dir, arguments);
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
    auto out =
        run("config source --base-address https://files.example.org/s/ --develop-key secretkey000000000000009 --json");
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

// The whole path through separate processes: settings written by one command,
// a download by the next, and the cached bytes read back by a third.
TEST(ConfigCommand, AFetchedDocumentIsWhatTheNextShowReads) {
    testing::ScratchDir dir;
    auto certificate = testing::makeCertificate(dir.path(), "loopback");
    testing::ScopedEnv env;
    env.loopbackOnly(certificate.cert);
    const std::string document = "{\"liveActivity\": {\"isRamLiveActivityActive\": false}}\n";
    testing::HttpsServer server(certificate);
    for (const char* name : {"/s/configurations-develop.json", "/s/configurations-master.json"})
        server.routes().Get(
            name, [&](const httplib::Request&, httplib::Response& a) { a.set_content(document, "application/json"); });
    server.start();

    const std::string key = "commandlinekey00000000005";
    ASSERT_EQ(run(dir, "settings set refreshSeconds 2").status, 0);  // makes the shared suite
    ASSERT_EQ(run(dir, "config source --base-address " + server.origin() + "/s/ --master-key " + key +
                           " --develop-key " + key)
                  .status,
              0);

    auto fetched = run(dir, "config fetch --json");
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    ASSERT_EQ(fetched.lines.size(), 3u);
    EXPECT_NE(fetched.lines[0].find("CALLING URL (get) " + server.origin() + "/s/configurations-"), std::string::npos);
    EXPECT_NE(fetched.lines[1].find("CALLED URL (get) "), std::string::npos);
    for (const auto& line : fetched.lines) EXPECT_EQ(line.find(key), std::string::npos) << line;
    EXPECT_EQ(nlohmann::json::parse(fetched.lines[2]), nlohmann::json::parse(document));

    server.stop();
    auto shown = run(dir, "config show --json");
    EXPECT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(shown.lines.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(shown.lines[0]), nlohmann::json::parse(document));
}

}  // namespace
}  // namespace sysvane
