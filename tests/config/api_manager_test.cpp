#include "settings/api_manager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "config/support.hpp"
#include "context.hpp"
#include "support/fixtures.hpp"
#include "support/scoped_env.hpp"

namespace sysvane {
namespace {

using testing::Certificate;
using testing::FixtureWorld;
using testing::HttpsServer;
using testing::LogCapture;
using testing::ScopedEnv;
using testing::ScratchDir;

// 25 lower-case letters and digits, as real link keys are.
const std::string kMasterKey = "m4sterkey0000000000000001";
const std::string kDevelopKey = "d3velopkey000000000000002";

// Odd spacing and a trailing line feed: the cache must keep these bytes exactly.
const std::string kDevelopDocument =
    "{ \"ram\" : {\"isRamCleaningActive\":false, \"allocations\":[{\"physicalMemory\":1,\"value\":2}]},"
    "\"future\":{\"x\":1}}\n";
const std::string kMasterDocument = R"({"liveActivity":{"isRamLiveActivityActive":false}})";
const std::string kChainDocument = R"({"ram":{"areSettingMenuHidden":true}})";
const std::string kCachedDocument = R"({"ram":{"allocationsAppleWatch":[{"value":7}]}})";

Configurations decoded(const std::string& json) {
    auto d = decodeConfigurations(json);
    if (!d) throw std::runtime_error("test document does not decode: " + d.error.detail());
    return *d.document;
}

// ---------------------------------------------------------------- plain values

TEST(HttpMethodNames, WireTextsAndCaseNames) {
    const std::vector<std::tuple<HTTPMethod, std::string_view, std::string_view>> table = {
        {HTTPMethod::get, "GET", "get"},
        {HTTPMethod::post, "POST", "post"},
        {HTTPMethod::put, "PUT", "put"},
        {HTTPMethod::delete_, "DELETE", "delete"},
        {HTTPMethod::patch, "PATCH", "patch"},
        {HTTPMethod::head, "HEAD", "head"},
        {HTTPMethod::options, "OPTIONS", "options"},
        {HTTPMethod::trace, "TRACE", "trace"},
        {HTTPMethod::connect, "CONNECT", "connect"},
    };
    for (const auto& [method, wire, name] : table) {
        EXPECT_EQ(wireText(method), wire);
        EXPECT_EQ(caseName(method), name);
    }
}

TEST(Channel, StoreBuildsFetchTheMasterDocumentOthersTheDevelopOne) {
    EXPECT_EQ(documentName(Environment::appStore), "configurations-master.json");
    EXPECT_EQ(documentName(Environment::testFlight), "configurations-develop.json");
    EXPECT_EQ(documentName(Environment::debug), "configurations-develop.json");
    EXPECT_EQ(ApiManager(ApiManager::Options{}).environment(), buildEnvironment());
}

TEST(Channel, VersionReportsIt) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((std::string(SYSVANE_BINARY) + " --version").c_str(), "r"),
                                               pclose);
    ASSERT_TRUE(pipe);
    char buffer[256] = {0};
    std::string out;
    while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    EXPECT_NE(out.find("(" + std::string(caseName(buildEnvironment())) + " channel)"), std::string::npos) << out;
}

TEST(Address, OnlyAbsoluteHttpsAddressesWithAHostParse) {
    const std::vector<std::pair<std::string, bool>> table = {
        {"https://files.example.org/s/configurations-develop.json", true},
        {"HTTPS://files.example.org:8443/s/x.json?old=1#top", true},
        {"https://[::1]:8443/x", true},
        {"https://127.0.0.1", true},
        {"configurations-develop.json", false},  // what an empty base address leaves
        {"", false},
        {"http://files.example.org/x.json", false},
        {"file:///etc/passwd", false},
        {"https:///x.json", false},
        {"https://:443/x.json", false},
        {"https://user:secret@files.example.org/x.json", false},
        {"https://files.example.org/a b.json", false},
        {"https://files.example.org/x.json\r\nHost: evil", false},
        {"https://files.example.org:80a/x", false},
        {"https://files.example.org:99999/x", false},  // no such port
        {"https:files.example.org/x.json", false},
        {"https://files.example.org%2F@x/x.json", false},
        {"https://files.example.org/\xc3\xa4.json", false},
    };
    for (const auto& [text, valid] : table) EXPECT_EQ(platform::parseHttpsAddress(text).has_value(), valid) << text;
}

TEST(Address, QueryItemsReplaceTheQueryAndAreEncoded) {
    auto parsed = platform::parseHttpsAddress("https://h.example/s/doc.json?old=1#frag");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(platform::composeAddress(*parsed, {{"rlkey", "a&b=c d/é"}, {"dl", "1"}}),
              "https://h.example/s/doc.json?rlkey=a%26b%3Dc%20d%2F%C3%A9&dl=1#frag");
    EXPECT_EQ(platform::composeAddress(*parsed, {}), "https://h.example/s/doc.json#frag");
}

TEST(Address, RedactionHidesEveryLinkKeyValue) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"https://h/s/x.json?rlkey=abc&dl=1", "https://h/s/x.json?rlkey=REDACTED&dl=1"},
        {"https://h/x?dl=1&rlkey=abc#f", "https://h/x?dl=1&rlkey=REDACTED#f"},
        {"https://h/x?RLKEY=abc;rl%6Bey=def&rlkeyx=keep", "https://h/x?RLKEY=REDACTED;rl%6Bey=REDACTED&rlkeyx=keep"},
        {"https://h/x?rlkey", "https://h/x?rlkey=REDACTED"},
        {"https://h/x", "https://h/x"},
        {"https://h/rlkey=abc", "https://h/rlkey=abc"},
    };
    for (const auto& [in, out] : table) EXPECT_EQ(platform::redactQueryItem(in, "rlkey"), out) << in;
}

// ---------------------------------------------------------------- against a loopback HTTPS server

struct Seen {
    std::string path, rlkey, dl, userAgent, method;
};

class Fetch : public ::testing::Test {
protected:
    static inline ScratchDir* scratch = nullptr;
    static inline ScopedEnv* env = nullptr;
    static inline HttpsServer* server = nullptr;
    static inline HttpsServer* untrusted = nullptr;
    static inline std::mutex seenMutex;
    static inline std::vector<Seen> seen;

    static void record(const httplib::Request& request) {
        std::lock_guard lock(seenMutex);
        seen.push_back({request.path, request.get_param_value("rlkey"), request.get_param_value("dl"),
                        request.get_header_value("User-Agent"), request.method});
    }

    static void SetUpTestSuite() {
        scratch = new ScratchDir;
        Certificate trusted = testing::makeCertificate(scratch->path(), "trusted");
        Certificate stranger = testing::makeCertificate(scratch->path(), "stranger");
        // Only our own certificate is trusted, and no proxy stands between us and the loopback server.
        env = new ScopedEnv;
        env->loopbackOnly(trusted.cert);

        server = new HttpsServer(trusted);
        auto& r = server->routes();
        auto serve = [](const std::string& body) {
            return [body](const httplib::Request& q, httplib::Response& a) {
                record(q);
                a.set_content(body, "application/json");
            };
        };
        r.Get("/good/configurations-develop.json", serve(kDevelopDocument));
        r.Get("/good/configurations-master.json", serve(kMasterDocument));
        r.Get("/chain/configurations-develop.json", [](const httplib::Request& q, httplib::Response& a) {
            record(q);
            // The service hands the key on to its content host, as link services do.
            a.set_redirect("/hop1?rlkey=" + q.get_param_value("rlkey") + "&dl=1", 302);
        });
        r.Get("/hop1", [](const httplib::Request& q, httplib::Response& a) {
            record(q);
            a.set_redirect(server->origin() + "/content/doc.json", 307);
        });
        r.Get("/content/doc.json", serve(kChainDocument));
        r.Get("/missing/configurations-develop.json", [](const httplib::Request&, httplib::Response& a) {
            a.status = 404;
            a.set_content("not here", "text/plain");
        });
        r.Get("/broken/configurations-develop.json", [](const httplib::Request&, httplib::Response& a) {
            a.status = 500;
            a.set_content(kDevelopDocument, "application/json");  // a good body does not save a bad status
        });
        r.Get("/notjson/configurations-develop.json", serve("<html><body>Sign in</body></html>"));
        r.Get("/shape/configurations-develop.json", serve(R"({"ram":{"isRamCleaningActive":"yes"}})"));
        r.Get("/loop/configurations-develop.json", [](const httplib::Request&, httplib::Response& a) {
            a.set_redirect("/loop/configurations-develop.json", 302);
        });
        r.Get("/big/configurations-develop.json", serve("{" + std::string((1u << 20) - 1, ' ') + "}"));
        r.Get("/exact/configurations-develop.json", serve("{" + std::string((1u << 20) - 2, ' ') + "}"));
        r.Get("/bigchunked/configurations-develop.json", [](const httplib::Request&, httplib::Response& a) {
            // No length announced: the cap must hold while the body streams in.
            a.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
                std::string chunk(64 * 1024, ' ');
                for (int i = 0; i < 20 && sink.is_writable(); ++i) sink.write(chunk.data(), chunk.size());
                sink.done();
                return true;
            });
        });
        r.Get("/plain/configurations-develop.json", [](const httplib::Request&, httplib::Response& a) {
            a.set_redirect("http://127.0.0.1:" + std::to_string(server->port()) + "/good/configurations-develop.json",
                           302);
        });
        r.Put("/echo", [](const httplib::Request& q, httplib::Response& a) {
            record(q);
            a.status = 201;
            a.set_content(q.get_param_value("a") + "|" + q.get_param_value("b") + "|" + q.get_header_value("X-Test"),
                          "text/plain");
        });
        server->start();

        untrusted = new HttpsServer(stranger);
        untrusted->routes().Get("/good/configurations-develop.json", serve(kDevelopDocument));
        untrusted->start();
    }

    static void TearDownTestSuite() {
        delete untrusted;
        delete server;
        delete scratch;
        delete env;
        untrusted = server = nullptr;
        scratch = nullptr;
        env = nullptr;
    }

    void SetUp() override {
        std::lock_guard lock(seenMutex);
        seen.clear();
    }

    static ApiManager manager(const std::string& base, Environment environment = Environment::debug) {
        return ApiManager({environment, base, kMasterKey, kDevelopKey, platform::makeCurlHttpClient()});
    }

    static std::string base(const std::string& folder) { return server->origin() + "/" + folder + "/"; }

    // The cache as a keyed archive of the document's bytes, in both stores.
    static void seedCache(Context& ctx, const std::string& json) {
        auto data = SharedSettings::toData(ArchivedValue(platform::Bytes(json.begin(), json.end())));
        ASSERT_TRUE(data) << "the settings store cannot archive yet";
        ctx.settings().save(platform::PreferenceValue(*data), kConfigurationsKey);
    }
    static std::optional<std::string> cached(Context& ctx, bool ownDomain) {
        auto root = SharedSettings::fromData(ownDomain ? ctx.settings().localObject(kConfigurationsKey)
                                                       : ctx.settings().object(kConfigurationsKey));
        if (!root) return std::nullopt;
        const auto* bytes = std::get_if<platform::Bytes>(&*root);
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }

    static std::vector<std::string> withOrigin(std::vector<std::string> lines) {
        for (auto& line : lines)
            for (auto at = line.find("{O}"); at != std::string::npos; at = line.find("{O}"))
                line.replace(at, 3, server->origin());
        return lines;
    }

    static void expectNoKeyIn(const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            EXPECT_EQ(line.find(kDevelopKey), std::string::npos) << line;
            EXPECT_EQ(line.find(kMasterKey), std::string::npos) << line;
        }
    }
};

TEST_F(Fetch, AGoodDocumentIsReturnedAndItsExactBytesCached) {
    FixtureWorld world;
    LogCapture log;
    auto got = manager(base("good")).getConfigurations(*world.context);
    EXPECT_EQ(got, decoded(kDevelopDocument));
    EXPECT_EQ(log.lines(), withOrigin({"CALLING URL (get) {O}/good/configurations-develop.json",
                                       "CALLED URL (get) {O}/good/configurations-develop.json"}));
    {
        std::lock_guard lock(seenMutex);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].rlkey, kDevelopKey);
        EXPECT_EQ(seen[0].dl, "1");
        EXPECT_EQ(seen[0].userAgent, "PostmanRuntime/7.40.0");
        EXPECT_EQ(seen[0].method, "GET");
    }
    EXPECT_EQ(cached(*world.context, false), kDevelopDocument);
    EXPECT_EQ(cached(*world.context, true), kDevelopDocument);
    // The next load reads back the same document.
    EXPECT_EQ(loadConfigurations(*world.context), decoded(kDevelopDocument));
}

TEST_F(Fetch, TheStoreChannelFetchesTheMasterDocumentWithTheMasterKey) {
    FixtureWorld world;
    auto got = manager(base("good"), Environment::appStore).getConfigurations(*world.context);
    EXPECT_EQ(got, decoded(kMasterDocument));
    std::lock_guard lock(seenMutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/good/configurations-master.json");
    EXPECT_EQ(seen[0].rlkey, kMasterKey);
}

TEST_F(Fetch, EveryRedirectHopIsLoggedWithTheKeyHidden) {
    FixtureWorld world;
    LogCapture log;
    auto got = manager(base("chain"), Environment::testFlight).getConfigurations(*world.context);
    EXPECT_EQ(got, decoded(kChainDocument));
    EXPECT_EQ(log.lines(), withOrigin({"CALLING URL (get) {O}/chain/configurations-develop.json",
                                       "🔁 CALL REDIRECT TO: {O}/hop1?rlkey=REDACTED&dl=1",
                                       "🔁 CALL REDIRECT TO: {O}/content/doc.json",
                                       "CALLED URL (get) {O}/chain/configurations-develop.json"}));
    {
        std::lock_guard lock(seenMutex);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[1].rlkey, kDevelopKey);                  // the key did travel...
        EXPECT_EQ(seen[2].userAgent, "PostmanRuntime/7.40.0");  // ...and so did the headers, on every hop
    }
    expectNoKeyIn(log.lines());  // ...but never into a log line
    EXPECT_EQ(cached(*world.context, false), kChainDocument);
}

TEST_F(Fetch, ABodyOfExactlyOneMebibyteIsAccepted) {
    FixtureWorld world;
    EXPECT_EQ(manager(base("exact")).getConfigurations(*world.context), Configurations{});
    auto stored = cached(*world.context, false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), std::size_t{1} << 20);
}

struct FailureCase {
    const char* name;
    std::string folder;  // under the trusted server; empty for a base address of its own
    std::string baseAddress;
    std::vector<std::string> lines;  // "{O}" stands for the server's origin
    bool untrustedServer = false;
};

TEST_F(Fetch, EveryFailureFallsBackToTheCachedCopyAndLeavesItUntouched) {
    const std::string calling = "CALLING URL (get) {O}/";
    const std::string called = "CALLED URL (get) {O}/";
    const std::string doc = "/configurations-develop.json";
    std::vector<std::string> loop{calling + "loop" + doc};
    for (int i = 0; i < 10; ++i) loop.push_back("🔁 CALL REDIRECT TO: {O}/loop" + doc);
    loop.push_back("The server redirected more than 10 times.");

    const std::vector<FailureCase> cases = {
        {"404",
         "missing",
         "",
         {calling + "missing" + doc, called + "missing" + doc, "The server answered with status 404."}},
        {"500",
         "broken",
         "",
         {calling + "broken" + doc, called + "broken" + doc, "The server answered with status 500."}},
        {"not JSON",
         "notjson",
         "",
         {calling + "notjson" + doc, called + "notjson" + doc,
          "The configuration document could not be read: the data is not valid JSON."}},
        {"wrong shape",
         "shape",
         "",
         {calling + "shape" + doc, called + "shape" + doc,
          "The configuration document could not be read: ram.isRamCleaningActive: expected a boolean, found a "
          "string."}},
        {"endless redirects", "loop", "", loop},
        {"oversized body", "big", "", {calling + "big" + doc, "The server's answer is larger than 1 MiB."}},
        {"oversized body without a length",
         "bigchunked",
         "",
         {calling + "bigchunked" + doc, "The server's answer is larger than 1 MiB."}},
        {"redirect to plain HTTP",
         "plain",
         "",
         {calling + "plain" + doc, "The server redirected to an address that is not HTTPS."}},
        {"untrusted certificate", "", "", {"*"}, true},
        {"no base address set", "", "", {"The address is not a valid HTTPS address."}},
        {"plain HTTP base address", "", "http://127.0.0.1:1/", {"The address is not a valid HTTPS address."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureWorld world;
        seedCache(*world.context, kCachedDocument);
        LogCapture log;
        std::string address = c.untrustedServer  ? untrusted->origin() + "/good/"
                              : c.folder.empty() ? c.baseAddress
                                                 : base(c.folder);
        auto got = manager(address).getConfigurations(*world.context);
        EXPECT_EQ(got, decoded(kCachedDocument));
        EXPECT_EQ(cached(*world.context, false), kCachedDocument);
        EXPECT_EQ(cached(*world.context, true), kCachedDocument);

        auto lines = log.lines();
        expectNoKeyIn(lines);
        if (c.untrustedServer) {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0], "CALLING URL (get) " + untrusted->origin() + "/good" + doc);
            EXPECT_NE(lines[1].find("certificate"), std::string::npos) << lines[1];  // curl's own words
            continue;
        }
        EXPECT_EQ(lines, withOrigin(c.lines));
    }
}

TEST_F(Fetch, WithNothingCachedAFailureGivesThePackagedCopy) {
    FixtureWorld world;
    auto got = manager(base("missing")).getConfigurations(*world.context);
    EXPECT_EQ(got, loadConfigurations(*world.context));
    EXPECT_TRUE(got.ram && got.ram->allocations);
    EXPECT_FALSE(cached(*world.context, false));
}

TEST_F(Fetch, WithNoClientWiredTheFailureIsLoggedAndTheStoredCopyServes) {
    FixtureWorld world;
    LogCapture log;
    ApiManager unwired({Environment::debug, base("good"), kMasterKey, kDevelopKey, {}});
    EXPECT_EQ(unwired.getConfigurations(*world.context), loadConfigurations(*world.context));
    std::lock_guard lock(seenMutex);
    EXPECT_TRUE(seen.empty());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "no HTTP client is set up");
}

TEST_F(Fetch, WithNoDocumentAnywhereAFailureGivesAnEmptyOne) {
    ScratchDir empty;
    auto platform = platform::makeFixturePlatformFromText("{}");
    Context ctx(*platform, empty.path());
    EXPECT_EQ(manager(base("missing")).getConfigurations(ctx), Configurations{});
}

TEST_F(Fetch, AddressAndKeysComeFromTheOwnDomainSettings) {
    FixtureWorld world;
    const auto& settings = world.context->settings();
    settings.saveLocal(platform::PreferenceValue(std::string(base("good"))), kConfigurationsBaseAddressKey);
    settings.saveLocal(platform::PreferenceValue(std::string("settingsmasterkey00000003")),
                       kConfigurationsMasterLinkKeyKey);
    settings.saveLocal(platform::PreferenceValue(std::string("settingsdevelopkey0000004")),
                       kConfigurationsDevelopLinkKeyKey);
    // No client of its own: the download goes through the one the context was given.
    world.context->setHttpClient(platform::makeCurlHttpClient());
    LogCapture log;
    ApiManager fromSettings({Environment::debug, {}, {}, {}, {}});
    EXPECT_EQ(fromSettings.getConfigurations(*world.context), decoded(kDevelopDocument));
    std::lock_guard lock(seenMutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rlkey, "settingsdevelopkey0000004");
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("settingsdevelopkey"), std::string::npos) << line;
}

TEST_F(Fetch, RequestOnItsOwnSendsTheMethodEncodedItemsAndHeaders) {
    LogCapture log;
    auto result = manager("").request(server->origin() + "/echo?dropped=1", HTTPMethod::put,
                                      QueryItems{{"a", "x&y=z"}, {"b", "ünï code"}}, RequestHeaders{{"X-Test", "yes"}});
    ASSERT_TRUE(result) << result.error.message;
    EXPECT_EQ(result.response->status, 201);
    EXPECT_EQ(std::string(result.response->body.begin(), result.response->body.end()), "x&y=z|ünï code|yes");
    EXPECT_EQ(log.lines(), withOrigin({"CALLING URL (put) {O}/echo?dropped=1", "CALLED URL (put) {O}/echo?dropped=1"}));

    auto bad = manager("").request(server->origin() + "/missing/configurations-develop.json", HTTPMethod::get);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error.code, ApiError::Code::badServerResponse);
    EXPECT_EQ(bad.error.status, 404);
}

TEST_F(Fetch, SeveralThreadsMayFetchAtOnce) {
    FixtureWorld world;
    LogCapture log;
    ApiManager shared = manager(base("good"));
    std::vector<Configurations> results(4);
    std::vector<std::thread> threads;
    for (auto& slot : results) threads.emplace_back([&] { slot = shared.getConfigurations(*world.context); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, decoded(kDevelopDocument));
    EXPECT_EQ(cached(*world.context, false), kDevelopDocument);
    EXPECT_EQ(log.lines().size(), 8u);
}

// The one slow test: a server that takes the connection and never says a word.
TEST(FetchTimeout, ASilentServerIsGivenUpAfterTenSeconds) {
    testing::SilentServer silent;
    ScopedEnv env;
    env.loopbackOnly();
    FixtureWorld world;
    LogCapture log;
    ApiManager api({Environment::debug, "https://127.0.0.1:" + std::to_string(silent.port()) + "/s/", "", "",
                    platform::makeCurlHttpClient()});
    auto started = std::chrono::steady_clock::now();
    auto got = api.getConfigurations(*world.context);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(got, loadConfigurations(*world.context));  // the packaged copy
    EXPECT_GE(took, std::chrono::milliseconds(9500));
    EXPECT_LT(took, std::chrono::seconds(60));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CALLING URL (get) https://127.0.0.1:" + std::to_string(silent.port()) +
                            "/s/configurations-develop.json");
    EXPECT_NE(lines[1].find("timed out"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace sysvane
