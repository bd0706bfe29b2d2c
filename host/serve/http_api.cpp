/*
 * Serves the host's dashboard and JSON API over HTTP: it turns requests into calls on the host,
 * its settings store and the optional activity and notification hosts, and turns results into
 * JSON, pictures, pages or an event stream. The constructor registers the routes, bind() then
 * fixes the port, and run() serves; handlers read the port only when a request comes in. Each
 * request first passes one filter that checks method, Host, Origin, token and ownership, so most
 * handlers validate only their own input. Failures leave as a JSON error body, which a later hook
 * reads back to publish failed changes to stream viewers. The one-time codes are shared between
 * requests under a mutex, and the stream count is atomic.
 */
#include "serve/http_api.hpp"

#include "json_text.hpp"
#include "serve/activity_host.hpp"
#include "serve/http_server.hpp"
#include "serve/notification_host.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <random>
#include <stdexcept>
#include <vector>

#include "cleaning/allocate_memory.hpp"
#include "cleaning/deep_links.hpp"
#include "cleaning/ram_intents.hpp"
#include "cli.hpp"
#include "config_source.hpp"
#include "describe.hpp"
#include "entry/catalogue.hpp"
#include "platform/files.hpp"
#include "platform/names.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "platform/log.hpp"
#include "settings/configurations.hpp"
#include "settings/number_text.hpp"
#include "settings/settings_keys.hpp"
#include "settings/shared_settings.hpp"
#include "settings_values.hpp"

namespace sysvane::host {

using nlohmann::ordered_json;

namespace {

// Measured from the last write of any kind, so a busy stream sends no keep-alives. With the
// one-second hangup check below, a silent stream is looked at about fifteen times between two of
// them.
constexpr auto kStreamKeepAlive = std::chrono::seconds(15);
// How soon an event stream notices that its viewer went away.
constexpr auto kStreamHangupCheck = std::chrono::milliseconds(1000);

// Answers carry no-store because some hold what must not linger in a cache, such as a one-time
// address.
void sendJson(http::Response& res, int status, const ordered_json& body) {
    res.status = status;
    res.setHeader("Cache-Control", "no-store");
    res.setContent(jsonText(body), "application/json");
}

// The "error" key is read back by the afterAnswer hook, which publishes its text on the event
// stream; renaming it here would turn those messages into a bare "failed".
void sendError(http::Response& res, int status, const std::string& message) {
    sendJson(res, status, {{"error", message}, {"status", status}});
}

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how many leading characters were right: "ab" against "ac" leaves 0x62 ^ 0x63 = 1 in
// diff and fails. Strings of unequal length are told apart at once. Two empty strings are equal,
// so a caller must rule out an empty secret before asking.
bool constantTimeEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The request's JSON object body; nothing (and a 400 sent) when it is not one.
std::optional<nlohmann::json> jsonBody(const http::Request& req, http::Response& res) {
    // The last argument turns parse exceptions off: malformed text comes back as a discarded value
    // and gets a 400, where a throw would end in the exception handler as a 500.
    auto doc = nlohmann::json::parse(req.body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        sendError(res, 400, "the body must be a JSON object");
        return std::nullopt;
    }
    // Callers index this mutable document with [], which inserts null for a missing key. A type
    // check after it therefore refuses a missing field and a wrongly typed one alike.
    return doc;
}

// The dashboard loads only its own files and talks only to this host.
constexpr const char* kPageSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; object-src 'none'; "
    "base-uri 'none'; frame-ancestors 'none'; form-action 'none'";
// 4,194,304 bytes, handed to the file reader as the limit for one file.
constexpr std::size_t kMaxWebFileBytes = 4 * 1024 * 1024;
// A one-time address asked for by `sysvane open` is opened by the browser at once; one that
// waits longer was likely lost. The codes kept are few: each is made by one who has the token.
constexpr auto kOpenCodeLifetime = std::chrono::seconds(120);
// Making a 33rd code drops the oldest one, even if its time has not run out.
constexpr std::size_t kOpenCodesKept = 32;

// Chooses the type by the end of the name; nullptr means the extension is not served, and the
// caller answers 404. A new kind of dashboard file needs a row here.
const char* webContentType(const std::string& name) {
    static const std::pair<const char*, const char*> kTypes[] = {{".html", "text/html; charset=utf-8"},
                                                                 {".css", "text/css; charset=utf-8"},
                                                                 {".js", "text/javascript; charset=utf-8"},
                                                                 {".json", "application/json"},
                                                                 {".svg", "image/svg+xml"},
                                                                 {".png", "image/png"},
                                                                 {".ico", "image/x-icon"}};
    for (const auto& [ext, type] : kTypes) {
        std::string_view e(ext);
        // The size must be greater, not equal, so a name that is nothing but an extension has no
        // type. It also keeps the subtraction below from wrapping for short names.
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return type;
    }
    return nullptr;
}

// The language a viewer asks its pictures in: "de", "de_DE"; nothing when absent.
// Only names of a known language pass, so the host keeps few sets of texts.
std::optional<std::string> viewerLocale(const std::string& text) {
    // Bounds the loop below; the exact length is checked after it.
    if (text.empty() || text.size() > 8) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The rule depends on the position: two small letters, an underscore, then capitals.
        // "de_DE" passes, "deu" fails at its third character, and "de_D" gets through the loop but
        // is stopped by the length check that follows.
        const bool ok = i < 2 ? (c >= 'a' && c <= 'z') : i == 2 ? c == '_' : (c >= 'A' && c <= 'Z');
        if (!ok) return std::nullopt;
    }
    if (text.size() != 2 && text.size() != 5) return std::nullopt;
    if (!platform::usableLocale(text)) return std::nullopt;
    return text;
}

// Validates the request's "locale" parameter; false (and a 400 sent) when it is not a usable one.
bool localeParam(const http::Request& req, http::Response& res, std::string& locale) {
    // An absent parameter counts as success and leaves `locale` as the caller set it, which is
    // empty in the handlers here.
    if (!req.hasParam("locale")) return true;
    auto named = viewerLocale(req.param("locale"));
    if (!named) {
        sendError(res, 400, "locale is a language such as en or de_DE");
        return false;
    }
    locale = *named;
    return true;
}

// Keys of the shared suite that only this host (as the main application) reads
// and writes; the extension knows nothing of them.
struct HostKey {
    // The fallback is text, as it is listed to viewers. The settings routes treat every key of
    // this table as a boolean, so a key of another type needs changes there as well.
    std::string_view key, fallback, meaning;
};
constexpr HostKey kHostKeys[] = {
    {"dashboardCleansWithoutAsking", "false", "the dashboard runs a memory clean without asking first"},
};

// The pointer leads into the constant table, so it stays good for the whole run; nullptr means the
// key is not one of the host's own.
const HostKey* findHostKey(std::string_view key) {
    for (const auto& k : kHostKeys)
        if (k.key == key) return &k;
    return nullptr;
}

// The range a number the extension reads from text must lie in when written here;
// nothing for other keys. The extension still reads whatever is stored leniently.
struct NumberRange {
    // Both ends belong to the range. The words complete a sentence that begins with the key's
    // name, so they start with "from".
    double least, most;
    const char* words;
};
std::optional<NumberRange> numberRange(std::string_view key) {
    // Bounds and words are written separately and must be changed together, or a refusal would
    // name a range that is not the one applied.
    if (key == keys::refreshSeconds) return NumberRange{1, 86400, "from 1 to 86400 seconds (1 s to 1 day)"};
    if (key == keys::usedRamPercentForNotification) return NumberRange{1, 100, "from 1 to 100 percent"};
    return std::nullopt;
}

// Why `value` may not be written under a ranged key, or nothing when it may.
std::optional<std::string> rangeRefusal(std::string_view key, const NumberRange& range, const nlohmann::json& value) {
    // Stays empty for a boolean, an array or an object, and for a string that does not parse, so
    // all of these share the first refusal. For the percentage key, 100 and "100" pass, 100.5 is
    // out of range and true is not a number. Null never gets here: the caller takes it as removal.
    std::optional<double> number;
    if (value.is_number()) number = value.get<double>();
    else if (value.is_string()) number = parseNumberText(value.get<std::string>());
    const std::string name(key);
    // Finiteness is checked before the range because NaN compares false with both bounds and would
    // otherwise be let through.
    if (!number || !std::isfinite(*number)) return name + " is a number " + range.words;
    if (*number < range.least || *number > range.most) return name + " must be " + range.words;
    return std::nullopt;
}

// What a clean takes, from the cleaner's own figures, for a viewer to say before
// it starts one: blocks per cycle, their size and pace, cycles per kind of
// clean, what is always left free, and whether the blocks are the machine's memory.
ordered_json cleanFigures(Context& ctx) {
    auto& device = ctx.platform().device();
    // An iOS app running on a Mac takes twice as many blocks per cycle.
    const std::int64_t blocks = AllocateMemory::kBlocksPerCycle * (device.isiOSAppOnMac() ? 2 : 1);
    const std::uint64_t physical = ctx.platform().host().physicalMemory();
    // A host wired without memory blocks (as some tests wire it) cannot clean this machine's memory.
    bool machineMemory = false;
    // Asking for memory blocks that were not wired throws logic_error. It is caught here so that
    // the status route can still answer, with machineMemory left false. The comparison is by
    // address: only the one system object counts as the machine's memory.
    try {
        machineMemory = &ctx.memoryBlocks() == &platform::systemMemoryBlocks();
    } catch (const std::logic_error&) {
    }
    // A plain clean is one fixed cycle, while the count for a deep clean is worked out for this
    // context.
    return {{"machineMemory", machineMemory},
            {"blockBytes", AllocateMemory::kBlockBytes},
            {"blocksPerCycle", blocks},
            {"tickSeconds", std::chrono::duration<double>(AllocateMemory::kTickInterval).count()},
            {"cycles", {{"cleanRam", 1}, {"deepCleanRam", deepCleanCycleCount(ctx)}}},
            {"keepsFreeBytes", AllocateMemory::safetyFloor(physical)}};
}

// The page a browser gets at / without the owner's session: how to get one, and no token.
constexpr const char* kHowToOpenPage =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Sysvane</title></head><body>\n"
    "<h1>Sysvane</h1>\n<p>This widget host shows its dashboard only to the person it runs for. Open it with "
    "<code>sysvane open</code>, with Sysvane in the applications menu, or with the address that "
    "<code>sysvane serve</code> printed after <code>dashboard</code>.</p>\n</body></html>\n";
constexpr const char* kStaleOpenPage =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Sysvane</title></head><body>\n"
    "<h1>Sysvane</h1>\n<p>This address does not open this host's dashboard: each address opens it once, and "
    "for a short while only. Open it again with <code>sysvane open</code>.</p>\n</body></html>\n";

// Used for pages with and without the token. No-store keeps the token-bearing ones out of caches,
// and nosniff holds the browser to the declared type.
void sendPage(http::Response& res, int status, std::string html) {
    res.status = status;
    res.setHeader("Cache-Control", "no-store");
    res.setHeader("Content-Security-Policy", kPageSecurityPolicy);
    res.setHeader("X-Content-Type-Options", "nosniff");
    res.setContent(std::move(html), "text/html; charset=utf-8");
}

// Returns a view into the caller's text, not a copy, so the result is good only while that text
// lives.
std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Compares text and resolves no names. The "127." prefix takes in the rest of that block, such as
// 127.0.0.2.
bool isLoopback(const std::string& address) {
    return address == "127.0.0.1" || address == "::1" || address.rfind("127.", 0) == 0 || address == "localhost";
}

}  // namespace

// Makes 32 random bytes written as 64 hexadecimal characters, which need no escaping in an address
// or a cookie. Both halves of a byte are written, high one first, so the length is fixed: 0xa7
// gives "a7" and 0x05 gives "05".
std::string newToken() {
    std::random_device random;  // the kernel's random source on Linux
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) {
        // One draw yields more than eight bits; the mask keeps a single byte, so both indexes
        // below stay within the sixteen digits.
        unsigned v = random() & 0xffu;
        token += kHex[v >> 4];
        token += kHex[v & 0xf];
    }
    return token;
}

// The limits are read from options_, since the parameter has been moved from by then. Routes are
// registered here, before any port is known.
HttpApi::HttpApi(HostService& host, ApiOptions options) : host_(host), options_(std::move(options)) {
    http::Limits limits;
    limits.maxBodyBytes = options_.maxBodyBytes;
    // Raised to at least one worker before the cast: a negative int would otherwise become a huge
    // unsigned count. The queue length gets the same care but may be zero.
    limits.workers = static_cast<std::size_t>(std::max(options_.workers, 1));
    limits.queued = static_cast<std::size_t>(std::max(options_.queuedConnections, 0));
    server_ = std::make_unique<http::Server>(limits);
    routes();
}

// The server is told to stop before the members go away, because its handlers hold `this`.
HttpApi::~HttpApi() { stop(); }

std::string HttpApi::urlHost() const {
    return options_.bindAddress.find(':') != std::string::npos ? "[" + options_.bindAddress + "]"
                                                               : options_.bindAddress;
}

// A result of 0 from the server means failure. Only a port already in use leads to a second try,
// with port 0 for a free one, and only if the options allow it and a definite port was asked for.
// port_ keeps the port really taken, which the cookie name and the Host and Origin checks depend
// on.
bool HttpApi::bind(std::string* error) {
    std::string why;
    int errorNumber = 0;
    port_ = server_->bind(options_.bindAddress, options_.port, &why, &errorNumber);
    if (port_ == 0 && errorNumber == EADDRINUSE && options_.freePortWhenTaken && options_.port != 0)
        port_ = server_->bind(options_.bindAddress, 0, &why, &errorNumber);
    // The message names the port that was asked for, even when the try for a free one failed as
    // well. A caller not interested in the reason may pass null.
    if (port_ == 0 && error) {
        *error = "cannot listen on " + urlHost() + ":" + std::to_string(options_.port) + ": " + why;
        if (errorNumber == EADDRINUSE) *error += " (the port is in use; --port 0 takes a free one)";
    }
    return port_ != 0;
}

// Comes after a successful bind(): until then port_ holds no listening port, and the request
// filter compares Host and Origin with it.
void HttpApi::run() { server_->run(); }
void HttpApi::stop() { server_->stop(); }
bool HttpApi::isRunning() const { return server_->isRunning(); }

// The address is named after the command that opens it, and lies outside /api/ as it answers a
// browser with a redirect, not JSON. It carries a code that works once rather than the token:
// the address is handed to xdg-open and the browser on their command lines, which every user
// of the machine can read while they run.
std::string HttpApi::newOpenUrl(std::optional<std::chrono::seconds> lifetime) {
    // Made before the lock is taken, so that drawing random bytes does not hold up other requests.
    std::string code = newToken();
    {
        std::lock_guard lock(codesMutex_);
        // New codes go to the back, so the front is the oldest one.
        if (codes_.size() >= kOpenCodesKept) codes_.erase(codes_.begin());
        // Without a lifetime the code never runs out by time, but it can still be pushed out when
        // the list is full.
        codes_.push_back({code, lifetime ? std::chrono::steady_clock::now() + *lifetime
                                         : std::chrono::steady_clock::time_point::max()});
    }
    // Nothing is put between the two parts, so url() has to end in a slash.
    return url() + "open?code=" + code;
}

// Whether `code` is one not used yet, and spends it.
bool HttpApi::spendOpenCode(const std::string& code) {
    // Held over the clearing out, the search and the erasing, so two requests bringing the same
    // code at the same moment cannot both succeed.
    std::lock_guard lock(codesMutex_);
    const auto now = std::chrono::steady_clock::now();
    // Expired codes go first, so a late one is not found below. This also has to come before the
    // iterators are taken, as erasing would invalidate them.
    std::erase_if(codes_, [now](const OpenCode& c) { return c.until <= now; });
    // Every code is compared, so the time taken says nothing of any of them.
    auto match = codes_.end();
    for (auto it = codes_.begin(); it != codes_.end(); ++it)
        if (constantTimeEqual(code, it->code)) match = it;
    if (match == codes_.end()) return false;
    // A code is removed on its first use; the same address opened again finds nothing and gets the
    // stale page.
    codes_.erase(match);
    return true;
}

// Browsers keep cookies by host name, not by port: each host's cookie is named after its
// port, so two hosts opened in one browser do not take each other's place.
std::string HttpApi::cookieName() const { return "sysvane-" + std::to_string(port_); }

// Accepts either of two proofs: the token in its header, or the session secret in this host's
// cookie. An empty token or secret switches its own proof off, since an empty configured value
// would equal an empty one sent. A POST needs more than this and is held to the token by the
// request filter.
bool HttpApi::owner(const http::Request& req) const {
    if (!options_.token.empty() && constantTimeEqual(req.header("X-Sysvane-Token"), options_.token)) return true;
    if (options_.sessionSecret.empty()) return false;
    const std::string name = cookieName();
    // In the loop the comparison stands to the left of `|| found`, so a match already made does
    // not skip the later ones.
    bool found = false;
    for (const auto& [field, value] : req.headers) {
        // Names are matched in lower case, the form req.headers has to hold them in for this to
        // work. There may be several such fields, so the loop goes on after the first.
        if (field != "cookie") continue;
        std::string_view rest = value;
        // Takes one pair per turn. From "a=1; sysvane-8080=xyz" the first turn cuts off "a=1" and
        // leaves " sysvane-8080=xyz"; the second finds no semicolon, takes all that remains and
        // empties `rest`, which ends the loop.
        while (!rest.empty()) {
            auto end = rest.find(';');
            std::string_view pair = trimSpaces(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            // Split at the first equals sign, so a value may contain further ones.
            auto eq = pair.find('=');
            if (eq == std::string_view::npos || trimSpaces(pair.substr(0, eq)) != name) continue;
            // Every cookie of the name is compared, so the time taken says nothing of the secret.
            found = constantTimeEqual(std::string(trimSpaces(pair.substr(eq + 1))), options_.sessionSecret) || found;
        }
    }
    return found;
}

// A folder named in the options takes the place of the one beside the resources.
std::filesystem::path HttpApi::webDir() const {
    return options_.webDir.empty() ? host_.context().resourceDir() / "web" : options_.webDir;
}

// A file below web/, only when it really lies there (a symbolic link out of
// the folder is refused), is a regular file and is not too large.
std::optional<std::string> HttpApi::readWebFile(const std::string& name) const {
    std::error_code ec;
    // Both paths are resolved to their real places first, links included, since comparing them
    // means something only then. The error_code forms report a missing file without throwing.
    auto root = std::filesystem::canonical(webDir(), ec);
    if (ec) return std::nullopt;
    auto file = std::filesystem::canonical(root / name, ec);
    if (ec) return std::nullopt;
    // Compares whole path components, not characters. With the root /srv/web, the file
    // /srv/web/js/app.js runs through all of the root and stops at "js", so it is inside;
    // /srv/web-old/app.js already differs at "web-old". A path equal to the root itself is refused
    // too.
    auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (rootEnd != root.end() || fileAt == file.end()) return std::nullopt;
    // A name that leads to a folder is no file to serve; anything else in the way is said.
    if (std::filesystem::is_directory(file, ec)) return std::nullopt;
    // Only a FileError is turned into "no file" and logged; any other exception goes on to the
    // server's exception handler.
    try {
        return platform::readOutsideFile(file, kMaxWebFileBytes);
    } catch (const platform::FileError& e) {
        Logga::log(std::string("A dashboard file cannot be served: ") + e.what());
        return std::nullopt;
    }
}

// The result contains the API token, from index.html or from the plain page, so it may be sent
// only to a request that owner() has accepted.
std::string HttpApi::dashboardPage() {
    static constexpr std::string_view kTokenMark = "{{SYSVANE_TOKEN}}";
    auto page = readWebFile("index.html");
    if (page) {
        // Escaped because it is placed into HTML text.
        const std::string token = htmlEscape(options_.token);
        // Replaces every mark. Each search goes on behind the token just inserted, so inserted
        // text is not scanned again and the loop ends whatever the token contains.
        for (auto at = page->find(kTokenMark); at != std::string::npos; at = page->find(kTokenMark, at + token.size()))
            page->replace(at, kTokenMark.size(), token);
        return *page;
    }
    // exchange returns the former value, so just the first request logs this, even when several
    // arrive together.
    if (!missingPageSaid_.exchange(true))
        Logga::log("The dashboard's files are missing from " + webDir().string() + "; serving a plain page");
    // Carries the token in a meta element, so it is as private as the real page.
    std::string html =
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta name=\"sysvane-token\" content=\"" +
        htmlEscape(options_.token) +
        "\">\n"
        "<title>Sysvane</title></head><body>\n<h1>Sysvane</h1>\n"
        "<p>The widget host is running, but the dashboard's files (web/) were not found beside its resources. "
        "Its API is under <a href=\"/api/placements\">/api/</a>.</p>\n</body></html>\n";
    return html;
}

// Called once, from the constructor. Handlers outlive this call, so they capture `this`, pointers
// or copies, never references to its locals, and they read port_ when they run because bind()
// comes later.
void HttpApi::routes() {
    auto& s = *server_;
    // Fills in a body only where there is none; a handler that already wrote its own message keeps
    // it.
    s.onError([](const http::Request&, http::Response& res) {
        if (!res.body.empty()) return;
        int status = res.status;
        std::string message = status == 404   ? "no such resource"
                              : status == 413 ? "the request body is too large"
                              : status == 405 ? "method not allowed"
                                              : "the request was refused";
        sendError(res, status, message);
    });
    // A HostError brings its own status and a text meant for the caller. Other standard exceptions
    // are logged with their text while the caller sees just "internal error". Handlers may thus
    // let either kind escape.
    s.onException([](const http::Request&, http::Response& res, std::exception_ptr ep) {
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
    s.afterAnswer([this](const http::Request& req, const http::Response& res) {
        // Failed reads and refusals in the 400 range stay between the host and the one who asked.
        // A 503 is left out as well.
        if (req.method != "POST" || res.status < 500 || res.status == 503) return;
        // The message is recovered from the answer's own body, as sendError wrote it; a body of
        // another shape is published as "failed".
        auto body = nlohmann::json::parse(res.body, nullptr, false);
        std::string message =
            body.is_object() && body["error"].is_string() ? body["error"].get<std::string>() : "failed";
        host_.events().publish({{"type", "error"}, {"source", req.path}, {"status", res.status}, {"message", message}});
    });

    // The rules every request passes before it is routed.
    s.beforeRouting([this](const http::Request& req, http::Response& res) {
        // Returning true from this filter means the answer is complete and no route runs; false
        // lets routing go on. The checks run from method to Host, Origin, token and ownership, and
        // the first that fails decides the answer.
        if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
            res.setHeader("Allow", "GET, HEAD, POST");
            sendError(res, 405, "method not allowed");
            return true;
        }
        // DNS rebinding: only the bound address, or localhost, by name.
        std::string port = std::to_string(port_);
        // Host names do not depend on case, so both sides are lowered before they are compared.
        std::string hostHeader = http::asciiLower(req.header("Host"));
        std::vector<std::string> names{http::asciiLower(urlHost()), "localhost"};
        // A host bound to another loopback name, such as localhost, also answers to the numeric
        // address. ::1 is left out because an IPv6 listener there is not reached by it.
        if (isLoopback(options_.bindAddress) && options_.bindAddress != "::1") names.push_back("127.0.0.1");
        // Compares the whole header, so a longer name that merely begins with an accepted one does
        // not pass.
        auto allowedHost = [&](const std::string& h) {
            for (const auto& n : names)
                if (h == n + ":" + port || h == n) return true;
            return false;
        };
        if (!allowedHost(hostHeader)) {
            sendError(res, 403, "this host answers only to " + urlHost() + " or localhost");
            return true;
        }
        // Clients that send no Origin, such as command-line tools, are not refused here. When one
        // is sent it must match scheme, name and port in full; unlike for Host, a form without the
        // port is not accepted.
        if (req.hasHeader("Origin")) {
            std::string origin = http::asciiLower(req.header("Origin"));
            bool same = false;
            for (const auto& n : names) same = same || origin == "http://" + n + ":" + port;
            if (!same) {
                sendError(res, 403, "requests from another origin are refused");
                return true;
            }
        }
        // A POST needs the token itself, even from the owner's page: the browser sends the
        // cookie by itself, and only the token header proves the page meant to send it.
        if (req.method == "POST" &&
            (options_.token.empty() || !constantTimeEqual(req.header("X-Sysvane-Token"), options_.token))) {
            sendError(res, 403, "a state-changing request needs this host's token in X-Sysvane-Token");
            return true;
        }
        // Only the owner of the data directory reads the API: the token comes from serve.json
        // (readable by that user alone), the cookie from the one-time address made of it. The
        // page (which answers for itself), the address and the dashboard's files hold no secret.
        const bool open = req.path == "/" || req.path == "/open" || req.path.rfind("/web/", 0) == 0;
        // A POST has already shown the token by now, so the cookie makes a difference for GET and
        // HEAD only. A new route outside the open paths is covered without further work; one added
        // to them must guard itself.
        if (!open && !owner(req)) {
            sendError(res, 403,
                      "only the user this host runs for may use its API: send the token from serve.json in "
                      "X-Sysvane-Token, or open the dashboard with sysvane open");
            return true;
        }
        return false;
    });

    // ---- the dashboard ----
    s.get("/", [this](const http::Request& req, http::Response& res) {
        // The filter lets this path through for everyone, so ownership is checked here, before the
        // page with the token is built.
        if (!owner(req)) return sendPage(res, 403, kHowToOpenPage);
        sendPage(res, 200, dashboardPage());
    });
    // The one-time address: its token becomes the session cookie, and the browser is sent on
    // to / at once, so the token leaves the address bar.
    s.get("/open", [this](const http::Request& req, http::Response& res) {
        // Set ahead of the checks, so the refusal carries it too: the address holds the code, and
        // it should not travel on as a referrer. In the condition below, spendOpenCode stands
        // last, so a request refused for another reason leaves the code unused.
        res.setHeader("Referrer-Policy", "no-referrer");
        // Only a browser's GET spends the code: a HEAD (a link checker, a preview) does not.
        if (req.method != "GET" || options_.sessionSecret.empty() || !spendOpenCode(req.param("code")))
            return sendPage(res, 403, kStaleOpenPage);
        // A 303 makes the browser fetch the new address with GET.
        res.status = 303;
        res.setHeader("Cache-Control", "no-store");
        // The value is the session secret, not the API token. HttpOnly keeps page scripts from
        // reading it, SameSite=Strict keeps it off requests started by other sites, and with no
        // expiry given it lasts as long as the browser's session.
        res.setHeader("Set-Cookie",
                      cookieName() + "=" + options_.sessionSecret + "; HttpOnly; SameSite=Strict; Path=/");
        res.setHeader("Location", "/");
        res.setContent("", "text/plain; charset=utf-8");
    });
    // Only plain names below web/: no "..", no hidden files, a known extension.
    static const char* kWebFile = R"(/web/((?:[A-Za-z0-9_\-]+/)*[A-Za-z0-9_\-]+\.[a-z0-9]+))";
    // The capture is the path below web/: "/web/js/app.js" gives "js/app.js". A name may hold one
    // dot only, the one before the extension, so "app.min.js" does not match the pattern.
    s.get(kWebFile, [this](const http::Request& req, http::Response& res) {
        std::string name = req.matches[1];
        const char* type = webContentType(name);
        // An unknown extension is turned away before the disk is touched, with the same words as a
        // missing file.
        if (!type) return sendError(res, 404, "no such file");
        auto bytes = readWebFile(name);
        if (!bytes) return sendError(res, 404, "no such file");
        // The browser may keep a copy but must ask again before using it. That is looser than the
        // pages' no-store, as these files do not hold the token.
        res.setHeader("Cache-Control", "no-cache");
        res.setHeader("Content-Security-Policy", kPageSecurityPolicy);
        res.setHeader("X-Content-Type-Options", "nosniff");
        res.setContent(*bytes, type);
    });

    // A one-time address of the dashboard, for `sysvane open` (which has the token).
    s.post("/api/dashboard/address", [this](const http::Request&, http::Response& res) {
        // Being a POST, this has passed the token check; the cookie alone does not get a new
        // address.
        sendJson(res, 201, {{"url", newOpenUrl(kOpenCodeLifetime)}});
    });

    // ---- catalogue ----
    s.get("/api/catalogue", [this](const http::Request&, http::Response& res) {
        // The bundle is built anew for each request.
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
        // The arrays keep the bundle's order, and ordered_json keeps the keys in the order written
        // here.
        ordered_json controls = ordered_json::array();
        for (const auto& c : bundle.controls) controls.push_back({{"kind", c.kind}, {"type", c.type}});
        sendJson(
            res, 200,
            {{"widgets", widgets},
             {"liveActivity", {{"type", bundle.liveActivity.type}, {"attributes", bundle.liveActivity.attributes}}},
             {"controls", controls}});
    });

    // ---- placements ----
    s.get("/api/placements",
          [this](const http::Request&, http::Response& res) { sendJson(res, 200, host_.placementsJson()); });
    s.post("/api/placements", [this](const http::Request& req, http::Response& res) {
        // When nothing comes back, jsonBody has already sent the 400, so the handler just returns.
        // The other POST routes with a body do the same.
        auto body = jsonBody(req, res);
        if (!body) return;
        // Both must be strings before get() is called below, which would throw for another type.
        if (!(*body)["kind"].is_string() || !(*body)["family"].is_string())
            return sendError(res, 400, "say {\"kind\": KIND, \"family\": FAMILY}");
        sendJson(res, 201,
                 host_.addPlacement((*body)["kind"].get<std::string>(), (*body)["family"].get<std::string>()));
    });
    s.get(R"(/api/placements/([A-Za-z0-9_.\-]+))", [this](const http::Request& req, http::Response& res) {
        sendJson(res, 200, host_.placementJson(req.matches[1]));
    });
    s.post(R"(/api/placements/([A-Za-z0-9_.\-]+)/remove)", [this](const http::Request& req, http::Response& res) {
        sendJson(res, 200, host_.removePlacement(req.matches[1]));
    });

    // Nothing means an unknown word and leads to a 400; an absent parameter counts as light. The
    // routes take this helper and the next by copy, because they run after routes() has returned.
    auto appearanceOf = [](const http::Request& req) -> std::optional<ui::Appearance> {
        std::string a = req.hasParam("appearance") ? req.param("appearance") : "light";
        if (a == "light") return ui::Appearance::light;
        if (a == "dark") return ui::Appearance::dark;
        return std::nullopt;
    };
    // Takes 1 and 0 as well as the words. The two layers differ: an empty optional is a bad value,
    // while one holding false is a valid answer.
    auto backgroundOf = [](const http::Request& req) -> std::optional<bool> {
        std::string b = req.hasParam("background") ? req.param("background") : "true";
        if (b == "true" || b == "1") return true;
        if (b == "false" || b == "0") return false;
        return std::nullopt;
    };

    s.get(R"(/api/placements/([A-Za-z0-9_.\-]+)/picture\.(svg|png))",
          [this, appearanceOf, backgroundOf](const http::Request& req, http::Response& res) {
              PictureRequest p;
              p.format = req.matches[2];
              auto appearance = appearanceOf(req);
              auto background = backgroundOf(req);
              if (!appearance) return sendError(res, 400, "appearance is light or dark");
              if (!background) return sendError(res, 400, "background is true or false");
              p.appearance = *appearance;
              p.background = *background;
              // Without the parameter, the request keeps the scale PictureRequest starts with.
              if (req.hasParam("scale")) {
                  std::string text = req.param("scale");
                  double scale = 0;
                  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), scale);
                  // The whole text must be used up, so "2x" is refused, as is "+2", which
                  // from_chars does not read. The range is written as a negated "inside" test
                  // because NaN fails it that way and is refused too.
                  if (ec != std::errc() || end != text.data() + text.size() || !(scale >= 0.5 && scale <= 8))
                      return sendError(res, 400, "scale is a number from 0.5 to 8");
                  p.scale = scale;
              }
              std::string locale;
              if (!localeParam(req, res, locale)) return;
              // Has to be a named object that lives until the picture is drawn; an unnamed one
              // would end on this very line.
              Context::ScopedLocale inLocale(locale);
              std::string bytes = host_.picture(req.matches[1], p);
              res.setHeader("Cache-Control", "no-store");
              res.setContent(bytes, p.format == "png" ? "image/png" : "image/svg+xml");
          });
    s.get(R"(/api/placements/([A-Za-z0-9_.\-]+)/tree)",
          [this, appearanceOf, backgroundOf](const http::Request& req, http::Response& res) {
              // The same checks and defaults as for the picture, but without a scale.
              auto appearance = appearanceOf(req);
              auto background = backgroundOf(req);
              if (!appearance) return sendError(res, 400, "appearance is light or dark");
              if (!background) return sendError(res, 400, "background is true or false");
              std::string locale;
              if (!localeParam(req, res, locale)) return;
              Context::ScopedLocale inLocale(locale);
              sendJson(res, 200, host_.tree(req.matches[1], *appearance, *background));
          });
    s.post(R"(/api/placements/([A-Za-z0-9_.\-]+)/tap)", [this](const http::Request& req, http::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        // Fetching "y" may insert a key while `x` is still held. That is sound because
        // nlohmann::json keeps objects in a std::map, whose elements do not move; ordered_json
        // keeps them in a vector and would not allow it.
        const auto& x = (*body)["x"];
        const auto& y = (*body)["y"];
        if (!x.is_number() || !y.is_number()) return sendError(res, 400, "say {\"x\": points, \"y\": points}");
        // The same default as in the picture route, so a tap on a picture asked for without the
        // parameter is routed alike.
        bool background = true;
        if (body->contains("background")) {
            if (!(*body)["background"].is_boolean()) return sendError(res, 400, "background is true or false");
            background = (*body)["background"].get<bool>();
        }
        // Routed in the language the viewer's picture was drawn in: texts of other widths move targets.
        std::string locale;
        // Here the language comes from the body, so localeParam does not serve. A value that is
        // present but not a string, null included, is refused and not taken as absent.
        if (body->contains("locale")) {
            auto named =
                (*body)["locale"].is_string() ? viewerLocale((*body)["locale"].get<std::string>()) : std::nullopt;
            if (!named) return sendError(res, 400, "locale is a language such as en or de_DE");
            locale = *named;
        }
        Context::ScopedLocale inLocale(locale);
        TapResult r = host_.tap(req.matches[1], x.get<double>(), y.get<double>(), background);
        sendJson(res, 200,
                 {{"action", r.action}, {"target", r.target ? ordered_json(*r.target) : ordered_json(nullptr)}});
    });

    // ---- reloads ----
    s.post("/api/reload", [this](const http::Request& req, http::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        // A body without "kind" reads as null too, so {} reloads every kind just as {"kind": null}
        // does. A name is looked up before the reload, so an unknown one gets a 404.
        const auto& kind = (*body)["kind"];
        if (kind.is_null()) host_.reloadAllTimelines();
        else if (!kind.is_string())
            return sendError(res, 400, "say {\"kind\": KIND} or {\"kind\": null} for every kind");
        else if (!findWidget(kind.get<std::string>()))
            return sendError(res, 404, "no widget kind '" + kind.get<std::string>() + "'");
        else host_.reloadTimelines(kind.get<std::string>());
        sendJson(res, 200, {{"kind", kind}});
    });

    // ---- controls ----
    s.get("/api/controls",
          [this](const http::Request&, http::Response& res) { sendJson(res, 200, host_.controlsJson()); });
    s.post(R"(/api/controls/([A-Za-z0-9_]+))", [this](const http::Request& req, http::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        // Three cases reach runControl: true, false, or nothing when the body names no value. An
        // explicit null is refused.
        std::optional<bool> value;
        if (body->contains("value")) {
            if (!(*body)["value"].is_boolean()) return sendError(res, 400, "value is true or false");
            value = (*body)["value"].get<bool>();
        }
        sendJson(res, 200, host_.runControl(req.matches[1], value));
    });

    // ---- links ----
    s.post("/api/open", [this](const http::Request& req, http::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        if (!(*body)["url"].is_string()) return sendError(res, 400, "say {\"url\": URL}");
        std::string url = (*body)["url"].get<std::string>();
        // A false result means the link was not taken, and it is answered as the caller's mistake.
        if (!host_.openLink(url, "open")) return sendError(res, 400, "not one of the app's links");
        sendJson(res, 200, {{"url", url}});
    });

    // ---- settings of the shared suite ----
    s.get("/api/settings", [this](const http::Request&, http::Response& res) {
        // Opened for this request alone; no handle is kept between requests.
        platform::SqlitePreferences store(options_.dataDir);
        std::string suite = appGroupIdentifier();
        // Read only: a suite nobody wrote yet is all defaults, and looking creates nothing. One
        // that is there but cannot be opened reads as defaults too, as the widgets read it: the
        // answer says so, rather than showing every value as merely unset.
        std::string problem;
        auto domain = store.open(suite, platform::SqlitePreferences::Mode::read, &problem);
        ordered_json keys = ordered_json::array();
        for (const auto& k : settingKeys()) {
            // Keys of other domains are left out of the answer.
            if (k.domain != SettingDomain::shared) continue;
            // Stays empty when the suite did not open or the key is not set, and is then listed as
            // a null "stored" beside the default. A suite that opened but cannot be read ends the
            // request with a 500.
            std::optional<platform::PreferenceValue> value;
            if (domain && !domain->read(k.key, value))
                return sendError(res, 500, "cannot read the shared suite: " + domain->lastError());
            keys.push_back(
                {{"key", k.key},
                 {"kind", kindName(k.kind)},
                 {"type", settingNaturalType(k.kind)},
                 {"default", k.fallback},
                 {"meaning", k.meaning},
                 {"stored", value ? settingValueJson(std::string(k.key), suite, *value) : ordered_json(nullptr)}});
        }
        // Listed in the same form, with a "host" mark to tell them apart, and always as booleans.
        for (const auto& k : kHostKeys) {
            std::optional<platform::PreferenceValue> value;
            if (domain && !domain->read(std::string(k.key), value))
                return sendError(res, 500, "cannot read the shared suite: " + domain->lastError());
            keys.push_back(
                {{"key", k.key},
                 {"kind", "boolean"},
                 {"type", "bool"},
                 {"default", k.fallback},
                 {"meaning", k.meaning},
                 {"host", true},
                 {"stored", value ? settingValueJson(std::string(k.key), suite, *value) : ordered_json(nullptr)}});
        }
        sendJson(res, 200,
                 {{"domain", suite},
                  {"problem", problem.empty() ? ordered_json(nullptr)
                                              : ordered_json(problem + "; every value reads as its default")},
                  {"keys", keys}});
    });
    s.post(R"(/api/settings/([A-Za-z0-9_]+))", [this](const http::Request& req, http::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        std::string key = req.matches[1];
        // The key must be known from one of two tables, the shared suite's or the host's own; an
        // invented name gets a 404 and is not written.
        const SettingKey* known = findSettingKey(SettingDomain::shared, key);
        const bool hostKey = findHostKey(key) != nullptr;
        if (!known && !hostKey) return sendError(res, 404, "'" + key + "' is not a key of the shared suite");
        const SettingKind kind = known ? known->kind : SettingKind::boolean;
        // The key's natural type applies unless the body asks for another one.
        std::string type = settingNaturalType(kind);
        if (body->contains("type")) {
            // The string check must come first: isSettingType is handed the JSON value itself, and
            // converting one that is not a string would throw.
            if (!(*body)["type"].is_string() || !isSettingType((*body)["type"]))
                return sendError(res, 400, "unknown type");
            type = (*body)["type"].get<std::string>();
        }
        // contains() is needed here. Indexing a missing "value" would yield null, and null removes
        // the key, so an incomplete request would delete a setting.
        if (!body->contains("value")) return sendError(res, 400, "say {\"value\": VALUE} (null removes the key)");
        const auto& v = (*body)["value"];
        std::optional<platform::PreferenceValue> value;
        // Stricter than for the other keys: the string "true" is refused, only a JSON boolean or
        // null will do.
        if (hostKey && !v.is_null() && !v.is_boolean()) return sendError(res, 400, key + " is true or false");
        // Null skips the range, since removing a ranged key is allowed.
        if (auto range = numberRange(key); range && !v.is_null()) {
            if (auto why = rangeRefusal(key, *range, v)) return sendError(res, 400, *why);
            // Numbers as numbers: the text the extension parses, whatever type was asked for.
            if (type != "text" && type != "number") return sendError(res, 400, key + " is a number, kept as text");
        }
        if (!v.is_null()) {
            // Brings the value to the text form the parser takes: a string as it is, without
            // quotes, and others as JSON text, so true becomes "true" and 5 becomes "5". Arrays
            // and objects are refused right after.
            std::string text = v.is_string() ? v.get<std::string>() : jsonText(v);
            if (!v.is_string() && !v.is_boolean() && !v.is_number())
                return sendError(res, 400, "value is a string, a number, a boolean or null");
            // A value that does not fit its type is the caller's mistake. Uncaught, the
            // CommandError would not be answered as a 400.
            try {
                value = parseSettingValue(SettingDomain::shared, key, type, text);
            } catch (const CommandError& e) {
                return sendError(res, 400, e.what());
            }
            // Parsing alone is not enough: a value can be well formed for the type asked for and
            // still be of a type that this key's kind is not read from.
            if (!settingTypeReadable(kind, type))
                return sendError(res, 400, "the extension reads '" + key + "' as " + std::string(kindName(kind)));
        }
        // Reached only after every check has passed. The mode below may create the suite, so a
        // refused request leaves nothing behind.
        platform::SqlitePreferences store(options_.dataDir);
        std::string why;
        auto domain = store.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create, &why);
        if (!domain) return sendError(res, 500, "the shared suite cannot be opened: " + why);
        // An empty value stands for null and removes the key.
        if (!domain->write(key, value))
            return sendError(res, 500, "cannot write the shared suite: " + domain->lastError());
        // Told only after the write succeeded, so whoever reads on this call finds the new value.
        host_.settingsChanged();
        sendJson(res, 200,
                 {{"key", key},
                  {"stored", value ? settingValueJson(key, appGroupIdentifier(), *value) : ordered_json(nullptr)}});
    });

    // ---- where the configuration document comes from (own domain; keys never leave it) ----
    s.get("/api/config/source", [this](const http::Request&, http::Response& res) {
        Context& ctx = host_.context();
        ordered_json out = configSourceJson(ctx);
        // Says whether a configuration document is stored in the settings, without sending the
        // document.
        out["cached"] = ctx.settings().object(kConfigurationsKey).has_value();
        sendJson(res, 200, out);
    });
    s.post("/api/config/source", [this](const http::Request& req, http::Response& res) {
        auto body = jsonBody(req, res);
        if (!body) return;
        ConfigSourceChange change;
        // Pairs each JSON name with the member it fills. A name not in the body leaves its member
        // untouched, while an empty string is passed on as given. All three are checked before
        // anything is written, so one bad field stops the whole change.
        for (auto [name, field] :
             {std::pair{"baseAddress", &change.baseAddress}, std::pair{"masterKey", &change.masterKey},
              std::pair{"developKey", &change.developKey}}) {
            if (!body->contains(name)) continue;
            if (!(*body)[name].is_string()) return sendError(res, 400, std::string(name) + " is text");
            *field = (*body)[name].get<std::string>();
        }
        // Splits the blame: a refused value is a 400 for the caller, while a failure to store is a
        // 500, which the afterAnswer hook also publishes to stream viewers.
        try {
            writeConfigSource(host_.context(), change);
        } catch (const CommandError& e) {
            return sendError(res, 400, e.what());
        } catch (const ConfigSourceNotStored& e) {
            return sendError(res, 500, e.what());
        }
        sendJson(res, 200, configSourceJson(host_.context()));
    });

    // ---- the live activity ----
    if (ActivityHost* activity = options_.activity) {
        // These routes exist only when the options supply an activity. The handlers keep the bare
        // pointer, so the object must live as long as the server runs.
        s.get("/api/activity",
              [activity](const http::Request&, http::Response& res) { sendJson(res, 200, activity->current()); });
        // Returns nothing when the body was bad and the answer is already sent. A good body
        // without a state gives a JSON null, which is a value.
        auto stateOf = [](const http::Request& req, http::Response& res) -> std::optional<nlohmann::json> {
            auto body = jsonBody(req, res);
            if (!body) return std::nullopt;
            return body->contains("contentState") ? (*body)["contentState"] : nlohmann::json(nullptr);
        };
        s.post("/api/activity/start", [activity, stateOf](const http::Request& req, http::Response& res) {
            // The condition tests whether there is a value at all, so a JSON null still starts the
            // activity with null.
            if (auto state = stateOf(req, res)) sendJson(res, 201, activity->start(*state));
        });
        s.post("/api/activity/update", [activity, stateOf](const http::Request& req, http::Response& res) {
            if (auto state = stateOf(req, res)) sendJson(res, 200, activity->update(*state));
        });
        s.post("/api/activity/end",
               [activity](const http::Request&, http::Response& res) { sendJson(res, 200, activity->end()); });
        s.post("/api/activity/tap", [this, activity](const http::Request& req, http::Response& res) {
            auto body = jsonBody(req, res);
            if (!body) return;
            const auto& x = (*body)["x"];
            const auto& y = (*body)["y"];
            // All three fields are fetched before any is checked; a missing one reads as null and
            // falls to the shared 400.
            const auto& named = (*body)["presentation"];
            if (!x.is_number() || !y.is_number() || !named.is_string())
                return sendError(res, 400, "say {\"x\": points, \"y\": points, \"presentation\": NAME}");
            auto presentation = activityPresentationNamed(named.get<std::string>());
            if (!presentation) return sendError(res, 404, "no presentation '" + named.get<std::string>() + "'");
            // The layout comes from the activity, but the tap is routed by the host, which gives
            // the same kind of result as a tap on a placement.
            TapResult r = host_.routeTap(activity->layout(*presentation), x.get<double>(), y.get<double>());
            sendJson(res, 200,
                     {{"action", r.action}, {"target", r.target ? ordered_json(*r.target) : ordered_json(nullptr)}});
        });
        s.get(R"(/api/activity/([A-Za-z]+)(\.svg|\.png|/tree))",
              [activity](const http::Request& req, http::Response& res) {
                  auto presentation = activityPresentationNamed(std::string(req.matches[1]));
                  if (!presentation)
                      return sendError(res, 404, "no presentation '" + std::string(req.matches[1]) + "'");
                  // The capture includes the leading dot or slash, which is why it is mapped to a
                  // format name below; what is neither picture type is the tree.
                  std::string kind = req.matches[2];
                  std::string format = kind == ".svg" ? "svg" : kind == ".png" ? "png" : "tree";
                  std::string a = req.hasParam("appearance") ? req.param("appearance") : "light";
                  if (a != "light" && a != "dark") return sendError(res, 400, "appearance is light or dark");
                  // Used when no scale is given. from_chars may overwrite it below, but a failed
                  // parse ends the request before it is used.
                  double scale = 2;
                  if (req.hasParam("scale")) {
                      std::string text = req.param("scale");
                      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), scale);
                      if (ec != std::errc() || end != text.data() + text.size() || !(scale >= 0.5 && scale <= 8))
                          return sendError(res, 400, "scale is a number from 0.5 to 8");
                  }
                  std::string locale;
                  if (!localeParam(req, res, locale)) return;
                  Context::ScopedLocale inLocale(locale);
                  // The tree comes from the same call as the pictures, by its format name, and is
                  // sent as JSON.
                  std::string bytes = activity->picture(*presentation, format, scale,
                                                        a == "dark" ? ui::Appearance::dark : ui::Appearance::light);
                  res.setHeader("Cache-Control", "no-store");
                  res.setContent(bytes, format == "png"   ? "image/png"
                                        : format == "svg" ? "image/svg+xml"
                                                          : "application/json");
              });
    }

    // ---- notifications ----
    if (NotificationHost* notifications = options_.notifications) {
        // As with the activity, the routes are present only when the options supply a notification
        // host, and the bare pointer must stay good while the server runs.
        s.get("/api/notifications", [notifications](const http::Request&, http::Response& res) {
            sendJson(res, 200, notifications->json());
        });
        s.post("/api/notifications/authorization", [notifications](const http::Request& req, http::Response& res) {
            auto body = jsonBody(req, res);
            if (!body) return;
            // A missing "allow" is refused, not taken as false.
            if (!(*body)["allow"].is_boolean())
                return sendError(res, 400, "say {\"allow\": true} or {\"allow\": false}");
            sendJson(res, 200, notifications->setAuthorization((*body)["allow"].get<bool>()));
        });
    }

    // ---- status ----
    s.get("/api/status", [this](const http::Request&, http::Response& res) {
        // "streams" is the number open at this moment: each accepted stream adds one and its
        // closing callback takes it off. The placements are counted by building their list.
        sendJson(res, 200,
                 {{"version", SYSVANE_VERSION},
                  {"locale", host_.context().text().locale()},
                  {"placements", host_.placementsJson().size()},
                  {"pictures", host_.drawsDone()},
                  {"streams", streams_.load()},
                  {"lastEventId", host_.events().lastId()},
                  {"clean", cleanFigures(host_.context())}});
    });

    // ---- the event stream ----
    s.get("/api/events", [this](const http::Request& req, http::Response& res) {
        // Takes a place first and looks at the former count after, so two requests at once cannot
        // both get the last place. With maxStreams at 4, the fifth sees 4, gives its place back
        // and is told to retry.
        if (streams_.fetch_add(1) >= options_.maxStreams) {
            --streams_;
            res.setHeader("Retry-After", "5");
            return sendError(res, 503, "too many event streams");
        }
        std::optional<std::uint64_t> lastId;
        // The header wins over the parameter. A browser's EventSource sends the header by itself
        // when it reconnects, but a page cannot set it, so the parameter serves a first
        // connection.
        std::string last = req.hasHeader("Last-Event-ID") ? req.header("Last-Event-ID") : req.param("lastEventId");
        if (!last.empty()) {
            std::uint64_t v = 0;
            // The whole text must be an unsigned number that fits 64 bits. "-1", "12a" and a
            // number too large all count as unreadable; no id at all leaves lastId empty.
            auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), v);
            if (ec == std::errc() && end == last.data() + last.size()) lastId = v;
            else lastId = ~std::uint64_t{0};  // unreadable: the client must resync
        }
        auto sub = host_.events().subscribe(lastId);
        // The writer below is called again and again after this handler has returned, so what it
        // remembers between calls lives in a shared object, not on the stack.
        struct StreamState {
            bool first = true;
            std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
        };
        auto state = std::make_shared<StreamState>();
        // Copied out because the writer runs after the handler is done and must not rely on the
        // request still being there.
        const int connection = req.connection;
        res.setHeader("Cache-Control", "no-store");
        res.setStream(
            "text/event-stream",
            [sub, state, connection](http::StreamSink& sink) {
                // The first call only tells the browser to wait 2000 ms before reconnecting;
                // events follow from the next call on.
                if (state->first) {
                    state->first = false;
                    static const std::string retry = "retry: 2000\n\n";
                    return sink.write(retry);
                }
                // Waits in short steps, looking each time whether the viewer is still there: a
                // write alone would notice it gone only a keep-alive or two later, and until
                // then its stream holds a worker and a stream place.
                auto next = sub->next(kStreamHangupCheck);
                std::string frame;
                switch (next.status) {
                    case EventBus::Subscription::Status::event:
                    // A resync is sent as an ordinary frame and the stream goes on.
                    case EventBus::Subscription::Status::resync: frame = sseFrame(next.event); break;
                    case EventBus::Subscription::Status::idle:
                        // Returning false ends the stream, which leads to the cleanup callback.
                        if (http::clientLeft(connection)) return false;
                        // Still alive and written to recently: 14 seconds after the last write
                        // this returns without sending, from 15 seconds on it falls to the
                        // keep-alive.
                        if (std::chrono::steady_clock::now() - state->lastWrite < kStreamKeepAlive) return true;
                        // A line beginning with a colon is a comment in the event stream format,
                        // so clients ignore it.
                        frame = ": keep-alive\n\n";
                        break;
                    // The bus has ended the subscription, so the stream is finished in good order
                    // and not broken off.
                    case EventBus::Subscription::Status::closed: sink.done(); return true;
                }
                // Set for events and keep-alives alike, which is why only silent streams get the
                // latter.
                state->lastWrite = std::chrono::steady_clock::now();
                // The result of the write is handed back, so one that fails ends the stream.
                return sink.write(frame);
            },
            [this, sub] {
                // Undoes what the handler took: the subscription and the place counted at the
                // start. The refused path gives its place back itself and never sets up this
                // callback, so each place is returned once.
                host_.events().unsubscribe(sub);
                --streams_;
            });
    });
}

}  // namespace sysvane::host
