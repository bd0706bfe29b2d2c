#include "settings/shared_settings.hpp"

namespace sysvane {

// Defaults only, until the preference stores and the archive codec land.
std::string appGroupIdentifier() { return "group." + std::string(kAppBundleIdentifier); }

SharedSettings::SharedSettings(platform::Preferences& preferences) : preferences_(&preferences) {}

bool SharedSettings::boolValue(std::string_view) const { return false; }
double SharedSettings::readNumberText(std::string_view, double fallback) const { return fallback; }
std::optional<platform::PreferenceValue> SharedSettings::object(std::string_view) const { return std::nullopt; }
std::optional<platform::PreferenceValue> SharedSettings::localObject(std::string_view) const { return std::nullopt; }
std::optional<ArchivedValue> SharedSettings::fromData(const std::optional<platform::PreferenceValue>&) {
    return std::nullopt;
}
std::optional<platform::Bytes> SharedSettings::toData(const ArchivedValue&) { return std::nullopt; }
void SharedSettings::save(const std::optional<platform::PreferenceValue>&, std::string_view) const {}
void SharedSettings::saveLocal(const std::optional<platform::PreferenceValue>&, std::string_view) const {}
ui::Color SharedSettings::backgroundColor() const { return ui::Color(ui::Rgba{1, 1, 1, 1}, ui::Rgba{28 / 255.0, 28 / 255.0, 30 / 255.0, 1}); }
ui::Color SharedSettings::chartsColor(std::optional<double>) const { return ui::system_colors::green(); }
bool SharedSettings::hasCustomChartsColor() const { return false; }
ui::Color SharedSettings::labelsColor() const { return ui::system_colors::label(); }
ui::Color SharedSettings::iconsColor() const { return ui::system_colors::label(); }
ui::Color SharedSettings::colorForPercentage(int) { return ui::system_colors::green(); }
double SharedSettings::refreshInterval() const { return 2.0; }
double SharedSettings::ramNotificationThreshold() const { return 97.0; }

}  // namespace sysvane
