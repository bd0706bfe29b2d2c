// Helpers the tests share: fixture platforms from inline JSON, and a context over them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "context.hpp"
#include "platform/fixture/fixture_platform.hpp"

namespace sysvane::testing {

struct FixtureWorld {
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<Context> context;

    // Without a data directory the preference stores live in memory.
    explicit FixtureWorld(const std::string& json = "{}", const std::filesystem::path& dataDir = {})
        : platform(platform::makeFixturePlatformFromText(json, "test fixture", {std::nullopt, dataDir})),
          context(std::make_unique<Context>(*platform, SYSVANE_RESOURCE_DIR)) {}
};

}  // namespace sysvane::testing
