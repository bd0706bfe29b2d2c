// A `sysvane serve` child on a free loopback port under a fixture platform,
// started and stopped by the test, every wait bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sysvane::testing {

class ServeProcess {
public:
    // `port`: the --port given, none for the usual one.
    ServeProcess(const std::filesystem::path& dataDir, const std::filesystem::path& fixture,
                 std::vector<std::string> extra = {}, std::optional<int> port = 0)
        : dataDir_(dataDir) {
        std::vector<std::string> args{
            SYSVANE_BINARY, "--data-dir", dataDir.string(), "--platform", "fixture:" + fixture.string(), "serve"};
        if (port) args.insert(args.end(), {"--port", std::to_string(*port)});
        args.insert(args.end(), extra.begin(), extra.end());
        // Files, not pipes: the host logs freely and must never block on a full pipe.
        static int serial = 0;
        outFile_ =
            dataDir.parent_path() / ("serve-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".out");
        errFile_ = outFile_;
        errFile_.replace_extension(".err");
        int outFd = ::open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errFd = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (outFd < 0 || errFd < 0) throw std::runtime_error("cannot open the output files");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(outFd);
        ::close(errFd);
    }
    ~ServeProcess() {
        stop(SIGTERM);
        std::error_code ec;
        std::filesystem::remove(outFile_, ec);
        std::filesystem::remove(errFile_, ec);
    }

    // Waits (bounded) for the "listening on" and "dashboard" lines, and reads the token from
    // serve.json (the host does not print it); false when the host ended or took too long.
    bool waitListening(std::chrono::seconds limit = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            drain();
            auto at = out.find("listening on http://");
            auto dashboardAt = out.find("\ndashboard ");
            if (at != std::string::npos && dashboardAt != std::string::npos &&
                out.find('\n', dashboardAt + 1) != std::string::npos) {
                auto hostStart = at + 20;
                auto colon = out.find(':', hostStart);
                host = out.substr(hostStart, colon - hostStart);
                port = std::stoi(out.substr(colon + 1));
                // serve.json is written whole (renamed into place) before the lines are printed.
                std::ifstream published(dataDir_ / "serve.json");
                std::string doc((std::istreambuf_iterator<char>(published)), std::istreambuf_iterator<char>());
                static constexpr std::string_view kTokenKey = "\"token\":\"";
                auto tokenAt = doc.find(kTokenKey);
                if (tokenAt == std::string::npos) return false;
                tokenAt += kTokenKey.size();
                token = doc.substr(tokenAt, doc.find('"', tokenAt) - tokenAt);
                auto dashboardStart = dashboardAt + 11;
                dashboard = out.substr(dashboardStart, out.find('\n', dashboardStart) - dashboardStart);
                return true;
            }
            if (exited()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Sends `sig` and waits (bounded) for the exit; the exit status, or -1 when it had to be killed.
    int stop(int sig = SIGTERM, std::chrono::seconds limit = std::chrono::seconds(20)) {
        if (status_ != kRunning) return status_;
        ::kill(pid_, sig);
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            drain();
            if (exited()) return status_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        status_ = -1;
        drain();
        return status_;
    }

    bool exited() {
        if (status_ != kRunning) return true;
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        drain();
        return true;
    }
    int status() const { return status_; }
    pid_t pid() const { return pid_; }

    void drain() {
        out = readWhole(outFile_);
        err = readWhole(errFile_);
    }

    std::string out, err, host, token;
    std::string dashboard;  // the one-time address it printed
    int port = 0;

private:
    static constexpr int kRunning = -1000;
    static std::string readWhole(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    pid_t pid_ = -1;
    std::filesystem::path dataDir_, outFile_, errFile_;
    int status_ = kRunning;
};

}  // namespace sysvane::testing
