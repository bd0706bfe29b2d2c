/*
 * Picks the localizer for a thread's override locale or, without one, the platform's, building
 * each on first request and keeping it. One mutex guards the localizer map and the HTTP client
 * pointer.
 */
#include "settings/settings_context.hpp"

namespace sysvane {

SettingsContext::SettingsContext(platform::Platform& platform, std::filesystem::path resourceDir)
    : platform_(platform), settings_(platform.preferences()), resourceDir_(std::move(resourceDir)) {}

namespace {
thread_local std::string tLocaleOverride;
}  // namespace

// Saves the outer override, so nested scopes must end in reverse order, on the thread that opened
// them.
SettingsContext::ScopedLocale::ScopedLocale(std::string locale) : previous_(std::move(tLocaleOverride)) {
    tLocaleOverride = std::move(locale);
}

SettingsContext::ScopedLocale::~ScopedLocale() { tLocaleOverride = std::move(previous_); }

const text::Localizer& SettingsContext::text() {
    std::string locale = tLocaleOverride.empty() ? platform_.clock().locale() : tLocaleOverride;
    std::lock_guard lock(mutex_);
    // Entries are never removed, so the returned reference outlives the lock.
    auto& slot = localizers_[locale];
    if (!slot) slot = std::make_unique<text::Localizer>(resourceDir_, locale);
    return *slot;
}

void SettingsContext::setHttpClient(std::shared_ptr<platform::HttpClient> client) {
    std::lock_guard lock(mutex_);
    http_ = std::move(client);
}

std::shared_ptr<platform::HttpClient> SettingsContext::httpClient() const {
    std::lock_guard lock(mutex_);
    return http_;
}

}  // namespace sysvane
