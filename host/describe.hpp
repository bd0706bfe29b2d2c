// Human-readable summaries of entries, for the terminal.
#pragma once

#include <string>

#include "timeline/entry.hpp"

namespace sysvane::host {

std::string describeEntry(const WETimelineEntry& entry, const std::string& indent);

}  // namespace sysvane::host
