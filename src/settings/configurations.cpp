#include "settings/configurations.hpp"

#include <limits>
#include <system_error>
#include <variant>

#include "settings/settings_context.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"

namespace sysvane {

namespace {

using Json = nlohmann::json;

// Thrown inside the decoder only; decodeConfigurations turns it into a value.
struct Failure {
    ConfigurationsDecodingError error;
};

std::string join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// What was found, for the message. Strings are not echoed: the document comes
// from the network and its text has no place in a log line.
std::string found(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "a string";
        case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return value.dump();
        default: return "null";
    }
}

[[noreturn]] void fail(const std::string& path, const std::string& expected, const Json& value) {
    throw Failure{{path, "expected " + expected + ", found " + found(value)}};
}

// The value under `key`, or nothing when the key is missing or holds null.
const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<bool> boolean(const Json& object, std::string_view key, const std::string& path) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) fail(join(path, key), "a boolean", *value);
    return value->get<bool>();
}

// Only an integer literal that fits in 64 signed bits is an integer here. A
// literal with a fraction or an exponent is refused even when its value is
// whole (6.0): beyond 2^53 such a value may not be the one that was written,
// and the parser hands integers too large for 64 bits over as floats.
std::optional<std::int64_t> integer(const Json& object, std::string_view key, const std::string& path) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    }
    fail(join(path, key), "a signed 64-bit integer", *value);
}

void requireObject(const Json& value, const std::string& path) {
    if (!value.is_object()) fail(path.empty() ? std::string("document") : path, "an object", value);
}

MemoryAllocation allocation(const Json& value, const std::string& path) {
    requireObject(value, path);
    MemoryAllocation out;
    out.physicalMemory = integer(value, "physicalMemory", path);
    out.value = integer(value, "value", path);
    return out;
}

std::optional<std::vector<MemoryAllocation>> allocations(const Json& object, std::string_view key,
                                                         const std::string& path) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    std::string here = join(path, key);
    if (!value->is_array()) fail(here, "an array", *value);
    std::vector<MemoryAllocation> out;
    out.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i)
        out.push_back(allocation((*value)[i], here + "[" + std::to_string(i) + "]"));
    return out;
}

std::optional<MemoryConfigurations> memory(const Json& object) {
    const Json* value = member(object, "ram");
    if (!value) return std::nullopt;
    const std::string path = "ram";
    requireObject(*value, path);
    MemoryConfigurations out;
    out.isRamCleaningActive = boolean(*value, "isRamCleaningActive", path);
    out.areSettingMenuHidden = boolean(*value, "areSettingMenuHidden", path);
    out.allocations = allocations(*value, "allocations", path);
    out.allocationsAppleWatch = allocations(*value, "allocationsAppleWatch", path);
    return out;
}

std::optional<LiveConfigurations> live(const Json& object) {
    const Json* value = member(object, "liveActivity");
    if (!value) return std::nullopt;
    const std::string path = "liveActivity";
    requireObject(*value, path);
    LiveConfigurations out;
    out.isRamLiveActivityActive = boolean(*value, "isRamLiveActivityActive", path);
    return out;
}

nlohmann::ordered_json toJson(const std::vector<MemoryAllocation>& list) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& a : list) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        if (a.physicalMemory) item["physicalMemory"] = *a.physicalMemory;
        if (a.value) item["value"] = *a.value;
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

std::string ConfigurationsDecodingError::detail() const { return path.empty() ? reason : path + ": " + reason; }

ConfigurationsDecoding decodeConfigurations(std::string_view json) {
    ConfigurationsDecoding result;
    Json root = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        // The parser's own message would quote the text; say only that it is not JSON.
        result.error = {"", "the data is not valid JSON"};
        return result;
    }
    try {
        requireObject(root, "");
        Configurations document;
        document.ram = memory(root);
        document.liveActivity = live(root);
        result.document = std::move(document);
    } catch (const Failure& failure) {
        result.error = failure.error;
    }
    return result;
}

nlohmann::ordered_json toJson(const Configurations& document) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (document.ram) {
        const auto& ram = *document.ram;
        nlohmann::ordered_json r = nlohmann::ordered_json::object();
        if (ram.isRamCleaningActive) r["isRamCleaningActive"] = *ram.isRamCleaningActive;
        if (ram.areSettingMenuHidden) r["areSettingMenuHidden"] = *ram.areSettingMenuHidden;
        if (ram.allocations) r["allocations"] = toJson(*ram.allocations);
        if (ram.allocationsAppleWatch) r["allocationsAppleWatch"] = toJson(*ram.allocationsAppleWatch);
        out["ram"] = std::move(r);
    }
    if (document.liveActivity) {
        nlohmann::ordered_json l = nlohmann::ordered_json::object();
        if (document.liveActivity->isRamLiveActivityActive)
            l["isRamLiveActivityActive"] = *document.liveActivity->isRamLiveActivityActive;
        out["liveActivity"] = std::move(l);
    }
    return out;
}

std::string encodeConfigurations(const Configurations& document) { return toJson(document).dump(); }

std::string localizedDescription(SettingsContext& ctx, const ConfigurationsDecodingError& error) {
    return ctx.text().format("config_DECODEERROR", error.detail());
}

std::optional<Configurations> loadConfigurations(SettingsContext& ctx) {
    // 1–2: the cached copy, the exact bytes last received, inside a keyed archive.
    if (auto archived = SharedSettings::fromData(ctx.settings().object(kConfigurationsKey))) {
        // A root object that is not a byte string counts as no cached copy.
        if (const auto* bytes = std::get_if<platform::Bytes>(&*archived)) {
            std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            auto decoded = decodeConfigurations(text);
            if (!decoded) {
                // The cached copy is the newest the system has; an older packaged
                // one is not silently put in its place.
                Logga::log(localizedDescription(ctx, decoded.error));
                return std::nullopt;
            }
            return decoded.document;
        }
    }

    // 3–5: the packaged copy beside the binary.
    const auto file = ctx.resourceDir() / std::string(kDefaultConfigurationsFile);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    // Something that is there but cannot be read (a pipe, a device, far too large) is said, with why.
    std::string text;
    try {
        text = platform::readOutsideFile(file, platform::kDocumentLimit);
    } catch (const platform::FileError& e) {
        Logga::log(ctx.text().format("config_READERROR", std::string(kDefaultConfigurationsFile)) + " " + e.what());
        return std::nullopt;
    }
    auto decoded = decodeConfigurations(text);
    if (!decoded) {
        Logga::log(localizedDescription(ctx, decoded.error));
        return std::nullopt;
    }
    return decoded.document;
}

}  // namespace sysvane
