// sysvane settings: the main application's side of the preference stores. It
// writes the shared suite (provisioning the group's folder on first write) and,
// with --own, the extension's own domain, in the same stores and archive format
// the extension reads.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base64.hpp"
#include "cli.hpp"
#include "config_source.hpp"
#include "platform/files.hpp"
#include "platform/sqlite/sqlite_preferences.hpp"
#include "platform/time_format.hpp"
#include "settings/keyed_archive.hpp"
#include "settings/api_manager.hpp"
#include "settings/number_text.hpp"
#include "settings/shared_settings.hpp"

namespace sysvane::host {
namespace {

using nlohmann::ordered_json;
using platform::PreferenceValue;

// Moves preference values between text and the typed stores. For writing, parseValue turns text
// into a typed value, valueForKey applies the limits of the particular key, and only then is a
// domain opened for writing; for reading, the stored value goes through describe for people or
// valueJson for programs. The own flag picks the domain throughout, and a domain that does not
// exist yet reads as empty. The functions at the end give the host's settings API the same parsing
// and description, so both writers accept the same input.
struct SettingsOptions {
    bool own = false;
    bool json = false;
    bool raw = false;
    bool fromFile = false;
    bool reveal = false;
    std::string key;
    std::string value;
    std::string type;
};

// The one list of type names: the --type check, its help text and isSettingType all read it. A
// name added here also needs a branch in parseValue, which otherwise refuses it as unknown, and
// the array's size must be raised.
const std::array<std::string_view, 8> kTypes{"bool", "text",   "number",   "date",
                                             "data", "colour", "int-list", "archived-data"};

// The store is opened by this name while known keys are looked up by domainOf. Both follow the own
// flag and must keep doing so, or keys would be matched against the wrong domain's table.
std::string domainName(const SettingsOptions& o) {
    return o.own ? std::string(platform::kExtensionBundleIdentifier) : appGroupIdentifier();
}
SettingDomain domainOf(const SettingsOptions& o) { return o.own ? SettingDomain::own : SettingDomain::shared; }
std::string domainWords(const SettingsOptions& o) { return o.own ? "the extension's own domain" : "the shared suite"; }

// Infinity and NaN are spelled out here so their text does not depend on the library. For the
// rest, to_chars gives the shortest text that reads back as the same double, whatever the locale:
// 0.1 gives "0.1". Such text fits easily in 32 characters.
std::string number(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    std::array<char, 32> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return ec == std::errc() ? std::string(buf.data(), end) : "?";
}

// Writes the form parseValue accepts for int-list, without spaces: 0, 2 and 3 give "0,2,3", and an
// empty list gives an empty string.
std::string joinList(const std::vector<std::int64_t>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + std::to_string(list[i]);
    return out;
}

// ---- describing stored values ----------------------------------------------

// The link keys open the configuration documents: shown as set or not unless asked.
bool secret(const SettingsOptions& o, std::string_view key) {
    // Hiding applies in the own domain only; a key of the same name in the shared suite is shown
    // as it is.
    return o.own && !o.reveal &&
           (key == keys::configurationsMasterLinkKey || key == keys::configurationsDevelopLinkKey);
}
// Being a PreferenceValue itself, this can stand in for the stored value in any output, text or
// JSON, without special handling. It therefore shows as type text, whatever the stored type was.
const PreferenceValue kHidden = std::string("(set, hidden; --reveal shows it)");

// Every status but ok returns from the switch, because decoded.value is dereferenced below and is
// relied on only for ok. Bytes that are no archive are still shown in full as base64, so nothing
// is lost to the reader.
std::string describeArchive(const platform::Bytes& bytes) {
    auto decoded = keyed_archive::decode(bytes);
    switch (decoded.status) {
        case keyed_archive::Status::notArchive:
            return "data (not a keyed archive), " + std::to_string(bytes.size()) + " bytes: " + toBase64(bytes);
        case keyed_archive::Status::noRoot: return "keyed archive with no root object";
        case keyed_archive::Status::otherKind: return "keyed archive of another kind (not read by the extension)";
        case keyed_archive::Status::ok: break;
    }
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // The branches are chosen at compile time for each alternative the archive can hold,
            // and what is neither a colour nor an integer list is treated as bytes. An alternative
            // without size() would fail to compile here.
            if constexpr (std::is_same_v<T, ui::Color>) {
                const auto& c = v.light;
                return "colour " + ui::toHex(c) + "  red " + number(c.r) + "  green " + number(c.g) + "  blue " +
                       number(c.b) + "  alpha " + number(c.a);
            } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
                return "int-list " + joinList(v);
            } else {
                return "archived data, " + std::to_string(v.size()) + " bytes: " + toBase64(v);
            }
        },
        *decoded.value);
}

// The JSON counterpart of describeArchive. Bytes that are no archive give null, while an archive
// without a root gives an object of type "nil", so a reader can tell the two apart.
ordered_json archiveJson(const platform::Bytes& bytes) {
    auto decoded = keyed_archive::decode(bytes);
    switch (decoded.status) {
        case keyed_archive::Status::notArchive: return nullptr;
        case keyed_archive::Status::noRoot: return {{"type", "nil"}};
        case keyed_archive::Status::otherKind: return {{"type", "other"}};
        case keyed_archive::Status::ok: break;
    }
    return std::visit(
        [](const auto& v) -> ordered_json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ui::Color>) {
                // A colour is reported by its light variant only, as in describeArchive.
                const auto& c = v.light;
                return {{"type", "colour"},
                        {"hex", ui::toHex(c)},
                        {"components", {{"red", c.r}, {"green", c.g}, {"blue", c.b}, {"alpha", c.a}}}};
            } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
                return {{"type", "int-list"}, {"value", v}};
            } else {
                return {{"type", "data"}, {"length", v.size()}, {"base64", toBase64(v)}};
            }
        },
        *decoded.value);
}

// The raw flag touches only byte values: true prints plain base64, false tries to decode an
// archive. Every other type prints the same either way.
std::string describe(const PreferenceValue& value, bool raw) {
    return std::visit(
        [raw](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // Types are compared exactly, so a bool prints as true or false and is not taken for
            // the integer 1 or 0.
            if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(v);
            else if constexpr (std::is_same_v<T, double>) return number(v);
            else if constexpr (std::is_same_v<T, std::string>) return v;
            else if constexpr (std::is_same_v<T, platform::TimePoint>) return platform::formatRfc3339(v);
            else return raw ? toBase64(v) : describeArchive(v);
        },
        value);
}

// The names are looked up by the variant's index, so their order must follow the order of the
// alternatives in PreferenceValue. Reordering or inserting one there without changing this array
// would mislabel values.
std::string_view storedType(const PreferenceValue& value) {
    static constexpr std::array<std::string_view, 6> names{"bool", "integer", "double", "text", "date", "data"};
    return names[value.index()];
}

ordered_json valueJson(const std::string& key, const std::string& domain, const PreferenceValue& value, bool raw) {
    // The type is the stored one, not the kind the extension expects: a number kept as text says
    // "text" here.
    ordered_json out{{"key", key}, {"domain", domain}, {"type", storedType(value)}};
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                if (std::isfinite(v)) out["value"] = v;
                else out["value"] = number(v);  // JSON has no infinity or NaN
            } else if constexpr (std::is_same_v<T, platform::TimePoint>) {
                out["value"] = platform::formatRfc3339(v);
            } else if constexpr (std::is_same_v<T, platform::Bytes>) {
                // The base64 is given even when the bytes decode, so a program can restore the
                // exact bytes; the decoded form is an addition, left out with raw. It is null when
                // the bytes are no keyed archive.
                out["value"] = toBase64(v);
                if (!raw) out["archive"] = archiveJson(v);
            } else {
                out["value"] = v;
            }
        },
        value);
    return out;
}

// ---- parsing values to set --------------------------------------------------

[[noreturn]] void refuse(const std::string& why) { throw CommandError(why + "; nothing was changed"); }

// Takes six or eight hexadecimal digits with an optional leading #. "#FF800080" gives red 255,
// green 128, blue 0 and alpha 128, passed on as 128 / 255, about 0.502.
std::optional<ui::Color> parseColour(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    // Six digits fill only the first three places, so alpha stays 255 and the colour is opaque.
    std::array<int, 4> v{0, 0, 0, 255};
    // Hexadecimal digits only: from_chars alone would take "-1" as a number.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    for (std::size_t i = 0; i < text.size() / 2; ++i) {
        auto part = text.substr(i * 2, 2);
        auto [end, ec] = std::from_chars(part.data(), part.data() + 2, v[i], 16);
        if (ec != std::errc() || end != part.data() + 2) return std::nullopt;
    }
    return ui::Color::rgb255(v[0], v[1], v[2], v[3] / 255.0);
}

// from_chars accepts a minus but no plus, so a plus is removed first: "+5" gives 5. The whole text
// must be used up, so "12x" and "1.5" give nothing, and neither does a value outside 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Strips spaces and tabs only, not line breaks. The result is a view into the caller's text and
// must not outlive it; text made of blanks alone becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Colours, integer lists and bytes all convert to ArchivedValue, so each archived type passes
// through this one place, and a failed encoding is refused before any store is opened.
platform::Bytes archived(const ArchivedValue& value) {
    auto bytes = keyed_archive::encode(value);
    if (!bytes) refuse("the value cannot be archived");
    return *bytes;
}

bool containsInf(std::string_view text) {
    // Tells a spelled infinity from an overflow, ignoring case: "-Infinity" matches and "1e400"
    // does not. Adding 3 to i, instead of subtracting it from the size, keeps the unsigned
    // arithmetic from wrapping on texts shorter than three characters.
    for (std::size_t i = 0; i + 3 <= text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) == 'i' &&
            std::tolower(static_cast<unsigned char>(text[i + 1])) == 'n' &&
            std::tolower(static_cast<unsigned char>(text[i + 2])) == 'f')
            return true;
    return false;
}

// A file that cannot be read becomes a refusal with the file's own error text. refuse does not
// return, so no value is needed after the catch. Reading stops at kDocumentLimit.
std::string readFile(const std::string& path) {
    try {
        return platform::readOutsideFile(path, platform::kDocumentLimit);
    } catch (const platform::FileError& e) {
        refuse(e.what());
    }
}

PreferenceValue parseValue(const std::string& type, const std::string& input, bool fromFile) {
    // Tested before the file is opened: with the other types the input is a short literal and not
    // a file's contents.
    if (fromFile && type != "text" && type != "data" && type != "archived-data")
        refuse("--file works with --type text, data or archived-data");
    std::string text = fromFile ? readFile(input) : input;
    // Used only by the byte types, so other types never attempt base64. A file's bytes are taken
    // as they are, whereas a value on the command line must be base64, because an argument cannot
    // carry a zero byte.
    auto bytesOf = [&]() -> platform::Bytes {
        if (fromFile) return platform::Bytes(text.begin(), text.end());
        auto bytes = fromBase64(text);
        if (!bytes) refuse("'" + text + "' is not valid base64");
        return *bytes;
    };
    // Only these six spellings count, in lower case; "True" or "on" is refused and not read as
    // false.
    if (type == "bool") {
        if (text == "true" || text == "yes" || text == "1") return true;
        if (text == "false" || text == "no" || text == "0") return false;
        refuse("'" + text + "' is not a boolean: use true or false");
    }
    if (type == "text") {
        // Every listing prints values as JSON or on a terminal, and the extension reads text as
        // UTF-8: bytes that are not would come back other than they went in.
        if (!platform::isValidUtf8(text)) refuse("the text is not valid UTF-8; store bytes with --type data");
        return text;
    }
    if (type == "number") {
        // Integers are tried first so that they are stored as integers: "42" becomes the integer
        // 42 and "42.5" a double. Going through double first would lose digits above 2 to the
        // 53rd. An integer too big for 64 bits falls through to the next parser.
        if (auto i = parseInteger(text)) return *i;
        if (auto d = parseNumberText(text)) {
            // An overflowing literal ("1e400") would be stored as infinity; only the words say that.
            if (std::isinf(*d) && !containsInf(text))
                refuse("'" + text + "' is too large for a number (beyond 1.8e308)");
            return *d;
        }
        refuse("'" + text + "' is not a number");
    }
    if (type == "date") {
        // Set by the parser when the text is a well-formed date the store cannot hold, so the user
        // is told about the range and not about the format.
        bool outOfRange = false;
        if (auto t = platform::parseRfc3339(text, &outOfRange)) return *t;
        if (outOfRange)
            refuse("'" + text + "' is outside the dates the store holds (" + std::string(platform::kDateRange) + ")");
        refuse("'" + text + "' is not an RFC 3339 date such as 2026-03-02T10:00:00Z");
    }
    // Stores the bytes themselves, while archived-data on the next line wraps them in a keyed
    // archive first; the extension reads the two differently.
    if (type == "data") return bytesOf();
    if (type == "archived-data") return archived(bytesOf());
    if (type == "colour") {
        auto colour = parseColour(text);
        if (!colour) refuse("'" + text + "' is not a colour: use #RRGGBB or #RRGGBBAA in hexadecimal");
        return archived(*colour);
    }
    if (type == "int-list") {
        std::vector<std::int64_t> list;
        std::string_view rest = text;
        // Blank text means an empty list. Without this test the loop would take it as one empty
        // item and refuse it.
        if (!trim(rest).empty()) {
            while (true) {
                auto comma = rest.find(',');
                // When no comma is left, find gives npos and substr takes the whole rest, which is
                // the last item. "0, 2,3" yields "0", "2" and "3"; "1,,2" and "1," are refused
                // because an empty item is no integer.
                auto item = trim(rest.substr(0, comma));
                auto v = parseInteger(item);
                if (!v) refuse("'" + std::string(item) + "' in '" + text + "' is not an integer");
                list.push_back(*v);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
        return archived(list);
    }
    // Reached only by a name that no branch above knows; refuse does not return, so the function
    // needs no value here.
    refuse("unknown type '" + type + "'");
}

// What a key can hold beyond its type, checked for every writer (this command and the host's API).
PreferenceValue valueForKey(SettingDomain domain, const std::string& key, PreferenceValue value) {
    // The checks from here on see the value after parseValue has typed it, and the two
    // key-specific ones look only at text. A number-text key given with --type number passes them
    // untouched, and so does an empty base address.
    if (!platform::isValidUtf8(key)) refuse("the key is not valid UTF-8");
    // A number kept as text that overflows is read as infinity, not as the default: refused
    // as the same number given with --type number is.
    if (const SettingKey* known = findSettingKey(domain, key); known && known->kind == SettingKind::numberText)
        if (const auto* text = std::get_if<std::string>(&value))
            if (auto d = parseNumberText(*text); d && std::isinf(*d) && !containsInf(*text))
                refuse("'" + *text + "' is too large for a number (beyond 1.8e308)");
    // The download takes the base address as it stands: the same checks as `config source`.
    if (domain == SettingDomain::own && key == kConfigurationsBaseAddressKey)
        if (const auto* text = std::get_if<std::string>(&value); text && !text->empty())
            checkConfigBaseAddress(*text, std::string(kConfigurationsBaseAddressKey));
    // Words that are no number still get here for a number-text key and are stored; runSet then
    // prints a note about it.
    return value;
}

// The type used when the user names none. A number-text key maps to text, not number, because the
// extension keeps such numbers as strings. The return after the switch covers a value outside the
// enumeration.
std::string naturalType(SettingKind kind) {
    switch (kind) {
        case SettingKind::boolean: return "bool";
        case SettingKind::numberText: return "text";
        case SettingKind::archivedColour: return "colour";
        case SettingKind::archivedIntList: return "int-list";
        case SettingKind::archivedBytes: return "archived-data";
        case SettingKind::date: return "date";
        case SettingKind::text: return "text";
    }
    return "text";
}

// Whether the extension's reader of `kind` makes something of a value set with `type`.
bool readable(SettingKind kind, const std::string& type) {
    // Only the type's name is compared, never the value. A boolean key set with --type number is
    // readable, and one set with --type colour is not; whether a text really is a number is tested
    // separately in runSet.
    if (type == naturalType(kind)) return true;
    if (kind == SettingKind::boolean) return type == "number";
    if (kind == SettingKind::numberText) return type == "number" || type == "bool";
    return false;
}

// ---- the stores -------------------------------------------------------------

std::unique_ptr<platform::SqliteDomain> openForReading(platform::SqlitePreferences& store, const SettingsOptions& o) {
    std::string why;
    // Reading creates nothing: a domain nobody wrote yet is simply empty.
    auto domain = store.open(domainName(o), platform::SqlitePreferences::Mode::read, &why);
    // A null domain without a reason means it does not exist yet, and it is returned as null.
    // Callers must test the pointer before using it.
    if (!domain && !why.empty()) throw CommandError(domainWords(o) + " cannot be opened: " + why);
    return domain;
}

// Creates the domain when it is missing, so unlike openForReading a null result is always an
// error, and callers can use the returned pointer without a test.
std::unique_ptr<platform::SqliteDomain> openForWriting(platform::SqlitePreferences& store, const SettingsOptions& o) {
    std::string why;
    auto domain = store.open(domainName(o), platform::SqlitePreferences::Mode::create, &why);
    if (!domain) throw CommandError(domainWords(o) + " cannot be opened: " + why);
    return domain;
}

void runList(Session& session, const SettingsOptions& o) {
    platform::SqlitePreferences store(session.dataDir());
    auto domain = openForReading(store, o);
    std::vector<std::pair<std::string, PreferenceValue>> stored;
    if (domain && !domain->list(stored))
        throw CommandError("cannot read " + domainWords(o) + ": " + domain->lastError());

    // Every stored key, then every key the extension knows that is not stored.
    struct Row {
        std::string key;
        // Points into stored, or at kHidden, and is null for a key that is not set. stored must
        // therefore stay unchanged and alive for as long as the rows are used.
        const PreferenceValue* value;
        const SettingKey* known;
    };
    std::vector<Row> rows;
    // The hidden text is swapped in here, once, so the JSON and the plain listing below both show
    // it without a check of their own.
    for (const auto& [key, value] : stored)
        rows.push_back({key, secret(o, key) ? &kHidden : &value, findSettingKey(domainOf(o), key)});
    for (const auto& k : settingKeys()) {
        // The table covers both domains; without this, keys of the other domain would be listed as
        // not set in this one.
        if (k.domain != domainOf(o)) continue;
        bool isStored = false;
        for (const auto& [key, value] : stored) isStored = isStored || key == k.key;
        if (!isStored) rows.push_back({std::string(k.key), nullptr, &k});
    }

    std::string file = store.domainFile(domainName(o)).string();
    if (o.json) {
        ordered_json keys = ordered_json::array();
        for (const auto& row : rows) {
            ordered_json j{{"key", row.key}, {"known", row.known != nullptr}};
            if (row.known) {
                j["kind"] = kindName(row.known->kind);
                j["default"] = row.known->fallback;
                j["meaning"] = row.known->meaning;
            }
            // Null marks a known key that is not set, which differs from a stored empty text: that
            // one is an object with an empty value.
            j["stored"] = row.value ? valueJson(row.key, domainName(o), *row.value, false) : ordered_json(nullptr);
            keys.push_back(std::move(j));
        }
        // The exists field separates a domain nobody has written from one that is there but empty,
        // as both list the same keys.
        return printOut(
            dumpJson({{"domain", domainName(o)}, {"file", file}, {"exists", domain != nullptr}, {"keys", keys}}));
    }
    std::ostringstream out;
    out << domainWords(o) << " " << domainName(o) << "  (" << file << (domain ? "" : ", not created yet") << ")\n";
    for (const auto& row : rows) {
        std::string left = row.key;
        // Pads the key to 34 columns but leaves at least one space: a key of 10 characters takes
        // 34, one of 40 takes 41 and is not cut.
        left.resize(std::max<std::size_t>(left.size() + 1, 34), ' ');
        std::string value = "(not set)";
        if (row.value) {
            // Data describes itself (decoded archive, or raw base64).
            value = describe(*row.value, false);
            // Other values get their stored type in front, such as "integer 5", so that the number
            // 5 and the text "5" look different.
            if (!std::holds_alternative<platform::Bytes>(*row.value))
                value = std::string(storedType(*row.value)) + " " + value;
        }
        out << safe(left) << safe(value);
        if (row.known)
            out << "   [known: " << kindName(row.known->kind) << ", default " << row.known->fallback << "]\n";
        else out << "   [not read by the extension]\n";
    }
    printOut(out.str());
}

void printValue(const SettingsOptions& o, const PreferenceValue& stored) {
    // Both choices outlive this call, so a reference is enough. runSet prints through here as
    // well, and as set has no --reveal, a link key just stored with --own is echoed as hidden.
    const PreferenceValue& value = secret(o, o.key) ? kHidden : stored;
    if (o.json) return printOut(dumpJson(valueJson(o.key, domainName(o), value, o.raw)));
    printOut(safe(describe(value, o.raw)) + "\n");
}

void runGet(Session& session, const SettingsOptions& o) {
    platform::SqlitePreferences store(session.dataDir());
    auto domain = openForReading(store, o);
    std::optional<PreferenceValue> value;
    // A failed read and a missing key are kept apart: false means failure and throws, while a
    // missing key, or a missing domain, leaves value empty for the test below.
    if (domain && !domain->read(o.key, value))
        throw CommandError("cannot read " + domainWords(o) + ": " + domain->lastError());
    // An unset key is an error and not an empty line, so a script can tell it from a stored empty
    // text. For a known key the message adds the default that applies instead.
    if (!value) {
        std::string message = "'" + o.key + "' is not set in " + domainWords(o);
        if (const auto* known = findSettingKey(domainOf(o), o.key))
            message += " (the extension reads the default: " + std::string(known->fallback) + ")";
        throw CommandError(message);
    }
    printValue(o, *value);
}

void runSet(Session& session, const SettingsOptions& o) {
    const SettingKey* known = findSettingKey(domainOf(o), o.key);
    // An explicit --type wins, then the natural type of a known key, then text. So "yes" for a
    // known boolean key is stored as true, and for an unknown key as the text "yes".
    std::string type = o.type.empty() ? (known ? naturalType(known->kind) : "text") : o.type;
    // Parse first: bad input must leave the store untouched.
    PreferenceValue value = valueForKey(domainOf(o), o.key, parseValue(type, o.value, o.fromFile));
    platform::SqlitePreferences store(session.dataDir());
    auto domain = openForWriting(store, o);
    if (!domain->write(o.key, value)) throw CommandError("cannot write " + domainWords(o) + ": " + domain->lastError());
    // A mismatch is only noted, not refused: by now the value is stored, and an explicit --type is
    // taken as the user's choice. Unknown keys never get the note, as there is no kind to compare
    // with.
    bool unreadable = known && !readable(known->kind, type);
    // A number kept as text must still be a number for the extension to read it.
    if (known && known->kind == SettingKind::numberText && type == "text" &&
        !parseNumberText(std::get<std::string>(value)))
        unreadable = true;
    if (unreadable)
        std::fprintf(stderr, "sysvane: note: the extension reads '%s' as %s and will use its default for this value\n",
                     safe(o.key).c_str(), std::string(kindName(known->kind)).c_str());
    // Without --json a successful set prints nothing on standard output. What is printed is the
    // parsed value, not one read back from the store.
    if (o.json) printValue(o, value);
}

void runUnset(Session& session, const SettingsOptions& o) {
    platform::SqlitePreferences store(session.dataDir());
    // Opened the way a reader does, so that removing a key never creates a domain. If none exists,
    // there is nothing to remove and the command succeeds.
    auto domain = openForReading(store, o);
    if (domain && !domain->write(o.key, std::nullopt))
        throw CommandError("cannot write " + domainWords(o) + ": " + domain->lastError());
}

const bool registeredSettings = registerCommand(60, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("settings", "Read and write the preference stores as the main application does");
    cmd->require_subcommand(1);
    auto o = std::make_shared<SettingsOptions>();
    // Holds o by value, so each subcommand writes into the same options. unset adds --own by
    // itself because it prints nothing and has no use for --json.
    auto common = [o](CLI::App* sub) {
        sub->add_flag("--own", o->own, "the extension's own domain instead of the shared suite");
        sub->add_flag("--json", o->json, "print JSON");
    };

    auto* list = cmd->add_subcommand("list", "every stored key, and every key the extension knows");
    common(list);
    list->add_flag("--reveal", o->reveal, "show the link keys instead of whether they are set");
    list->callback([session, o] { runList(session(), *o); });

    auto* get = cmd->add_subcommand("get", "print a stored value (data is decoded when it is a keyed archive)");
    get->add_option("KEY", o->key, "preference key")->required();
    common(get);
    get->add_flag("--raw", o->raw, "print data as base64 without decoding it");
    get->add_flag("--reveal", o->reveal, "show the link keys instead of whether they are set");
    get->callback([session, o] { runGet(session(), *o); });

    // Builds "bool|text|number" and so on from kTypes, so the help always names the types the
    // check below accepts.
    std::string types;
    for (auto t : kTypes) types += (types.empty() ? "" : "|") + std::string(t);
    auto* set = cmd->add_subcommand("set", "store a value");
    set->add_option("KEY", o->key, "preference key")->required();
    set->add_option("VALUE", o->value, "the value, in the form its type takes")->required();
    set->add_option("--type", o->type,
                    types +
                        " (default: the kind the extension reads for a known key, else text). colour: "
                        "#RRGGBB or #RRGGBBAA; int-list: 0,2,3; data and archived-data: base64; date: RFC 3339")
        ->check(CLI::IsMember(std::vector<std::string>(kTypes.begin(), kTypes.end())));
    // With this flag the VALUE argument is a path and readFile supplies the contents; parseValue
    // refuses the flag for the other types, since the parser does not tie the two options
    // together.
    set->add_flag("--file", o->fromFile, "VALUE names a file whose bytes are the value (text, data, archived-data)");
    common(set);
    set->callback([session, o] { runSet(session(), *o); });

    auto* unset = cmd->add_subcommand("unset", "remove a key");
    unset->add_option("KEY", o->key, "preference key")->required();
    unset->add_flag("--own", o->own, "the extension's own domain instead of the shared suite");
    unset->callback([session, o] { runUnset(session(), *o); });
});

}  // namespace
}  // namespace sysvane::host

// The same parsing and description the command uses, for the host's settings API.
namespace sysvane::host {

nlohmann::ordered_json settingValueJson(const std::string& key, const std::string& domain,
                                        const platform::PreferenceValue& value) {
    return valueJson(key, domain, value, false);
}
// The same order as runSet: typed first, then checked for the key, with bad input ending in a
// CommandError. Passing false keeps text a literal value, so an API caller cannot name a file, and
// bytes must arrive as base64.
platform::PreferenceValue parseSettingValue(SettingDomain domain, const std::string& key, const std::string& type,
                                            const std::string& text) {
    return valueForKey(domain, key, parseValue(type, text, false));
}
std::string settingNaturalType(SettingKind kind) { return naturalType(kind); }
bool settingTypeReadable(SettingKind kind, const std::string& type) { return readable(kind, type); }
// An exact, case-sensitive match, as parseValue compares the names; an empty type is not accepted
// here, so a caller wanting the default has to ask settingNaturalType first.
bool isSettingType(const std::string& type) { return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end(); }

}  // namespace sysvane::host
