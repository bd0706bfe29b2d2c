// Localised texts: string tables in resources/strings/<language>/*.strings,
// looked up in the current locale, then English, then the key itself.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sysvane::text {

using Table = std::map<std::string, std::string, std::less<>>;

// Parses the "key" = "value"; table format (C and line comments, \" \\ \n \t \UXXXX escapes).
// Throws std::runtime_error naming the line of the first malformed entry.
Table parseStringsTable(std::string_view source, const std::string& name = "strings");

class Localizer {
public:
    // Loads the tables for `locale` ("de_DE" tries de_DE, then de) and English.
    Localizer(const std::filesystem::path& resourceDir, const std::string& locale);

    const std::string& locale() const { return locale_; }

    // The text of `key`; the key itself when no table has it.
    std::string text(std::string_view key) const;
    // A format with one string argument: every "%@" (or "%1$@") becomes `argument`.
    std::string format(std::string_view key, std::string_view argument) const;
    // The text followed by "...", for work in progress.
    std::string inProgress(std::string_view key) const { return text(key) + "..."; }
    // Every key of the English table, for completeness checks.
    std::vector<std::string> englishKeys() const;

private:
    std::string locale_;
    std::vector<std::shared_ptr<const Table>> chain_;  // most specific first, English last
    // Every key's text through the chain, hashed: every entry looks up a handful of texts, and
    // walking each table's tree compared a dozen keys per lookup. Points into chain_'s tables,
    // which are never changed once loaded.
    std::unordered_map<std::string_view, const std::string*> texts_;
};

// Full Unicode upper-case mapping, independent of the locale ("straße" -> "STRASSE").
std::string upperCased(std::string_view text);
// Full Unicode lower-case mapping, independent of the locale ("İ" -> "i̇").
std::string lowerCased(std::string_view text);

// Where resources live: $SYSVANE_RESOURCE_DIR, else "resources" beside the
// running binary, else the installed data directory (<datadir>/sysvane).
std::filesystem::path resourceDirectory();

}  // namespace sysvane::text
