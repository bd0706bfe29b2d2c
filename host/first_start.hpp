// What the main application writes to the shared settings when it first starts on a data
// directory; the widget host, which plays the main application on Linux, does the same.
#pragma once

#include <filesystem>

namespace sysvane::host {

// On a data directory whose shared settings were never written, and on the Linux platform,
// turns isInactiveRAMHide on: the kernel's inactive lists are memory it reclaims at will, so the
// first screen's "used" reads as free(1)'s (MemTotal − MemAvailable). A value already there is
// the user's and is never touched; the fixture platform's settings are the test's own. True when
// it wrote.
bool writeFirstStartSettings(const std::filesystem::path& dataDir, bool linuxPlatform);

}  // namespace sysvane::host
