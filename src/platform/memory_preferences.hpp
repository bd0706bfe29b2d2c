// Preference domains held in memory, for backends that have no store yet.
#pragma once

#include <map>
#include <mutex>

#include "platform/preferences.hpp"

namespace sysvane::platform {

class MemoryPreferences final : public Preferences {
public:
    std::unique_ptr<PreferenceDomain> openSuite(std::string_view name) override;
    std::unique_ptr<PreferenceDomain> standard() override;

    using Store = std::map<std::string, PreferenceValue, std::less<>>;

private:
    std::mutex mutex_;
    std::map<std::string, Store, std::less<>> domains_;
    std::unique_ptr<PreferenceDomain> domain(std::string_view name);
};

}  // namespace sysvane::platform
