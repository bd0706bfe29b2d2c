// The host's local HTTP API: JSON everywhere, errors as
// {"error", "status"}, the event stream, and the rules that keep it local:
// Host check, per-start token on every POST, the owner's session (or the
// token) on every read of the API and on the dashboard page, Origin check,
// no CORS, bounded bodies and connections.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serve/host_service.hpp"

namespace sysvane::host::http {
class Server;
struct Request;
}  // namespace sysvane::host::http

namespace sysvane::host {

class ActivityHost;
class NotificationHost;

struct ApiOptions {
    std::string bindAddress = "127.0.0.1";
    int port = 8765;                 // 0: any free port
    bool freePortWhenTaken = false;  // when `port` is in use, any free port instead of failing
    std::string token;
    // What the session cookie carries once the one-time address was opened: a secret of its
    // own, so the token never sits in the browser's cookie jar.
    std::string sessionSecret;
    std::filesystem::path dataDir;
    std::size_t maxBodyBytes = 64 * 1024;
    int workers = 80;                           // connections served at once
    int queuedConnections = 32;                 // accepted connections waiting for a worker; beyond, 503
    int maxStreams = 64;                        // event streams open at once; the rest of the workers stay for requests
    ActivityHost* activity = nullptr;           // the live activity's routes, when given
    NotificationHost* notifications = nullptr;  // the notification routes, when given
    std::filesystem::path webDir;               // the dashboard's files; default: web/ in the resource directory
};

// 32 random bytes as hex.
std::string newToken();

class HttpApi {
public:
    HttpApi(HostService& host, ApiOptions options);
    ~HttpApi();

    // Binds and listens; false (with `error`) when the address cannot be used.
    bool bind(std::string* error);
    // Accepts connections until stop(); blocks.
    void run();
    void stop();
    bool isRunning() const;
    int port() const { return port_; }
    // The address as it goes in a URL.
    std::string urlHost() const;
    std::string url() const { return "http://" + urlHost() + ":" + std::to_string(port_) + "/"; }
    // A one-time address of the dashboard: it carries a code of its own, which the host
    // exchanges once for the session cookie. With a lifetime it lapses after it too.
    std::string newOpenUrl(std::optional<std::chrono::seconds> lifetime);

private:
    void routes();
    // Whether the request carries this host's token or the owner's session cookie.
    bool owner(const http::Request& req) const;
    bool spendOpenCode(const std::string& code);
    std::string cookieName() const;
    std::filesystem::path webDir() const;
    std::optional<std::string> readWebFile(const std::string& name) const;
    // web/index.html with this start's token in it, or a plain page when the files are missing.
    std::string dashboardPage();
    HostService& host_;
    ApiOptions options_;
    std::unique_ptr<http::Server> server_;
    int port_ = 0;
    std::atomic<int> streams_{0};
    std::atomic<bool> missingPageSaid_{false};
    struct OpenCode {
        std::string code;
        std::chrono::steady_clock::time_point until;
    };
    std::mutex codesMutex_;
    std::vector<OpenCode> codes_;  // not yet used, the oldest first
};

}  // namespace sysvane::host
