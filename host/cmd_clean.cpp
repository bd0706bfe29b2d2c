// sysvane clean: runs a memory clean as the shortcut or the control toggle would.
#include "cleaning/app_intents.hpp"
#include "cli.hpp"
#include "intent_runner.hpp"
#include "json_text.hpp"

namespace sysvane::host {
namespace {

struct CleanOptions {
    bool deep = false;
    bool toggle = false;
    bool json = false;
};

// Registers the command; the order 60 is also used by config, and the stable sort leaves such a
// pair in registration order.
const bool registeredClean = registerCommand(60, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("clean", "Run a memory clean (RAMCleanIntent, or RAMDeepCleanIntent with --deep)");
    auto o = std::make_shared<CleanOptions>();
    cmd->add_flag("--deep", o->deep, "deep clean: several cycles back to back");
    cmd->add_flag("--toggle", o->toggle, "run the control toggle's set-value intent instead (no dialog)");
    cmd->add_flag("--json", o->json, "end with a JSON report on the last line");
    cmd->callback([session, o] {
        Session& s = session();
        CleaningServices services = sessionServices(s);
        // The two flags combine freely: --toggle with --deep picks RAMDeepCleanSetValueIntent, and
        // neither picks RAMCleanIntent.
        std::string_view name = o->toggle ? (o->deep ? "RAMDeepCleanSetValueIntent" : "RAMCleanSetValueIntent")
                                          : (o->deep ? "RAMDeepCleanIntent" : "RAMCleanIntent");
        auto intent = makeIntent(name, services);
        // Parameters are passed as text and must be set before the run. The command only ever
        // switches the toggle on.
        if (o->toggle) intent->setParameter("value", "true");
        auto run = runIntentLive(*intent, services.cleaner);
        // Printed even with --json, and before the report, so that the report stays the last line.
        if (run->result.dialog) printOut(*run->result.dialog + "\n");
        if (!o->json) return;
        nlohmann::ordered_json full = intentReport(s.context(), *intent, *run);
        nlohmann::ordered_json out;
        // Copies a chosen part of the full report, in this order. A key the report lacks would
        // come out as null, because operator[] adds it.
        for (const char* key :
             {"dialog", "releasedBytes", "cycles", "progress", "reloadedWidgetKinds", "reloadedControlKinds"})
            out[key] = full[key];
        printOut(jsonText(out) + "\n");
    });
});

}  // namespace
}  // namespace sysvane::host
