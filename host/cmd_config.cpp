// sysvane config show / fetch: the configuration document the extension would use.
#include <variant>

#include "cli.hpp"
#include "settings/api_manager.hpp"
#include "settings/configurations.hpp"

namespace sysvane::host {
namespace {

struct ConfigOptions {
    bool json = false;
};

struct SourceOptions {
    std::optional<std::string> baseAddress;
    std::optional<std::string> masterKey;
    std::optional<std::string> developKey;
    bool json = false;
};

std::string textSetting(Context& ctx, std::string_view key) {
    auto value = ctx.settings().localObject(key);
    if (value)
        if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    return {};
}

// Keys are secrets: say only whether one is set.
std::string keyState(const std::string& key) { return key.empty() ? "not set" : "set"; }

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
        Context& ctx = session().context();
        auto document = loadConfigurations(ctx);
        // A cached copy that does not decode is not replaced by the packaged one: say which failed.
        if (!document && !showOptions->json && ctx.settings().object(kConfigurationsKey))
            throw CommandError("the cached copy of the configuration document does not decode; "
                               "a fresh download (config fetch) replaces it");
        printDocument(document, showOptions->json);
    });

    auto fetchOptions = std::make_shared<ConfigOptions>();
    auto* fetch = cmd->add_subcommand(
        "fetch", "Download the document of this build's channel, falling back to the stored ones");
    fetch->add_flag("--json", fetchOptions->json, "print the document as JSON on the last line");
    fetch->callback([session, fetchOptions] {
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
        const auto& settings = ctx.settings();
        auto store = [&](const std::optional<std::string>& value, std::string_view key) {
            if (!value) return;
            if (value->empty()) settings.saveLocal(std::nullopt, key);
            else settings.saveLocal(platform::PreferenceValue(*value), key);
        };
        if (sourceOptions->baseAddress && !sourceOptions->baseAddress->empty()) {
            const std::string& base = *sourceOptions->baseAddress;
            if (!platform::parseHttpsAddress(base))
                throw CommandError("--base-address must be an https:// address with a host, without user information");
            // The document name is appended to it as text: a query or fragment would swallow it.
            if (base.find_first_of("?#") != std::string::npos || base.back() != '/')
                throw CommandError("--base-address must end with \"/\" and carry no query (?) or fragment (#)");
        }
        store(sourceOptions->baseAddress, kConfigurationsBaseAddressKey);
        store(sourceOptions->masterKey, kConfigurationsMasterLinkKeyKey);
        store(sourceOptions->developKey, kConfigurationsDevelopLinkKeyKey);

        const std::string base = textSetting(ctx, kConfigurationsBaseAddressKey);
        const std::string master = textSetting(ctx, kConfigurationsMasterLinkKeyKey);
        const std::string develop = textSetting(ctx, kConfigurationsDevelopLinkKeyKey);
        const Environment channel = buildEnvironment();
        if (sourceOptions->json) {
            nlohmann::ordered_json out;
            out["channel"] = caseName(channel);
            out["document"] = documentName(channel);
            out["configurationsBaseAddress"] = base;
            out["configurationsMasterLinkKey"] = keyState(master);
            out["configurationsDevelopLinkKey"] = keyState(develop);
            return printOut(dumpJson(out));
        }
        printOut("channel                        " + std::string(caseName(channel)) + " (" +
                 std::string(documentName(channel)) + ")\n" +
                 "configurationsBaseAddress      " + (base.empty() ? std::string("not set") : base) + "\n" +
                 "configurationsMasterLinkKey    " + keyState(master) + "\n" +
                 "configurationsDevelopLinkKey   " + keyState(develop) + "\n");
    });
});

}  // namespace
}  // namespace sysvane::host
