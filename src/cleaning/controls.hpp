// The control-centre controls: three buttons that open a screen of the main
// application and two toggles that run a memory clean and show whether one runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaning/allocate_memory.hpp"
#include "cleaning/deep_links.hpp"
#include "cleaning/ram_intents.hpp"
#include "context.hpp"
#include "platform/intents.hpp"

namespace sysvane {

enum class ControlTemplate { button, toggle };
std::string_view controlTemplateName(ControlTemplate t);

// How each control kind is configured; text columns are string keys.
struct ControlDesign {
    std::string_view kind;
    ControlTemplate controlTemplate;
    std::string_view displayNameKey;
    std::string_view titleKey;  // the toggle's title; buttons have none
    std::string_view labelKey;  // the button's label; a toggle's label comes from its on state
    std::string_view symbol;
    std::string_view actionHintKey;
    std::string_view intent;             // the intent its action runs
    std::optional<DeepLinkAction> link;  // the button's LaunchAppIntent link
};

const std::vector<ControlDesign>& controlDesigns();
const ControlDesign* findControlDesign(std::string_view kind);

// A control's body as the host builds it now: texts resolved, on state read from the cleaner.
struct ControlConfiguration {
    std::string_view type;
    const ControlDesign* design;
    std::string displayName;
    std::string title;
    std::string labelTitle;
    std::string actionHint;
    std::optional<bool> isOn;  // toggles only
    bool promptsForUserConfiguration = true;
};

// The controls of the bundle in catalogue order; none where the system has no controls.
std::vector<ControlConfiguration> controlConfigurations(Context& ctx, const AllocateMemory& cleaner);

// The intent a tap runs: LaunchAppIntent with the button's link, or the
// toggle's set-value intent with `value` set to the state the tap asks for.
std::unique_ptr<platform::AppIntent> controlAction(const ControlConfiguration& control,
                                                   const CleaningServices& services);

}  // namespace sysvane
