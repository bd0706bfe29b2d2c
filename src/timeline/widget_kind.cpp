/*
 * Maps widget types and families to their names and back, and lists the controls the bundle
 * offers. Both directions of a mapping scan the same constant table, so a name that is printed can
 * also be parsed again. The control members are built from the fixed control table on request,
 * after a system version test, with the progress text added to the clean toggles.
 */
#include "timeline/widget_kind.hpp"

#include <array>
#include <string>
#include <utility>

namespace sysvane {

namespace {
// A new enumerator needs a row here and a larger array size; without the row toString gives an
// empty name and parsing cannot produce the value.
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

// The views point at string literals, so a returned name stays valid for the whole run.
template <class E, std::size_t N>
std::string_view nameOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [v, name] : table)
        if (v == value) return name;
    // Reached when the value has no row; the caller gets an empty view, not an error.
    return {};
}
// The match is exact and case-sensitive: "ram" gives DataWidgetToLoadType::ram, while "RAM" or
// "ram " gives nothing.
template <class E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view name) {
    for (const auto& [v, n] : table)
        if (n == name) return v;
    return std::nullopt;
}
}  // namespace

std::string_view toString(DataWidgetToLoadType type) { return nameOf(kTypes, type); }
std::optional<DataWidgetToLoadType> dataWidgetToLoadTypeFrom(std::string_view name) { return valueOf(kTypes, name); }
std::string_view toString(WidgetFamily family) { return nameOf(kFamilies, family); }
std::optional<WidgetFamily> widgetFamilyFrom(std::string_view name) { return valueOf(kFamilies, name); }

// The table is built once, on the first call, and callers share it by reference. Row order is the
// order controlMembers returns.
const std::vector<ControlRow>& controlTable() {
    static const std::vector<ControlRow> table{
        {"WCEMemoryChart", "WEC_RAM_CHART", false},
        {"WCEMemoryClean", "WEC_RAM_CLEAN", true},
        {"WCEMemoryDeepClean", "WEC_RAM_DEEP_CLEAN", true},
        {"WCEStorageChart", "WEC_STORAGE_CHART", false},
        {"WCECpuChart", "WEC_CPU_CHART", false},
    };
    return table;
}

std::vector<ControlMember> controlMembers(Context& ctx) {
    std::vector<ControlMember> members;
    // Leaves before any text is looked up: version 17.6 gets an empty list, 18.0.0 gets all five
    // rows.
    if (!ctx.platform().device().systemVersionAtLeast(18, 0, 0)) return members;
    const auto& t = ctx.text();
    for (const auto& row : controlTable()) {
        ControlMember member{row.type, row.kind, std::nullopt};
        // Chart rows keep running as nullopt, so its presence marks a clean toggle.
        if (row.isCleanToggle) member.running = t.inProgress("home_FREEINGMEMORY");
        members.push_back(std::move(member));
    }
    return members;
}

}  // namespace sysvane
