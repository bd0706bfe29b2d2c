// The real machine. Every file it reads lies under `sysroot`, so the same code
// reads a captured kernel tree in tests.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/kernel_files.hpp"
#include "platform/platform.hpp"

namespace sysvane::platform {

struct LinuxOptions {
    std::filesystem::path sysroot = "/";
    // Overrides the locale of the environment (the global --locale).
    std::optional<std::string> locale;
    // Where the preference stores live; empty keeps them in memory for the platform's life.
    std::filesystem::path dataDir = {};
};

std::unique_ptr<Platform> makeLinuxPlatform(const LinuxOptions& options);
// The same, telling `trace` of every kernel file, directory and volume it reads (the benchmark's floor).
std::unique_ptr<Platform> makeLinuxPlatform(const LinuxOptions& options, KernelTrace trace);

// The locale of a POSIX environment: LC_ALL, then LC_MESSAGES, then LANG
// ("de_DE.UTF-8" -> "de_DE"); "C", "POSIX" or nothing -> "en_US".
std::string localeFromEnvironment();

}  // namespace sysvane::platform
