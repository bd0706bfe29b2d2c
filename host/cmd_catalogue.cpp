// sysvane catalogue: what the extension offers the host.
#include <sstream>

#include "cli.hpp"
#include "entry/catalogue.hpp"

namespace sysvane::host {
namespace {

// Builds the machine-readable form. The lists are created as arrays explicitly, so an empty one
// prints as [] and not as null.
nlohmann::ordered_json catalogueJson(const WEBundle& bundle) {
    nlohmann::ordered_json widgets = nlohmann::ordered_json::array();
    for (const auto& w : bundle.widgets) {
        nlohmann::ordered_json families = nlohmann::ordered_json::array();
        for (auto f : w.supportedFamilies) families.push_back(toString(f));
        // Fixed facts come from the table row behind w.row, which must not be null; the name,
        // description and families come from the bundle's own entry. ordered_json keeps the keys
        // in the order written here.
        widgets.push_back({{"kind", w.row->kind},
                           {"dataWidgetToLoad", toString(w.row->dataWidgetToLoad)},
                           {"view", w.row->topView},
                           {"displayName", w.displayName},
                           {"description", w.description},
                           {"families", families}});
    }
    nlohmann::ordered_json controls = nlohmann::ordered_json::array();
    for (const auto& c : bundle.controls) controls.push_back({{"type", c.type}, {"kind", c.kind}});
    nlohmann::ordered_json presentations = nlohmann::ordered_json::array();
    for (auto p : bundle.liveActivity.presentations()) presentations.push_back(name(p));
    return {{"widgets", widgets},
            {"liveActivity",
             {{"type", bundle.liveActivity.type},
              {"attributes", bundle.liveActivity.attributes},
              {"presentations", presentations}}},
            {"controls", controls}};
}

// Not a plain rendering of the JSON: it shows the row's type, which the JSON leaves out, and omits
// the view, which the JSON has. A new field has to be added to both functions.
std::string catalogueText(const WEBundle& bundle) {
    std::ostringstream out;
    out << "Widgets\n";
    for (const auto& w : bundle.widgets) {
        out << "  " << w.row->kind << "  (" << w.row->type << ", " << toString(w.row->dataWidgetToLoad) << ")\n"
            << "    name: " << w.displayName << "\n    description: " << w.description << "\n    families:";
        for (auto f : w.supportedFamilies) out << ' ' << toString(f);
        out << "\n";
    }
    out << "Live activity\n  " << bundle.liveActivity.type << " (" << bundle.liveActivity.attributes << ")\n"
        << "    presentations:";
    for (auto p : bundle.liveActivity.presentations()) out << ' ' << name(p);
    out << "\n";
    out << "Controls\n";
    // An explicit line, so that an empty section does not look like cut-off output.
    if (bundle.controls.empty()) out << "  none (the system is older than 18.0)\n";
    for (const auto& c : bundle.controls) out << "  " << c.kind << "  (" << c.type << ")\n";
    return out.str();
}

// Number 10 puts this ahead of the commands registered with 60 and 75.
const bool registeredCatalogue = registerCommand(10, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("catalogue", "List the widgets, the live activity and the controls");
    // Shared so that the flag outlives this setup function: the parser writes to it later and the
    // callback reads it after that.
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json, "print JSON");
    cmd->callback([session, json] {
        // Built on each run from the session's context, so the lists reflect the platform chosen
        // on the command line.
        WEBundle bundle = makeBundle(session().context());
        printOut(*json ? dumpJson(catalogueJson(bundle)) : catalogueText(bundle));
    });
});

}  // namespace
}  // namespace sysvane::host
