// The dashboard's files as the host serves them: the page with this start's
// token, the files below web/ with their types, and nothing outside web/.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "host/serve_process.hpp"
#include "support/run_command.hpp"
#include "support/scoped_env.hpp"

namespace sysvane {
namespace {

using nlohmann::json;
using testing::ScratchDir;
using testing::ServeProcess;

// A host whose resource directory is a copy the test may plant things in.
class DashboardFiles : public ::testing::Test {
protected:
    // Prepares the copy only. The host is not started here, so that a test can first plant or
    // remove files and then call start().
    void SetUp() override {
        resources = scratch.path() / "resources";
        std::filesystem::copy(SYSVANE_RESOURCE_DIR, resources, std::filesystem::copy_options::recursive);
        // Lies beside the copy, not in it. Its word "neighbour" is what a test looks for in a body
        // to tell that the file leaked.
        secret = scratch.write("secret.js", "the data directory's neighbour");
    }
    // Starts the host on the copy; the child takes the resource directory from the environment.
    void start() {
        {
            // The child gets the environment as it is at its launch, so the variable must be set
            // before ServeProcess is built; the inner block then ends the change before the test
            // goes on.
            testing::ScopedEnv env;
            env.set("SYSVANE_RESOURCE_DIR", resources.string());
            host = std::make_unique<ServeProcess>(scratch.path() / "data", scratch.write("fixture.json", "{}"));
        }
        ASSERT_TRUE(host->waitListening()) << host->out << host->err;
    }
    // A GET by the host's owner, with the token.
    httplib::Result get(const std::string& path) {
        // Needs start() first, since the host pointer is null until then. The result is false when
        // no answer came, so assert it before reading the status.
        httplib::Client c(host->host, host->port);
        c.set_read_timeout(20, 0);
        return c.Get(path, {{"X-Sysvane-Token", host->token}});
    }

    // Declared first so that it is destroyed last: the host object goes before the directory it
    // works in.
    ScratchDir scratch;
    std::filesystem::path resources;
    std::filesystem::path secret;
    std::unique_ptr<ServeProcess> host;
};

TEST_F(DashboardFiles, ThePageCarriesThisStartsTokenAndLoadsOnlyItsOwnFiles) {
    start();
    auto res = get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res->body.find("<meta name=\"sysvane-token\" content=\"" + host->token + "\">"), std::string::npos);
    // A brace pair left in the page would mean a placeholder that was not filled in.
    EXPECT_EQ(res->body.find("{{"), std::string::npos);
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    EXPECT_NE(res->body.find("/web/js/app.js"), std::string::npos);
}

TEST_F(DashboardFiles, FilesBelowWebComeWithTheirTypes) {
    start();
    struct Case {
        const char* path;
        const char* type;
    };
    for (auto c :
         {Case{"/web/js/app.js", "text/javascript; charset=utf-8"}, Case{"/web/style.css", "text/css; charset=utf-8"},
          Case{"/web/icon.svg", "image/svg+xml"}, Case{"/web/index.html", "text/html; charset=utf-8"}}) {
        auto res = get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, 200) << c.path;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path;
        // With nosniff a browser keeps to the declared type and refuses a script or style sheet
        // sent under a wrong one, so the exact types matter.
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
    }
}

TEST_F(DashboardFiles, NothingOutsideWebIsServed) {
    // A link out of the folder, a link to a folder, a hidden file, a file type the host does not serve, a large file.
    std::filesystem::create_symlink(secret, resources / "web" / "leak.js");
    // Leads back to the scratch directory, so /web/up/secret.js names the same secret as leak.js,
    // this time by way of a linked folder.
    std::filesystem::create_directory_symlink(scratch.path(), resources / "web" / "up");
    scratch.write("resources/web/.hidden.js", "hidden");
    scratch.write("resources/web/tool.sh", "echo hi");
    // Grows the empty file to 5 MiB (5,242,880 bytes) without writing any content, so its size is
    // what sets it apart from a script that is served.
    std::filesystem::resize_file(scratch.write("resources/web/huge.js", ""), 5 * 1024 * 1024);
    start();
    for (const char* path :
         {"/web/leak.js", "/web/up/secret.js", "/web/../web/index.html", "/web/%2e%2e/strings/en/texts.strings",
          "/web/js/../../Default%20configurations.json", "/web/.hidden.js", "/web/tool.sh", "/web/huge.js",
          "/web/missing.js", "/web/", "/web//js/app.js"}) {
        auto res = get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(res->body.find("neighbour"), std::string::npos) << path;
        EXPECT_EQ(json::parse(res->body, nullptr, false).value("status", 0), 404) << path << ": " << res->body;
    }
}

TEST_F(DashboardFiles, WithoutTheFilesThePageSaysSoAndStillCarriesTheToken) {
    std::filesystem::remove_all(resources / "web");
    start();
    auto res = get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("content=\"" + host->token + "\""), std::string::npos);
    EXPECT_NE(res->body.find("were not found"), std::string::npos);
    EXPECT_EQ(get("/web/js/app.js")->status, 404);
}

TEST_F(DashboardFiles, TheConfigurationSourceKeepsItsKeysSecret) {
    start();
    // A client of its own, since get() cannot post and always sends the token.
    httplib::Client c(host->host, host->port);
    c.set_read_timeout(20, 0);
    httplib::Headers tokened{{"X-Sysvane-Token", host->token}};
    auto shown = json::parse(c.Get("/api/config/source", tokened)->body);
    EXPECT_EQ(shown["configurationsMasterLinkKey"], "not set");
    EXPECT_FALSE(shown["cached"].get<bool>());

    auto set = c.Post("/api/config/source", tokened,
                      json{{"baseAddress", "https://files.example.org/s/"}, {"masterKey", "k-123-secret"}}.dump(),
                      "application/json");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    auto after = c.Get("/api/config/source", tokened);
    // Searches the whole body, so the key may not turn up under any field, not just the one that
    // reports it.
    EXPECT_EQ(after->body.find("k-123-secret"), std::string::npos);
    EXPECT_EQ(json::parse(after->body)["configurationsMasterLinkKey"], "set");
    EXPECT_EQ(json::parse(after->body)["configurationsBaseAddress"], "https://files.example.org/s/");

    struct Refusal {
        httplib::Headers headers;
        std::string body;
        int status;
    };
    // One rule is broken in each: plain http, a query in the address, a key that is not a string,
    // and a missing token, which gives 403 and not 400.
    for (const auto& r : {Refusal{tokened, R"({"baseAddress": "http://files.example.org/s/"})", 400},
                          Refusal{tokened, R"({"baseAddress": "https://files.example.org/s/?q"})", 400},
                          Refusal{tokened, R"({"masterKey": 5})", 400}, Refusal{{}, R"({"baseAddress": ""})", 403}}) {
        auto res = c.Post("/api/config/source", r.headers, r.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, r.status) << r.body;
    }
    // Nothing of the refused requests was written.
    EXPECT_EQ(json::parse(c.Get("/api/config/source", tokened)->body)["configurationsBaseAddress"],
              "https://files.example.org/s/");
    // The fixture names no locale; posting a source must leave the reported one at en_US.
    EXPECT_EQ(json::parse(c.Get("/api/status", tokened)->body)["locale"], "en_US");
}

}  // namespace
}  // namespace sysvane
