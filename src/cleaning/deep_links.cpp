/*
 * Keeps the fixed addresses in one table, which is searched by action or by text, and picks the
 * address for a tap on a memory area from two settings. Both lookups scan the same rows, so an
 * address that `deepLink` finds is also known to `isKnownDeepLink`.
 */
#include "cleaning/deep_links.hpp"

namespace sysvane {

const std::vector<DeepLink>& deepLinkTable() {
    using A = DeepLinkAction;
    static const std::vector<DeepLink> table{
        {A::showCpu, "sysvane://action?showCpu", "show the processor screen"},
        {A::showStorage, "sysvane://action?showStorage", "show the storage screen"},
        {A::showBattery, "sysvane://action?showBattery", "show the battery screen"},
        {A::showNetwork, "sysvane://action?showNetwork", "show the network screen"},
        {A::showDevice, "sysvane://action?showDevice", "show the device screen"},
        {A::showRam, "sysvane://action?showRam", "show the memory screen"},
        {A::cleanRam, "sysvane://action?cleanRam", "clean memory"},
        {A::deepCleanRam, "sysvane://action?deepCleanRam", "clean memory in deep mode"},
    };
    return table;
}

std::string_view deepLink(DeepLinkAction action) {
    for (const auto& link : deepLinkTable())
        if (link.action == action) return link.url;
    // An action without a row yields an empty view, so a new enumerator needs a row as well.
    return {};
}

bool isKnownDeepLink(std::string_view text) {
    for (const auto& link : deepLinkTable())
        if (link.url == text) return true;
    return false;
}

std::string_view memoryActionLink(Context& ctx) {
    const auto& settings = ctx.settings();
    // The order matters when both settings are on: prevention wins, and the tap only shows the
    // memory screen.
    if (settings.boolValue("preventCleanRAMFromWidget")) return deepLink(DeepLinkAction::showRam);
    if (settings.boolValue("cleanRAMInDeepModeFromWidget")) return deepLink(DeepLinkAction::deepCleanRam);
    return deepLink(DeepLinkAction::cleanRam);
}

}  // namespace sysvane
