// Address parsing, query composition and redaction for the HTTP seam, over
// libcurl's URL parser and escaping.
#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

#include "platform/curl_library.hpp"
#include "platform/http.hpp"

namespace sysvane::platform {

namespace {

bool allowedCharacter(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
        case '"':
        case '<':
        case '>':
        case '\\':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}': return false;
        default: return true;
    }
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;
Url newUrl() { return Url(curl_url()); }

// One part of a parsed address, or nothing when it is absent.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

// Every byte but the unreserved ones (letters, digits, "-._~") as %XX.
std::string percentEncode(std::string_view text) {
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped) throw std::bad_alloc();
    std::string out(escaped);
    curl_free(escaped);
    return out;
}

std::string percentDecode(std::string_view text) {
    int length = 0;
    char* decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
    if (!decoded) throw std::bad_alloc();
    std::string out(decoded, static_cast<std::size_t>(length));
    curl_free(decoded);
    return out;
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::optional<HttpsAddress> parseHttpsAddress(std::string_view text) {
    // libcurl is lenient where a logged, configured address should not be:
    // blanks, control and non-ASCII bytes are refused before it parses.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return allowedCharacter(c); }))
        return std::nullopt;
    // libcurl also reads "https:x" and "https:///x" as addresses; here the
    // authority must follow "scheme://" at once.
    auto separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0 || separator + 3 >= text.size() ||
        std::string_view("/?#").find(text[separator + 3]) != std::string_view::npos)
        return std::nullopt;
    Url url = newUrl();
    if (!url) throw std::bad_alloc();
    // No default scheme: a relative reference is not an address.
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
    HttpsAddress out;
    out.scheme = lowerCase(part(url.get(), CURLUPART_SCHEME).value_or(""));
    if (out.scheme != "https") return std::nullopt;
    // User information is refused: a secret does not belong in an address that is logged.
    if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) || part(url.get(), CURLUPART_OPTIONS))
        return std::nullopt;
    auto host = part(url.get(), CURLUPART_HOST);
    if (!host || host->empty() || *host == "[]") return std::nullopt;
    out.authority = *host;
    if (auto port = part(url.get(), CURLUPART_PORT)) out.authority += ":" + *port;
    out.path = part(url.get(), CURLUPART_PATH).value_or("");  // "/" at least: libcurl fills in an empty path
    out.query = part(url.get(), CURLUPART_QUERY);
    out.fragment = part(url.get(), CURLUPART_FRAGMENT);
    return out;
}

std::string composeAddress(const HttpsAddress& address, const std::vector<std::pair<std::string, std::string>>& items) {
    std::string out = address.scheme + "://" + address.authority + address.path;
    if (!items.empty()) {
        out += '?';
        bool first = true;
        for (const auto& [name, value] : items) {
            if (!first) out += '&';
            first = false;
            out += percentEncode(name);
            out += '=';
            out += percentEncode(value);
        }
    }
    if (address.fragment) out += "#" + *address.fragment;
    return out;
}

std::string redactQueryItem(std::string_view address, std::string_view name) {
    auto question = address.find('?');
    if (question == std::string_view::npos) return std::string(address);
    auto hash = address.find('#', question);
    std::string_view query =
        address.substr(question + 1, hash == std::string_view::npos ? std::string_view::npos : hash - question - 1);
    std::string out(address.substr(0, question + 1));
    std::size_t start = 0;
    bool first = true;
    while (start <= query.size()) {
        auto amp = query.find_first_of("&;", start);
        std::string_view item =
            query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (!first) out += query[start - 1];
        first = false;
        auto eq = item.find('=');
        std::string_view itemName = item.substr(0, eq);
        // Names are compared after undoing the escapes a key name could hide behind.
        if (lowerCase(percentDecode(itemName)) == lowerCase(name)) {
            out += std::string(itemName) + "=REDACTED";
        } else {
            out += item;
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    if (hash != std::string_view::npos) out += address.substr(hash);
    return out;
}

}  // namespace sysvane::platform
