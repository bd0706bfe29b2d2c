// Every read and write of the shared suite and of the extension's own domain,
// with the one table of keys and defaults, and the widget colours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/preferences.hpp"
#include "settings/keyed_archive.hpp"
#include "settings/settings_keys.hpp"
#include "ui/color.hpp"

namespace sysvane {

// The bundle identifier of the main application; the shared suite is "group." + it.
using platform::kAppBundleIdentifier;
std::string appGroupIdentifier();

// ArchivedValue (a colour, a list of integers or a byte string) comes from settings/keyed_archive.hpp.

class SharedSettings {
public:
    explicit SharedSettings(platform::Preferences& preferences);

    // Boolean read of the shared suite: false when absent or when the suite cannot be opened.
    bool boolValue(std::string_view key) const;
    // A number held as text in the shared suite, C-locale syntax, whole text; else `fallback`.
    double readNumberText(std::string_view key, double fallback) const;
    // The shared suite's object under `key` (objectForKey), nothing when absent or unavailable.
    std::optional<platform::PreferenceValue> object(std::string_view key) const;
    // The own domain's object under `key`.
    std::optional<platform::PreferenceValue> localObject(std::string_view key) const;

    // Decodes a stored object: nothing when it is not a byte string (silently) or
    // not a keyed archive of a colour, integer list or byte string (logged).
    static std::optional<ArchivedValue> fromData(const std::optional<platform::PreferenceValue>& object);
    // The keyed archive of a value; nothing (logged) when it cannot be archived.
    static std::optional<platform::Bytes> toData(const ArchivedValue& value);

    // Writes the shared suite (when it opens), then the own domain. Nothing removes the key.
    void save(const std::optional<platform::PreferenceValue>& value, std::string_view key) const;
    // Writes the own domain only.
    void saveLocal(const std::optional<platform::PreferenceValue>& value, std::string_view key) const;
    // The same, for a writer that must know: nothing when the value was stored, else why not.
    std::optional<std::string> checkedSaveLocal(const std::optional<platform::PreferenceValue>& value,
                                                std::string_view key) const;

    ui::Color backgroundColor() const;
    // The stored charts colour unless it is clear; else the colour of fraction × 100 truncated.
    ui::Color chartsColor(std::optional<double> fraction) const;
    // The same for a whole percent already worked out exactly (settings/percent.hpp); an
    // unknown one takes the colour of 0, as an absent fraction does.
    ui::Color chartsColorForPercent(std::optional<int> percent) const;
    ui::Color chartsColorForPercent(std::optional<double> fraction) const = delete;  // pass the percent
    bool hasCustomChartsColor() const;
    ui::Color labelsColor() const;
    ui::Color iconsColor() const;
    // Green / yellow / orange / red by whole percent; negative percentages reverse the scale.
    static ui::Color colorForPercentage(int percent);
    // The asset colour "WidgetBackground": white in light appearance, #1C1C1E in dark.
    static ui::Color widgetBackgroundAsset();

    double refreshInterval() const;           // refreshSeconds, default 2
    double ramNotificationThreshold() const;  // usedRamPercentForNotification, default 97

private:
    // The archived value under a shared key, when it decodes to that kind.
    std::optional<ui::Color> storedColor(std::string_view key) const;

    platform::Preferences* preferences_;
};

}  // namespace sysvane
