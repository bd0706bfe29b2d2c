/*
 * Writes one default setting to the shared store when that store has no file yet. Cheap checks
 * come first, so on another platform or a later start the function returns before opening the
 * store in create mode. Failures to open, read or write are logged and return false.
 */
#include "first_start.hpp"

#include "platform/log.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "settings/settings_keys.hpp"
#include "settings/shared_settings.hpp"

namespace sysvane::host {

bool writeFirstStartSettings(const std::filesystem::path& dataDir, bool linuxPlatform) {
    if (!linuxPlatform) return false;
    platform::SqlitePreferences store(dataDir);
    const std::string suite = appGroupIdentifier();
    // With an error code, exists() reports a failure instead of throwing; a failed check is
    // treated like an existing file, so nothing is written.
    std::error_code ec;
    // The suite's file is there once anything wrote a setting: not a first start.
    if (std::filesystem::exists(store.domainFile(suite), ec) || ec) return false;
    std::string why;
    auto domain = store.open(suite, platform::SqlitePreferences::Mode::create, &why);
    if (!domain) {
        Logga::log("The first-start settings cannot be written: " + why);
        return false;
    }
    std::optional<platform::PreferenceValue> stored;
    if (!domain->read(keys::isInactiveRAMHide, stored)) {
        Logga::log("The first-start settings cannot be read: " + domain->lastError());
        return false;
    }
    // The file may have appeared between the check above and the opening, so a value found now is
    // kept.
    if (stored) return false;
    if (!domain->write(keys::isInactiveRAMHide, platform::PreferenceValue(true))) {
        Logga::log("The first-start settings cannot be written: " + domain->lastError());
        return false;
    }
    return true;
}

}  // namespace sysvane::host
