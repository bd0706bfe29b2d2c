// Downloads the configuration document of this build's channel, caches the
// received bytes and hands back the decoded document; when the download or
// the decoding fails, the cached or packaged document instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http.hpp"
#include "settings/configurations.hpp"
#include "settings/settings_keys.hpp"

namespace sysvane {

class SettingsContext;

enum class HTTPMethod { get, post, put, delete_, patch, head, options, trace, connect };

// "GET", "POST"...: the text sent on the wire.
std::string_view wireText(HTTPMethod method);
// "get", "post", "delete"...: the name log lines print.
std::string_view caseName(HTTPMethod method);

// The distribution channel the build was made for.
enum class Environment { debug, testFlight, appStore };
std::string_view caseName(Environment environment);
// Chosen when the build is configured (SYSVANE_CHANNEL); release builds are appStore.
Environment buildEnvironment();
// "configurations-master.json" for appStore, "configurations-develop.json" otherwise.
std::string_view documentName(Environment environment);

// The own-domain text settings that say where the documents are. Empty by
// default: nothing about the service is built into the binary.
inline constexpr std::string_view kConfigurationsBaseAddressKey = keys::configurationsBaseAddress;
inline constexpr std::string_view kConfigurationsMasterLinkKeyKey = keys::configurationsMasterLinkKey;
inline constexpr std::string_view kConfigurationsDevelopLinkKeyKey = keys::configurationsDevelopLinkKey;

inline constexpr std::string_view kUserAgent = "PostmanRuntime/7.40.0";

struct ApiError {
    enum class Code {
        badURL,             // the address does not parse as an HTTPS address
        badServerResponse,  // a status outside 200...299
        transport,          // connection, TLS, timeout: `message` is the client's own text
        tooManyRedirects,
        responseTooLarge,
        insecureRedirect,
    };
    Code code = Code::transport;
    std::string message;
    long status = 0;  // for badServerResponse

    // The text a log line carries, in the context's language.
    std::string localizedDescription(SettingsContext& ctx) const;
};

struct ApiResponse {
    std::vector<std::uint8_t> body;
    long status = 0;
    std::string url;  // of the last hop
};

struct ApiResult {
    std::optional<ApiResponse> response;
    ApiError error;
    explicit operator bool() const { return response.has_value(); }
};

using QueryItems = std::vector<std::pair<std::string, std::string>>;
using RequestHeaders = std::vector<std::pair<std::string, std::string>>;

class ApiManager {
public:
    struct Options {
        std::optional<Environment> environment;  // default: the build's channel
        // Each default: the own-domain setting of the same name, read at every fetch.
        std::optional<std::string> baseAddress;
        std::optional<std::string> masterLinkKey;
        std::optional<std::string> developLinkKey;
        std::shared_ptr<platform::HttpClient> http;  // default: the context's client
    };

    // The process-wide instance, made at first use.
    static ApiManager& shared();

    explicit ApiManager(Options options = {});

    // Never fails: the fresh document, else the cached or packaged one, else an
    // empty document. Synchronous and safe to call from any thread; it blocks
    // for as long as the request takes (10 seconds at most, or until `stop` is
    // requested, which ends the download at once and falls back the same way).
    Configurations getConfigurations(SettingsContext& ctx, std::stop_token stop = {}) const;

    // One request with the client of the options: query items replace the
    // address's query; logs the call, every redirect and the answer. Statuses
    // outside 200...299 are failures.
    ApiResult request(const std::string& address, HTTPMethod method, const std::optional<QueryItems>& queryItems = {},
                      const std::optional<RequestHeaders>& headers = {}) const;

    Environment environment() const { return environment_; }

private:
    ApiResult send(platform::HttpClient* client, const std::string& address, HTTPMethod method,
                   const std::optional<QueryItems>& queryItems, const std::optional<RequestHeaders>& headers,
                   std::stop_token stop) const;

    Options options_;
    Environment environment_;
    std::shared_ptr<platform::HttpClient> http_;
};

}  // namespace sysvane
