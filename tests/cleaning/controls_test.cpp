/*
 * Checks the table of deep links, the control catalogue and the app intents behind the controls.
 * Links feed both other parts: a button control carries a link action, and controlAction turns it
 * into an intent that opens the matching URL, while a toggle becomes an intent that cleans memory.
 * Tests build a CleaningWorld, run intents to completion on its loop through runOn, and read the
 * effects from a RecordingIntentHost. Intents borrow the world's context and cleaner through
 * CleaningServices.
 */
#include <gtest/gtest.h>

#include "cleaning/app_intents.hpp"
#include "cleaning/controls.hpp"
#include "cleaning/deep_links.hpp"
#include "cleaning_support.hpp"

namespace sysvane {
namespace {

using testing::CapturedLog;
using testing::CleaningWorld;

// Starts the intent through runIntent rather than calling perform() directly, then drives the
// world until the result is filled in. The double dereference goes through the handle from spawn
// and then the optional inside it, which is safe to read only after runUntil returns.
platform::IntentResult runOn(CleaningWorld& w, platform::AppIntent& intent, platform::IntentHost& host) {
    auto result = w.spawn(platform::runIntent(intent, host));
    w.runUntil([&] { return result->has_value(); });
    return **result;
}

TEST(DeepLinks, TheEightLinks) {
    const std::vector<std::string> expected{"sysvane://action?showCpu",     "sysvane://action?showStorage",
                                            "sysvane://action?showBattery", "sysvane://action?showNetwork",
                                            "sysvane://action?showDevice",  "sysvane://action?showRam",
                                            "sysvane://action?cleanRam",    "sysvane://action?deepCleanRam"};
    // The size must match before the loop indexes the table. The loop then pins the order and
    // checks the mapping both ways, from action to URL and from URL to known link.
    ASSERT_EQ(deepLinkTable().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(deepLinkTable()[i].url, expected[i]);
        EXPECT_EQ(deepLink(deepLinkTable()[i].action), expected[i]);
        EXPECT_TRUE(isKnownDeepLink(expected[i]));
    }
}

TEST(DeepLinks, MemoryActionLinkFollowsTheSettings) {
    struct Case {
        bool prevent, deep;
        const char* link;
    };
    // Preventing the clean wins over the deep setting: with both true the link is showRam, not
    // deepCleanRam.
    for (auto c : {Case{false, false, "sysvane://action?cleanRam"}, Case{false, true, "sysvane://action?deepCleanRam"},
                   Case{true, false, "sysvane://action?showRam"}, Case{true, true, "sysvane://action?showRam"}}) {
        // A new world for each case keeps the settings of one from carrying over into the next.
        CleaningWorld w;
        if (!w.setSharedBool("preventCleanRAMFromWidget", c.prevent) ||
            !w.setSharedBool("cleanRAMInDeepModeFromWidget", c.deep))
            GTEST_SKIP() << "this build has no settings store yet";
        EXPECT_EQ(memoryActionLink(w.ctx), c.link) << c.prevent << c.deep;
    }
}

// Unset settings must act like two false ones, so the link is the same as in the first case above.
TEST(DeepLinks, MemoryActionLinkWithNothingSet) {
    CleaningWorld w;
    EXPECT_EQ(memoryActionLink(w.ctx), "sysvane://action?cleanRam");
}

TEST(Controls, FiveControlsInCatalogueOrder) {
    // The link column is empty for toggles and is not compared for them; only the button branch
    // reads it.
    struct Expected {
        const char* type;
        const char* kind;
        ControlTemplate tmpl;
        const char* displayName;
        const char* title;
        const char* symbol;
        const char* actionHint;
        const char* intent;
        const char* link;
    };
    using T = ControlTemplate;
    const std::vector<Expected> expected{
        {"WCEMemoryChart", "WEC_RAM_CHART", T::button, "Memory chart", "Memory chart", "chart.pie",
         "Show the memory chart", "LaunchAppIntent", "sysvane://action?showRam"},
        {"WCEMemoryClean", "WEC_RAM_CLEAN", T::toggle, "Clean memory", "Clean memory", "memorychip", "Clean memory",
         "RAMCleanSetValueIntent", ""},
        {"WCEMemoryDeepClean", "WEC_RAM_DEEP_CLEAN", T::toggle, "Deep clean", "Deep clean", "memorychip.fill",
         "Clean memory", "RAMDeepCleanSetValueIntent", ""},
        {"WCEStorageChart", "WEC_STORAGE_CHART", T::button, "Storage chart", "Storage chart", "internaldrive",
         "Show the storage chart", "LaunchAppIntent", "sysvane://action?showStorage"},
        {"WCECpuChart", "WEC_CPU_CHART", T::button, "CPU chart", "CPU chart", "cpu", "Show the CPU chart",
         "LaunchAppIntent", "sysvane://action?showCpu"},
    };
    CleaningWorld w;
    auto controls = controlConfigurations(w.ctx, w.cleaner);
    ASSERT_EQ(controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& c = controls[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.kind);
        EXPECT_EQ(c.type, e.type);
        EXPECT_EQ(c.design->kind, e.kind);
        EXPECT_EQ(c.design->controlTemplate, e.tmpl);
        EXPECT_EQ(c.displayName, e.displayName);
        EXPECT_EQ(c.title, e.title);
        EXPECT_EQ(c.design->symbol, e.symbol);
        EXPECT_EQ(c.actionHint, e.actionHint);
        EXPECT_TRUE(c.promptsForUserConfiguration);
        EXPECT_EQ(c.design->intent, e.intent);
        if (e.tmpl == T::toggle) {
            // isOn is an optional, so comparing with false also requires that it holds a value. An
            // idle toggle is false, whereas a button holds nothing at all.
            EXPECT_EQ(c.isOn, false);
            EXPECT_EQ(c.labelTitle, "");
        } else {
            EXPECT_EQ(c.isOn, std::nullopt);
            // A button shows its title as the label, while an idle toggle leaves the label empty
            // because that text is used for its running state.
            EXPECT_EQ(c.labelTitle, e.title);
            ASSERT_TRUE(c.design->link);
            EXPECT_EQ(deepLink(*c.design->link), e.link);
        }
    }
}

TEST(Controls, NoneBelowVersion18) {
    // 17.9 sits just under the limit, where the catalogue must be empty rather than hold disabled
    // entries.
    CleaningWorld w(R"({"systemVersion": "17.9"})");
    EXPECT_TRUE(controlConfigurations(w.ctx, w.cleaner).empty());
}

TEST(Controls, ButtonsOpenTheirLinkAndTogglesRunTheirClean) {
    CleaningWorld w;
    // The sampler always answers 0, so the runs do not depend on memory figures from the platform.
    CleaningServices services{w.ctx, w.cleaner, [](Context&) { return std::optional<std::int64_t>(0); }};
    // All the controls share one world and one cleaner. runOn waits for each action to finish, so
    // no toggle meets a clean left running by the one before it.
    for (const auto& control : controlConfigurations(w.ctx, w.cleaner)) {
        SCOPED_TRACE(control.design->kind);
        platform::RecordingIntentHost host;
        auto action = controlAction(control, services);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->typeName(), control.design->intent);
        auto result = runOn(w, *action, host);
        EXPECT_FALSE(result.dialog);
        if (control.design->link) {
            EXPECT_EQ(host.appOpened, 1);
            // Comparing the whole list shows that exactly one URL was opened, and that it is the
            // control's own.
            EXPECT_EQ(host.openedURLs, std::vector<std::string>{std::string(deepLink(*control.design->link))});
            EXPECT_TRUE(host.widgetHost.log.empty());
        } else {
            // The tap asks for "on", and the clean ends by reloading both toggles.
            EXPECT_TRUE(dynamic_cast<platform::SetValueIntent&>(*action).value);
            // A toggle works without bringing up the app, unlike a button.
            EXPECT_EQ(host.appOpened, 0);
            EXPECT_EQ(host.widgetHost.controlReloads,
                      (std::vector<std::string>{"WEC_RAM_CLEAN", "WEC_RAM_DEEP_CLEAN"}));
        }
    }
}

TEST(LaunchAppIntent, OpensOnlyTheExtensionsOwnLinks) {
    struct Case {
        std::optional<std::string> url;
        bool opens;
    };
    // Links match as whole strings and by case: showRAM differs from showRam, and a known link
    // with anything added after it is refused.
    const std::vector<Case> cases{
        {"sysvane://action?showBattery", true},
        {"sysvane://action?deepCleanRam", true},
        {std::nullopt, false},
        {"", false},
        {"https://example.com/", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"sysvane://action?showRAM", false},
        {"sysvane://action?showRam&x=1", false},
        {"sysvane://action?showRam\n[fake log line]", false},
        {"not a url at all %%%", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.value_or("(none)"));
        CapturedLog log;
        CleaningWorld w;
        platform::RecordingIntentHost host;
        LaunchAppIntent intent;
        // With no value the parameter stays unset, which is a separate case from setting it to an
        // empty string. Setting accepts any of these strings; the refusal comes when the intent
        // runs.
        if (c.url) {
            ASSERT_TRUE(intent.setParameter("widgetUrl", *c.url));
        }
        auto result = runOn(w, intent, host);
        EXPECT_FALSE(result.dialog);
        EXPECT_EQ(host.appOpened, 1);  // the system opens the app before performing
        EXPECT_EQ(host.openedURLs.size(), c.opens ? 1u : 0u);
        EXPECT_EQ(log.contains("nothing opened"), !c.opens);
        // The case with a line break in its URL would otherwise let the input start a log line of
        // its own, so no raw line may contain one.
        for (const auto& line : log.rawLines()) EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

TEST(AppIntents, PropertiesAndParameters) {
    struct Case {
        const char* name;
        const char* titleKey;
        bool discoverable, opensApp, progress;
        std::vector<std::string> params;
    };
    const std::vector<Case> cases{
        {"RAMCleanIntent", "ram_CLEANRAM", true, false, true, {}},
        {"RAMDeepCleanIntent", "ram_CLEANDEEPRAM", true, false, true, {}},
        {"RAMCleanSetValueIntent", "ram_CLEANRAM", false, false, false, {"value"}},
        {"RAMDeepCleanSetValueIntent", "ram_CLEANDEEPRAM", false, false, false, {"value"}},
        {"LaunchAppIntent", "welcome_TITLE1", false, true, false, {"widgetUrl"}},
        {"UpdateWindgetUIIntent", "welcome_TITLE0", false, false, false, {}},
    };
    CleaningWorld w;
    CleaningServices services{w.ctx, w.cleaner};
    // An intent type added without a row here fails at this check.
    ASSERT_EQ(intentTypeNames().size(), cases.size());
    for (const auto& c : cases) {
        auto intent = makeIntent(c.name, services);
        ASSERT_NE(intent, nullptr) << c.name;
        EXPECT_EQ(intent->typeName(), c.name);
        EXPECT_EQ(intent->titleKey(), c.titleKey);
        EXPECT_EQ(intent->isDiscoverable(), c.discoverable) << c.name;
        EXPECT_EQ(intent->openAppWhenRun(), c.opensApp) << c.name;
        // Only the two intents that are discoverable have a progress object; the others return
        // null, so callers must check before using it.
        EXPECT_EQ(intent->progress() != nullptr, c.progress) << c.name;
        std::vector<std::string> params;
        for (const auto& p : intent->parameters()) params.emplace_back(p.name);
        EXPECT_EQ(params, c.params) << c.name;
        EXPECT_FALSE(intent->setParameter("nope", "1"));
    }
    // An unknown name gives a null pointer, not an exception.
    EXPECT_EQ(makeIntent("RAMClean", services), nullptr);

    RAMCleanSetValueIntent toggle(services);
    EXPECT_TRUE(toggle.setParameter("value", "true"));
    EXPECT_TRUE(toggle.value);
    // A value that cannot be read is refused and leaves the earlier one in place, so the toggle is
    // still true afterwards.
    EXPECT_FALSE(toggle.setParameter("value", "maybe"));
    EXPECT_TRUE(toggle.value);
}

TEST(AppIntents, RefreshIntentDoesNothingButComplete) {
    CleaningWorld w;
    platform::RecordingIntentHost host;
    UpdateWindgetUIIntent intent;
    auto result = runOn(w, intent, host);
    EXPECT_FALSE(result.dialog);
    EXPECT_EQ(host.appOpened, 0);
    EXPECT_TRUE(host.openedURLs.empty());
    // Despite its title key and name, running it requests no timeline or control reloads.
    EXPECT_TRUE(host.widgetHost.log.empty());
}

}  // namespace
}  // namespace sysvane
