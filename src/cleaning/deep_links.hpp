// The addresses by which widgets, controls and the live activity hand the user
// over to the main application. Built from fixed strings, never parsed.
#pragma once

#include <string_view>
#include <vector>

#include "context.hpp"

namespace sysvane {

enum class DeepLinkAction {
    showCpu,
    showStorage,
    showBattery,
    showNetwork,
    showDevice,
    showRam,
    cleanRam,
    deepCleanRam
};

struct DeepLink {
    DeepLinkAction action;
    std::string_view url;
    std::string_view meaning;  // what the main application does with it
};

// The eight links, in this order.
const std::vector<DeepLink>& deepLinkTable();
std::string_view deepLink(DeepLinkAction action);
// True only for the exact text of one of the eight links.
bool isKnownDeepLink(std::string_view text);

// The tap target of every memory area, chosen afresh each time from the settings:
// showRam when cleaning from widgets is prevented, else the deep or normal clean link.
std::string_view memoryActionLink(Context& ctx);

}  // namespace sysvane
