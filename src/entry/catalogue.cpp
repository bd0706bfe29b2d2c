/*
 * Describes the widgets in one static table and builds the bundle the host receives from it.
 * `makeBundle` pairs each row with a timeline provider for its data type and resolves its texts in
 * the current language; the row's builder function later turns an entry into a view.
 * Configurations point back to their rows, so kind and builder are read from the table and not
 * copied. Controls come from `controlMembers`, not from this table.
 */
#include "entry/catalogue.hpp"

#include "presentation/charts_views.hpp"
#include "presentation/cpu_views.hpp"
#include "presentation/device_views.hpp"
#include "presentation/memory_views.hpp"
#include "presentation/network_views.hpp"
#include "presentation/storage_views.hpp"

namespace sysvane {

namespace {
using F = WidgetFamily;
using T = DataWidgetToLoadType;

// The table copies this list when `widgetTable` is first called, so that call must come after this
// file's statics are built, not from another file's static initialiser.
const std::vector<WidgetFamily> kFourFamilies{F::systemSmall, F::systemMedium, F::accessoryCircular,
                                              F::accessoryRectangular};
}  // namespace

const std::vector<WidgetRow>& widgetTable() {
    // Row order is the order of the widgets in the bundle. Each `kind` must stay unique, because
    // `findWidget` returns the first match, and must equal the names used in reload requests, such
    // as "WE_RAM".
    static const std::vector<WidgetRow> table{
        {"WEDevice",
         "WE_DEVICE",
         T::device,
         "WEDeviceView",
         {{"welcome_TITLE7"}},
         "welcome_DETAIL7",
         {F::systemSmall, F::systemMedium},
         &deviceWidgetContent},
        {"WEMemory",
         "WE_RAM",
         T::ram,
         "WEMemoryView",
         {{"welcome_TITLE1"}},
         "welcome_DETAIL1",
         kFourFamilies,
         &memoryWidgetContent},
        {"WEStorage",
         "WE_STORAGE",
         T::storage,
         "WEStorageView",
         {{"welcome_TITLE2"}},
         "welcome_DETAIL2",
         kFourFamilies,
         &storageWidgetContent},
        {"WECpu",
         "WE_CPU",
         T::cpu,
         "WECpuView",
         {{"welcome_TITLE3"}},
         "welcome_DETAIL3",
         kFourFamilies,
         &cpuWidgetContent},
        {"WENetwork",
         "WE_NETWORK",
         T::network,
         "WENetworkView",
         {{"welcome_TITLE4"}},
         "welcome_DETAIL4",
         {F::systemSmall, F::systemMedium},
         &networkWidgetContent},
        {"WECharts",
         "Sysvane_Widget_Extension",
         T::chart,
         "WEChartsView",
         {{"welcome_TITLE1"}, {"welcome_TITLE3"}, {"welcome_TITLE2"}, {"welcome_TITLE6", true}},
         "welcome_DETAIL0",
         {F::systemSmall, F::systemMedium, F::systemLarge},
         &chartsWidgetContent},
        {"WEChartsAndDate",
         "WE_CHARTS_DATE",
         T::chartAndDate,
         "WEChartsAndDateView",
         {{"DATE", true}, {"welcome_TITLE1"}, {"welcome_TITLE3"}, {"welcome_TITLE2"}, {"welcome_TITLE6", true}},
         "welcome_DETAIL0",
         {F::systemSmall, F::systemMedium, F::systemExtraLarge},
         &chartsAndDateWidgetContent},
    };
    return table;
}

const WidgetRow* findWidget(std::string_view kind) {
    for (const auto& row : widgetTable())
        if (row.kind == kind) return &row;
    return nullptr;
}

std::string displayName(Context& ctx, const std::vector<NamePiece>& pieces) {
    const auto& t = ctx.text();
    std::string out;
    for (const auto& piece : pieces) {
        // The separator depends on the text so far, not on the position, so a first piece with
        // empty text leaves no leading comma.
        if (!out.empty()) out += ", ";
        std::string text = t.text(piece.key);
        // Upper-casing applies to the localised text, after the lookup; the key is passed as it
        // stands. Pieces reading "Date" (upper-cased) and "Memory" would give "DATE, Memory".
        out += piece.upperCased ? text::upperCased(text) : text;
    }
    return out;
}

WEBundle makeBundle(Context& ctx) {
    WEBundle bundle;
    const auto& t = ctx.text();
    for (const auto& row : widgetTable()) {
        // The row pointer leads into the static table, so it stays valid when the bundle is moved
        // or outlives this call.
        bundle.widgets.push_back(WidgetConfiguration{&row, WETimelineProvider(ctx, row.dataWidgetToLoad),
                                                     displayName(ctx, row.displayName), t.text(row.descriptionKey),
                                                     row.families});
    }
    bundle.controls = controlMembers(ctx);
    // Derived from the list just filled, so the flag and the controls agree.
    bundle.hasControlGroup = !bundle.controls.empty();
    return bundle;
}

}  // namespace sysvane
