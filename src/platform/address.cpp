// Address parsing, query composition and redaction for the HTTP seam.
#include <algorithm>
#include <cctype>

#include "platform/http.hpp"

namespace sysvane::platform {

namespace {

bool allowedCharacter(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}': return false;
        default: return true;
    }
}

bool unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string percentEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

std::optional<HttpsAddress> parseHttpsAddress(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return allowedCharacter(c); }))
        return std::nullopt;
    auto colon = text.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    HttpsAddress out;
    for (char c : text.substr(0, colon)) out.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (out.scheme != "https") return std::nullopt;

    std::string_view rest = text.substr(colon + 3);
    auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    // The host must be there: ":443" alone is not an address.
    std::string_view host = authority;
    if (host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        std::string_view after = host.substr(close + 1);
        if (!after.empty() && after.front() != ':') return std::nullopt;
        host = host.substr(0, close + 1);
        authority = authority.substr(0, close + 1 + after.size());
    } else {
        auto portColon = host.find(':');
        if (portColon != std::string_view::npos) {
            std::string_view port = host.substr(portColon + 1);
            if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                return std::nullopt;
            host = host.substr(0, portColon);
        }
        if (host.empty()) return std::nullopt;
    }
    out.authority = std::string(authority);

    auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        out.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    auto question = rest.find('?');
    if (question != std::string_view::npos) {
        out.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    out.path = std::string(rest);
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
    std::string_view query = address.substr(question + 1, hash == std::string_view::npos ? std::string_view::npos
                                                                                         : hash - question - 1);
    std::string out(address.substr(0, question + 1));
    std::size_t start = 0;
    bool first = true;
    while (start <= query.size()) {
        auto amp = query.find_first_of("&;", start);
        std::string_view item = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (!first) out += query[start - 1];
        first = false;
        auto eq = item.find('=');
        std::string_view itemName = item.substr(0, eq);
        // Names are compared after undoing the one escape a key name could hide behind.
        std::string decoded;
        for (std::size_t i = 0; i < itemName.size(); ++i) {
            if (itemName[i] == '%' && i + 2 < itemName.size() &&
                std::isxdigit(static_cast<unsigned char>(itemName[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(itemName[i + 2]))) {
                decoded += static_cast<char>(std::stoi(std::string(itemName.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                decoded += itemName[i];
            }
        }
        std::transform(decoded.begin(), decoded.end(), decoded.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string lowerName(name);
        std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (decoded == lowerName) {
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
