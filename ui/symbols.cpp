/*
 * Reads a text table of symbol names into a map and answers lookups from it. Loading goes from the
 * resource directory to one file, through a size-limited read, into the parser, which throws on
 * the first bad line instead of returning part of a table. The finished map is const and held by a
 * shared pointer, so copies of a table share it, and a glyph pointer stays good as long as one of
 * those copies lives.
 */
#include "ui/symbols.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "ui/report.hpp"

namespace ui {

// An empty map and not a null pointer, since the lookups dereference entries_ unchecked.
SymbolTable::SymbolTable() : entries_(std::make_shared<std::map<std::string, SymbolGlyph, std::less<>>>()) {}

SymbolTable SymbolTable::parse(std::string_view text, const std::string& sourceName) {
    auto entries = std::make_shared<std::map<std::string, SymbolGlyph, std::less<>>>();
    std::istringstream in{std::string(text)};
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Cuts at the first '#' wherever it stands, which is why a colour option is written
        // without one. Lines left empty are skipped but still counted, so error messages give the
        // real line number.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        auto fail = [&](const std::string& why) {
            throw std::runtime_error(sourceName + ":" + std::to_string(lineNo) + ": " + why);
        };
        if (w.size() < 3) fail("expected: name codepoint icon-name [options]");
        SymbolGlyph g;
        g.name = w[0];
        std::size_t used = 0;
        unsigned long cp = 0;
        try {
            cp = std::stoul(w[1], &used, 16);
        } catch (const std::exception&) {
            used = 0;
        }
        // The whole word must be used up: "e8zz" stops after 2 of 4 characters and is refused. A
        // failed conversion sets used to 0, which cannot match either, as a word has at least one
        // character.
        if (used != w[1].size() || cp == 0 || cp > 0x10FFFF) fail("bad code point '" + w[1] + "'");
        g.codepoint = static_cast<char32_t>(cp);
        g.iconName = w[2];
        for (std::size_t k = 3; k < w.size(); ++k) {
            const std::string& opt = w[k];
            if (opt.rfind("rotate=", 0) == 0) {
                std::string deg = opt.substr(7);
                if (deg != "0" && deg != "90" && deg != "180" && deg != "270")
                    fail("rotation must be 0, 90, 180 or 270");
                g.rotation = std::stoi(deg);
            } else if (opt.rfind("color=", 0) == 0) {
                g.ownColor = Color::fromHex(opt.substr(6));
                if (!g.ownColor) fail("bad colour '" + opt + "'");
            } else {
                fail("unknown option '" + opt + "'");
            }
        }
        // emplace keeps an existing entry, so a repeated name is an error and does not silently
        // lose one of its lines.
        if (!entries->emplace(g.name, g).second) fail("'" + g.name + "' is listed twice");
    }
    SymbolTable t;
    t.entries_ = std::move(entries);
    return t;
}

namespace {

// The table is a resource of a few kilobytes; far more means something else lies in its place.
constexpr std::size_t kMaxTableBytes = 1024 * 1024;

// The toolkit reads this one file itself, so it keeps its own bounded read: a regular
// file only (opened without blocking, so a FIFO cannot hang it), and at most the limit.
std::string readTable(const std::filesystem::path& file) {
    const std::string name = "the symbol table " + file.string();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw std::runtime_error("cannot read " + name + ": " + std::strerror(errno));
    // Closes the descriptor on the normal return and on each throw below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asked of the open descriptor, not the path, so the check concerns the very file that is
    // read.
    if (::fstat(fd, &st) != 0) throw std::runtime_error("cannot read " + name + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("cannot read " + name + ": not a regular file");
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read " + name + ": " + std::strerror(errno));
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each block, so text passes the limit by at most one 16 KiB buffer before
        // the throw; a file of exactly the limit is accepted.
        if (text.size() > kMaxTableBytes)
            throw std::runtime_error("cannot read " + name + ": larger than " + std::to_string(kMaxTableBytes) +
                                     " bytes");
    }
}

}  // namespace

SymbolTable SymbolTable::load(const std::filesystem::path& file) {
    return parse(readTable(file), file.filename().string());
}

SymbolTable SymbolTable::loadFrom(const std::filesystem::path& resourceDir) {
    return load(resourceDir / "symbols" / "symbols.table");
}

const SymbolGlyph* SymbolTable::find(std::string_view name) const {
    // The map's transparent comparison takes the string_view as it is, without building a
    // std::string.
    auto it = entries_->find(name);
    return it == entries_->end() ? nullptr : &it->second;
}

// The "symbol:" prefix keeps these keys apart from those of other reports, as the set of seen keys
// is shared by the whole process.
const SymbolGlyph* SymbolTable::resolve(std::string_view name) const {
    const SymbolGlyph* g = find(name);
    if (!g)
        reportOnce("symbol:" + std::string(name),
                   "no glyph for the symbol '" + std::string(name) + "'; drawn as nothing");
    return g;
}

std::vector<std::string> SymbolTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, g] : *entries_) out.push_back(name);
    return out;
}

// Puts the top bits in a lead byte that tells the length and six bits in each byte after it:
// U+20AC lies below 0x10000 and becomes E2 82 AC.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace ui
