/*
 * Reads and changes the three settings that say where the configuration document comes from. A
 * write checks a non-empty base address before it touches the store, then saves the fields one
 * after another through a single helper. The JSON view reads the same keys back, reducing the two
 * link keys to whether they hold text.
 */
#include "config_source.hpp"

#include <variant>

#include "cli.hpp"
#include "platform/http.hpp"
#include "settings/api_manager.hpp"
#include "settings/configurations.hpp"

namespace sysvane::host {
namespace {

// A missing value and one of another type both come back as empty text, so a number stored under a
// link key would be reported as "not set".
std::string textSetting(Context& ctx, std::string_view key) {
    auto value = ctx.settings().localObject(key);
    if (value)
        if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    return {};
}

std::string keyState(const std::string& key) { return key.empty() ? "not set" : "set"; }

}  // namespace

void checkConfigBaseAddress(const std::string& base, const std::string& name) {
    if (!platform::parseHttpsAddress(base))
        throw CommandError(name + " must be an https:// address with a host, without user information");
    // The document name is appended to it as text: a query or fragment would swallow it.
    if (base.find_first_of("?#") != std::string::npos || base.back() != '/')
        throw CommandError(name + " must end with \"/\" and carry no query (?) or fragment (#)");
}

void writeConfigSource(Context& ctx, const ConfigSourceChange& change) {
    // Empty text means "clear this setting", so it skips the address check, which would otherwise
    // make clearing impossible.
    if (change.baseAddress && !change.baseAddress->empty())
        checkConfigBaseAddress(*change.baseAddress, "--base-address");
    const auto& settings = ctx.settings();
    auto store = [&](const std::optional<std::string>& value, std::string_view key) {
        if (!value) return;
        // An absent field has already returned, leaving its setting alone; empty text is passed on
        // as nullopt, other text as a string value.
        auto failed = settings.checkedSaveLocal(
            value->empty() ? std::nullopt : std::optional(platform::PreferenceValue(*value)), key);
        if (failed) throw ConfigSourceNotStored("cannot store " + std::string(key) + ": " + *failed);
    };
    // The order matters on failure: if the master key cannot be stored, the new base address stays
    // and the develop key is not attempted.
    store(change.baseAddress, kConfigurationsBaseAddressKey);
    store(change.masterKey, kConfigurationsMasterLinkKeyKey);
    store(change.developKey, kConfigurationsDevelopLinkKeyKey);
}

nlohmann::ordered_json configSourceJson(Context& ctx) {
    const Environment channel = buildEnvironment();
    nlohmann::ordered_json out;
    out["channel"] = caseName(channel);
    out["document"] = documentName(channel);
    out["configurationsBaseAddress"] = textSetting(ctx, kConfigurationsBaseAddressKey);
    out["configurationsMasterLinkKey"] = keyState(textSetting(ctx, kConfigurationsMasterLinkKeyKey));
    out["configurationsDevelopLinkKey"] = keyState(textSetting(ctx, kConfigurationsDevelopLinkKeyKey));
    return out;
}

}  // namespace sysvane::host
