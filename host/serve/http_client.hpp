// The few requests the command line makes to a running host on this machine:
// one request per connection, every wait and the answer's size bounded.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "serve/http_server.hpp"

namespace sysvane::host::http {

struct Answer {
    int status = 0;
    std::string body;
};

struct ClientLimits {
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds readTimeout{10000};  // each wait for bytes
    std::size_t maxAnswerBytes = 1024 * 1024;
};

// POSTs `body` (JSON) to http://host:port/path; nothing (with `error`) when the host cannot
// be reached or its answer is not HTTP.
std::optional<Answer> postJson(const std::string& host, int port, const std::string& path, const Fields& headers,
                               const std::string& body, std::string* error, ClientLimits limits = {});

}  // namespace sysvane::host::http
