// Symbol names (and image asset names) mapped to glyphs of an installed icon
// font. The table is a resource file; the caller says where it is.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/color.hpp"

namespace ui {

struct SymbolGlyph {
    std::string name;               // the symbol or asset name views use
    char32_t codepoint = 0;         // in the icon font
    std::string iconName;           // the icon font's own name for it, for people reading the table
    int rotation = 0;               // degrees clockwise, a multiple of 90: the icon font draws some glyphs upright
    std::optional<Color> ownColor;  // colour when drawn in its own colours rather than tinted
};

class SymbolTable {
public:
    // The font every glyph of the table comes from.
    static constexpr const char* kFontFamily = "Material Icons";

    SymbolTable();
    // Lines "name codepoint icon-name [rotate=90] [color=RRGGBB]"; '#' starts a comment.
    // Throws std::runtime_error naming the line of the first malformed entry.
    static SymbolTable parse(std::string_view text, const std::string& sourceName = "symbols");
    static SymbolTable load(const std::filesystem::path& file);
    // The table under a resource directory: <dir>/symbols/symbols.table.
    static SymbolTable loadFrom(const std::filesystem::path& resourceDir);

    const SymbolGlyph* find(std::string_view name) const;
    // Like find, but an unknown name is reported (once per name) before nothing is returned.
    const SymbolGlyph* resolve(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::shared_ptr<const std::map<std::string, SymbolGlyph, std::less<>>> entries_;
};

// UTF-8 of one code point.
std::string utf8(char32_t codepoint);

}  // namespace ui
