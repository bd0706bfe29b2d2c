/*
 * Parses a toggle's text and runs intents, opening the app before performing.
 */
#include "platform/intents.hpp"

namespace sysvane::platform {

bool SetValueIntent::setParameter(std::string_view name, std::string_view text) {
    if (name != "value") return false;
    // Matching is exact: "True" returns false and leaves `value` as it was.
    if (text == "true" || text == "1") value = true;
    else if (text == "false" || text == "0") value = false;
    else return false;
    return true;
}

// Both references must outlive the awaitable.
asio::awaitable<IntentResult> runIntent(AppIntent& intent, IntentHost& host) {
    if (intent.openAppWhenRun()) host.openApp();
    co_return co_await intent.perform(host);
}

}  // namespace sysvane::platform
