/*
 * Sends one JSON POST over a fresh socket and reads the reply until the peer closes. The socket is
 * non-blocking from creation, so connecting, sending and receiving each wait in poll first, and a
 * wait that runs out ends the call. Failures come back as an empty result with a reason in
 * `error`; a reply with an error status such as 404 is still an Answer, so callers must check
 * `status`.
 */
#include "serve/http_client.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace sysvane::host::http {

namespace {

bool waitFor(int fd, short events, std::chrono::milliseconds ms) {
    pollfd p{fd, events, 0};
    int n;
    do n = ::poll(&p, 1, static_cast<int>(ms.count()));
    while (n < 0 && errno == EINTR);
    // Also true for POLLERR or POLLHUP, which poll reports unasked; the socket call that follows
    // then finds the actual error.
    return n > 0;
}

// Closes the descriptor on every return path of postJson; a copy would close it twice.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// Connects without blocking past the time-out.
int connectTo(const std::string& host, int port, std::chrono::milliseconds timeout, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
        why = ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    // Tries the resolved addresses in order until one connects, each with the whole time-out;
    // `why` keeps the last failure.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        int err = rc == 0 ? 0 : errno;
        if (err == EINPROGRESS) {
            // Stands if the wait runs out; otherwise SO_ERROR replaces it, with 0 when the
            // connection was made.
            err = ETIMEDOUT;
            if (waitFor(fd, POLLOUT, timeout)) {
                socklen_t len = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            }
        }
        if (err != 0) {
            why = std::strerror(err);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

}  // namespace

std::optional<Answer> postJson(const std::string& host, int port, const std::string& path, const Fields& headers,
                               const std::string& body, std::string* error, ClientLimits limits) {
    auto fail = [&](const std::string& why) -> std::optional<Answer> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::string why;
    Socket s{connectTo(host, port, limits.connectTimeout, why)};
    if (s.fd < 0) return fail(why);

    // A colon means an IPv6 literal, which needs brackets to set it apart from the port: ::1
    // becomes [::1]:8765.
    const bool v6 = host.find(':') != std::string::npos;
    std::string request =
        "POST " + path + " HTTP/1.1\r\nHost: " + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "\r\n";
    for (const auto& [n, v] : headers) request += n + ": " + v + "\r\n";
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    // A send may take only part of the request; `left` is what remains.
    for (std::string_view left = request; !left.empty();) {
        if (!waitFor(s.fd, POLLOUT, limits.readTimeout)) return fail("timed out sending the request");
        ssize_t n = ::send(s.fd, left.data(), left.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return fail(std::strerror(errno));
        left.remove_prefix(static_cast<std::size_t>(n));
    }

    // The host closes the connection after its answer.
    std::string raw;
    char buffer[4096];
    for (;;) {
        if (!waitFor(s.fd, POLLIN, limits.readTimeout)) return fail("timed out waiting for the answer");
        ssize_t n = ::recv(s.fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
        // Counts the head as well as the body.
        if (raw.size() > limits.maxAnswerBytes) return fail("the answer is too large");
    }

    auto headEnd = raw.find("\r\n\r\n");
    // The status digits sit at offsets 9 to 11, as in "HTTP/1.1 200", so 12 bytes must exist
    // before they are parsed.
    if (raw.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos || raw.size() < 12)
        return fail("the answer is not HTTP");
    Answer answer;
    auto [end, ec] = std::from_chars(raw.data() + 9, raw.data() + 12, answer.status);
    // All three characters must be digits: "20x" stops the parse early and is refused.
    if (ec != std::errc() || end != raw.data() + 12) return fail("the answer has no status");
    answer.body = raw.substr(headEnd + 4);
    return answer;
}

}  // namespace sysvane::host::http
