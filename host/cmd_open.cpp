// sysvane open [URL]: with a sysvane:// link, hands it to the host running on
// this data directory (the desktop's handler of the link scheme runs this);
// without one, opens the dashboard in the browser, starting a host first when
// none runs (the launcher in the applications menu runs this).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "cli.hpp"
#include "json_text.hpp"
#include "platform/files.hpp"
#include "serve/http_client.hpp"
#include "serve/instance.hpp"

extern char** environ;

namespace sysvane::host {
namespace {

// A host's start under a busy machine reads its resources and the first samples: well under this.
constexpr auto kStartLimit = std::chrono::seconds(30);
// xdg-open hands the page to the browser and returns; one that is still busy after this is left to it.
constexpr auto kBrowserWait = std::chrono::seconds(10);

void handLink(const std::filesystem::path& dataDir, const std::string& url) {
    std::string problem;
    auto running = findRunningHost(dataDir, &problem);
    if (!running && !problem.empty()) throw CommandError("the running host cannot be reached: " + problem);
    if (!running)
        throw CommandError("no sysvane host is running on " + dataDir.string() + "; start one with sysvane serve");
    std::string host = running->host;
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    std::string why;
    auto res = http::postJson(host, running->port, "/api/open", {{"X-Sysvane-Token", running->token}},
                              jsonText(nlohmann::json{{"url", url}}), &why);
    if (!res)
        throw CommandError("the host at " + running->host + ":" + std::to_string(running->port) +
                           " does not answer: " + why);
    auto body = nlohmann::json::parse(res->body, nullptr, false);
    if (res->status != 200) {
        std::string why = !body.is_discarded() && body.is_object() && body["error"].is_string()
                              ? body["error"].get<std::string>()
                              : "status " + std::to_string(res->status);
        throw CommandError("the host refused the link: " + why);
    }
    printOut("opened " + url + "\n");
}

// A one-time address of the dashboard, asked of the host with the token from serve.json (the
// user's alone): the host exchanges it once for the session cookie that the dashboard needs.
std::string dashboardAddress(const RunningHost& running) {
    std::string host = running.host;
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    std::string why;
    auto res =
        http::postJson(host, running.port, "/api/dashboard/address", {{"X-Sysvane-Token", running.token}}, "{}", &why);
    if (!res)
        throw CommandError("the host at " + running.host + ":" + std::to_string(running.port) +
                           " does not answer: " + why);
    auto body = nlohmann::json::parse(res->body, nullptr, false);
    if (res->status != 201 || !body.is_object() || !body["url"].is_string())
        throw CommandError("the host gave no address of its dashboard (status " + std::to_string(res->status) + ")");
    return body["url"].get<std::string>();
}

// Starts `program` with `args`; its pid. Standard input is /dev/null; standard output and
// error go to `output` when given. `detach` puts it in a session of its own, in /, so it
// outlives this command and its terminal.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path* output,
            bool detach) {
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    if (output) {
        posix_spawn_file_actions_addopen(&files, 1, output->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (detach) {
        flags |= POSIX_SPAWN_SETSID;
        posix_spawn_file_actions_addchdir_np(&files, "/");
    }
    posix_spawnattr_setflags(&attr, flags);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), &files, &attr, argv.data(), environ)
                 : posix_spawn(&pid, program.c_str(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw CommandError("cannot start " + program + ": " + std::strerror(rc));
    return pid;
}

// The last line a host that failed to start wrote (its reason), for the message.
std::string lastLine(const std::filesystem::path& log) {
    std::string text;
    try {
        text = platform::readOutsideFile(log, 1 << 20);
    } catch (const platform::FileError&) {
        return {};
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

// The host on this data directory, started with the same global options when none runs.
RunningHost runningOrStarted(Session& session) {
    const auto& dataDir = session.dataDir();
    std::string problem;
    bool held = false;
    auto running = findRunningHost(dataDir, &problem, &held);
    if (running) return *running;
    if (!problem.empty()) throw CommandError("the running host cannot be reached: " + problem);

    pid_t child = -1;
    auto log = std::filesystem::absolute(dataDir) / "serve.log";
    // One that holds the lock is still starting: it is waited for, not joined by a second.
    if (!held) {
        std::error_code ec;
        auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) throw CommandError("cannot find this program to start the host: " + ec.message());
        try {
            platform::makePrivateDirectories(dataDir);
        } catch (const platform::FileError& e) {
            throw CommandError(std::string("cannot start a host: ") + e.what());
        }
        const auto& o = session.options();
        std::vector<std::string> args{"--data-dir", std::filesystem::absolute(dataDir).string()};
        if (o.platform.rfind("fixture:", 0) == 0)
            args.insert(args.end(),
                        {"--platform", "fixture:" + std::filesystem::absolute(o.platform.substr(8)).string()});
        if (o.sysroot != "/") args.insert(args.end(), {"--sysroot", std::filesystem::absolute(o.sysroot).string()});
        if (o.locale) args.insert(args.end(), {"--locale", *o.locale});
        args.push_back("serve");
        child = spawn(self.string(), args, &log, true);
        std::fprintf(stderr, "sysvane: no host was running on %s; started one (its output: %s)\n",
                     safe(dataDir.string()).c_str(), safe(log.string()).c_str());
    }
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    bool childEnded = false;
    while (std::chrono::steady_clock::now() < deadline) {
        running = findRunningHost(dataDir, &problem, &held);
        if (running) return *running;
        if (!problem.empty()) throw CommandError("the running host cannot be reached: " + problem);
        int status = 0;
        if (child > 0 && !childEnded && ::waitpid(child, &status, WNOHANG) == child) childEnded = true;
        // Ours ended and no other holds the lock: it failed. (One that lost a race to start
        // against another leaves that other holding it.)
        if ((childEnded || child < 0) && !held) {
            auto why = lastLine(log);
            throw CommandError("the host did not start" + (why.empty() ? std::string() : ": " + why) +
                               " (its output: " + log.string() + ")");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw CommandError("the host on " + dataDir.string() + " did not say where it listens within " +
                       std::to_string(kStartLimit.count()) + " s (its output: " + log.string() + ")");
}

void openBrowser(const std::string& address) {
    pid_t pid = spawn("xdg-open", {address}, nullptr, false);
    auto deadline = std::chrono::steady_clock::now() + kBrowserWait;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
            throw CommandError("xdg-open could not open " + address + " (status " +
                               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                               "); open it in a browser");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

const bool registeredOpen = registerCommand(91, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand(
        "open",
        "Open the dashboard in the browser, starting the host when none runs; or hand a sysvane://action?... "
        "link to the running host");
    auto url = std::make_shared<std::string>();
    auto print = std::make_shared<bool>(false);
    auto* link = cmd->add_option("URL", *url, "the link");
    cmd->add_flag("--print", *print, "print a one-time address of the dashboard instead of opening a browser")
        ->excludes(link);
    cmd->callback([session, url, print, link] {
        if (link->count() > 0) {
            // Only the data directory is needed; no platform is read.
            handLink(session().dataDir(), *url);
            return;
        }
        auto address = dashboardAddress(runningOrStarted(session()));
        if (*print) {
            printOut(address + "\n");
            return;
        }
        openBrowser(address);
        printOut("opened " + address + "\n");
    });
});

}  // namespace
}  // namespace sysvane::host
