// The one table of preference keys the extension reads or writes: where each
// lives, its kind, and the default its reader falls back to.
#pragma once

#include <span>
#include <string_view>

namespace sysvane {

enum class SettingKind { boolean, numberText, archivedColour, archivedIntList, archivedBytes, date, text };
enum class SettingDomain { shared, own };

struct SettingKey {
    std::string_view key;
    SettingDomain domain;
    SettingKind kind;
    std::string_view fallback;  // what a reader gets when the key is absent or unreadable, in words
    std::string_view meaning;
};

std::span<const SettingKey> settingKeys();
const SettingKey* findSettingKey(SettingDomain domain, std::string_view key);
// "boolean", "number as text", "archived colour", ...
std::string_view kindName(SettingKind kind);

// Key names, so that callers never spell them by hand.
namespace keys {
inline constexpr std::string_view preventCleanRAMFromWidget = "preventCleanRAMFromWidget";
inline constexpr std::string_view cleanRAMInDeepModeFromWidget = "cleanRAMInDeepModeFromWidget";
inline constexpr std::string_view isInactiveRAMHide = "isInactiveRAMHide";
inline constexpr std::string_view isReleasableSTORAGEShow = "isReleasableSTORAGEShow";
inline constexpr std::string_view widgetBackgroundColor = "widgetBackgroundColor";
inline constexpr std::string_view widgetChartsColor = "widgetChartsColor";
inline constexpr std::string_view widgetLabelsColor = "widgetLabelsColor";
inline constexpr std::string_view widgetIconsColor = "widgetIconsColor";
inline constexpr std::string_view allLocalNotification = "allLocalNotification";
inline constexpr std::string_view ramLocalNotification = "ramLocalNotification";
inline constexpr std::string_view usedRamPercentForNotification = "usedRamPercentForNotification";
inline constexpr std::string_view tempLocalNotification = "tempLocalNotification";
inline constexpr std::string_view tempLocalNotificationThermalState = "tempLocalNotificationThermalState";
inline constexpr std::string_view refreshSeconds = "refreshSeconds";
inline constexpr std::string_view configurations = "configurations";
inline constexpr std::string_view lastRamLocalNotificationDate = "lastRamLocalNotificationDate";
inline constexpr std::string_view lastTempLocalNotificationDate = "lastTempLocalNotificationDate";
inline constexpr std::string_view configurationsBaseAddress = "configurationsBaseAddress";
inline constexpr std::string_view configurationsMasterLinkKey = "configurationsMasterLinkKey";
inline constexpr std::string_view configurationsDevelopLinkKey = "configurationsDevelopLinkKey";
}  // namespace keys

}  // namespace sysvane
