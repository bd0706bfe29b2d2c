// RFC 3339 dates, as the command line and the fixture documents write them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace sysvane::platform {

// "2026-03-02T10:00:00.000Z": UTC with milliseconds (truncated).
std::string formatRfc3339(TimePoint when);
// Accepts "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)"; nothing when malformed, or when
// the date lies outside what a TimePoint holds (64-bit nanoseconds: 1677-09-21 to
// 2262-04-11), which would otherwise wrap to another date. `outOfRange` tells the two apart.
std::optional<TimePoint> parseRfc3339(std::string_view text, bool* outOfRange = nullptr);

// The range of dates that can be stored and read back, for messages.
inline constexpr std::string_view kDateRange = "1677-09-23 to 2262-04-10";

}  // namespace sysvane::platform
