// Text and glyphs through Pango: the fonts, one measuring layout, and the
// drawing of a text or symbol into a Cairo context. Private to ui/.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/drawing_library.hpp"
#include "ui/layout.hpp"
#include "ui/owned.hpp"
#include "ui/symbols.hpp"

namespace ui {

using FontMapPtr = Owned<PangoFontMap, g_object_unref>;
using ContextPtr = Owned<PangoContext, g_object_unref>;
using LayoutPtr = Owned<PangoLayout, g_object_unref>;
using FontDescPtr = Owned<PangoFontDescription, pango_font_description_free>;

// Inter, named explicitly; its Display cut from 20 pt up, as the system font switches optical size there.
FontDescPtr textFont(const Font& font, double scale);

class PangoText final : public TextMeasurer {
public:
    explicit PangoText(SymbolTable symbols);
    ~PangoText() override;
    PangoText(const PangoText&) = delete;
    PangoText& operator=(const PangoText&) = delete;

    Size measureText(const TextRequest& request) override;
    std::optional<Size> imageSize(std::string_view name, bool isSymbol, double pointSize) override;

    // A byte range of the text drawn in its own colour.
    struct ColoredRange {
        std::size_t begin = 0, end = 0;
        Rgba color;
    };
    // Draws a text laid out in a box of `width` at the origin of `cr`, in the
    // context's source colour except for the coloured ranges.
    void drawText(cairo_t* cr, const TextRequest& request, double width, bool truncated,
                  const std::vector<ColoredRange>& colored = {});
    // Draws a glyph stretched over its ink box to fill `box` (origin at 0, 0).
    void drawGlyph(cairo_t* cr, const SymbolGlyph& glyph, Size box);

    // The glyphs drawText would show, without drawing them: each run's font, its
    // own colour and alpha (none: the context's source) and the glyph origins in
    // the box's points. The fonts stay valid until the next call on this object.
    struct PlacedGlyph {
        unsigned index = 0;
        double x = 0, y = 0;
    };
    struct GlyphRun {
        cairo_scaled_font_t* font = nullptr;
        std::optional<Rgba> color;  // its alpha unused
        std::optional<double> alpha;
        std::vector<PlacedGlyph> glyphs;
    };
    // Kept per request: the same labels are drawn picture after picture. Valid until the next call.
    const std::vector<GlyphRun>& textRuns(const TextRequest& request, double width, bool truncated,
                                          const std::vector<ColoredRange>& colored = {});
    // The same for drawGlyph: `cr` takes the glyph's stretch, the runs are in the stretched space.
    std::vector<GlyphRun> glyphRuns(cairo_t* cr, const SymbolGlyph& glyph, Size box);

    const SymbolTable& symbols() const { return symbols_; }
    // For checks: glyph count, unknown glyphs and ink size of one symbol at a point size.
    struct GlyphReport {
        int glyphs = 0;
        int unknown = 0;
        Size ink;
    };
    GlyphReport inspectGlyph(const SymbolGlyph& glyph, double pointSize);

private:
    void prepare(const TextRequest& request);
    void prepareDrawing(const TextRequest& request, double width, bool truncated,
                        const std::vector<ColoredRange>& colored);
    // Maps the glyph's ink box onto `box` through `cr`, with the glyph's layout prepared; false when nothing shows.
    bool placeGlyph(cairo_t* cr, const SymbolGlyph& glyph, Size box);
    std::vector<GlyphRun> preparedRuns();
    // Shows the prepared layout through `cr`, then gives the context back its untransformed state.
    void showLayout(cairo_t* cr);
    PangoRectangle glyphInk(const SymbolGlyph& glyph, double pointSize);

    SymbolTable symbols_;
    FontMapPtr fontMap_;
    ContextPtr context_;
    LayoutPtr layout_;
    std::unordered_map<std::string, Size> textCache_;
    std::unordered_map<std::uint64_t, PangoRectangle> inkCache_;  // (code point, size) -> ink box
    // Drawn requests -> their runs, whose fonts are referenced while kept.
    std::unordered_map<std::string, std::vector<GlyphRun>> runCache_;
    void clearRuns();
};

}  // namespace ui
