// sysvane config show / fetch: the configuration document the extension would use.
#include "cli.hpp"
#include "settings/api_manager.hpp"
#include "settings/configurations.hpp"

namespace sysvane::host {
namespace {

struct ConfigOptions {
    bool json = false;
};

// Log lines have already gone to standard output as they were written; the
// document comes last, on one line with --json so a script can take the last line.
void printDocument(const std::optional<Configurations>& document, bool json) {
    if (json) return printOut((document ? toJson(*document).dump() : std::string("null")) + "\n");
    if (!document) return printOut("No configuration document: no cached copy and no packaged copy that decodes.\n");
    printOut(dumpJson(toJson(*document)));
}

const bool registeredConfig = registerCommand(60, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("config", "The configuration document: the stored one, or a fresh download");
    cmd->require_subcommand(1);

    auto showOptions = std::make_shared<ConfigOptions>();
    auto* show = cmd->add_subcommand("show", "Load the cached document, else the packaged one");
    show->add_flag("--json", showOptions->json, "print the document as JSON on the last line");
    show->callback([session, showOptions] {
        printDocument(loadConfigurations(session().context()), showOptions->json);
    });

    auto fetchOptions = std::make_shared<ConfigOptions>();
    auto* fetch = cmd->add_subcommand(
        "fetch", "Download the document of this build's channel, falling back to the stored ones");
    fetch->add_flag("--json", fetchOptions->json, "print the document as JSON on the last line");
    fetch->callback([session, fetchOptions] {
        printDocument(ApiManager::shared().getConfigurations(session().context()), fetchOptions->json);
    });
});

}  // namespace
}  // namespace sysvane::host
