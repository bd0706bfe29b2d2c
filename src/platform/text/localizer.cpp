/*
 * Turns .strings files into sorted maps and answers text lookups from them. The Localizer
 * constructor derives folder names from the locale, and loadTable takes each folder from a
 * process-wide cache or parses and merges its files. The tables found are then flattened into one
 * hash index, which text() and format() read. That index holds views and pointers into the shared
 * tables, so it is valid only while chain_ keeps them alive and unchanged. A malformed file makes
 * the constructor throw. The remaining functions map case through ICU and locate the resource
 * folder.
 */
#include "platform/text/localizer.hpp"

#include "platform/files.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace sysvane::text {

namespace {

// A single forward pass over the source: i_ never moves back, so a Parser is good for one run().
// Each helper starts at i_ and leaves it just past what it consumed.
class Parser {
public:
    Parser(std::string_view src, const std::string& name) : s_(src), name_(name) {}

    Table run() {
        Table table;
        for (;;) {
            skipBlank();
            if (i_ >= s_.size()) break;
            std::string key = quoted();
            skipBlank();
            expect('=');
            skipBlank();
            std::string value = quoted();
            skipBlank();
            expect(';');
            // Within one source a repeated key keeps its last value.
            table[std::move(key)] = std::move(value);
        }
        return table;
    }

private:
    // Counts the newlines before i_, so the line is 1-based and is the one where reading stopped;
    // an unclosed quote is therefore reported at the end of the input, not where it opened.
    [[noreturn]] void fail(const std::string& what) const {
        std::size_t line = 1;
        for (std::size_t k = 0; k < i_ && k < s_.size(); ++k)
            if (s_[k] == '\n') ++line;
        throw std::runtime_error(name_ + ":" + std::to_string(line) + ": " + what);
    }

    void skipBlank() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++i_;
            } else if (s_.substr(i_, 2) == "//") {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (s_.substr(i_, 2) == "/*") {
                auto end = s_.find("*/", i_ + 2);
                if (end == std::string_view::npos) fail("unterminated comment");
                i_ = end + 2;
            } else {
                break;
            }
        }
    }

    void expect(char c) {
        if (i_ >= s_.size() || s_[i_] != c) fail(std::string("expected '") + c + "'");
        ++i_;
    }

    // Four hex digits of a \U escape.
    char32_t hex4() {
        // Checked once up front, so the loop can read four characters without testing the end each
        // time.
        if (i_ + 4 > s_.size()) fail("short \\U escape");
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            char h = s_[i_++];
            // Each digit shifts the earlier ones up by four bits: "00E9" goes 0, 0, 0xE, 0xE9.
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<char32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<char32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<char32_t>(h - 'A' + 10);
            else fail("bad hex digit in \\U escape");
        }
        return v;
    }

    // Reads from the opening quote through the closing one and returns the text with escapes
    // resolved. Other bytes are copied as they are, so UTF-8 and raw line breaks pass through.
    std::string quoted() {
        expect('"');
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) fail("unterminated escape");
            char e = s_[i_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case 'U':
                case 'u': {
                    // Escapes are UTF-16 units: a character beyond the first plane is written as
                    // a high and a low surrogate, two escapes back to back.
                    char32_t cp = hex4();
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone low surrogate in \\U escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        // At the end of the input substr gives an empty view, which matches
                        // neither form and fails here too.
                        if (s_.substr(i_, 2) != "\\U" && s_.substr(i_, 2) != "\\u")
                            fail("lone high surrogate in \\U escape");
                        i_ += 2;
                        char32_t low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF)
                            fail("high surrogate not followed by a low one in \\U escape");
                        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10)
                        // + 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    char bytes[U8_MAX_LENGTH];
                    int32_t length = 0;
                    // The macro checks neither the buffer nor the code point. The buffer holds the
                    // longest UTF-8 sequence, and the tests above have ruled out surrogates.
                    U8_APPEND_UNSAFE(bytes, length, cp);
                    out.append(bytes, static_cast<std::size_t>(length));
                    break;
                }
                default: fail(std::string("unknown escape \\") + e);
            }
        }
        expect('"');
        return out;
    }

    // A view, not a copy: the source must outlive the parser. The table returned by run() owns its
    // strings and does not depend on it.
    std::string_view s_;
    std::string name_;
    std::size_t i_ = 0;
};

// Bounded and checked like every file from outside: an unreadable table is an
// error naming the path, as a malformed one is.
std::string readFile(const std::filesystem::path& path) {
    return platform::readOutsideFile(path, platform::kDocumentLimit);
}

// A language's table is every strings/<language>/*.strings file, merged; each
// area of the system keeps its keys in a file of its own.
std::shared_ptr<const Table> loadTable(const std::filesystem::path& dir, const std::string& language) {
    // Tables are immutable once read; keep one copy per language folder for the process.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Table>> cache;
    auto folder = dir / "strings" / language;
    // Held while the files are read as well, so two threads asking for the same folder do not both
    // parse it. If parsing throws, nothing is cached and the next call tries again.
    std::lock_guard lock(mutex);
    auto found = cache.find(folder.string());
    if (found != cache.end()) return found->second;
    std::shared_ptr<const Table> table;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) {
        std::vector<std::filesystem::path> files;
        for (const auto& item : std::filesystem::directory_iterator(folder, ec))
            if (item.path().extension() == ".strings") files.push_back(item.path());
        // Directory order is unspecified; sorting makes the merge below give the same result on
        // each run.
        std::sort(files.begin(), files.end());
        auto merged = std::make_shared<Table>();
        for (const auto& file : files) {
            auto part = parseStringsTable(readFile(file), language + "/" + file.filename().string());
            // insert() keeps an existing entry, so a key found in two files takes its value from
            // the file that sorts first, unlike a repeat within one file.
            merged->insert(part.begin(), part.end());
        }
        table = std::move(merged);
    }
    // A missing folder is cached as null, so it is not looked for again; a folder created later
    // goes unnoticed by this process.
    cache[folder.string()] = table;
    return table;
}

}  // namespace

Table parseStringsTable(std::string_view source, const std::string& name) { return Parser(source, name).run(); }

// Only language and country are used, so "zh_Hant_TW" tries zh_TW, zh and en. Folders that do not
// exist are skipped, and with none at all each lookup returns its key.
Localizer::Localizer(const std::filesystem::path& resourceDir, const std::string& locale) : locale_(locale) {
    icu::Locale loc(locale.c_str());
    std::vector<std::string> candidates;
    std::string language = loc.getLanguage();
    std::string country = loc.getCountry();
    if (!language.empty() && !country.empty()) candidates.push_back(language + "_" + country);
    if (!language.empty()) candidates.push_back(language);
    candidates.push_back("en");
    for (const auto& name : candidates) {
        auto table = loadTable(resourceDir, name);
        if (!table) continue;
        bool seen = false;
        // For "en_US" the name en is listed twice. The cache returns the same pointer both times,
        // so comparing pointers is enough to keep the table from entering the chain again.
        for (const auto& t : chain_) seen = seen || t == table;
        if (!seen) chain_.push_back(table);
    }
    for (auto table = chain_.rbegin(); table != chain_.rend(); ++table)  // the most specific last, so it wins
        for (const auto& [key, value] : **table) texts_.insert_or_assign(key, &value);
}

std::string Localizer::text(std::string_view key) const {
    // An entry with an empty value counts as found and gives an empty text, not the key.
    if (auto it = texts_.find(key); it != texts_.end()) return *it->second;
    return std::string(key);
}

// Scans the pattern once and appends the argument without scanning it again, so a "%@" inside the
// argument stays literal. "%%" gives one percent sign: "50%% of %@" with "disk" becomes "50% of
// disk". Any other "%" is copied unchanged.
std::string Localizer::format(std::string_view key, std::string_view argument) const {
    std::string pattern = text(key);
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern.compare(i, 2, "%@") == 0) {
            out += argument;
            i += 2;
        } else if (pattern.compare(i, 4, "%1$@") == 0) {
            out += argument;
            i += 4;
        } else if (pattern.compare(i, 2, "%%") == 0) {
            out += '%';
            i += 2;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

std::vector<std::string> Localizer::englishKeys() const {
    std::vector<std::string> keys;
    // Candidates end with "en", so when that folder exists its table is the last in the chain.
    if (!chain_.empty())
        for (const auto& [k, v] : *chain_.back()) keys.push_back(k);
    return keys;
}

std::string upperCased(std::string_view text) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps language rules out: "i" becomes "I" even where Turkish would write a
    // dotted capital. The result may be longer than the input.
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string lowerCased(std::string_view text) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::filesystem::path resourceDirectory() {
    // An empty variable counts as unset. A set one is returned without checking that the folder
    // exists.
    if (const char* env = std::getenv("SYSVANE_RESOURCE_DIR"); env && *env) return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = exe.parent_path() / "resources";
        // Looks for the strings subfolder, so an unrelated folder named resources beside the
        // binary is not taken.
        if (std::filesystem::is_directory(beside / "strings", ec)) return beside;
        // An installed binary: <prefix>/bin/sysvane with <prefix>/share/sysvane/resources.
        auto installed = exe.parent_path().parent_path() / "share" / "sysvane" / "resources";
        if (std::filesystem::is_directory(installed / "strings", ec)) return installed;
    }
    // Not found beside the binary: the installed copy. Should that be missing
    // too, the first table read says which file it could not open.
    return SYSVANE_INSTALLED_RESOURCE_DIR;
}

}  // namespace sysvane::text
