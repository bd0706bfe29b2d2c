// Where the painter's marks go; private to ui/.
#pragma once

#include <vector>

#include "ui/drawing_library.hpp"
#include "ui/layout.hpp"
#include "ui/pango_text.hpp"
#include "ui/symbols.hpp"

namespace ui {

// Where the painter's marks go. The painter builds every path and transform in
// a Cairo context; a sink turns the context's path, source and state into marks:
// pixels through Cairo itself, or elements of an SVG document.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void save(cairo_t* cr) = 0;
    virtual void restore(cairo_t* cr) = 0;
    virtual void fill(cairo_t* cr) = 0;
    virtual void stroke(cairo_t* cr) = 0;
    virtual void clip(cairo_t* cr) = 0;
    // What is painted between these is composited as one layer at `opacity`.
    virtual void pushGroup(cairo_t* cr, double opacity) = 0;
    virtual void popGroup(cairo_t* cr, double opacity) = 0;
    // A text in the source colour (but its coloured ranges), its box at the origin.
    virtual void text(cairo_t* cr, const TextRequest& request, double width, bool truncated,
                      const std::vector<PangoText::ColoredRange>& colored) = 0;
    virtual void glyph(cairo_t* cr, const SymbolGlyph& glyph, Size box) = 0;
};

}  // namespace ui
