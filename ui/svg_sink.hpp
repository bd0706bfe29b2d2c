// An SVG document written from the painter's marks; private to ui/.
//
// Paths are written in pixels (the device space of the painter's context),
// strokes with their width carried over to pixels. Text is written as glyph
// outlines defined once per document and placed with <use>; the outlines'
// path data is made once per font and glyph and kept across documents, since
// the same few glyphs are drawn picture after picture.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/drawing_library.hpp"
#include "ui/owned.hpp"
#include "ui/paint_sink.hpp"

namespace ui {

class GlyphOutlines {
public:
    GlyphOutlines();
    ~GlyphOutlines();
    GlyphOutlines(const GlyphOutlines&) = delete;
    GlyphOutlines& operator=(const GlyphOutlines&) = delete;

    struct Outline {
        int font = 0;                       // the font's number, stable while it is kept
        const std::string* path = nullptr;  // SVG path data in the font's points, origin at the glyph's
    };
    Outline outline(cairo_scaled_font_t* font, unsigned glyph);
    // Drops every outline once there are many (a bound, not an eviction policy); between documents only.
    void trim();

private:
    struct Font {
        cairo_scaled_font_t* font = nullptr;  // one reference held
        int number = 0;
        std::unordered_map<unsigned, std::string> paths;
    };
    void clear();

    std::unordered_map<cairo_scaled_font_t*, Font> fonts_;
    std::size_t count_ = 0;
    int nextFont_ = 0;
    Owned<cairo_surface_t, cairo_surface_destroy> surface_;
    Owned<cairo_t, cairo_destroy> cr_;
};

class SvgSink final : public Sink {
public:
    SvgSink(PangoText& text, GlyphOutlines& outlines) : text_(text), outlines_(outlines) {}

    void save(cairo_t* cr) override;
    void restore(cairo_t* cr) override;
    void fill(cairo_t* cr) override;
    void stroke(cairo_t* cr) override;
    void clip(cairo_t* cr) override;
    void pushGroup(cairo_t* cr, double opacity) override;
    void popGroup(cairo_t* cr, double opacity) override;
    void text(cairo_t* cr, const TextRequest& request, double width, bool truncated,
              const std::vector<PangoText::ColoredRange>& colored) override;
    void glyph(cairo_t* cr, const SymbolGlyph& glyph, Size box) override;

    // The whole document, `width` × `height` pixels.
    std::string document(double width, double height);

private:
    void runs(cairo_t* cr, const std::vector<PangoText::GlyphRun>& runs);
    void closeGroups(int count);

    PangoText& text_;
    GlyphOutlines& outlines_;
    std::string defs_, body_;
    std::vector<int> open_{0};  // groups opened (clips) at each saved level
    int clips_ = 0;
    std::unordered_set<std::uint64_t> defined_;  // (font, glyph) outlines already in defs_
};

// A number for SVG: at most `decimals` decimals, no trailing zeros, no "-0".
void appendSvgNumber(std::string& out, double value, int decimals);

}  // namespace ui
