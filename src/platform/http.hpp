// HTTP with redirect visibility: one exchange, redirects followed hop by hop
// so that the caller is told of every hop before it is taken.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sysvane::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string url;
    std::string method = "GET";  // the wire text
    HttpHeaders headers;
    // For the whole exchange, every hop included, so a slow chain of
    // redirects cannot stretch it.
    std::chrono::milliseconds timeout{10'000};
    // Bodies larger than this are refused, whatever the server announces.
    std::size_t maxBodyBytes = std::size_t{1} << 20;
    // Redirects followed at most; the next one fails the exchange.
    int maxRedirects = 10;
    // Once stopped (from any thread), the exchange ends within moments with
    // `cancelled`, whatever hop it is at: the owner is shutting down.
    std::stop_token cancel;
};

struct HttpResponse {
    long status = 0;
    std::string url;  // of the last hop
    std::vector<std::uint8_t> body;
};

enum class HttpErrorCode {
    transport,         // connection, TLS, timeout...: `message` is the client library's text
    tooManyRedirects,  // more than maxRedirects hops
    responseTooLarge,  // a body over maxBodyBytes
    insecureRedirect,  // a hop to an address that is not HTTPS
    cancelled,         // the request's stop token was stopped
};

struct HttpError {
    HttpErrorCode code = HttpErrorCode::transport;
    std::string message;
};

// A response (any status that is not a followed redirect), or why there is none.
struct HttpResult {
    std::optional<HttpResponse> response;
    HttpError error;
    explicit operator bool() const { return response.has_value(); }
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Called with the absolute address of each redirect before it is followed.
    using RedirectObserver = std::function<void(const std::string& location)>;
    // Only HTTPS, with the peer's certificate and name always verified against
    // the system's trust store ($CURL_CA_BUNDLE or $SSL_CERT_FILE may name
    // another bundle, $SSL_CERT_DIR another folder). No local cache is used.
    // Safe to call from several threads at once.
    virtual HttpResult send(const HttpRequest& request, const RedirectObserver& onRedirect) = 0;
};

// The libcurl client.
std::shared_ptr<HttpClient> makeCurlHttpClient();

// An address split into the parts the logic needs to check and rebuild it.
struct HttpsAddress {
    std::string scheme;     // "https", lower case
    std::string authority;  // "files.example.org:8443" (without user information)
    std::string path;       // "/s/doc.json", "/" when the address has none
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Nothing unless the text is an absolute https address with a host, made of
// printable ASCII without blanks or the characters an address never holds
// unescaped. User information ("user:secret@") is refused: a secret does not
// belong in an address that is logged.
std::optional<HttpsAddress> parseHttpsAddress(std::string_view text);
// The address with `items` as its whole query, names and values percent-encoded.
std::string composeAddress(const HttpsAddress& address, const std::vector<std::pair<std::string, std::string>>& items);
// The address text with the value of every query item named `name` replaced
// by "REDACTED", for log lines. Works on any text, parsed or not.
std::string redactQueryItem(std::string_view address, std::string_view name);

}  // namespace sysvane::platform
