// The host's HTTP/1.1 server: narrow on purpose. It serves one request per
// connection (a new loopback connection is cheaper than a kept-alive one
// watched between requests), routes by method and pattern, bounds every read
// (request line, headers, body, time per read, time for the whole request) and
// the connections served at once, and streams event-stream answers in chunks.
// It has no TLS and no compression: it serves the dashboard and the command
// line, on loopback unless the host is told to listen elsewhere.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sysvane::host::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string target;  // as sent
    std::string path;    // percent-decoded, without the query
    Fields headers;      // names in lower case, in the order sent
    Fields params;       // the query's, decoded
    std::string body;
    std::smatch matches;  // the route pattern's groups, over `path`
    int connection = -1;  // the socket, for a handler that must see its client leave

    bool hasHeader(std::string_view name) const;
    // The first value of a header ("" when absent); the name in any case.
    std::string header(std::string_view name) const;
    bool hasParam(std::string_view name) const;
    std::string param(std::string_view name) const;
};

// Where a streamed answer writes.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    // False once the client cannot be written to.
    virtual bool write(std::string_view bytes) = 0;
    // The answer is complete.
    virtual void done() = 0;
};

struct Response {
    int status = 200;
    Fields headers;
    std::string body;
    std::string contentType;
    // A streamed answer: called again and again until it returns false or the
    // sink is done; then `finished` (always, once the answer has begun).
    std::function<bool(StreamSink&)> stream;
    std::function<void()> finished;

    void setHeader(std::string name, std::string value);
    void setContent(std::string bytes, std::string type);
    void setStream(std::string type, std::function<bool(StreamSink&)> provider, std::function<void()> onFinished);
};

using Handler = std::function<void(const Request&, Response&)>;

// Header names and the like in lower case (ASCII only, as HTTP's are).
std::string asciiLower(std::string_view text);

// Whether the client of a connection (Request::connection) has closed its side: a viewer
// that went away, seen without waiting.
bool clientLeft(int connection);

struct Limits {
    std::size_t maxBodyBytes = 64 * 1024;
    std::size_t maxLineBytes = 8 * 1024;  // request line, and each header line
    std::size_t maxHeaders = 100;
    std::chrono::milliseconds readTimeout{5000};   // each wait for bytes
    std::chrono::milliseconds writeTimeout{5000};  // each wait to write
    // The whole request (line, headers, body) from its first byte: a client that sends a
    // byte just before each read time-out would otherwise hold a worker as long as it likes.
    std::chrono::milliseconds requestDeadline{15000};
    std::size_t workers = 80;  // connections served at once
    std::size_t queued = 32;   // accepted connections waiting for a worker; beyond, 503
};

class Server {
public:
    explicit Server(Limits limits);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Routes, matched in the order added against the whole decoded path. GET routes answer HEAD too.
    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    // Runs before routing; true when it has answered.
    void beforeRouting(std::function<bool(const Request&, Response&)> fn);
    // Fills in the body of an answer of status 400 or more that has none.
    void onError(Handler fn);
    // Answers a handler that threw; the response comes to it empty.
    void onException(std::function<void(const Request&, Response&, std::exception_ptr)> fn);
    // Told of every answered request, once it is written.
    void afterAnswer(std::function<void(const Request&, const Response&)> fn);

    // Binds `address` (a name or a numeric address) and listens; the port, or 0 (with `error`, and in
    // `errorNumber` the errno of the last failed call, 0 when it was no system call). Port 0 picks a free one.
    int bind(const std::string& address, int port, std::string* error, int* errorNumber = nullptr);
    // Accepts connections until stop(); blocks. Returns at once when stop() came first.
    void run();
    // Safe from any thread, before, during or after run(). Ends open streams within a second or so.
    void stop();
    bool isRunning() const { return running_.load(); }

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> running_{false};
};

}  // namespace sysvane::host::http
