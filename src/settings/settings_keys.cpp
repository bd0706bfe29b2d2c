/*
 * Holds a constant table describing preference keys and answers lookups over it. settingKeys()
 * gives a view of the whole table, findSettingKey() walks that view, and kindName() puts a row's
 * kind into words. No preference is read here: the fallback texts only describe defaults that the
 * readers apply themselves, so the two have to be changed together.
 */
#include "settings/settings_keys.hpp"

#include <array>

namespace sysvane {

namespace {
using K = SettingKind;
using D = SettingDomain;

// The size is written out, so an extra row fails to compile, but a removed row without a smaller
// size leaves a blank entry at the end. A key name alone does not identify a row: configurations
// appears once for each domain, with different fallbacks.
constexpr std::array<SettingKey, 21> kKeys{{
    {keys::preventCleanRAMFromWidget, D::shared, K::boolean, "false",
     "memory areas open the memory screen instead of cleaning"},
    {keys::cleanRAMInDeepModeFromWidget, D::shared, K::boolean, "false", "memory areas ask for a deep clean"},
    {keys::isInactiveRAMHide, D::shared, K::boolean, "false", "inactive memory counts as free, not used"},
    {keys::isReleasableSTORAGEShow, D::shared, K::boolean, "false", "releasable space shown apart from free space"},
    {keys::widgetBackgroundColor, D::shared, K::archivedColour, "asset colour WidgetBackground",
     "background of every widget"},
    {keys::widgetChartsColor, D::shared, K::archivedColour, "colour for the percentage (clear = automatic)",
     "fill of charts, gauges and bars"},
    {keys::widgetLabelsColor, D::shared, K::archivedColour, "label colour", "text of the widgets"},
    {keys::widgetIconsColor, D::shared, K::archivedColour, "label colour", "symbols and icons of the widgets"},
    {keys::allLocalNotification, D::shared, K::boolean, "false", "notifications at any hour, not only 7 to 22"},
    {keys::ramLocalNotification, D::shared, K::boolean, "false", "memory-use notification enabled"},
    {keys::usedRamPercentForNotification, D::shared, K::numberText, "97",
     "memory use in percent that triggers the notification"},
    {keys::tempLocalNotification, D::shared, K::boolean, "false", "thermal-state notification enabled"},
    {keys::tempLocalNotificationThermalState, D::shared, K::archivedIntList, "no thermal notification",
     "thermal states that notify (0 nominal, 1 fair, 2 serious, 3 critical)"},
    {keys::refreshSeconds, D::shared, K::numberText, "2", "seconds until a timeline asks to be reloaded"},
    {keys::configurations, D::shared, K::archivedBytes, "packaged default document",
     "last configuration document fetched (JSON bytes)"},
    {keys::configurations, D::own, K::archivedBytes, "(the shared copy is read)",
     "second copy of the fetched document, never read back"},
    {keys::lastRamLocalNotificationDate, D::own, K::date, "no spacing",
     "when the last memory-use notification was sent"},
    {keys::lastTempLocalNotificationDate, D::own, K::date, "no spacing",
     "when the last thermal-state notification was sent"},
    {keys::configurationsBaseAddress, D::own, K::text, "empty (no download; cached or packaged copy)",
     "address up to the last / before the configuration document's name"},
    {keys::configurationsMasterLinkKey, D::own, K::text, "empty", "link key of the store channel's document"},
    {keys::configurationsDevelopLinkKey, D::own, K::text, "empty", "link key of the other channels' document"},
}};
}  // namespace

// The view points at static storage, so it stays valid for the whole run and callers may keep it.
std::span<const SettingKey> settingKeys() { return kKeys; }

// Both domain and key must match: configurations in the own domain finds the second of its two
// rows, while refreshSeconds in that domain gives null. The pointer leads into the static table
// and is not the caller's to free.
const SettingKey* findSettingKey(SettingDomain domain, std::string_view key) {
    for (const auto& k : settingKeys())
        if (k.domain == domain && k.key == key) return &k;
    return nullptr;
}

// There is no default case, which lets a compiler warn when a new kind has no name here.
std::string_view kindName(SettingKind kind) {
    switch (kind) {
        case K::boolean: return "boolean";
        case K::numberText: return "number as text";
        case K::archivedColour: return "archived colour";
        case K::archivedIntList: return "archived list of integers";
        case K::archivedBytes: return "archived byte string";
        case K::date: return "date";
        case K::text: return "text";
    }
    // Reached only by a value outside the listed kinds, such as one made by a cast.
    return "?";
}

}  // namespace sysvane
