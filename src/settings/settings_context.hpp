// What the settings layer is handed: the platform, the two preference stores,
// the texts of the current locale, the resource folder and the HTTP client.
// The context of the layers above (context.hpp) extends it.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http.hpp"
#include "platform/platform.hpp"
#include "platform/text/localizer.hpp"
#include "settings/shared_settings.hpp"

namespace sysvane {

class SettingsContext {
public:
    explicit SettingsContext(platform::Platform& platform,
                             std::filesystem::path resourceDir = text::resourceDirectory());
    SettingsContext(const SettingsContext&) = delete;
    SettingsContext& operator=(const SettingsContext&) = delete;

    platform::Platform& platform() { return platform_; }
    // The shared suite and the own domain; every read goes to the store.
    const SharedSettings& settings() const { return settings_; }
    const std::filesystem::path& resourceDir() const { return resourceDir_; }

    // Texts of the locale the platform reports now; a change of locale shows at the next lookup.
    const text::Localizer& text();

    // The client documents are downloaded with; the host wires the real one.
    // Null until then: a download without one fails as a transport error.
    void setHttpClient(std::shared_ptr<platform::HttpClient> client);
    std::shared_ptr<platform::HttpClient> httpClient() const;

    // While it lives, text() on this thread gives the texts of `locale` instead
    // of the platform's: a viewer asked for a drawing in its own language.
    class ScopedLocale {
    public:
        explicit ScopedLocale(std::string locale);
        ~ScopedLocale();
        ScopedLocale(const ScopedLocale&) = delete;
        ScopedLocale& operator=(const ScopedLocale&) = delete;

    private:
        std::string previous_;
    };

protected:
    ~SettingsContext() = default;

private:
    platform::Platform& platform_;
    SharedSettings settings_;
    std::filesystem::path resourceDir_;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<text::Localizer>> localizers_;
    std::shared_ptr<platform::HttpClient> http_;
};

}  // namespace sysvane
