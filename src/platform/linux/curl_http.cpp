// The HTTP seam over libcurl. curl never follows a redirect itself: each hop
// is a transfer of its own, so the caller hears of it and the hop limit, the
// HTTPS-only rule and the overall deadline hold across the whole chain. Each
// transfer runs on a multi handle of its own, so that a stop requested from
// another thread wakes its wait at once instead of at the next timeout.
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <stop_token>

#include "platform/curl_library.hpp"
#include "platform/http.hpp"

namespace sysvane::platform {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// Keeps an easy handle on a multi handle; taken off before either is cleaned up.
class Attached {
public:
    Attached(CURLM* multi, CURL* easy)
        : multi_(multi), easy_(easy), ok_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
    ~Attached() {
        if (ok_) curl_multi_remove_handle(multi_, easy_);
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    explicit operator bool() const { return ok_; }

private:
    CURLM* multi_;
    CURL* easy_;
    bool ok_;
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

const char* const kCancelled = "The transfer was stopped: its owner is shutting down";

struct Sink {
    std::vector<std::uint8_t>* body;
    std::size_t limit;
    bool overflowed = false;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    if (sink->body->size() + n > sink->limit) {
        sink->overflowed = true;
        return 0;  // makes curl stop the transfer
    }
    sink->body->insert(sink->body->end(), data, data + n);
    return n;
}

const char* environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

class CurlHttpClient final : public HttpClient {
public:
    HttpResult send(const HttpRequest& request, const RedirectObserver& onRedirect) override {
        // curl_global_init is not thread-safe; run it once for the process, at
        // the first request: it starts the TLS library, which a process that
        // never downloads (the widget host at rest) should not carry.
        HttpResult result;
        try {
            curlLibrary();
        } catch (const std::runtime_error& e) {
            result.error = {HttpErrorCode::transport, e.what()};
            return result;
        }
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        for (const auto& [name, value] : request.headers) {
            if (hasLineBreak(name) || hasLineBreak(value)) {
                result.error = {HttpErrorCode::transport, "A request header holds a line break"};
                return result;
            }
        }

        const auto deadline = std::chrono::steady_clock::now() + request.timeout;
        std::string url = request.url;
        std::string method = request.method;
        for (int hop = 0;; ++hop) {
            if (request.cancel.stop_requested()) {
                result.error = {HttpErrorCode::cancelled, kCancelled};
                return result;
            }
            auto remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (remaining.count() <= 0) {
                result.error = {
                    HttpErrorCode::transport,
                    "Operation timed out after " + std::to_string(request.timeout.count()) + " milliseconds"};
                return result;
            }

            HttpResponse response;
            std::string location;
            HttpError error;
            if (!transfer(request, url, method, remaining, response, location, error)) {
                result.error = std::move(error);
                return result;
            }
            if (!isRedirect(response.status) || location.empty()) {
                result.response = std::move(response);
                return result;
            }
            if (hop >= request.maxRedirects) {
                result.error = {HttpErrorCode::tooManyRedirects, {}};
                return result;
            }
            CURLU* parsed = curl_url();
            bool https = false;
            if (parsed && curl_url_set(parsed, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
                char* scheme = nullptr;
                if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
                    https = std::string_view(scheme) == "https";
                    curl_free(scheme);
                }
            }
            curl_url_cleanup(parsed);
            if (!https) {
                result.error = {HttpErrorCode::insecureRedirect, {}};
                return result;
            }
            if (onRedirect) onRedirect(location);
            // As browsers do: 303 always, and 301/302 after a POST, go on with GET.
            if (response.status == 303 || ((response.status == 301 || response.status == 302) && method == "POST"))
                method = "GET";
            url = std::move(location);
        }
    }

private:
    static bool transfer(const HttpRequest& request, const std::string& url, const std::string& method,
                         std::chrono::milliseconds timeout, HttpResponse& response, std::string& location,
                         HttpError& error) {
        EasyHandle easy(curl_easy_init());
        if (!easy) {
            error = {HttpErrorCode::transport, "Could not start a transfer"};
            return false;
        }
        CURL* h = easy.get();
        char message[CURL_ERROR_SIZE] = {0};
        Sink sink{&response.body, request.maxBodyBytes};

        HeaderList headers;
        for (const auto& [name, value] : request.headers) {
            std::string line = name + ": " + value;
            curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
            if (!grown) {
                error = {HttpErrorCode::transport, "Out of memory"};
                return false;
            }
            static_cast<void>(headers.release());
            headers.reset(grown);
        }

        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM: transfers run on any thread
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        // libcurl itself reads no variable for its trust store; these are the usual ones.
        if (const char* bundle = environmentValue("CURL_CA_BUNDLE")) curl_easy_setopt(h, CURLOPT_CAINFO, bundle);
        else if (const char* file = environmentValue("SSL_CERT_FILE")) curl_easy_setopt(h, CURLOPT_CAINFO, file);
        if (const char* dir = environmentValue("SSL_CERT_DIR")) curl_easy_setopt(h, CURLOPT_CAPATH, dir);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        if (method == "GET") {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else {
            if (method == "POST" || method == "PUT" || method == "PATCH") {
                // An empty body said plainly (Content-Length: 0), so no server waits for one.
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
            }
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        CURLcode code = CURLE_OK;
        if (!perform(h, request.cancel, code, error)) return false;
        if (sink.overflowed || code == CURLE_FILESIZE_EXCEEDED) {
            error = {HttpErrorCode::responseTooLarge, {}};
            return false;
        }
        if (code != CURLE_OK) {
            error = {HttpErrorCode::transport, message[0] ? std::string(message) : curl_easy_strerror(code)};
            return false;
        }
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
        char* effective = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) response.url = effective;
        char* redirect = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) location = redirect;
        return true;
    }

    // curl_easy_perform, but a stop of `cancel` ends the wait at once. False
    // with `error` set when the transfer could not be run to its own end;
    // otherwise `code` is the transfer's result.
    static bool perform(CURL* easy, const std::stop_token& cancel, CURLcode& code, HttpError& error) {
        MultiHandle multi(curl_multi_init());
        if (!multi) {
            error = {HttpErrorCode::transport, "Could not start a transfer"};
            return false;
        }
        Attached attached(multi.get(), easy);
        if (!attached) {
            error = {HttpErrorCode::transport, "Could not start a transfer"};
            return false;
        }
        // curl_multi_wakeup may be called from any thread. The callback is
        // destroyed first, and its destructor waits for a wakeup in progress.
        std::stop_callback wake(cancel, [m = multi.get()] { curl_multi_wakeup(m); });
        int running = 1;
        CURLMcode status = CURLM_OK;
        while (running > 0) {
            if (cancel.stop_requested()) {
                error = {HttpErrorCode::cancelled, kCancelled};
                return false;
            }
            status = curl_multi_perform(multi.get(), &running);
            if (status != CURLM_OK || running == 0) break;
            // The timeout only bounds one wait; curl's own deadline ends the transfer.
            status = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
            if (status != CURLM_OK) break;
        }
        if (status != CURLM_OK) {
            error = {HttpErrorCode::transport, curl_multi_strerror(status)};
            return false;
        }
        int left = 0;
        bool finished = false;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                code = message->data.result;
                finished = true;
            }
        }
        if (!finished) {
            error = {HttpErrorCode::transport, "The transfer ended without a result"};
            return false;
        }
        return true;
    }
};

}  // namespace

std::shared_ptr<HttpClient> makeCurlHttpClient() { return std::make_shared<CurlHttpClient>(); }

}  // namespace sysvane::platform
