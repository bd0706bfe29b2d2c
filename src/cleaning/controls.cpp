/*
 * Joins the fixed table of control designs with the members that `controlMembers` offers, and
 * resolves each match into a configuration. A tap goes the other way: the configuration points
 * back to its design, and `controlAction` builds the intent from that. The busy state is read
 * while the configuration is built, so the label shown and the value a tap asks for rest on the
 * same reading.
 */
#include "cleaning/controls.hpp"

#include "cleaning/app_intents.hpp"
#include "timeline/widget_kind.hpp"

namespace sysvane {

std::string_view controlTemplateName(ControlTemplate t) { return t == ControlTemplate::button ? "button" : "toggle"; }

const std::vector<ControlDesign>& controlDesigns() {
    using T = ControlTemplate;
    using A = DeepLinkAction;
    // Configurations keep pointers into this table, which stay valid because it is static and
    // const. A row with a link opens the application; a row without one has its intent built by
    // name.
    static const std::vector<ControlDesign> table{
        {"WEC_CPU_CHART", T::button, "cpu_CHARTCPUSHORT", "", "cpu_CHARTCPUSHORT", "cpu", "siri_SHOWCPUCHART",
         "LaunchAppIntent", A::showCpu},
        {"WEC_STORAGE_CHART", T::button, "cpu_CHARTSTORAGESHORT", "", "cpu_CHARTSTORAGESHORT", "internaldrive",
         "siri_SHOWSTORAGECHART", "LaunchAppIntent", A::showStorage},
        {"WEC_RAM_CHART", T::button, "ram_CHARTRAMSHORT", "", "ram_CHARTRAMSHORT", "chart.pie",
         "settings_COMMUNICATIONNOTIFICATION", "LaunchAppIntent", A::showRam},
        {"WEC_RAM_CLEAN", T::toggle, "siri_CLEANRAMSHORT", "siri_CLEANRAMSHORT", "", "memorychip", "ram_CLEANRAM",
         "RAMCleanSetValueIntent", std::nullopt},
        {"WEC_RAM_DEEP_CLEAN", T::toggle, "siri_CLEANDEEPRAMSHORT", "siri_CLEANDEEPRAMSHORT", "", "memorychip.fill",
         "ram_CLEANRAM", "RAMDeepCleanSetValueIntent", std::nullopt},
    };
    return table;
}

const ControlDesign* findControlDesign(std::string_view kind) {
    for (const auto& design : controlDesigns())
        if (design.kind == kind) return &design;
    return nullptr;
}

std::vector<ControlConfiguration> controlConfigurations(Context& ctx, const AllocateMemory& cleaner) {
    const auto& t = ctx.text();
    std::vector<ControlConfiguration> out;
    for (const auto& member : controlMembers(ctx)) {
        const ControlDesign* design = findControlDesign(member.kind);
        // A member without a design row is left out, and the others keep their order.
        if (!design) continue;
        ControlConfiguration c{
            member.type, design, t.text(design->displayNameKey), {}, {}, t.text(design->actionHintKey), std::nullopt};
        if (design->controlTemplate == ControlTemplate::toggle) {
            // Both toggles read the one busy test, so either kind of clean shows on both.
            const bool on = cleaner.isBusy();
            c.isOn = on;
            c.title = t.text(design->titleKey);
            c.labelTitle = on ? member.running.value_or("") : "";
        } else {
            c.title = t.text(design->labelKey);
            c.labelTitle = c.title;
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::unique_ptr<platform::AppIntent> controlAction(const ControlConfiguration& control,
                                                   const CleaningServices& services) {
    const ControlDesign& design = *control.design;
    // The link is tested first, so for a button the `intent` column is never looked up.
    if (design.link) return std::make_unique<LaunchAppIntent>(std::string(deepLink(*design.link)));
    auto intent = makeIntent(design.intent, services);
    // The tap asks for the opposite of the state shown: a control drawn as on gives false, and one
    // drawn as off, or with no state, gives true. An intent of another type passes through
    // unchanged.
    if (auto* toggle = dynamic_cast<platform::SetValueIntent*>(intent.get()))
        toggle->value = !control.isOn.value_or(false);
    return intent;
}

}  // namespace sysvane
