// Human-readable summaries of entries, for the terminal.
#pragma once

#include <string>
#include <string_view>

#include "timeline/entry.hpp"

namespace sysvane::host {

std::string describeEntry(const WETimelineEntry& entry, const std::string& indent);

// Text made safe inside HTML element content and double-quoted attributes.
std::string htmlEscape(std::string_view text);

}  // namespace sysvane::host
