#include "serve/http_server.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/log.hpp"
#include "serve/task_pool.hpp"

namespace sysvane::host::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// At most this many answered connections wait on the lingering thread to close; past it,
// the next is closed at once.
constexpr std::size_t kMaxLingering = 1024;
// New connections come in bursts (one per request: a page fetching its pictures), and a
// connect that finds the backlog full is retried by the client's kernel only a second later.
constexpr int kListenBacklog = 128;
// After an answer sent with the request left unread (too large, malformed), what the client
// still sends is taken in for a short while: closing with it unread would reset the
// connection, and the reset can cost the client the answer.
constexpr milliseconds kLinger{250};
constexpr std::size_t kLingerBytes = 256 * 1024;

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX sequences decoded (a malformed one is kept as it stands); '+' is a space in a query.
std::string decode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else if (plusIsSpace && s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

Fields parseQuery(std::string_view q) {
    Fields out;
    while (!q.empty()) {
        auto amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        out.emplace_back(decode(pair.substr(0, eq), true),
                         eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1), true));
    }
    return out;
}

const char* reason(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 303: return "See Other";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return status < 400 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

// Waits up to `ms` for `events` on `fd`; the events that came (0 on time-out).
short waitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int n;
    do n = ::poll(&p, 1, ms);
    while (n < 0 && errno == EINTR);
    return n > 0 ? p.revents : 0;
}

// Writes all of `bytes`, each wait bounded; false when the client cannot take them.
bool writeAll(int fd, std::string_view bytes, milliseconds timeout) {
    while (!bytes.empty()) {
        if (!waitFor(fd, POLLOUT, static_cast<int>(timeout.count()))) return false;
        ssize_t n;
        do n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Takes in what the client still sends, until it closes or `within` has passed (zero: only
// what has already come, such as a stray line end after a request): closing with bytes unread
// would reset the connection.
void drain(int fd, milliseconds within) {
    char sink[4096];
    auto until = Clock::now() + within;
    for (std::size_t taken = 0; taken < kLingerBytes;) {
        auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
        if (!waitFor(fd, POLLIN, static_cast<int>(std::max<milliseconds::rep>(left, 0)))) return;
        ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        if (n > 0) taken += static_cast<std::size_t>(n);
    }
}

// Connections that were answered and are closing: each is given up to kLinger to take its
// answer and send what it still had (closing with bytes unread would reset the connection,
// and the reset can cost the client the answer). One thread waits on all of them, so a
// connection that lingers holds up neither the accept loop nor a worker.
class Lingerer {
public:
    Lingerer() = default;
    Lingerer(const Lingerer&) = delete;
    ~Lingerer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        signal();
        if (thread_.joinable()) thread_.join();
        for (const auto& [fd, until] : incoming_) ::close(fd);
        if (wake_ >= 0) ::close(wake_);
    }

    // Takes `fd` over, its writing side already shut down.
    void add(int fd) {
        std::unique_lock lock(mutex_);
        if (stopping_ || count_ >= kMaxLingering || !start()) {
            lock.unlock();
            ::close(fd);
            return;
        }
        incoming_.emplace_back(fd, Clock::now() + kLinger);
        ++count_;
        lock.unlock();
        signal();
    }

private:
    struct Lingering {
        int fd;
        Clock::time_point until;
        std::size_t taken = 0;
    };

    // Under the lock: the thread and its wake-up, made at the first connection.
    bool start() {
        if (thread_.joinable()) return true;
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void signal() {
        if (wake_ < 0) return;
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }

    void run() {
        std::vector<Lingering> open;
        std::vector<pollfd> polled;
        char sink[4096];
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                for (const auto& [fd, until] : incoming_) open.push_back({fd, until});
                incoming_.clear();
            }
            auto now = Clock::now();
            auto next = now + std::chrono::hours(1);
            polled.assign(1, pollfd{wake_, POLLIN, 0});
            for (const auto& c : open) {
                polled.push_back({c.fd, POLLIN, 0});
                next = std::min(next, c.until);
            }
            auto wait = std::chrono::duration_cast<milliseconds>(next - now).count() + 1;
            if (::poll(polled.data(), polled.size(), static_cast<int>(std::max<milliseconds::rep>(wait, 0))) < 0 &&
                errno != EINTR)
                std::this_thread::sleep_for(milliseconds(10));
            if (polled[0].revents & POLLIN) {
                std::uint64_t n;
                [[maybe_unused]] ssize_t r = ::read(wake_, &n, sizeof n);
            }
            now = Clock::now();
            std::size_t kept = 0;
            for (std::size_t i = 0; i < open.size(); ++i) {
                Lingering c = open[i];
                bool done = now >= c.until;
                if (!done && polled[i + 1].revents) {
                    ssize_t n = ::recv(c.fd, sink, sizeof sink, MSG_DONTWAIT);
                    if (n > 0) c.taken += static_cast<std::size_t>(n);
                    done = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN) || c.taken >= kLingerBytes;
                }
                if (done) {
                    ::close(c.fd);
                    std::lock_guard lock(mutex_);
                    --count_;
                } else {
                    open[kept++] = c;
                }
            }
            open.resize(kept);
        }
        for (const auto& c : open) ::close(c.fd);
    }

    std::mutex mutex_;
    std::vector<std::pair<int, Clock::time_point>> incoming_;
    std::size_t count_ = 0;
    bool stopping_ = false;
    int wake_ = -1;
    std::thread thread_;
};

// A connection's bytes, read in blocks, every wait bounded by the read time-out and by
// what is left of the request's deadline.
class Reader {
public:
    enum class Got { ok, closed, timedOut, tooLong };

    Reader(int fd, milliseconds readTimeout, milliseconds deadline)
        : fd_(fd), readTimeout_(readTimeout), deadline_(Clock::now() + deadline) {}

    // One line without its end ("\r\n" or "\n"), at most `max` bytes.
    Got line(std::string& out, std::size_t max) {
        out.clear();
        for (;;) {
            if (pos_ == end_) {
                if (Got g = fill(); g != Got::ok) return g;
            }
            const char* start = buffer_ + pos_;
            const void* nl = std::memchr(start, '\n', end_ - pos_);
            std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : end_ - pos_;
            if (out.size() + take > max + 1) return Got::tooLong;  // +1: a '\r' before the end
            out.append(start, take);
            pos_ += take;
            if (nl) {
                ++pos_;
                if (!out.empty() && out.back() == '\r') out.pop_back();
                return out.size() > max ? Got::tooLong : Got::ok;
            }
        }
    }

    Got bytes(std::string& out, std::size_t n) {
        while (n > 0) {
            if (pos_ == end_) {
                if (Got g = fill(); g != Got::ok) return g;
            }
            std::size_t take = std::min(n, end_ - pos_);
            out.append(buffer_ + pos_, take);
            pos_ += take;
            n -= take;
        }
        return Got::ok;
    }

private:
    Got fill() {
        auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
        int wait = static_cast<int>(std::clamp<milliseconds::rep>(left.count(), 0, readTimeout_.count()));
        if (wait <= 0 || !waitFor(fd_, POLLIN, wait)) return Got::timedOut;
        ssize_t n;
        do n = ::recv(fd_, buffer_, sizeof buffer_, 0);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return Got::closed;
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        return Got::ok;
    }

    int fd_;
    milliseconds readTimeout_;
    Clock::time_point deadline_;
    char buffer_[4096];
    std::size_t pos_ = 0, end_ = 0;
};

// A chunked answer's writer.
class ChunkSink final : public StreamSink {
public:
    ChunkSink(int fd, milliseconds timeout) : fd_(fd), timeout_(timeout) {}
    bool write(std::string_view bytes) override {
        if (failed_ || done_) return false;
        if (bytes.empty()) return true;
        char size[20];
        auto [end, ec] = std::to_chars(size, size + sizeof size, bytes.size(), 16);
        (void)ec;
        std::string frame(size, end);
        frame += "\r\n";
        frame += bytes;
        frame += "\r\n";
        failed_ = !writeAll(fd_, frame, timeout_);
        return !failed_;
    }
    void done() override {
        if (done_ || failed_) return;
        done_ = true;
        failed_ = !writeAll(fd_, "0\r\n\r\n", timeout_);
    }
    bool isDone() const { return done_; }
    bool failed() const { return failed_; }

private:
    int fd_;
    milliseconds timeout_;
    bool failed_ = false, done_ = false;
};

struct Route {
    std::regex pattern;
    Handler handler;
};

}  // namespace

std::string asciiLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool clientLeft(int connection) {
    return connection >= 0 && (waitFor(connection, POLLRDHUP, 0) & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool Request::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); });
}
std::string Request::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (sameName(n, name)) return v;
    return {};
}
bool Request::hasParam(std::string_view name) const {
    return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
}
std::string Request::param(std::string_view name) const {
    for (const auto& [n, v] : params)
        if (n == name) return v;
    return {};
}

void Response::setHeader(std::string name, std::string value) {
    for (auto& [n, v] : headers)
        if (sameName(n, name)) {
            v = std::move(value);
            return;
        }
    headers.emplace_back(std::move(name), std::move(value));
}
void Response::setContent(std::string bytes, std::string type) {
    body = std::move(bytes);
    contentType = std::move(type);
}
void Response::setStream(std::string type, std::function<bool(StreamSink&)> provider,
                         std::function<void()> onFinished) {
    contentType = std::move(type);
    stream = std::move(provider);
    finished = std::move(onFinished);
}

class Server::Impl {
public:
    explicit Impl(Limits l) : limits(l), workers(l.workers, 2, std::chrono::minutes(1)) {
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~Impl() {
        if (listener >= 0) ::close(listener);
        if (wake >= 0) ::close(wake);
    }

    // Hands a connection to a worker; past the bound, answers it 503 at once.
    void dispatch(int fd) {
        // Counted here: the pool's own counts lag behind threads it is still starting.
        if (inFlight.fetch_add(1) < limits.workers + limits.queued) {
            workers.enqueue([this, fd] {
                serve(fd);
                --inFlight;
            });
            return;
        }
        --inFlight;
        refuse(fd);
    }

    // Answered at once, before (and whether or not) its request arrives, on the accept
    // loop without waiting: the closing is left to the lingering thread, so a flood of
    // connections that hold on cannot hold up the refusal of the next.
    void refuse(int fd) {
        static const std::string body = R"({"error":"too many connections; try again shortly","status":503})";
        static const std::string answer =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
            "Retry-After: 1\r\nConnection: close\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        // A fresh socket's send buffer takes the whole answer without waiting.
        if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
            ::close(fd);
            return;
        }
        ::shutdown(fd, SHUT_WR);
        lingerer.add(fd);
    }

    void serve(int fd) {
        bool unread = false;  // the request was answered before all of it was read
        // A client that connects and sends nothing is let go after the read time-out; the
        // request's deadline runs from its first byte.
        try {
            if (!stopping.load() && waitFor(fd, POLLIN, static_cast<int>(limits.readTimeout.count()))) {
                Request req;
                Response res;
                Reader reader(fd, limits.readTimeout, limits.requestDeadline);
                int status = readRequest(reader, fd, req, unread);
                if (status != 0) {  // 0: nothing to answer, the client left
                    if (status != 200) res.status = status;
                    else {
                        req.connection = fd;
                        handle(req, res);
                    }
                    answer(fd, req, res);
                }
            }
        } catch (const std::exception& e) {
            // Only an answer's writing or a stream can throw here (out of memory); the
            // connection ends, the host goes on.
            Logga::log(std::string("An HTTP connection failed: ") + e.what());
        }
        ::shutdown(fd, SHUT_WR);
        if (unread) return lingerer.add(fd);
        drain(fd, milliseconds(0));
        ::close(fd);
    }

    // 200 when a request was read whole; otherwise the status to answer with (0: none).
    int readRequest(Reader& reader, int fd, Request& req, bool& unread) {
        unread = true;
        std::string line;
        switch (reader.line(line, limits.maxLineBytes)) {
            case Reader::Got::ok: break;
            case Reader::Got::tooLong: return 414;
            case Reader::Got::timedOut: return 408;
            case Reader::Got::closed: return 0;
        }
        auto sp1 = line.find(' ');
        auto sp2 = line.rfind(' ');
        if (sp1 == std::string::npos || sp2 == sp1) return 400;
        req.method = line.substr(0, sp1);
        req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        std::string_view version = std::string_view(line).substr(sp2 + 1);
        if (req.method.empty() || req.target.empty() || req.target.find(' ') != std::string::npos ||
            (version != "HTTP/1.1" && version != "HTTP/1.0"))
            return 400;
        auto q = req.target.find('?');
        req.path = decode(std::string_view(req.target).substr(0, q), false);
        if (q != std::string::npos) req.params = parseQuery(std::string_view(req.target).substr(q + 1));

        for (;;) {
            switch (reader.line(line, limits.maxLineBytes)) {
                case Reader::Got::ok: break;
                case Reader::Got::tooLong: return 400;
                case Reader::Got::timedOut: return 408;
                case Reader::Got::closed: return 0;
            }
            if (line.empty()) break;
            if (req.headers.size() >= limits.maxHeaders) return 400;
            auto colon = line.find(':');
            if (colon == 0 || colon == std::string::npos) return 400;
            std::string name = asciiLower(std::string_view(line).substr(0, colon));
            if (name.find_first_of(" \t") != std::string::npos) return 400;
            req.headers.emplace_back(std::move(name), std::string(trim(std::string_view(line).substr(colon + 1))));
        }

        // Framing that two readers could take differently is refused, not guessed at: a second
        // Content-Length (even an equal one), or a length beside a transfer coding.
        const auto lengths = std::count_if(req.headers.begin(), req.headers.end(),
                                           [](const auto& h) { return h.first == "content-length"; });
        if (lengths > 1 || (lengths == 1 && req.hasHeader("transfer-encoding"))) return 400;
        const bool chunked = asciiLower(req.header("transfer-encoding")).find("chunked") != std::string::npos;
        std::size_t length = 0;
        if (req.hasHeader("content-length") && !chunked) {
            std::string text = req.header("content-length");
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
            if (ec == std::errc::result_out_of_range) return 413;
            if (ec != std::errc() || end != text.data() + text.size()) return 400;
            if (length > limits.maxBodyBytes) return 413;
        } else if (req.hasHeader("transfer-encoding") && !chunked) {
            return 501;
        }
        if ((length > 0 || chunked) && sameName(req.header("expect"), "100-continue") &&
            !writeAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", limits.writeTimeout))
            return 0;
        if (chunked) {
            if (int status = readChunks(reader, req.body); status != 200) return status;
        } else if (length > 0) {
            switch (reader.bytes(req.body, length)) {
                case Reader::Got::ok: break;
                case Reader::Got::tooLong: return 413;
                case Reader::Got::timedOut: return 408;
                case Reader::Got::closed: return 0;
            }
        }
        unread = false;
        return 200;
    }

    int readChunks(Reader& reader, std::string& body) {
        std::string line;
        for (;;) {
            if (reader.line(line, 64) != Reader::Got::ok) return 400;
            std::size_t size = 0;
            auto end = line.find(';');
            std::string_view digits = trim(std::string_view(line).substr(0, end));
            auto [at, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
            if (ec == std::errc::result_out_of_range) return 413;
            if (ec != std::errc() || at != digits.data() + digits.size()) return 400;
            if (size > limits.maxBodyBytes - body.size()) return 413;
            if (size == 0) break;
            if (reader.bytes(body, size) != Reader::Got::ok || reader.line(line, 0) != Reader::Got::ok) return 400;
        }
        // Trailers, ignored.
        for (std::size_t n = 0;; ++n) {
            if (n > limits.maxHeaders || reader.line(line, limits.maxLineBytes) != Reader::Got::ok) return 400;
            if (line.empty()) return 200;
        }
    }

    void handle(Request& req, Response& res) {
        try {
            if (before && before(req, res)) return;
            const bool isGet = req.method == "GET" || req.method == "HEAD";
            const auto& table = isGet ? gets : req.method == "POST" ? posts : noRoutes;
            for (const auto& route : table) {
                if (std::regex_match(req.path, req.matches, route.pattern)) {
                    route.handler(req, res);
                    return;
                }
            }
            res.status = 404;
        } catch (...) {
            res = Response{};
            res.status = 500;
            if (exception) exception(req, res, std::current_exception());
        }
    }

    void answer(int fd, const Request& req, Response& res) {
        if (res.status >= 400 && res.body.empty() && !res.stream && error) error(req, res);
        std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
        for (const auto& [n, v] : res.headers) {
            if (sameName(n, "connection") || sameName(n, "content-length") || sameName(n, "transfer-encoding"))
                continue;
            head += n + ": " + v + "\r\n";
        }
        if (!res.contentType.empty()) head += "Content-Type: " + res.contentType + "\r\n";
        head += res.stream ? "Transfer-Encoding: chunked\r\n"
                           : "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        const bool withBody = req.method != "HEAD";
        if (!res.stream) {
            if (withBody && head.size() + res.body.size() <= 64 * 1024) {
                head += res.body;
                writeAll(fd, head, limits.writeTimeout);
            } else if (writeAll(fd, head, limits.writeTimeout) && withBody) {
                writeAll(fd, res.body, limits.writeTimeout);
            }
        } else {
            // `finished` runs however the stream ends, a throw included.
            struct Finish {
                std::function<void()>& fn;
                ~Finish() {
                    if (fn) fn();
                }
            } finish{res.finished};
            ChunkSink sink(fd, limits.writeTimeout);
            if (writeAll(fd, head, limits.writeTimeout) && withBody)
                while (!stopping.load() && res.stream(sink) && !sink.isDone() && !sink.failed()) {
                }
            if (withBody && stopping.load()) sink.done();
        }
        if (after) after(req, res);
    }

    Limits limits;
    std::vector<Route> gets, posts;
    const std::vector<Route> noRoutes;
    std::function<bool(const Request&, Response&)> before;
    Handler error;
    std::function<void(const Request&, Response&, std::exception_ptr)> exception;
    std::function<void(const Request&, const Response&)> after;

    int listener = -1;
    int wake = -1;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> inFlight{0};
    // Before the workers: they hand it connections until they have stopped.
    Lingerer lingerer;
    GrowingTaskPool workers;
};

Server::Server(Limits limits) : impl_(std::make_unique<Impl>(limits)) {}

Server::~Server() {
    stop();
    impl_->workers.shutdown();
}

void Server::get(const std::string& pattern, Handler handler) {
    impl_->gets.push_back({std::regex(pattern), std::move(handler)});
}
void Server::post(const std::string& pattern, Handler handler) {
    impl_->posts.push_back({std::regex(pattern), std::move(handler)});
}
void Server::beforeRouting(std::function<bool(const Request&, Response&)> fn) { impl_->before = std::move(fn); }
void Server::onError(Handler fn) { impl_->error = std::move(fn); }
void Server::onException(std::function<void(const Request&, Response&, std::exception_ptr)> fn) {
    impl_->exception = std::move(fn);
}
void Server::afterAnswer(std::function<void(const Request&, const Response&)> fn) { impl_->after = std::move(fn); }

int Server::bind(const std::string& address, int port, std::string* error, int* errorNumber) {
    int lastErrno = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (errorNumber) *errorNumber = lastErrno;
        return 0;
    };
    if (impl_->wake < 0) return fail(std::string("cannot make the listener's wake-up: ") + std::strerror(errno));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0)
        return fail("cannot resolve " + address + ": " + ::gai_strerror(rc));
    std::string why = "no address to listen on";
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            why = std::strerror(lastErrno);
            continue;
        }
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, kListenBacklog) != 0) {
            lastErrno = errno;
            why = std::strerror(lastErrno);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) return fail(why);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    int boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port)
                                                : ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
    if (impl_->listener >= 0) ::close(impl_->listener);
    impl_->listener = fd;
    return boundPort;
}

void Server::run() {
    Impl& s = *impl_;
    if (s.listener < 0) return;
    running_ = true;
    while (!s.stopping.load()) {
        pollfd p[2] = {{s.listener, POLLIN, 0}, {s.wake, POLLIN, 0}};
        int n = ::poll(p, 2, -1);
        if (n < 0 && errno != EINTR) break;
        if (n <= 0 || (p[1].revents & POLLIN) || s.stopping.load()) continue;
        int fd = ::accept4(s.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: wait a little rather than spin on the same full queue.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(milliseconds(50));
            continue;
        }
        s.dispatch(fd);
    }
    // Connections are refused from here on, not left in the backlog unanswered.
    ::close(s.listener);
    s.listener = -1;
    s.workers.shutdown();
    running_ = false;
}

void Server::stop() {
    impl_->stopping = true;
    if (impl_->wake >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(impl_->wake, &one, sizeof one);
    }
}

}  // namespace sysvane::host::http
