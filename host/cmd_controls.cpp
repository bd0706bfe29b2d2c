// sysvane controls: the control-centre controls as the host would build them now.
#include <sstream>

#include "cleaning/controls.hpp"
#include "cli.hpp"
#include "intent_runner.hpp"

namespace sysvane::host {
namespace {

// Registers the controls subcommand, whose callback asks for the session, builds the control
// configurations from its context and cleaner, and walks them once. That single pass fills a JSON
// array and a text listing side by side, and the --json flag only picks which of the two is
// printed. A link and an on/off state are both optional for a control, so each is tested before
// use.
const bool registeredControls = registerCommand(65, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("controls", "The five control-centre controls (from system version 18.0)");
    // Shared, because the flag is written during parsing and read in the callback, both after this
    // lambda has returned.
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json, "print JSON");
    cmd->callback([session, json] {
        Session& s = session();
        auto controls = controlConfigurations(s.context(), sessionCleaner(s));
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        std::ostringstream text;
        for (const auto& c : controls) {
            const ControlDesign& design = *c.design;
            nlohmann::ordered_json action = {{"intent", design.intent}};
            // The key is absent for a design without a link, whereas isOn below stays present and
            // becomes null.
            if (design.link) action["widgetUrl"] = deepLink(*design.link);
            all.push_back({{"type", c.type},
                           {"kind", design.kind},
                           {"template", controlTemplateName(design.controlTemplate)},
                           {"displayName", c.displayName},
                           {"title", c.title},
                           {"labelTitle", c.labelTitle},
                           {"symbol", design.symbol},
                           {"actionHint", c.actionHint},
                           {"isOn", c.isOn ? nlohmann::ordered_json(*c.isOn) : nlohmann::ordered_json(nullptr)},
                           {"promptsForUserConfiguration", c.promptsForUserConfiguration},
                           {"action", action}});
            text << design.kind << "  " << controlTemplateName(design.controlTemplate) << "  \"" << c.displayName
                 << "\"  symbol " << design.symbol << "  hint \"" << c.actionHint << "\"";
            // The first test asks whether there is a state at all, the second reads it; a
            // stateless control prints neither the state nor its label.
            if (c.isOn) text << "  " << (*c.isOn ? "on" : "off") << "  label \"" << c.labelTitle << "\"";
            text << "  -> " << design.intent;
            if (design.link) text << " " << deepLink(*design.link);
            text << "\n";
        }
        // Only the text explains an empty result; with --json the output is an empty array.
        if (controls.empty()) text << "no controls: the system version is below 18.0\n";
        printOut(*json ? dumpJson(all) : text.str());
    });
});

}  // namespace
}  // namespace sysvane::host
