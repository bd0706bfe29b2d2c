// sysvane intent list / run: every intent of the extension, run as the system would.
#include <sstream>

#include "cleaning/app_intents.hpp"
#include "cli.hpp"
#include "intent_runner.hpp"
#include "json_text.hpp"

namespace sysvane::host {
namespace {

// Registers the intent command with its two subcommands, list and run. Both take the cleaning
// services from the session and create intents by type name. Listing creates each intent only to
// read its description and does not run it. Running creates one, applies the parameters, hands it
// to the runner together with the services' cleaner, then prints the dialog and the report. One
// options object is shared by both callbacks, with a separate JSON flag for each.
struct IntentOptions {
    std::string name;
    std::vector<std::string> params;
    bool json = false;
    bool listJson = false;
};

// The separator goes in front of each name but the first, so no trailing comma has to be removed.
std::string nameList() {
    std::string out;
    for (auto name : intentTypeNames()) out += (out.empty() ? "" : ", ") + std::string(name);
    return out;
}

const bool registeredIntent = registerCommand(70, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("intent", "List or run the extension's intents");
    // Without this, a bare "sysvane intent" would parse and do nothing.
    cmd->require_subcommand(1);
    auto o = std::make_shared<IntentOptions>();

    auto* list = cmd->add_subcommand("list", "Every intent with its title, flags and parameters");
    list->add_flag("--json", o->listJson, "print JSON");
    list->callback([session, o] {
        Session& s = session();
        CleaningServices services = sessionServices(s);
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        std::ostringstream text;
        for (auto name : intentTypeNames()) {
            // The result is used without a null test, unlike in run below, so every name in
            // intentTypeNames() must be one that makeIntent knows.
            auto intent = makeIntent(name, services);
            nlohmann::ordered_json params = nlohmann::ordered_json::array();
            std::string paramText;
            for (const auto& p : intent->parameters()) {
                params.push_back({{"name", p.name}, {"title", p.title}});
                paramText += " " + std::string(p.name) + "=...";
            }
            const std::string title = s.context().text().text(intent->titleKey());
            all.push_back({{"intent", name},
                           {"title", title},
                           {"isDiscoverable", intent->isDiscoverable()},
                           {"openAppWhenRun", intent->openAppWhenRun()},
                           {"reportsProgress", intent->progress() != nullptr},
                           {"parameters", params}});
            text << name << "  \"" << title << "\"" << (intent->isDiscoverable() ? "  discoverable" : "")
                 << (intent->openAppWhenRun() ? "  opens the app" : "") << paramText << "\n";
        }
        printOut(o->listJson ? dumpJson(all) : text.str());
    });

    auto* run = cmd->add_subcommand("run", "Run one intent on the main actor");
    run->add_option("name", o->name, "intent type name")->required();
    run->add_option("--param", o->params, "a parameter as KEY=VALUE (repeatable)");
    run->add_flag("--json", o->json, "end with a JSON report on the last line");
    run->callback([session, o] {
        Session& s = session();
        CleaningServices services = sessionServices(s);
        auto intent = makeIntent(o->name, services);
        if (!intent) throw CommandError("unknown intent '" + o->name + "'; the intents are: " + nameList());
        // Parameters are applied in command-line order, and all of them before the run, so a bad
        // one ends the command before the intent has done anything.
        for (const auto& param : o->params) {
            // Only the first '=' splits, so a value may contain more of them: "a=b=c" gives key
            // "a" and value "b=c". "a=" gives an empty value.
            auto eq = param.find('=');
            if (eq == std::string::npos) throw CommandError("--param needs KEY=VALUE, got '" + param + "'");
            std::string key = param.substr(0, eq);
            // A false result covers both an unknown name and a value that was refused, hence the
            // wording of the message, which also lists the names the intent does have.
            if (!intent->setParameter(key, param.substr(eq + 1))) {
                std::string known;
                for (const auto& p : intent->parameters()) known += (known.empty() ? "" : ", ") + std::string(p.name);
                throw CommandError("intent " + o->name + " has no parameter '" + key + "' taking that value" +
                                   (known.empty() ? " (it takes none)" : " (parameters: " + known + ")"));
            }
        }
        auto result = runIntentLive(*intent, services.cleaner);
        if (result->result.dialog) printOut(*result->result.dialog + "\n");
        // Printed after the dialog, so a script finds the report at the end whether or not the
        // intent had something to say.
        if (o->json) printOut(jsonText(intentReport(s.context(), *intent, *result)) + "\n");
    });
});

}  // namespace
}  // namespace sysvane::host
