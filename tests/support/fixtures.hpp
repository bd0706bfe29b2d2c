// Helpers the tests share: fixture platforms from inline JSON, and a context over them.
#pragma once

#include <memory>
#include <string>

#include "context.hpp"
#include "platform/fixture/fixture_platform.hpp"

namespace sysvane::testing {

struct FixtureWorld {
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<Context> context;

    explicit FixtureWorld(const std::string& json = "{}")
        : platform(platform::makeFixturePlatformFromText(json, "test fixture")),
          context(std::make_unique<Context>(*platform, SYSVANE_RESOURCE_DIR)) {}
};

}  // namespace sysvane::testing
