// Raw HTTP over loopback for the tests: requests sent as bytes, answers read
// until the peer closes, so malformed requests and partial answers can be seen.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace sysvane::testing {

using RawClock = std::chrono::steady_clock;

inline int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes or `limit` passes; what arrived.
inline std::string readAll(int fd, std::chrono::seconds limit) {
    std::string out;
    auto deadline = RawClock::now() + limit;
    char buffer[4096];
    while (RawClock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        int left =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - RawClock::now()).count());
        if (::poll(&p, 1, std::max(left, 1)) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

struct Answer {
    int status = 0;
    std::string head;  // the status line and headers
    std::string body;
    std::string raw;  // every byte that came
};

// Sends `raw` whole (as far as the host takes it) and reads the answer.
inline Answer sendRaw(int port, const std::string& raw) {
    int fd = connectTo(port);
    if (fd < 0) return {};
    std::size_t sent = 0;
    while (sent < raw.size()) {
        ssize_t n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the host may refuse before reading everything
        sent += static_cast<std::size_t>(n);
    }
    std::string text = readAll(fd, std::chrono::seconds(20));
    ::close(fd);
    Answer a;
    if (text.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(text.c_str() + 9);
    auto split = text.find("\r\n\r\n");
    if (split != std::string::npos) {
        a.head = text.substr(0, split);
        a.body = text.substr(split + 4);
    }
    a.raw = std::move(text);
    return a;
}

}  // namespace sysvane::testing
