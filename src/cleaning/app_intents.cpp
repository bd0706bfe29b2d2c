/*
 * Turns an intent's type name into a fresh object and carries out the two small intents. One
 * static table pairs names with factory functions; both the name list and makeIntent() read it, so
 * they cannot disagree. A link is stored unchecked and tested only when perform() runs, so that
 * only a known deep link reaches the host.
 */
#include "cleaning/app_intents.hpp"

#include <cstdio>

#include "cleaning/deep_links.hpp"
#include "platform/log.hpp"

namespace sysvane {

namespace {

// Outside text in a log line: quoted, control bytes escaped, so it cannot forge lines.
std::string quotedForLog(std::string_view text) {
    std::string out = "\"";
    // The cut at 200 bytes comes before escaping, so the quoted result can be longer than that.
    // Reading as unsigned char keeps UTF-8 bytes from 0x80 up out of the control range; as
    // negative signed values they would compare below 0x20. A newline comes out as \x0a.
    for (unsigned char c : text.substr(0, 200)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > 200) out += "...";
    return out + "\"";
}

}  // namespace

bool LaunchAppIntent::setParameter(std::string_view name, std::string_view text) {
    if (name != "widgetUrl") return false;
    widgetUrl = std::string(text);
    return true;
}

// A missing or unknown link is logged, not reported: the caller gets the same empty result in each
// case.
asio::awaitable<platform::IntentResult> LaunchAppIntent::perform(platform::IntentHost& host) {
    if (!widgetUrl) {
        Logga::log("LaunchAppIntent has no widgetUrl; nothing opened");
    } else if (!isKnownDeepLink(*widgetUrl)) {
        Logga::log("LaunchAppIntent: " + quotedForLog(*widgetUrl) + " is not a link of this app; nothing opened");
    } else {
        host.openURL(*widgetUrl);
    }
    co_return platform::IntentResult::empty();
}

asio::awaitable<platform::IntentResult> UpdateWindgetUIIntent::perform(platform::IntentHost&) {
    co_return platform::IntentResult::empty();
}

namespace {

using IntentFactory = std::unique_ptr<platform::AppIntent> (*)(const CleaningServices&);

template <class Intent>
std::unique_ptr<platform::AppIntent> makeClean(const CleaningServices& s) {
    return std::make_unique<Intent>(s);
}
// Ignores the services so that its signature matches IntentFactory and both sorts of intent fit
// one table.
template <class Intent>
std::unique_ptr<platform::AppIntent> makePlain(const CleaningServices&) {
    return std::make_unique<Intent>();
}

struct IntentRow {
    std::string_view typeName;
    IntentFactory make;
};

const std::vector<IntentRow>& intentTable() {
    static const std::vector<IntentRow> table{
        {"RAMCleanIntent", makeClean<RAMCleanIntent>},
        {"RAMDeepCleanIntent", makeClean<RAMDeepCleanIntent>},
        {"RAMCleanSetValueIntent", makeClean<RAMCleanSetValueIntent>},
        {"RAMDeepCleanSetValueIntent", makeClean<RAMDeepCleanSetValueIntent>},
        {"LaunchAppIntent", makePlain<LaunchAppIntent>},
        {"UpdateWindgetUIIntent", makePlain<UpdateWindgetUIIntent>},
    };
    return table;
}

}  // namespace

const std::vector<std::string_view>& intentTypeNames() {
    // The views point at string literals, so they stay valid for the life of the process.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const auto& row : intentTable()) out.push_back(row.typeName);
        return out;
    }();
    return names;
}

std::unique_ptr<platform::AppIntent> makeIntent(std::string_view typeName, const CleaningServices& services) {
    for (const auto& row : intentTable())
        if (row.typeName == typeName) return row.make(services);
    return nullptr;
}

}  // namespace sysvane
