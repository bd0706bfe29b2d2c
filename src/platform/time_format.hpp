// RFC 3339 dates, as the command line and the fixture documents write them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace sysvane::platform {

// "2026-03-02T10:00:00.000Z": UTC with milliseconds (truncated).
std::string formatRfc3339(TimePoint when);
// Accepts "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)"; nothing when malformed.
std::optional<TimePoint> parseRfc3339(std::string_view text);

}  // namespace sysvane::platform
