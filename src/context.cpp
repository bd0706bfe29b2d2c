#include "context.hpp"

namespace sysvane {

Context::Context(platform::Platform& platform, std::filesystem::path resourceDir)
    : platform_(platform), settings_(platform.preferences()), resourceDir_(std::move(resourceDir)) {}

const text::Localizer& Context::text() {
    std::string locale = platform_.clock().locale();
    std::lock_guard lock(mutex_);
    auto& slot = localizers_[locale];
    if (!slot) slot = std::make_unique<text::Localizer>(resourceDir_, locale);
    return *slot;
}

}  // namespace sysvane
