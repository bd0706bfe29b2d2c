// What every piece of the extension's logic is handed: the platform backend
// and the localised texts of the current locale.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.hpp"
#include "platform/text/localizer.hpp"
#include "settings/shared_settings.hpp"

namespace sysvane {

class Context {
public:
    explicit Context(platform::Platform& platform,
                     std::filesystem::path resourceDir = text::resourceDirectory());

    platform::Platform& platform() { return platform_; }
    // The shared suite and the own domain; every read goes to the store.
    const SharedSettings& settings() const { return settings_; }
    const std::filesystem::path& resourceDir() const { return resourceDir_; }

    // Texts of the locale the platform reports now; a change of locale shows at the next lookup.
    const text::Localizer& text();

private:
    platform::Platform& platform_;
    SharedSettings settings_;
    std::filesystem::path resourceDir_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<text::Localizer>> localizers_;
};

}  // namespace sysvane
