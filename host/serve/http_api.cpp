#include "serve/http_api.hpp"

#include "serve/activity_host.hpp"
#include "serve/notification_host.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#include <charconv>
#include <random>

#include "cleaning/deep_links.hpp"
#include "cli.hpp"
#include "config_source.hpp"
#include "describe.hpp"
#include "entry/catalogue.hpp"
#include "platform/files.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "platform/log.hpp"
#include "serve/task_pool.hpp"
#include "settings/configurations.hpp"
#include "settings/settings_keys.hpp"
#include "settings/shared_settings.hpp"
#include "settings_values.hpp"

namespace sysvane::host {

using nlohmann::ordered_json;

namespace {

constexpr auto kStreamKeepAlive = std::chrono::seconds(15);
// How soon an event stream notices that its viewer went away.
constexpr auto kStreamHangupCheck = std::chrono::milliseconds(1000);
// Threads that answer connections beyond the bound with a 503.
constexpr std::size_t kRefusingThreads = 2;

void sendJson(httplib::Response& res, int status, const ordered_json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, {{"error", message}, {"status", status}});
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool constantTimeEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The request's JSON object body; nothing (and a 400 sent) when it is not one.
std::optional<nlohmann::json> jsonBody(const httplib::Request& req, httplib::Response& res) {
    auto doc = nlohmann::json::parse(req.body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        sendError(res, 400, "the body must be a JSON object");
        return std::nullopt;
    }
    return doc;
}


// Set on the threads that only answer "too many connections".
thread_local bool tlOverflow = false;
// The socket of the connection the current thread serves (-1: none).
thread_local int tlConnection = -1;

// Waits up to `ms` for `events` on `fd`; the events that came (0 on time-out).
short waitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int n;
    do n = ::poll(&p, 1, ms);
    while (n < 0 && errno == EINTR);
    return n > 0 ? p.revents : 0;
}

// Whether the client of a connection has closed its side (a viewer that went away).
bool clientLeft(int fd) {
    return fd >= 0 && (waitFor(fd, POLLRDHUP, 0) & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::string addressText(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
    else if (a.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, text, sizeof text);
    return text;
}

int portOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return 0;
}

// A connection's socket as the HTTP library reads and writes it: reads buffered (the
// request parser takes a byte at a time), every wait bounded by the server's time-outs.
// The whole request must also arrive within kRequestDeadline: a client that sends a byte
// just before each read time-out would otherwise hold a worker for as long as it likes.
class ConnectionStream final : public httplib::Stream {
public:
    static constexpr std::chrono::seconds kRequestDeadline{15};

    ConnectionStream(int fd, int readMs, int writeMs)
        : fd_(fd),
          readMs_(readMs),
          writeMs_(writeMs),
          readDeadline_(std::chrono::steady_clock::now() + kRequestDeadline) {}

    bool is_readable() const override { return pos_ < end_ || waitFor(fd_, POLLIN, readWait()) != 0; }
    bool is_writable() const override { return waitFor(fd_, POLLOUT, writeMs_) != 0; }

    ssize_t read(char* ptr, std::size_t size) override {
        if (pos_ == end_) {
            const int wait = readWait();
            if (wait <= 0 || !waitFor(fd_, POLLIN, wait)) return -1;
            ssize_t n;
            do n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            pos_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        std::size_t take = std::min(size, end_ - pos_);
        std::memcpy(ptr, buffer_ + pos_, take);
        pos_ += take;
        return static_cast<ssize_t>(take);
    }
    ssize_t write(const char* ptr, std::size_t size) override {
        if (!waitFor(fd_, POLLOUT, writeMs_)) return -1;
        ssize_t n;
        do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
        ip = addressText(a);
        port = portOf(a);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
        ip = addressText(a);
        port = portOf(a);
    }
    socket_t socket() const override { return fd_; }

private:
    // The read time-out, or what is left of the request's deadline when that is shorter.
    int readWait() const {
        using std::chrono::milliseconds;
        auto left = std::chrono::duration_cast<milliseconds>(readDeadline_ - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<milliseconds::rep>(left.count(), 0, readMs_));
    }

    int fd_, readMs_, writeMs_;
    std::chrono::steady_clock::time_point readDeadline_;
    char buffer_[4096];
    std::size_t pos_ = 0, end_ = 0;
};

// The library's server with the connection itself in hand: a connection past the bound
// is answered 503 at once, before (and whether or not) its request arrives, so a flood of
// silent connections cannot hold up the refusals; and the handlers of the one request a
// connection carries can see whether its client is still there.
class ApiServer final : public httplib::Server {
public:
    // The library listens with a backlog of 5. New connections come in bursts (one per
    // request: a page fetching its pictures), and a connect that finds the backlog full is
    // retried by the client's kernel only a second later, so a wider one is set once bound.
    bool widenBacklog() { return ::listen(svr_sock_, kListenBacklog) == 0; }

private:
    static constexpr int kListenBacklog = 128;

    bool process_and_close_socket(socket_t sock) override {
        bool ok = false;
        if (tlOverflow) {
            refuse(sock);
        } else if (svr_sock_ != INVALID_SOCKET &&
                   waitFor(sock, POLLIN, static_cast<int>(keep_alive_timeout_sec_ * 1000)) != 0) {
            ConnectionStream stream(sock, static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                                    static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
            bool closed = false;
            tlConnection = sock;
            ok = process_request(stream, true, closed, nullptr);
            tlConnection = -1;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    static void refuse(int fd) {
        static const std::string body = R"({"error":"too many connections; try again shortly","status":503})";
        static const std::string answer =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
            "Retry-After: 1\r\nConnection: close\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        // A fresh socket's send buffer takes the whole answer without waiting.
        if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) return;
        ::shutdown(fd, SHUT_WR);
        // Take in what the client sends until it closes, for a short while: closing with its
        // request unread would reset the connection, and the reset can cost it the answer.
        char sink[4096];
        std::size_t taken = 0;
        auto until = std::chrono::steady_clock::now() + kRefusalLinger;
        while (taken < sizeof sink * 16) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !waitFor(fd, POLLIN, static_cast<int>(left.count()))) return;
            ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
            if (n > 0) taken += static_cast<std::size_t>(n);
        }
    }

    static constexpr std::chrono::milliseconds kRefusalLinger{250};
};

// httplib's own pool queues every accepted connection without bound. Here the
// growing pool serves up to `workers` connections at once and `queued` more
// wait; beyond that two threads of their own answer 503 at once (see ApiServer),
// and when they are behind too the listener waits, so further connections stay
// in the kernel's backlog.
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(std::size_t workers, std::size_t queued)
        : workers_(workers, 2, std::chrono::minutes(1)), refusers_(kRefusingThreads, 0, std::chrono::minutes(1)),
          workerLimit_(workers), queued_(queued) {}
    ~BoundedPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        // Connections handed to the workers and not yet finished, counted here:
        // the pool's own counts lag behind threads it is still starting.
        if (inFlight_.fetch_add(1) < workerLimit_ + queued_) {
            workers_.enqueue([this, fn = std::move(fn)] {
                fn();
                --inFlight_;
            });
            return;
        }
        --inFlight_;
        std::function<void()> refusal = [fn = std::move(fn)] {
            tlOverflow = true;
            fn();
            tlOverflow = false;
        };
        while (!refusers_.tryEnqueue(refusal, kRefusalsWaiting)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void shutdown() override {
        workers_.shutdown();
        refusers_.shutdown();
    }

private:
    static constexpr std::size_t kRefusalsWaiting = 8;
    GrowingTaskPool workers_;
    GrowingTaskPool refusers_;
    std::size_t workerLimit_, queued_;
    std::atomic<std::size_t> inFlight_{0};
};

// The dashboard loads only its own files and talks only to this host.
constexpr const char* kPageSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; object-src 'none'; "
    "base-uri 'none'; frame-ancestors 'none'; form-action 'none'";
constexpr std::size_t kMaxWebFileBytes = 4 * 1024 * 1024;

const char* webContentType(const std::string& name) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"},
        {".svg", "image/svg+xml"}, {".png", "image/png"}, {".ico", "image/x-icon"}};
    for (const auto& [ext, type] : kTypes) {
        std::string_view e(ext);
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return type;
    }
    return nullptr;
}

bool isLoopback(const std::string& address) {
    return address == "127.0.0.1" || address == "::1" || address.rfind("127.", 0) == 0 || address == "localhost";
}

}  // namespace

std::string newToken() {
    std::random_device random;  // the kernel's random source on Linux
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) {
        unsigned v = random() & 0xffu;
        token += kHex[v >> 4];
        token += kHex[v & 0xf];
    }
    return token;
}

HttpApi::HttpApi(HostService& host, ApiOptions options)
    : host_(host), options_(std::move(options)), server_(std::make_unique<ApiServer>()) {
    routes();
}

HttpApi::~HttpApi() { stop(); }

std::string HttpApi::urlHost() const {
    return options_.bindAddress.find(':') != std::string::npos ? "[" + options_.bindAddress + "]" : options_.bindAddress;
}

bool HttpApi::bind(std::string* error) {
    if (options_.port == 0) {
        port_ = server_->bind_to_any_port(options_.bindAddress);
        if (port_ < 0) port_ = 0;
    } else {
        port_ = server_->bind_to_port(options_.bindAddress, options_.port) ? options_.port : 0;
    }
    if (port_ == 0 && error)
        *error = "cannot listen on " + urlHost() + ":" + std::to_string(options_.port) +
                 " (is the port in use? --port 0 picks a free one)";
    if (port_ != 0 && !static_cast<ApiServer&>(*server_).widenBacklog())
        Logga::log("The listen queue stays at the HTTP library's 5 connections: " + std::string(std::strerror(errno)));
    return port_ != 0;
}

void HttpApi::run() {
    listening_ = true;
    // Stopped before it ever listened; said as done, or a later stop() waits for a listener that never comes.
    if (!stopRequested_) server_->listen_after_bind();
    listenerDone_ = true;
}
void HttpApi::stop() {
    if (!server_) return;
    stopRequested_ = true;
    // Whichever of run() and stop() comes second sees the other's flag. When run() is
    // under way, wait (bounded) until the library counts itself running, or its stop
    // would do nothing and the listener would accept connections forever.
    if (listening_)
        for (int i = 0; i < 5000 && !server_->is_running() && !listenerDone_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
}
bool HttpApi::isRunning() const { return server_->is_running(); }

std::filesystem::path HttpApi::webDir() const {
    return options_.webDir.empty() ? host_.context().resourceDir() / "web" : options_.webDir;
}

// A file below web/, only when it really lies there (a symbolic link out of
// the folder is refused), is a regular file and is not too large.
std::optional<std::string> HttpApi::readWebFile(const std::string& name) const {
    std::error_code ec;
    auto root = std::filesystem::canonical(webDir(), ec);
    if (ec) return std::nullopt;
    auto file = std::filesystem::canonical(root / name, ec);
    if (ec) return std::nullopt;
    auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (rootEnd != root.end() || fileAt == file.end()) return std::nullopt;
    // A name that leads to a folder is no file to serve; anything else in the way is said.
    if (std::filesystem::is_directory(file, ec)) return std::nullopt;
    try {
        return platform::readOutsideFile(file, kMaxWebFileBytes);
    } catch (const platform::FileError& e) {
        Logga::log(std::string("A dashboard file cannot be served: ") + e.what());
        return std::nullopt;
    }
}

std::string HttpApi::dashboardPage() {
    static constexpr std::string_view kTokenMark = "{{SYSVANE_TOKEN}}";
    auto page = readWebFile("index.html");
    if (page) {
        const std::string token = htmlEscape(options_.token);
        for (auto at = page->find(kTokenMark); at != std::string::npos; at = page->find(kTokenMark, at + token.size()))
            page->replace(at, kTokenMark.size(), token);
        return *page;
    }
    if (!missingPageSaid_.exchange(true))
        Logga::log("The dashboard's files are missing from " + webDir().string() + "; serving a plain page");
    std::string html =
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta name=\"sysvane-token\" content=\"" + htmlEscape(options_.token) + "\">\n"
        "<title>Sysvane</title></head><body>\n<h1>Sysvane</h1>\n"
        "<p>The widget host is running, but the dashboard's files (web/) were not found beside its resources. "
        "Its API is under <a href=\"/api/placements\">/api/</a>.</p>\n</body></html>\n";
    return html;
}

void HttpApi::routes() {
    auto& s = *server_;
    const auto workers = static_cast<std::size_t>(options_.workers);
    const auto queued = static_cast<std::size_t>(options_.queuedConnections);
    // Workers are made as connections come and end after a minute without work:
    // a host at rest keeps two sleeping threads instead of the whole pool.
    s.new_task_queue = [workers, queued] { return new BoundedPool(workers, queued); };
    s.set_payload_max_length(options_.maxBodyBytes);
    s.set_read_timeout(5, 0);
    s.set_write_timeout(5, 0);
    // One request per connection: while a kept-alive connection waits for its
    // next request, the HTTP library wakes every 10 ms to look at it, which
    // would cost a viewer's host more than drawing. A new loopback connection
    // per request is cheap; the event stream holds its own.
    s.set_keep_alive_timeout(5);
    s.set_keep_alive_max_count(1);

    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        int status = res.status;
        std::string message = status == 404   ? "no such resource"
                              : status == 413 ? "the request body is too large"
                              : status == 405 ? "method not allowed"
                                              : "the request was refused";
        sendError(res, status, message);
    });
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const HostError& e) {
            sendError(res, e.status, e.what());
        } catch (const std::exception& e) {
            Logga::log(std::string("Request failed: ") + e.what());
            sendError(res, 500, "internal error");
        } catch (...) {
            sendError(res, 500, "internal error");
        }
    });

    // A change that could not be stored is said on the event stream too, for
    // every viewer, not only to the caller.
    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (req.method != "POST" || res.status < 500 || res.status == 503) return;
        auto body = nlohmann::json::parse(res.body, nullptr, false);
        std::string message = body.is_object() && body["error"].is_string() ? body["error"].get<std::string>() : "failed";
        host_.events().publish({{"type", "error"}, {"source", req.path}, {"status", res.status}, {"message", message}});
    });

    // The rules every request passes before it is routed.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
            res.set_header("Allow", "GET, HEAD, POST");
            sendError(res, 405, "method not allowed");
            return httplib::Server::HandlerResponse::Handled;
        }
        // DNS rebinding: only the bound address, or localhost, by name.
        std::string port = std::to_string(port_);
        std::string hostHeader = lower(req.get_header_value("Host"));
        std::vector<std::string> names{lower(urlHost()), "localhost"};
        if (isLoopback(options_.bindAddress) && options_.bindAddress != "::1") names.push_back("127.0.0.1");
        auto allowedHost = [&](const std::string& h) {
            for (const auto& n : names)
                if (h == n + ":" + port || h == n) return true;
            return false;
        };
        if (!allowedHost(hostHeader)) {
            sendError(res, 403, "this host answers only to " + urlHost() + " or localhost");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Origin")) {
            std::string origin = lower(req.get_header_value("Origin"));
            bool same = false;
            for (const auto& n : names) same = same || origin == "http://" + n + ":" + port;
            if (!same) {
                sendError(res, 403, "requests from another origin are refused");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (req.method == "POST" && !constantTimeEqual(req.get_header_value("X-Sysvane-Token"), options_.token)) {
            sendError(res, 403, "a state-changing request needs this host's token in X-Sysvane-Token");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // ---- the dashboard ----
    s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Security-Policy", kPageSecurityPolicy);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(dashboardPage(), "text/html; charset=utf-8");
    });
    // Only plain names below web/: no "..", no hidden files, a known extension.
    static const char* kWebFile = R"(/web/((?:[A-Za-z0-9_\-]+/)*[A-Za-z0-9_\-]+\.[a-z0-9]+))";
    s.Get(kWebFile, [this](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        const char* type = webContentType(name);
        if (!type) return sendError(res, 404, "no such file");
        auto bytes = readWebFile(name);
        if (!bytes) return sendError(res, 404, "no such file");
        res.set_header("Cache-Control", "no-cache");
        res.set_header("Content-Security-Policy", kPageSecurityPolicy);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(*bytes, type);
    });

    // ---- catalogue ----
    s.Get("/api/catalogue", [this](const httplib::Request&, httplib::Response& res) {
        Context& ctx = host_.context();
        WEBundle bundle = makeBundle(ctx);
        ordered_json widgets = ordered_json::array();
        for (const auto& w : bundle.widgets) {
            ordered_json families = ordered_json::array();
            for (auto f : w.supportedFamilies) families.push_back(toString(f));
            widgets.push_back({{"kind", w.kind()},
                               {"type", w.row->type},
                               {"displayName", w.displayName},
                               {"description", w.description},
                               {"families", families},
                               {"hasView", w.row->hasView()}});
        }
        ordered_json controls = ordered_json::array();
        for (const auto& c : bundle.controls) controls.push_back({{"kind", c.kind}, {"type", c.type}});
        sendJson(res, 200,
                 {{"widgets", widgets},
                  {"liveActivity", {{"type", bundle.liveActivity.type}, {"attributes", bundle.liveActivity.attributes}}},
                  {"controls", controls}});
    });

    // ---- placements ----
    s.Get("/api/placements", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200, host_.placementsJson());
    });
    s.Post("/api/placements", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        if (!(*body)["kind"].is_string() || !(*body)["family"].is_string())
            return sendError(res, 400, "say {\"kind\": KIND, \"family\": FAMILY}");
        sendJson(res, 201, host_.addPlacement((*body)["kind"].get<std::string>(), (*body)["family"].get<std::string>()));
    });
    s.Get(R"(/api/placements/([A-Za-z0-9_.\-]+))", [this](const httplib::Request& req, httplib::Response& res) {
        sendJson(res, 200, host_.placementJson(req.matches[1]));
    });
    s.Post(R"(/api/placements/([A-Za-z0-9_.\-]+)/remove)", [this](const httplib::Request& req, httplib::Response& res) {
        sendJson(res, 200, host_.removePlacement(req.matches[1]));
    });

    auto appearanceOf = [](const httplib::Request& req) -> std::optional<ui::Appearance> {
        std::string a = req.has_param("appearance") ? req.get_param_value("appearance") : "light";
        if (a == "light") return ui::Appearance::light;
        if (a == "dark") return ui::Appearance::dark;
        return std::nullopt;
    };
    auto backgroundOf = [](const httplib::Request& req) -> std::optional<bool> {
        std::string b = req.has_param("background") ? req.get_param_value("background") : "true";
        if (b == "true" || b == "1") return true;
        if (b == "false" || b == "0") return false;
        return std::nullopt;
    };

    s.Get(R"(/api/placements/([A-Za-z0-9_.\-]+)/picture\.(svg|png))",
          [this, appearanceOf, backgroundOf](const httplib::Request& req, httplib::Response& res) {
              PictureRequest p;
              p.format = req.matches[2];
              auto appearance = appearanceOf(req);
              auto background = backgroundOf(req);
              if (!appearance) return sendError(res, 400, "appearance is light or dark");
              if (!background) return sendError(res, 400, "background is true or false");
              p.appearance = *appearance;
              p.background = *background;
              if (req.has_param("scale")) {
                  std::string text = req.get_param_value("scale");
                  double scale = 0;
                  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), scale);
                  if (ec != std::errc() || end != text.data() + text.size() || !(scale >= 0.5 && scale <= 8))
                      return sendError(res, 400, "scale is a number from 0.5 to 8");
                  p.scale = scale;
              }
              std::string bytes = host_.picture(req.matches[1], p);
              res.set_header("Cache-Control", "no-store");
              res.set_content(bytes, p.format == "png" ? "image/png" : "image/svg+xml");
          });
    s.Get(R"(/api/placements/([A-Za-z0-9_.\-]+)/tree)",
          [this, appearanceOf, backgroundOf](const httplib::Request& req, httplib::Response& res) {
              auto appearance = appearanceOf(req);
              auto background = backgroundOf(req);
              if (!appearance) return sendError(res, 400, "appearance is light or dark");
              if (!background) return sendError(res, 400, "background is true or false");
              sendJson(res, 200, host_.tree(req.matches[1], *appearance, *background));
          });
    s.Post(R"(/api/placements/([A-Za-z0-9_.\-]+)/tap)", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        const auto& x = (*body)["x"];
        const auto& y = (*body)["y"];
        if (!x.is_number() || !y.is_number()) return sendError(res, 400, "say {\"x\": points, \"y\": points}");
        bool background = body->value("background", true);
        TapResult r = host_.tap(req.matches[1], x.get<double>(), y.get<double>(), background);
        sendJson(res, 200, {{"action", r.action}, {"target", r.target ? ordered_json(*r.target) : ordered_json(nullptr)}});
    });

    // ---- reloads ----
    s.Post("/api/reload", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        const auto& kind = (*body)["kind"];
        if (kind.is_null()) host_.reloadAllTimelines();
        else if (kind.is_string()) host_.reloadTimelines(kind.get<std::string>());
        else return sendError(res, 400, "say {\"kind\": KIND} or {\"kind\": null} for every kind");
        sendJson(res, 200, {{"kind", kind}});
    });

    // ---- controls ----
    s.Get("/api/controls", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200, host_.controlsJson());
    });
    s.Post(R"(/api/controls/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        std::optional<bool> value;
        if (body->contains("value")) {
            if (!(*body)["value"].is_boolean()) return sendError(res, 400, "value is true or false");
            value = (*body)["value"].get<bool>();
        }
        sendJson(res, 200, host_.runControl(req.matches[1], value));
    });

    // ---- links ----
    s.Post("/api/open", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        if (!(*body)["url"].is_string()) return sendError(res, 400, "say {\"url\": URL}");
        std::string url = (*body)["url"].get<std::string>();
        if (!host_.openLink(url, "open")) return sendError(res, 400, "not one of the app's links");
        sendJson(res, 200, {{"url", url}});
    });

    // ---- settings of the shared suite ----
    s.Get("/api/settings", [this](const httplib::Request&, httplib::Response& res) {
        platform::SqlitePreferences store(options_.dataDir);
        std::string suite = appGroupIdentifier();
        auto domain = store.open(suite, platform::SqlitePreferences::Mode::existing);
        ordered_json keys = ordered_json::array();
        for (const auto& k : settingKeys()) {
            if (k.domain != SettingDomain::shared) continue;
            std::optional<platform::PreferenceValue> value;
            if (domain && !domain->read(k.key, value)) return sendError(res, 500, "cannot read the shared suite: " + domain->lastError());
            keys.push_back({{"key", k.key},
                            {"kind", kindName(k.kind)},
                            {"type", settingNaturalType(k.kind)},
                            {"default", k.fallback},
                            {"meaning", k.meaning},
                            {"stored", value ? settingValueJson(std::string(k.key), suite, *value) : ordered_json(nullptr)}});
        }
        sendJson(res, 200, {{"domain", suite}, {"keys", keys}});
    });
    s.Post(R"(/api/settings/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        std::string key = req.matches[1];
        const SettingKey* known = findSettingKey(SettingDomain::shared, key);
        if (!known) return sendError(res, 404, "'" + key + "' is not a key of the shared suite");
        std::string type = known ? settingNaturalType(known->kind) : "text";
        if (body->contains("type")) {
            if (!(*body)["type"].is_string() || !isSettingType((*body)["type"]))
                return sendError(res, 400, "unknown type");
            type = (*body)["type"].get<std::string>();
        }
        if (!body->contains("value")) return sendError(res, 400, "say {\"value\": VALUE} (null removes the key)");
        const auto& v = (*body)["value"];
        std::optional<platform::PreferenceValue> value;
        if (!v.is_null()) {
            std::string text = v.is_string() ? v.get<std::string>() : v.dump();
            if (!v.is_string() && !v.is_boolean() && !v.is_number())
                return sendError(res, 400, "value is a string, a number, a boolean or null");
            try {
                value = parseSettingValue(SettingDomain::shared, key, type, text);
            } catch (const CommandError& e) {
                return sendError(res, 400, e.what());
            }
            if (!settingTypeReadable(known->kind, type))
                return sendError(res, 400, "the extension reads '" + key + "' as " + std::string(kindName(known->kind)));
        }
        platform::SqlitePreferences store(options_.dataDir);
        std::string why;
        auto domain = store.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create, &why);
        if (!domain) return sendError(res, 500, "the shared suite cannot be opened: " + why);
        if (!domain->write(key, value)) return sendError(res, 500, "cannot write the shared suite: " + domain->lastError());
        host_.settingsChanged();
        sendJson(res, 200,
                 {{"key", key},
                  {"stored", value ? settingValueJson(key, appGroupIdentifier(), *value) : ordered_json(nullptr)}});
    });

    // ---- where the configuration document comes from (own domain; keys never leave it) ----
    s.Get("/api/config/source", [this](const httplib::Request&, httplib::Response& res) {
        Context& ctx = host_.context();
        ordered_json out = configSourceJson(ctx);
        out["cached"] = ctx.settings().object(kConfigurationsKey).has_value();
        sendJson(res, 200, out);
    });
    s.Post("/api/config/source", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        ConfigSourceChange change;
        for (auto [name, field] : {std::pair{"baseAddress", &change.baseAddress}, std::pair{"masterKey", &change.masterKey},
                                   std::pair{"developKey", &change.developKey}}) {
            if (!body->contains(name)) continue;
            if (!(*body)[name].is_string()) return sendError(res, 400, std::string(name) + " is text");
            *field = (*body)[name].get<std::string>();
        }
        try {
            writeConfigSource(host_.context(), change);
        } catch (const CommandError& e) {
            return sendError(res, 400, e.what());
        }
        sendJson(res, 200, configSourceJson(host_.context()));
    });

    // ---- the live activity ----
    if (ActivityHost* activity = options_.activity) {
        s.Get("/api/activity", [activity](const httplib::Request&, httplib::Response& res) {
            sendJson(res, 200, activity->current());
        });
        auto stateOf = [](const httplib::Request& req, httplib::Response& res) -> std::optional<nlohmann::json> {
            auto body = jsonBody(req, res);
            if (!body) return std::nullopt;
            return body->contains("contentState") ? (*body)["contentState"] : nlohmann::json(nullptr);
        };
        s.Post("/api/activity/start", [activity, stateOf](const httplib::Request& req, httplib::Response& res) {
            if (auto state = stateOf(req, res)) sendJson(res, 201, activity->start(*state));
        });
        s.Post("/api/activity/update", [activity, stateOf](const httplib::Request& req, httplib::Response& res) {
            if (auto state = stateOf(req, res)) sendJson(res, 200, activity->update(*state));
        });
        s.Post("/api/activity/end", [activity](const httplib::Request&, httplib::Response& res) {
            sendJson(res, 200, activity->end());
        });
        s.Post("/api/activity/tap", [this, activity](const httplib::Request& req, httplib::Response& res) {
            auto body = jsonBody(req, res);
            if (!body) return;
            const auto& x = (*body)["x"];
            const auto& y = (*body)["y"];
            const auto& named = (*body)["presentation"];
            if (!x.is_number() || !y.is_number() || !named.is_string())
                return sendError(res, 400, "say {\"x\": points, \"y\": points, \"presentation\": NAME}");
            auto presentation = activityPresentationNamed(named.get<std::string>());
            if (!presentation) return sendError(res, 404, "no presentation '" + named.get<std::string>() + "'");
            TapResult r = host_.routeTap(activity->layout(*presentation), x.get<double>(), y.get<double>());
            sendJson(res, 200, {{"action", r.action}, {"target", r.target ? ordered_json(*r.target) : ordered_json(nullptr)}});
        });
        s.Get(R"(/api/activity/([A-Za-z]+)(\.svg|\.png|/tree))",
              [activity](const httplib::Request& req, httplib::Response& res) {
                  auto presentation = activityPresentationNamed(std::string(req.matches[1]));
                  if (!presentation) return sendError(res, 404, "no presentation '" + std::string(req.matches[1]) + "'");
                  std::string kind = req.matches[2];
                  std::string format = kind == ".svg" ? "svg" : kind == ".png" ? "png" : "tree";
                  std::string a = req.has_param("appearance") ? req.get_param_value("appearance") : "light";
                  if (a != "light" && a != "dark") return sendError(res, 400, "appearance is light or dark");
                  double scale = 2;
                  if (req.has_param("scale")) {
                      std::string text = req.get_param_value("scale");
                      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), scale);
                      if (ec != std::errc() || end != text.data() + text.size() || !(scale >= 0.5 && scale <= 8))
                          return sendError(res, 400, "scale is a number from 0.5 to 8");
                  }
                  std::string bytes = activity->picture(*presentation, format, scale,
                                                        a == "dark" ? ui::Appearance::dark : ui::Appearance::light);
                  res.set_header("Cache-Control", "no-store");
                  res.set_content(bytes, format == "png" ? "image/png" : format == "svg" ? "image/svg+xml" : "application/json");
              });
    }

    // ---- notifications ----
    if (NotificationHost* notifications = options_.notifications) {
        s.Get("/api/notifications", [notifications](const httplib::Request&, httplib::Response& res) {
            sendJson(res, 200, notifications->json());
        });
        s.Post("/api/notifications/authorization", [notifications](const httplib::Request& req, httplib::Response& res) {
            auto body = jsonBody(req, res);
            if (!body) return;
            if (!(*body)["allow"].is_boolean()) return sendError(res, 400, "say {\"allow\": true} or {\"allow\": false}");
            sendJson(res, 200, notifications->setAuthorization((*body)["allow"].get<bool>()));
        });
    }

    // ---- status ----
    s.Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200,
                 {{"version", SYSVANE_VERSION},
                  {"locale", host_.context().text().locale()},
                  {"placements", host_.placementsJson().size()},
                  {"pictures", host_.drawsDone()},
                  {"streams", streams_.load()},
                  {"lastEventId", host_.events().lastId()}});
    });

    // ---- the event stream ----
    s.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
        if (streams_.fetch_add(1) >= options_.maxStreams) {
            --streams_;
            res.set_header("Retry-After", "5");
            return sendError(res, 503, "too many event streams");
        }
        std::optional<std::uint64_t> lastId;
        std::string last = req.has_header("Last-Event-ID") ? req.get_header_value("Last-Event-ID")
                                                            : req.get_param_value("lastEventId");
        if (!last.empty()) {
            std::uint64_t v = 0;
            auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), v);
            if (ec == std::errc() && end == last.data() + last.size()) lastId = v;
            else lastId = ~std::uint64_t{0};  // unreadable: the client must resync
        }
        auto sub = host_.events().subscribe(lastId);
        struct StreamState {
            bool first = true;
            std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
        };
        auto state = std::make_shared<StreamState>();
        const int connection = tlConnection;
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [sub, state, connection](std::size_t, httplib::DataSink& sink) {
                if (state->first) {
                    state->first = false;
                    static const std::string retry = "retry: 2000\n\n";
                    return sink.write(retry.data(), retry.size());
                }
                // Waits in short steps, looking each time whether the viewer is still there: a
                // write alone would notice it gone only a keep-alive or two later, and until
                // then its stream holds a worker and a stream place.
                auto next = sub->next(kStreamHangupCheck);
                std::string frame;
                switch (next.status) {
                    case EventBus::Subscription::Status::event:
                    case EventBus::Subscription::Status::resync: frame = sseFrame(next.event); break;
                    case EventBus::Subscription::Status::idle:
                        if (clientLeft(connection)) return false;
                        if (std::chrono::steady_clock::now() - state->lastWrite < kStreamKeepAlive) return true;
                        frame = ": keep-alive\n\n";
                        break;
                    case EventBus::Subscription::Status::closed: sink.done(); return true;
                }
                state->lastWrite = std::chrono::steady_clock::now();
                return sink.write(frame.data(), frame.size());
            },
            [this, sub](bool) {
                host_.events().unsubscribe(sub);
                --streams_;
            });
    });
}

}  // namespace sysvane::host
