// sysvane controls: the control-centre controls as the host would build them now.
#include <sstream>

#include "cleaning/controls.hpp"
#include "cli.hpp"
#include "intent_runner.hpp"

namespace sysvane::host {
namespace {

const bool registered = registerCommand(65, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("controls", "The five control-centre controls (from system version 18.0)");
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json, "print JSON");
    cmd->callback([session, json] {
        Session& s = session();
        auto controls = controlConfigurations(s.context(), sessionCleaner(s));
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        std::ostringstream text;
        for (const auto& c : controls) {
            const ControlSpec& spec = *c.spec;
            nlohmann::ordered_json action = {{"intent", spec.intent}};
            if (spec.link) action["widgetUrl"] = deepLink(*spec.link);
            all.push_back({{"type", c.type},
                           {"kind", spec.kind},
                           {"template", controlTemplateName(spec.controlTemplate)},
                           {"displayName", c.displayName},
                           {"title", c.title},
                           {"labelTitle", c.labelTitle},
                           {"symbol", spec.symbol},
                           {"actionHint", c.actionHint},
                           {"isOn", c.isOn ? nlohmann::ordered_json(*c.isOn) : nlohmann::ordered_json(nullptr)},
                           {"promptsForUserConfiguration", c.promptsForUserConfiguration},
                           {"action", action}});
            text << spec.kind << "  " << controlTemplateName(spec.controlTemplate) << "  \"" << c.displayName
                 << "\"  symbol " << spec.symbol << "  hint \"" << c.actionHint << "\"";
            if (c.isOn) text << "  " << (*c.isOn ? "on" : "off") << "  label \"" << c.labelTitle << "\"";
            text << "  -> " << spec.intent;
            if (spec.link) text << " " << deepLink(*spec.link);
            text << "\n";
        }
        if (controls.empty()) text << "no controls: the system version is below 18.0\n";
        printOut(*json ? dumpJson(all) : text.str());
    });
});

}  // namespace
}  // namespace sysvane::host
