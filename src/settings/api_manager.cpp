/*
 * Fetches the configurations document over HTTPS and turns to the stored copies when the request
 * or the decoding fails. getConfigurations chooses the document name and link key from the
 * environment, calls send, decodes the body and saves the received bytes before returning the
 * document. send does the work for request as well and reports its outcome as an ApiResult, with
 * either a response or an error. Options given at construction take precedence over the values in
 * the settings and over the context's HTTP client.
 */
#include "settings/api_manager.hpp"

#include <variant>

#include "settings/settings_context.hpp"
#include "platform/log.hpp"

#ifndef SYSVANE_CHANNEL
#define SYSVANE_CHANNEL "debug"
#endif

namespace sysvane {

namespace {

// Log lines show addresses with the link key's value replaced: the key is what
// opens the document, and log lines end up in bug reports.
std::string forLog(std::string_view address) { return platform::redactQueryItem(address, "rlkey"); }

// A missing key and a value of another type both give an empty string, so callers cannot tell the
// two apart.
std::string textSetting(SettingsContext& ctx, std::string_view key) {
    auto value = ctx.settings().localObject(key);
    if (value)
        if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    return {};
}

ApiError::Code codeOf(platform::HttpErrorCode code) {
    switch (code) {
        case platform::HttpErrorCode::tooManyRedirects: return ApiError::Code::tooManyRedirects;
        case platform::HttpErrorCode::responseTooLarge: return ApiError::Code::responseTooLarge;
        case platform::HttpErrorCode::insecureRedirect: return ApiError::Code::insecureRedirect;
        case platform::HttpErrorCode::transport:
        case platform::HttpErrorCode::cancelled: break;  // the client's message says which
    }
    return ApiError::Code::transport;
}

constexpr int kMaxRedirects = 10;
// 1 << 20 is 1,048,576 bytes. localizedDescription writes this limit as the literal "1 MiB", so
// the two must change together; the redirect limit is formatted from its constant.
constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 20;

}  // namespace

std::string_view wireText(HTTPMethod method) {
    switch (method) {
        case HTTPMethod::get: return "GET";
        case HTTPMethod::post: return "POST";
        case HTTPMethod::put: return "PUT";
        case HTTPMethod::delete_: return "DELETE";
        case HTTPMethod::patch: return "PATCH";
        case HTTPMethod::head: return "HEAD";
        case HTTPMethod::options: return "OPTIONS";
        case HTTPMethod::trace: return "TRACE";
        case HTTPMethod::connect: return "CONNECT";
    }
    return "GET";
}

std::string_view caseName(HTTPMethod method) {
    switch (method) {
        case HTTPMethod::get: return "get";
        case HTTPMethod::post: return "post";
        case HTTPMethod::put: return "put";
        case HTTPMethod::delete_: return "delete";
        case HTTPMethod::patch: return "patch";
        case HTTPMethod::head: return "head";
        case HTTPMethod::options: return "options";
        case HTTPMethod::trace: return "trace";
        case HTTPMethod::connect: return "connect";
    }
    return "get";
}

std::string_view caseName(Environment environment) {
    switch (environment) {
        case Environment::debug: return "debug";
        case Environment::testFlight: return "testFlight";
        case Environment::appStore: return "appStore";
    }
    return "debug";
}

// A channel that matches neither name counts as debug, so a misspelt one selects the develop
// document and not the master one.
Environment buildEnvironment() {
    constexpr std::string_view channel = SYSVANE_CHANNEL;
    if (channel == "appStore") return Environment::appStore;
    if (channel == "testFlight") return Environment::testFlight;
    return Environment::debug;
}

// TestFlight builds share the develop document with debug builds; only the App Store environment
// reads the master one.
std::string_view documentName(Environment environment) {
    return environment == Environment::appStore ? "configurations-master.json" : "configurations-develop.json";
}

std::string ApiError::localizedDescription(SettingsContext& ctx) const {
    switch (code) {
        case Code::badURL: return ctx.text().text("config_BADURL");
        case Code::badServerResponse: return ctx.text().format("config_BADSERVERRESPONSE", std::to_string(status));
        case Code::tooManyRedirects: return ctx.text().format("config_TOOMANYREDIRECTS", std::to_string(kMaxRedirects));
        case Code::responseTooLarge: return ctx.text().format("config_RESPONSETOOLARGE", "1 MiB");
        case Code::insecureRedirect: return ctx.text().text("config_INSECUREREDIRECT");
        // Transport errors, cancellation included, have no localised text: the message stored with
        // the error is returned as it is.
        case Code::transport: break;
    }
    return message;
}

ApiManager& ApiManager::shared() {
    static ApiManager instance;
    return instance;
}

// The parameter is moved into options_ first, so the other two members read options_ and not the
// emptied parameter. Members are initialised in the order of their declaration, so options_ must
// stay declared before environment_ and http_.
ApiManager::ApiManager(Options options)
    : options_(std::move(options)),
      environment_(options_.environment.value_or(buildEnvironment())),
      http_(options_.http) {}

ApiResult ApiManager::request(const std::string& address, HTTPMethod method,
                              const std::optional<QueryItems>& queryItems,
                              const std::optional<RequestHeaders>& headers) const {
    // Uses only the client from the options, without the fallback to the context that
    // getConfigurations has; with none set the result is a transport error. The empty stop token
    // means this call cannot be cancelled.
    return send(http_.get(), address, method, queryItems, headers, {});
}

ApiResult ApiManager::send(platform::HttpClient* client, const std::string& address, HTTPMethod method,
                           const std::optional<QueryItems>& queryItems, const std::optional<RequestHeaders>& headers,
                           std::stop_token stop) const {
    ApiResult result;
    // Checked before anything is logged or sent, so a bad address leaves no "CALLING URL" line.
    auto parsed = platform::parseHttpsAddress(address);
    if (!parsed) {
        result.error = {ApiError::Code::badURL, {}, 0};
        return result;
    }

    platform::HttpRequest http;
    // Without query items the address goes out exactly as given; the parsed form then served only
    // as the check.
    http.url = queryItems ? platform::composeAddress(*parsed, *queryItems) : address;
    http.method = std::string(wireText(method));
    if (headers) http.headers = *headers;
    // Curl keeps no local cache, so no cached answer can stand in for the server's.
    http.timeout = std::chrono::seconds(10);
    http.maxBodyBytes = kMaxBodyBytes;
    http.maxRedirects = kMaxRedirects;
    http.cancel = std::move(stop);

    const std::string name(caseName(method));
    // Logs the caller's address and not http.url, so query items composed above do not appear in
    // the line. Redirect locations may carry the link key themselves, which is why they pass
    // through forLog too.
    Logga::log("CALLING URL (" + name + ") " + forLog(address));
    if (!client) {
        result.error = {ApiError::Code::transport, "no HTTP client is set up", 0};
        return result;
    }
    auto sent =
        client->send(http, [](const std::string& location) { Logga::log("🔁 CALL REDIRECT TO: " + forLog(location)); });
    if (!sent) {
        result.error = {codeOf(sent.error.code), sent.error.message, 0};
        return result;
    }
    // Written once a response has arrived, whatever its status: a 404 is logged here and then
    // becomes badServerResponse.
    Logga::log("CALLED URL (" + name + ") " + forLog(address));

    auto& response = *sent.response;
    if (response.status < 200 || response.status > 299) {
        result.error = {ApiError::Code::badServerResponse, {}, response.status};
        return result;
    }
    // The body and address are moved out of the client's result, which is not used afterwards.
    result.response = ApiResponse{std::move(response.body), response.status, std::move(response.url)};
    return result;
}

Configurations ApiManager::getConfigurations(SettingsContext& ctx, std::stop_token stop) const {
    const bool master = environment_ == Environment::appStore;
    // An address set in the options wins even when it is empty; the setting is read only when the
    // option is absent. The link key below follows the same rule.
    const std::string base =
        options_.baseAddress ? *options_.baseAddress : textSetting(ctx, kConfigurationsBaseAddressKey);
    const auto& keyOption = master ? options_.masterLinkKey : options_.developLinkKey;
    const std::string key =
        keyOption ? *keyOption
                  : textSetting(ctx, master ? kConfigurationsMasterLinkKeyKey : kConfigurationsDevelopLinkKeyKey);

    // An empty base address leaves only the document name, which is no address:
    // the request fails as a bad address and the stored copies are used.
    // The client of the options, else the one the host wired into the context.
    std::shared_ptr<platform::HttpClient> client = http_ ? http_ : ctx.httpClient();
    // The document name is appended with no separator, so the base must already end with the one
    // it needs. The local shared_ptr keeps the client alive while send uses the raw pointer.
    auto result = send(client.get(), base + std::string(documentName(environment_)), HTTPMethod::get,
                       QueryItems{{"rlkey", key}, {"dl", "1"}}, RequestHeaders{{"User-Agent", std::string(kUserAgent)}},
                       std::move(stop));
    if (result) {
        const auto& body = result.response->body;
        auto decoded = decodeConfigurations(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        // Saving waits for a successful decode, so a body that cannot be decoded never replaces
        // the stored copy. If the bytes cannot be archived the save is skipped, and the decoded
        // document is still returned.
        if (decoded) {
            // The exact bytes received, so the next load decodes the same document.
            if (auto data = SharedSettings::toData(ArchivedValue(platform::Bytes(body))))
                ctx.settings().save(platform::PreferenceValue(std::move(*data)), kConfigurationsKey);
            return std::move(*decoded.document);
        }
        Logga::log(localizedDescription(ctx, decoded.error));
    } else {
        // A failed request is only logged, like a failed decode above; both go on to the stored
        // copies, so the caller gets a document and no error.
        Logga::log(result.error.localizedDescription(ctx));
    }
    // Callers need a document; an empty one serves, as no field is read.
    return loadConfigurations(ctx).value_or(Configurations{});
}

}  // namespace sysvane
