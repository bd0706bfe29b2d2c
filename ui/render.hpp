// Rendering a view: lay it out, then draw it with Cairo and Pango into a
// bitmap (for PNG) or an SVG document, at a chosen pixel scale.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ui/layout.hpp"
#include "ui/symbols.hpp"

namespace ui {

// Pixels of a render: premultiplied ARGB words, row by row (Cairo's ARGB32).
struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    // One pixel, un-premultiplied, components 0...1.
    Rgba at(int x, int y) const;
};

// The fonts, the symbol table and the measuring state. One per thread that
// renders, or shared: every call takes its lock.
class Toolkit {
public:
    explicit Toolkit(SymbolTable symbols);
    // The symbol table under a resource directory (<dir>/symbols/symbols.table).
    explicit Toolkit(const std::filesystem::path& resourceDir);
    ~Toolkit();
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    Layout layout(const View& view, const Environment& env, Size canvas, EdgeInsets margins = {});

    Bitmap rasterize(const Layout& layout, double scale);
    std::string svg(const Layout& layout, double scale);

    const SymbolTable& symbols() const;
    // How a symbol's glyph renders at a point size: its glyph count, unknown glyphs and ink size.
    struct GlyphCheck {
        int glyphs = 0;
        int unknown = 0;
        Size ink;
    };
    GlyphCheck checkGlyph(const std::string& name, double pointSize);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// PNG file bytes of a bitmap.
std::string encodePng(const Bitmap& bitmap);

}  // namespace ui
