// Human-readable summaries of entries, for the terminal.
#pragma once

#include <string>
#include <string_view>

#include "timeline/entry.hpp"

namespace sysvane::host {

// `cpuSinceBoot`: the processor figures are the average since boot (one reading only), and
// the text says so.
std::string describeEntry(const WETimelineEntry& entry, const std::string& indent, bool cpuSinceBoot = false);

// Text made safe inside HTML element content and double-quoted attributes.
std::string htmlEscape(std::string_view text);

}  // namespace sysvane::host
