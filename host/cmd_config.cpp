// sysvane config show / fetch: the configuration document the extension would use.
#include <variant>

#include "cli.hpp"
#include "config_source.hpp"
#include "json_text.hpp"
#include "settings/api_manager.hpp"
#include "settings/configurations.hpp"

namespace sysvane::host {
namespace {

struct ConfigOptions {
    bool json = false;
};

// Optional fields tell an option that was not given from one given as empty text, which for the
// base address means clearing it.
struct SourceOptions {
    std::optional<std::string> baseAddress;
    std::optional<std::string> masterKey;
    std::optional<std::string> developKey;
    bool json = false;
};

// Log lines have already gone to standard output as they were written; the
// document comes last, on one line with --json so a script can take the last line.
void printDocument(const std::optional<Configurations>& document, bool json) {
    // JSON output stays parseable with no document at all: it is then the word null. Neither form
    // treats a missing document as a failure.
    if (json) return printOut((document ? jsonText(toJson(*document)) : std::string("null")) + "\n");
    if (!document) return printOut("No configuration document: no cached copy and no packaged copy that decodes.\n");
    printOut(dumpJson(toJson(*document)));
}

const bool registeredConfig = registerCommand(60, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("config", "The configuration document: the stored one, or a fresh download");
    // Bare "config" is refused; one of show, fetch or source must be named.
    cmd->require_subcommand(1);

    // Each subcommand has its own options object, kept alive by the callback that copies the
    // pointer.
    auto showOptions = std::make_shared<ConfigOptions>();
    auto* show = cmd->add_subcommand("show", "Load the cached document, else the packaged one");
    show->add_flag("--json", showOptions->json, "print the document as JSON on the last line");
    show->callback([session, showOptions] {
        Context& ctx = session().context();
        auto document = loadConfigurations(ctx);
        // A cached copy that does not decode is not replaced by the packaged one: say which failed.
        if (!document && !showOptions->json && ctx.settings().object(kConfigurationsKey))
            throw CommandError(
                "the cached copy of the configuration document does not decode; "
                "a fresh download (config fetch) replaces it");
        // An empty document arrives here in two cases: nothing is cached and the packaged copy
        // gave none either, or --json was given, where even an undecodable cached copy prints null
        // and raises no error.
        printDocument(document, showOptions->json);
    });

    auto fetchOptions = std::make_shared<ConfigOptions>();
    auto* fetch =
        cmd->add_subcommand("fetch", "Download the document of this build's channel, falling back to the stored ones");
    fetch->add_flag("--json", fetchOptions->json, "print the document as JSON on the last line");
    fetch->callback([session, fetchOptions] {
        // Goes through the shared manager and prints its result just as show does, so a script can
        // read both in the same way.
        printDocument(ApiManager::shared().getConfigurations(session().context()), fetchOptions->json);
    });

    auto sourceOptions = std::make_shared<SourceOptions>();
    auto* source = cmd->add_subcommand(
        "source", "Where the document is downloaded from: set the own-domain settings, or show them");
    source->add_option("--base-address", sourceOptions->baseAddress,
                       "address up to the document name, e.g. https://files.example.org/s/ (empty text clears it)");
    source->add_option("--master-key", sourceOptions->masterKey, "link key of the master document");
    source->add_option("--develop-key", sourceOptions->developKey, "link key of the develop document");
    source->add_flag("--json", sourceOptions->json, "print JSON");
    source->callback([session, sourceOptions] {
        Context& ctx = session().context();
        // With no options given all three values are empty optionals, which is how the same
        // command serves to show the settings.
        writeConfigSource(ctx, {sourceOptions->baseAddress, sourceOptions->masterKey, sourceOptions->developKey});
        // Read after the write, so the output reports the settings as they now stand and not the
        // arguments.
        auto out = configSourceJson(ctx);
        if (sourceOptions->json) return printOut(dumpJson(out));
        // Gives an empty address a visible form. The value must be a JSON string, since
        // get<std::string> throws on other types; the same holds for the fields printed below.
        auto shown = [](const nlohmann::ordered_json& v) {
            std::string text = v.get<std::string>();
            return text.empty() ? std::string("not set") : text;
        };
        // Labels are padded to 31 characters so the values line up: "configurationsBaseAddress"
        // has 25 and takes 6 spaces. A longer label means padding them all again.
        printOut("channel                        " + out["channel"].get<std::string>() + " (" +
                 out["document"].get<std::string>() + ")\n" + "configurationsBaseAddress      " +
                 shown(out["configurationsBaseAddress"]) + "\n" + "configurationsMasterLinkKey    " +
                 out["configurationsMasterLinkKey"].get<std::string>() + "\n" + "configurationsDevelopLinkKey   " +
                 out["configurationsDevelopLinkKey"].get<std::string>() + "\n");
    });
});

}  // namespace
}  // namespace sysvane::host
