/*
 * Converts widget data types and families to names and back. Each enum has one table, and two
 * templates search it in either direction, so a listed value survives the round trip through its
 * name.
 */
#include "entry/widget_kind.hpp"

#include <array>
#include <utility>

namespace sysvane {

namespace {
// The size is written out: an extra row fails to compile, but a missing one leaves a zeroed slot
// without a name. Change the count together with the rows.
constexpr std::array<std::pair<DataWidgetToLoadType, std::string_view>, 7> kTypes{{
    {DataWidgetToLoadType::device, "device"},
    {DataWidgetToLoadType::ram, "ram"},
    {DataWidgetToLoadType::storage, "storage"},
    {DataWidgetToLoadType::cpu, "cpu"},
    {DataWidgetToLoadType::network, "network"},
    {DataWidgetToLoadType::chart, "chart"},
    {DataWidgetToLoadType::chartAndDate, "chartAndDate"},
}};
constexpr std::array<std::pair<WidgetFamily, std::string_view>, 6> kFamilies{{
    {WidgetFamily::systemSmall, "systemSmall"},
    {WidgetFamily::systemMedium, "systemMedium"},
    {WidgetFamily::systemLarge, "systemLarge"},
    {WidgetFamily::systemExtraLarge, "systemExtraLarge"},
    {WidgetFamily::accessoryCircular, "accessoryCircular"},
    {WidgetFamily::accessoryRectangular, "accessoryRectangular"},
}};

template <class E, std::size_t N>
std::string_view nameOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [v, name] : table)
        if (v == value) return name;
    // A value without a row gives an empty view. Found names view string literals, so callers may
    // keep them.
    return {};
}
template <class E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view name) {
    // Names must match exactly, including case: "chartAndDate" is found, "chartanddate" is not.
    for (const auto& [v, n] : table)
        if (n == name) return v;
    return std::nullopt;
}
}  // namespace

std::string_view toString(DataWidgetToLoadType type) { return nameOf(kTypes, type); }
std::optional<DataWidgetToLoadType> dataWidgetToLoadTypeFrom(std::string_view name) { return valueOf(kTypes, name); }
std::string_view toString(WidgetFamily family) { return nameOf(kFamilies, family); }
std::optional<WidgetFamily> widgetFamilyFrom(std::string_view name) { return valueOf(kFamilies, name); }

}  // namespace sysvane
