// The settings the host writes when it first starts on a data directory, as the main
// application would: on Linux only, on a new directory only, never over the user's value.
#include <gtest/gtest.h>

#include "first_start.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "settings/settings_keys.hpp"
#include "settings/shared_settings.hpp"
#include "support/run_command.hpp"

namespace sysvane {
namespace {

using testing::ScratchDir;

// The shared suite's value of isInactiveRAMHide; nothing when absent or never written.
std::optional<platform::PreferenceValue> stored(const std::filesystem::path& dataDir) {
    platform::SqlitePreferences store(dataDir);
    auto suite = store.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::read);
    if (!suite) return std::nullopt;
    return suite->object(keys::isInactiveRAMHide);
}

TEST(FirstStart, ANewDataDirectoryOnLinuxCountsInactiveMemoryAsFree) {
    ScratchDir scratch;
    const auto dir = scratch.path() / "data";
    EXPECT_TRUE(host::writeFirstStartSettings(dir, true));
    EXPECT_TRUE(stored(dir) == platform::PreferenceValue(true));
    // Through the settings the widgets read.
    platform::SqlitePreferences store(dir);
    EXPECT_TRUE(SharedSettings(store).boolValue(keys::isInactiveRAMHide));
    // Once only: a second start finds the suite written.
    EXPECT_FALSE(host::writeFirstStartSettings(dir, true));
}

TEST(FirstStart, TheUsersChoiceStays) {
    ScratchDir scratch;
    const auto dir = scratch.path() / "data";
    {
        platform::SqlitePreferences store(dir);
        store.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create)
            ->set(keys::isInactiveRAMHide, platform::PreferenceValue(false));
    }
    EXPECT_FALSE(host::writeFirstStartSettings(dir, true));
    EXPECT_TRUE(stored(dir) == platform::PreferenceValue(false));

    // A suite something already wrote (the user set another key, or unset this one) is no first start.
    ScratchDir other;
    const auto unset = other.path() / "data";
    {
        platform::SqlitePreferences store(unset);
        store.open(appGroupIdentifier(), platform::SqlitePreferences::Mode::create)
            ->set(keys::refreshSeconds, platform::PreferenceValue(std::string("5")));
    }
    EXPECT_FALSE(host::writeFirstStartSettings(unset, true));
    EXPECT_FALSE(stored(unset));
}

TEST(FirstStart, TheFixturePlatformAndOtherCommandsLeaveTheSettingsAlone) {
    ScratchDir scratch;
    const auto dir = scratch.path() / "data";
    EXPECT_FALSE(host::writeFirstStartSettings(dir, false));
    EXPECT_FALSE(std::filesystem::exists(platform::SqlitePreferences(dir).domainFile(appGroupIdentifier())));

    // A command other than serve, on the Linux platform, writes no setting.
    auto run = testing::runSysvane("--data-dir '" + dir.string() + "' entry --placeholder --json", scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(platform::SqlitePreferences(dir).domainFile(appGroupIdentifier())));
}

}  // namespace
}  // namespace sysvane
