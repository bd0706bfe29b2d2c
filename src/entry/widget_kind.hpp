#pragma once

#include <optional>
#include <string_view>

namespace sysvane {

// Which widget a provider serves; declaration order is the catalogue's.
enum class DataWidgetToLoadType { device, ram, storage, cpu, network, chart, chartAndDate };

std::string_view toString(DataWidgetToLoadType type);
std::optional<DataWidgetToLoadType> dataWidgetToLoadTypeFrom(std::string_view name);

// The host's widget families.
enum class WidgetFamily { systemSmall, systemMedium, systemLarge, systemExtraLarge, accessoryCircular, accessoryRectangular };

std::string_view toString(WidgetFamily family);
std::optional<WidgetFamily> widgetFamilyFrom(std::string_view name);

}  // namespace sysvane
