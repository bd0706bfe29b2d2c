// The JSON form of entries and timelines that the command line and the host print.
#pragma once

#include <nlohmann/json.hpp>

#include "timeline/entry.hpp"
#include "timeline/provider.hpp"

namespace sysvane {

nlohmann::ordered_json toJson(const WETimelineEntry& entry);
nlohmann::ordered_json toJson(const Timeline& timeline);

}  // namespace sysvane
