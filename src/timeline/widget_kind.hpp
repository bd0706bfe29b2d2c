#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context.hpp"

namespace sysvane {

// Which widget a provider serves; declaration order is the catalogue's.
enum class DataWidgetToLoadType { device, ram, storage, cpu, network, chart, chartAndDate };

std::string_view toString(DataWidgetToLoadType type);
std::optional<DataWidgetToLoadType> dataWidgetToLoadTypeFrom(std::string_view name);

// The host's widget families.
enum class WidgetFamily {
    systemSmall,
    systemMedium,
    systemLarge,
    systemExtraLarge,
    accessoryCircular,
    accessoryRectangular
};

std::string_view toString(WidgetFamily family);
std::optional<WidgetFamily> widgetFamilyFrom(std::string_view name);

// The kinds of the controls, in bundle order.
struct ControlRow {
    std::string_view type;
    std::string_view kind;
    bool isCleanToggle;
};
const std::vector<ControlRow>& controlTable();

struct ControlMember {
    std::string_view type;
    std::string_view kind;
    // The two clean toggles carry the "freeing memory..." text.
    std::optional<std::string> running;
};
// The bundle's controls: only when the system passes the 18.0.0 version test, else none.
std::vector<ControlMember> controlMembers(Context& ctx);

}  // namespace sysvane
