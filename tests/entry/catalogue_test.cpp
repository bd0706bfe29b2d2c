/*
 * Checks what makeBundle builds from a context, and how findWidget looks up a kind. Each bundle
 * test creates a fixture world, with JSON text that sets the system version or locale where the
 * case needs it, then reads the finished bundle. Widgets and controls are compared by index, so
 * their order counts as much as their content.
 */
#include <gtest/gtest.h>

#include "entry/catalogue.hpp"
#include "support/fixtures.hpp"

namespace sysvane {
namespace {

using F = WidgetFamily;

TEST(Catalogue, SevenWidgetsInBundleOrder) {
    testing::FixtureWorld world;
    WEBundle bundle = makeBundle(*world.context);
    struct Expected {
        const char* kind;
        DataWidgetToLoadType type;
        const char* view;
        const char* name;
        const char* description;
        std::vector<WidgetFamily> families;
    };
    // Shared by the memory, storage and CPU rows; the other rows list their own families.
    const std::vector<WidgetFamily> four{F::systemSmall, F::systemMedium, F::accessoryCircular,
                                         F::accessoryRectangular};
    const std::vector<Expected> expected{
        {"WE_DEVICE",
         DataWidgetToLoadType::device,
         "WEDeviceView",
         "Device",
         "Model, system, uptime and temperature of your device.",
         {F::systemSmall, F::systemMedium}},
        {"WE_RAM", DataWidgetToLoadType::ram, "WEMemoryView", "Memory", "How much memory is in use, and what holds it.",
         four},
        {"WE_STORAGE", DataWidgetToLoadType::storage, "WEStorageView", "Storage", "How full your storage is.", four},
        {"WE_CPU", DataWidgetToLoadType::cpu, "WECpuView", "CPU", "How busy the processor is.", four},
        {"WE_NETWORK",
         DataWidgetToLoadType::network,
         "WENetworkView",
         "Network",
         "Your connections and the data they carried.",
         {F::systemSmall, F::systemMedium}},
        {"Sysvane_Widget_Extension",
         DataWidgetToLoadType::chart,
         "WEChartsView",
         "Memory, CPU, Storage, BATTERY",
         "Memory, processor, storage and battery at a glance.",
         {F::systemSmall, F::systemMedium, F::systemLarge}},
        {"WE_CHARTS_DATE",
         DataWidgetToLoadType::chartAndDate,
         "WEChartsAndDateView",
         "DATE, Memory, CPU, Storage, BATTERY",
         "Memory, processor, storage and battery at a glance.",
         {F::systemSmall, F::systemMedium, F::systemExtraLarge}},
    };
    // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(bundle.widgets.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& w = bundle.widgets[i];
        const auto& e = expected[i];
        EXPECT_EQ(w.kind(), e.kind);
        // The type is held by both the catalogue row and the provider, and the two have to agree.
        EXPECT_EQ(w.row->dataWidgetToLoad, e.type);
        EXPECT_EQ(w.provider.dataWidgetToLoad(), e.type);
        EXPECT_EQ(w.row->topView, e.view);
        EXPECT_EQ(w.displayName, e.name);
        EXPECT_EQ(w.description, e.description);
        EXPECT_EQ(w.supportedFamilies, e.families) << e.kind;
    }
    EXPECT_EQ(bundle.liveActivity.type, "WEMemoryLiveActivity");
    EXPECT_EQ(bundle.liveActivity.attributes, "WEMemoryActivityAttributes");
    // Compared by address: another function that draws the same output would still fail here.
    EXPECT_EQ(bundle.liveActivity.render, &renderActivity);
    EXPECT_EQ(bundle.liveActivity.presentations().size(), 5u);
}

// 17.9.9 lies just below the limit and gets no controls, while 18.0 and 18.0.0 both reach it. The
// seven widgets are there either way.
TEST(Catalogue, ControlsOnlyFromVersion18) {
    struct Case {
        const char* version;
        bool controls;
    };
    for (auto c : std::vector<Case>{{"17.9.9", false}, {"18.0", true}, {"18.0.0", true}, {"26.1", true}}) {
        // Splices the version into the fixture's JSON, giving {"systemVersion": "18.0"} for the
        // second case.
        testing::FixtureWorld world(std::string(R"({"systemVersion": ")") + c.version + "\"}");
        WEBundle bundle = makeBundle(*world.context);
        EXPECT_EQ(bundle.hasControlGroup, c.controls) << c.version;
        EXPECT_EQ(bundle.widgets.size(), 7u);
        if (!c.controls) {
            EXPECT_TRUE(bundle.controls.empty());
            // Without a control group the list is empty, so the indexed checks below must not run.
            continue;
        }
        ASSERT_EQ(bundle.controls.size(), 5u);
        const char* kinds[] = {"WEC_RAM_CHART", "WEC_RAM_CLEAN", "WEC_RAM_DEEP_CLEAN", "WEC_STORAGE_CHART",
                               "WEC_CPU_CHART"};
        const char* types[] = {"WCEMemoryChart", "WCEMemoryClean", "WCEMemoryDeepClean", "WCEStorageChart",
                               "WCECpuChart"};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(bundle.controls[static_cast<std::size_t>(i)].kind, kinds[i]);
            EXPECT_EQ(bundle.controls[static_cast<std::size_t>(i)].type, types[i]);
        }
        // Indexes 1 and 2 are the clean and deep clean controls, which carry a text for while they
        // run; the memory chart at index 0 has none.
        EXPECT_EQ(bundle.controls[1].running, "Freeing memory...");
        EXPECT_EQ(bundle.controls[2].running, "Freeing memory...");
        EXPECT_FALSE(bundle.controls[0].running);
    }
}

// Index 0 is WE_DEVICE, 6 is WE_CHARTS_DATE and control 1 is WEC_RAM_CLEAN. The last one needs the
// fixture's own system version to be 18 or later, since the control list is empty below that.
TEST(Catalogue, NamesFollowTheLocale) {
    testing::FixtureWorld world(R"({"locale": "de_DE"})");
    WEBundle bundle = makeBundle(*world.context);
    EXPECT_EQ(bundle.widgets[0].displayName, "Gerät");
    EXPECT_EQ(bundle.widgets[6].displayName, "DATUM, Arbeitsspeicher, CPU, Speicherplatz, BATTERIE");
    EXPECT_EQ(bundle.controls[1].running, "Speicher wird freigegeben...");
}

// WE_CHARTS is the beginning of WE_CHARTS_DATE and we_ram differs from WE_RAM in case alone, so
// neither a prefix nor a case-blind match may count.
TEST(Catalogue, KindsAreExact) {
    EXPECT_NE(findWidget("Sysvane_Widget_Extension"), nullptr);
    EXPECT_EQ(findWidget("WE_CHARTS"), nullptr);
    EXPECT_EQ(findWidget("we_ram"), nullptr);
}

}  // namespace
}  // namespace sysvane
