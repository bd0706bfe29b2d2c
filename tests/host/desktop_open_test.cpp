// The host as the desktop starts it: on a free port when the usual one is taken,
// found there by `sysvane open`, which starts a host itself when none runs and
// hands the dashboard's address to the browser.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/serve_process.hpp"
#include "serve/instance.hpp"
#include "support/run_command.hpp"

namespace sysvane {
namespace {

using testing::ScratchDir;
using testing::ServeProcess;

constexpr int kUsualPort = 8765;

// A listener on 127.0.0.1:port (0: a free one) for as long as it lives.
class PortHolder {
public:
    explicit PortHolder(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // As the host binds: a connection of an earlier listener in TIME_WAIT does not hold the port.
        int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0) {
            socklen_t len = sizeof a;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        } else {
            inUseElsewhere_ = errno == EADDRINUSE;
        }
    }
    ~PortHolder() { ::close(fd_); }
    int port() const { return port_; }
    // Held here, or already held by another program: either way the port is taken.
    bool taken() const { return port_ != 0 || inUseElsewhere_; }

private:
    int fd_ = -1;
    int port_ = 0;
    bool inUseElsewhere_ = false;
};

// A host `sysvane open` started: not this test's child, so it is stopped by its pid and
// seen to end by its serve.json going (a clean stop takes it away).
class StartedHost {
public:
    explicit StartedHost(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}
    ~StartedHost() { stop(); }
    long pid() {
        std::ifstream in(dataDir_ / "serve.json");
        auto doc = nlohmann::json::parse(in, nullptr, false);
        if (!doc.is_discarded() && doc.is_object() && doc["pid"].is_number_integer()) pid_ = doc["pid"];
        return pid_;
    }
    bool stop() {
        if (pid() <= 0) return true;
        ::kill(static_cast<pid_t>(pid_), SIGTERM);
        for (int i = 0; i < 400 && std::filesystem::exists(dataDir_ / "serve.json"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bool stopped = !std::filesystem::exists(dataDir_ / "serve.json");
        if (!stopped) ::kill(static_cast<pid_t>(pid_), SIGKILL);
        pid_ = 0;
        return stopped;
    }

private:
    std::filesystem::path dataDir_;
    long pid_ = 0;
};

// PATH with a stand-in xdg-open first, which writes the address it is handed to a file.
class StandInBrowser {
public:
    explicit StandInBrowser(const ScratchDir& scratch) : opened(scratch.path() / "opened") {
        auto bin = scratch.path() / "bin";
        std::filesystem::create_directories(bin);
        auto script = scratch.write("bin/xdg-open", "#!/bin/sh\necho \"$1\" >'" + opened.string() + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        saved_ = path ? path : "";
        ::setenv("PATH", (bin.string() + ":" + saved_).c_str(), 1);
    }
    ~StandInBrowser() { ::setenv("PATH", saved_.c_str(), 1); }
    std::string address() const { return testing::readWhole(opened); }
    const std::filesystem::path opened;

private:
    std::string saved_;
};

class DesktopOpen : public ::testing::Test {
protected:
    // Opens a one-time address as a browser would, and the page then: the page's text, or
    // what went wrong.
    static std::string pageThrough(const std::string& address) {
        const std::string prefix = "http://127.0.0.1:";
        if (address.rfind(prefix, 0) != 0) return "not a loopback address: " + address;
        const int port = std::stoi(address.substr(prefix.size()));
        std::string path = address.substr(address.find('/', prefix.size()));
        while (!path.empty() && path.back() == '\n') path.pop_back();
        httplib::Client client("127.0.0.1", port);
        auto opened = client.Get(path);
        if (!opened || opened->status != 303) return "the address was not taken: " + path;
        std::string cookie = opened->get_header_value("Set-Cookie");
        cookie = cookie.substr(0, cookie.find(';'));
        auto page = client.Get("/", {{"Cookie", cookie}});
        if (!page || page->status != 200) return "the page was refused with the session " + cookie;
        return page->body;
    }
    std::filesystem::path fixture() { return scratch.write("fixture.json", "{}"); }
    std::filesystem::path data() { return scratch.path() / "data"; }
    std::string globals() {
        return "--data-dir '" + data().string() + "' --platform 'fixture:" + fixture().string() + "'";
    }
    ScratchDir scratch;
};

TEST_F(DesktopOpen, TheUsualPortTakenTheHostListensOnAFreeOneThatOpenFinds) {
    PortHolder usual(kUsualPort);
    ASSERT_TRUE(usual.taken());
    ServeProcess host(data(), fixture(), {}, std::nullopt);
    ASSERT_TRUE(host.waitListening()) << host.err;
    EXPECT_NE(host.port, kUsualPort);
    EXPECT_GT(host.port, 0);
    EXPECT_NE(host.err.find("port 8765 is in use; listening on the free port " + std::to_string(host.port)),
              std::string::npos)
        << host.err;

    auto found = testing::runSysvane(globals() + " open --print", scratch);
    EXPECT_EQ(found.status, 0) << found.err;
    const std::string base = "http://127.0.0.1:" + std::to_string(host.port) + "/open?code=";
    ASSERT_EQ(found.out.rfind(base, 0), 0u) << found.out;
    EXPECT_EQ(found.out.size(), base.size() + 65) << found.out;
    EXPECT_NE(found.out, host.dashboard + "\n");  // an address of its own, not the one serve printed
    EXPECT_EQ(found.err, "");                     // found, not started
    EXPECT_NE(pageThrough(found.out).find("content=\"" + host.token + "\""), std::string::npos);
    EXPECT_EQ(host.stop(), 0) << host.err;
}

TEST_F(DesktopOpen, APortAskedForThatIsTakenIsAnError) {
    PortHolder held(0);
    ASSERT_GT(held.port(), 0);
    ServeProcess host(data(), fixture(), {}, held.port());
    EXPECT_FALSE(host.waitListening(std::chrono::seconds(30)));
    EXPECT_EQ(host.status(), 1);
    EXPECT_NE(host.err.find("cannot listen on 127.0.0.1:" + std::to_string(held.port()) +
                            ": Address already in use (the port is in use; --port 0 takes a free one)"),
              std::string::npos)
        << host.err;
    EXPECT_FALSE(std::filesystem::exists(data() / "serve.json"));
}

TEST_F(DesktopOpen, OpenStartsAHostWhenNoneRunsAndHandsItsPageToTheBrowser) {
    // Held, so that the started host does not take the machine's usual port for the test's length.
    PortHolder usual(kUsualPort);
    StandInBrowser browser(scratch);
    StartedHost started(data());

    auto opened = testing::runSysvane(globals() + " open", scratch);
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_NE(opened.err.find("no host was running on " + data().string() + "; started one"), std::string::npos)
        << opened.err;
    auto address = browser.address();
    ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
    EXPECT_EQ(opened.out, "opened " + address);
    ASSERT_GT(started.pid(), 0);

    int port = std::stoi(address.substr(17));
    EXPECT_NE(port, kUsualPort);
    EXPECT_NE(pageThrough(address).find("name=\"sysvane-token\""), std::string::npos);
    // The address opened the page once; another user who read it from the browser's command line is too late.
    EXPECT_EQ(pageThrough(address).find("name=\"sysvane-token\""), std::string::npos);

    // A second open finds that host instead of starting another, and gives an address of its own.
    auto again = testing::runSysvane(globals() + " open --print", scratch);
    EXPECT_EQ(again.status, 0) << again.err;
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/open?code=";
    EXPECT_EQ(again.out.rfind(base, 0), 0u) << again.out;
    EXPECT_NE(again.out, address);
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(started.stop());
}

TEST_F(DesktopOpen, AHostThatCannotStartIsReportedWithItsReason) {
    // A folder where the host's lock file goes: the host cannot lock its data directory.
    std::filesystem::create_directories(data() / "serve.lock");
    auto opened = testing::runSysvane(globals() + " open --print", scratch);
    EXPECT_EQ(opened.status, 1);
    EXPECT_EQ(opened.out, "");
    EXPECT_NE(opened.err.find("the host did not start: sysvane: "), std::string::npos) << opened.err;
    EXPECT_NE(opened.err.find("serve.lock"), std::string::npos) << opened.err;
    EXPECT_NE(opened.err.find("serve.log"), std::string::npos) << opened.err;
}

// The session's secret outlives a start, is the user's alone, and is never read or written
// through a link or taken from a file that others could read.
TEST(SessionSecret, IsKeptReadableOnlyByTheUserAndNeverThroughALink) {
    ScratchDir scratch;
    const auto data = scratch.path() / "data";
    std::filesystem::create_directories(data);
    const auto file = data / "session.key";
    auto modeOf = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions(); };
    std::string problem;
    const std::string first = host::dashboardSessionSecret(data, &problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(testing::readWhole(file), first);
    EXPECT_EQ(modeOf(file), std::filesystem::perms(0600));
    EXPECT_EQ(host::dashboardSessionSecret(data), first);

    struct Case {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"readable by others", [&] { std::filesystem::permissions(file, std::filesystem::perms(0644)); }},
        {"not a secret", [&] { std::ofstream(file) << "guess"; }},
        {"a link to a file",
         [&] {
             std::filesystem::remove(file);
             std::ofstream(scratch.path() / "target") << std::string(64, 'a');
             std::filesystem::create_symlink(scratch.path() / "target", file);
         }},
    };
    std::string last = first;
    for (const auto& c : cases) {
        c.prepare();
        const std::string made = host::dashboardSessionSecret(data);
        EXPECT_NE(made, last) << c.name;
        EXPECT_NE(made, std::string(64, 'a')) << c.name;
        EXPECT_FALSE(std::filesystem::is_symlink(file)) << c.name;
        EXPECT_EQ(testing::readWhole(file), made) << c.name;
        EXPECT_EQ(modeOf(file), std::filesystem::perms(0600)) << c.name;
        last = made;
    }
    EXPECT_EQ(testing::readWhole(scratch.path() / "target"), std::string(64, 'a'));

    // Where it cannot be kept, this start has one of its own, and the reason is given.
    const std::string alone = host::dashboardSessionSecret(scratch.path() / "missing", &problem);
    EXPECT_EQ(alone.size(), 64u);
    EXPECT_NE(problem.find("cannot keep"), std::string::npos) << problem;
}

}  // namespace
}  // namespace sysvane
