/*
 * Measures texts and symbols, draws them, and extracts their positioned glyphs, all through one
 * PangoLayout that is reconfigured for each job. Text goes through prepare(), with
 * prepareDrawing() adding truncation and colours; symbols go through glyphInk(), with placeGlyph()
 * adding the transform that fits them to a box. The result is then either shown on a Cairo context
 * or read out by preparedRuns(). Because the layout is shared, it holds only the latest job, so
 * preparing and using it must not be interleaved with another call. Sizes, symbol ink and text
 * runs are cached.
 */
#include "ui/pango_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ui {

namespace {

PangoWeight pangoWeight(Weight w) {
    switch (w) {
        case Weight::ultraLight: return PANGO_WEIGHT_ULTRALIGHT;
        case Weight::thin: return PANGO_WEIGHT_THIN;
        case Weight::light: return PANGO_WEIGHT_LIGHT;
        case Weight::regular: return PANGO_WEIGHT_NORMAL;
        case Weight::medium: return PANGO_WEIGHT_MEDIUM;
        case Weight::semibold: return PANGO_WEIGHT_SEMIBOLD;
        case Weight::bold: return PANGO_WEIGHT_BOLD;
        // The names shift here: heavy maps to Pango's ultrabold, which leaves Pango's heavy for
        // black, the next step up.
        case Weight::heavy: return PANGO_WEIGHT_ULTRABOLD;
        case Weight::black: return PANGO_WEIGHT_HEAVY;
    }
    return PANGO_WEIGHT_NORMAL;
}

// Unhinted outlines and metrics, so a text measures the same at every scale.
void setUnhinted(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // The context takes its own copy of the options, so they can be destroyed right after.
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

// Pango counts in 1/1024 of a unit: a width of 15360 becomes 15 points.
Size toPoints(const PangoRectangle& r) {
    return {static_cast<double>(r.width) / PANGO_SCALE, static_cast<double>(r.height) / PANGO_SCALE};
}

// Text breaks inside a word only when the word alone is wider than the line, and then
// without a hyphen: Pango would otherwise insert one ("Use-d") that no label here wants.
PangoAttrList* baseAttributes() {
    // The caller owns the returned list and must unref it after handing it to the layout, which
    // takes its own reference.
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_insert_hyphens_new(FALSE));
    return list;
}

}  // namespace

FontDescPtr textFont(const Font& font, double scale) {
    double size = font.pointSize() * scale;
    FontDescPtr desc(pango_font_description_new());
    pango_font_description_set_family(desc.get(), size >= 20 ? "Inter Display" : "Inter");
    pango_font_description_set_weight(desc.get(), pangoWeight(font.resolvedWeight()));
    pango_font_description_set_absolute_size(desc.get(), size * PANGO_SCALE);
    return desc;
}

PangoText::PangoText(SymbolTable symbols) : symbols_(std::move(symbols)), fontMap_(pango_cairo_font_map_new()) {
    // The order matters: the context comes from the font map, and the layout is created last, once
    // the context has its resolution and font options.
    context_.reset(pango_font_map_create_context(fontMap_.get()));
    // One point is one user-space unit; the Cairo transform carries the pixel scale.
    pango_cairo_context_set_resolution(context_.get(), 72);
    setUnhinted(context_.get());
    layout_.reset(pango_layout_new(context_.get()));
}

// Sets every property that an earlier job may have left on the shared layout, including the ones
// this request does not use. Leaving one out would let, say, an old ellipsis or width change the
// next measurement.
void PangoText::prepare(const TextRequest& request) {
    PangoLayout* layout = layout_.get();
    PangoAttrList* attrs = baseAttributes();
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    FontDescPtr desc = textFont(request.font, request.fontScale);
    pango_layout_set_font_description(layout, desc.get());
    pango_layout_set_text(layout, request.text.data(), static_cast<int>(request.text.size()));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_height(layout, -1);
    if (request.wrapWidth) {
        // Widths are whole Pango units: 100.5 points become 102912.
        pango_layout_set_width(layout, static_cast<int>(*request.wrapWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if (request.maxLines > 0) {
            // A negative height is a number of lines per paragraph instead of a length, and Pango
            // heeds it only when ellipsizing is on, hence the pair. maxLines has no effect here
            // without a wrap width.
            pango_layout_set_height(layout, -request.maxLines);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
    } else {
        pango_layout_set_width(layout, -1);
    }
}

Size PangoText::measureText(const TextRequest& request) {
    // The numbers held to what measuring can tell apart, as raw bytes: a layout
    // asks for the same few texts many times, and formatting them as text cost
    // more than the lookup.
    auto held = [](double v, double per) -> std::int64_t {
        // llround has no defined result for NaN or for values beyond the integer's range, so NaN
        // gets a value of its own and the rest is clamped to just inside 64 bits.
        if (std::isnan(v)) return INT64_MIN;
        return std::llround(std::clamp(v * per, -9e18, 9e18));
    };
    // Sizes and scales are kept to 1/10000 and widths to 1/1000, so wrap widths of 120 and
    // 120.0004 share an entry. A missing wrap width is held as -1000. Whatever changes a
    // measurement has to be in this array.
    const std::int64_t numbers[] = {
        held(request.font.pointSize(), 1e4), static_cast<std::int64_t>(request.font.resolvedWeight()),
        held(request.fontScale, 1e4), held(request.wrapWidth.value_or(-1.0), 1e3), request.maxLines};
    // The numbers take a fixed number of bytes at the front, so the text that follows cannot be
    // confused with them.
    std::string cacheKey(reinterpret_cast<const char*>(numbers), sizeof numbers);
    cacheKey.append(request.text);
    if (auto it = textCache_.find(cacheKey); it != textCache_.end()) return it->second;

    prepare(request);
    PangoRectangle logical;
    // The logical extents are used, not the ink: they cover advances and line height, so the box
    // does not depend on which letters have descenders.
    pango_layout_get_extents(layout_.get(), nullptr, &logical);
    Size s = toPoints(logical);
    if (textCache_.size() > 4096) textCache_.clear();  // a bound, not an eviction policy: texts repeat per render
    textCache_.emplace(std::move(cacheKey), s);
    return s;
}

// Returns the ink box in Pango units, before the glyph's rotation. It leaves the layout set to
// this glyph, and inspectGlyph() and placeGlyph() rely on that. Attributes are not reset here.
PangoRectangle PangoText::glyphInk(const SymbolGlyph& glyph, double pointSize) {
    PangoLayout* layout = layout_.get();
    FontDescPtr desc(pango_font_description_new());
    pango_font_description_set_family(desc.get(), SymbolTable::kFontFamily);
    pango_font_description_set_absolute_size(desc.get(), pointSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc.get());
    pango_layout_set_width(layout, -1);
    pango_layout_set_height(layout, -1);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    std::string text = utf8(glyph.codepoint);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoRectangle ink;
    pango_layout_get_extents(layout, &ink, nullptr);
    return ink;
}

std::optional<Size> PangoText::imageSize(std::string_view name, bool, double pointSize) {
    const SymbolGlyph* glyph = symbols_.resolve(name);
    if (!glyph) return std::nullopt;
    // The codepoint fills the upper 32 bits and the size in 1/64 point the lower: 17.5 points are
    // stored as 1120. Rotation is not part of the key, because the cached ink is the unrotated
    // one.
    std::uint64_t key =
        (static_cast<std::uint64_t>(glyph->codepoint) << 32) | static_cast<std::uint32_t>(std::lround(pointSize * 64));
    auto it = inkCache_.find(key);
    if (it == inkCache_.end()) it = inkCache_.emplace(key, glyphInk(*glyph, pointSize)).first;
    Size ink = toPoints(it->second);
    // A quarter turn (90 or 270) exchanges width and height; a half turn leaves them alone.
    if (glyph->rotation % 180 != 0) std::swap(ink.width, ink.height);
    return ink;
}

PangoText::GlyphReport PangoText::inspectGlyph(const SymbolGlyph& glyph, double pointSize) {
    GlyphReport report;
    PangoRectangle ink = glyphInk(glyph, pointSize);
    report.ink = toPoints(ink);
    // Must come after glyphInk(), since it reads the layout that call has just filled.
    report.unknown = pango_layout_get_unknown_glyphs_count(layout_.get());
    PangoLayoutIter* iter = pango_layout_get_iter(layout_.get());
    do {
        // The iterator also yields a null run at the end of a line, which has no glyphs to count.
        if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter)) report.glyphs += run->glyphs->num_glyphs;
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return report;
}

void PangoText::drawText(cairo_t* cr, const TextRequest& request, double width, bool truncated,
                         const std::vector<ColoredRange>& colored) {
    prepareDrawing(request, width, truncated, colored);
    showLayout(cr);
    // Drops the coloured ranges; glyphInk() does not touch attributes, so a symbol drawn next
    // would otherwise pick up the colours of this text.
    pango_layout_set_attributes(layout_.get(), nullptr);
}

// The result refers into runCache_ and lasts until the cache is cleared, which a later call may
// do; copy the runs, and reference their fonts, to keep them longer.
const std::vector<PangoText::GlyphRun>& PangoText::textRuns(const TextRequest& request, double width, bool truncated,
                                                            const std::vector<ColoredRange>& colored) {
    // Everything that decides the runs, exactly: the numbers as their bits.
    std::string key;
    auto add = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    add(request.font.pointSize());
    add(request.font.resolvedWeight());
    add(request.fontScale);
    // Stored besides the width so that no wrap width and a wrap width of 0 get different keys.
    add(request.wrapWidth.has_value());
    add(request.wrapWidth.value_or(0.0));
    add(request.maxLines);
    add(width);
    add(truncated);
    for (const ColoredRange& c : colored) {
        add(c.begin);
        add(c.end);
        add(c.color);
    }
    add(colored.size());
    key.append(request.text);
    if (auto it = runCache_.find(key); it != runCache_.end()) return it->second;

    prepareDrawing(request, width, truncated, colored);
    auto runs = preparedRuns();
    pango_layout_set_attributes(layout_.get(), nullptr);
    if (runCache_.size() > 2048) clearRuns();  // a bound, not an eviction policy, as for measuring
    // preparedRuns() only borrows its fonts from Pango, while cached runs outlive the layout's
    // current text, so each run takes a reference that clearRuns() gives back.
    for (const GlyphRun& run : runs) cairo_scaled_font_reference(run.font);
    return runCache_.emplace(std::move(key), std::move(runs)).first->second;
}

// Gives back one reference per cached run, matching those taken in textRuns(). Emptying the map in
// any other way would leak the fonts.
void PangoText::clearRuns() {
    for (auto& [key, runs] : runCache_)
        for (const GlyphRun& run : runs) cairo_scaled_font_destroy(run.font);
    runCache_.clear();
}

// The map's own destructor knows nothing of the font references, so they are released here.
PangoText::~PangoText() { clearRuns(); }

void PangoText::prepareDrawing(const TextRequest& request, double width, bool truncated,
                               const std::vector<ColoredRange>& colored) {
    const TextRequest& r = request;
    prepare(r);
    if (truncated) {
        // One line cut at the box with a trailing ellipsis.
        pango_layout_set_width(layout_.get(), static_cast<int>(width * PANGO_SCALE));
        pango_layout_set_ellipsize(layout_.get(), PANGO_ELLIPSIZE_END);
        // maxLines of 3 gives -3, three lines; 0 and 1 both give -1, a single line.
        pango_layout_set_height(layout_.get(), r.maxLines > 1 ? -r.maxLines : -1);
    }
    if (!colored.empty()) {
        // Colour does not change a glyph's size, so the ranges matter only here, never to measuring.
        PangoAttrList* list = baseAttributes();
        // Maps 0..1 to Pango's 16-bit channels, clamping first: 0.5 becomes 32768, and 1.2 becomes
        // 65535 instead of wrapping around.
        auto channel = [](double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); };
        for (const ColoredRange& c : colored) {
            PangoAttribute* fg = pango_attr_foreground_new(channel(c.color.r), channel(c.color.g), channel(c.color.b));
            PangoAttribute* alpha = pango_attr_foreground_alpha_new(channel(c.color.a));
            for (PangoAttribute* a : {fg, alpha}) {
                // Pango reads these as byte offsets into the UTF-8 text, the end exclusive. The
                // list takes ownership of the attribute on insertion.
                a->start_index = static_cast<guint>(c.begin);
                a->end_index = static_cast<guint>(c.end);
                pango_attr_list_insert(list, a);
            }
        }
        pango_layout_set_attributes(layout_.get(), list);
        pango_attr_list_unref(list);
    }
}

// Where Pango's renderer would put each glyph: runs follow each other from the
// line's start, glyphs by their advances, on the line's baseline.
std::vector<PangoText::GlyphRun> PangoText::preparedRuns() {
    std::vector<GlyphRun> runs;
    PangoLayoutIter* iter = pango_layout_get_iter(layout_.get());
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        // The null run at a line's end; `continue` still evaluates the loop condition, so the
        // iterator moves on.
        if (!run) continue;
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(iter, nullptr, &logical);
        int baseline = pango_layout_iter_get_baseline(iter);
        GlyphRun out;
        out.font = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
        if (!out.font) continue;
        // Colours do not affect shaping, so Pango leaves them here on the item. Colour and opacity
        // arrive as separate attributes and are kept apart; a run with neither keeps GlyphRun's
        // defaults.
        for (GSList* l = run->item->analysis.extra_attrs; l; l = l->next) {
            auto* attr = static_cast<PangoAttribute*>(l->data);
            if (attr->klass->type == PANGO_ATTR_FOREGROUND) {
                const PangoColor& c = reinterpret_cast<PangoAttrColor*>(attr)->color;
                out.color = Rgba{c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0, 1};
            } else if (attr->klass->type == PANGO_ATTR_FOREGROUND_ALPHA) {
                out.alpha = static_cast<guint16>(reinterpret_cast<PangoAttrInt*>(attr)->value) / 65535.0;
            }
        }
        // The pen stays in whole Pango units and is converted per glyph, so no rounding builds up
        // along a run: x 2048 with an offset of 512 gives 2.5 points.
        int x = logical.x;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& g = run->glyphs->glyphs[i];
            if (g.glyph != PANGO_GLYPH_EMPTY && !(g.glyph & PANGO_GLYPH_UNKNOWN_FLAG))
                out.glyphs.push_back({g.glyph, static_cast<double>(x + g.geometry.x_offset) / PANGO_SCALE,
                                      static_cast<double>(baseline + g.geometry.y_offset) / PANGO_SCALE});
            // Advances for skipped glyphs too, or what follows an empty glyph would slide left
            // over its gap.
            x += g.geometry.width;
        }
        if (!out.glyphs.empty()) runs.push_back(std::move(out));
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return runs;
}

void PangoText::showLayout(cairo_t* cr) {
    // Brings the context in line with the Cairo transform; the layout must then be told, so that
    // it does not draw from what it computed before.
    pango_cairo_update_context(cr, context_.get());
    pango_layout_context_changed(layout_.get());
    pango_cairo_show_layout(cr, layout_.get());
    // Drawing handed the context the Cairo transform (the pixel scale, a glyph's
    // stretch); measuring must not inherit it, or later texts measure at that transform.
    pango_context_set_matrix(context_.get(), nullptr);
    pango_layout_context_changed(layout_.get());
}

// Draws nothing when the glyph or the box is empty. The transform from placeGlyph() remains on
// `cr`, so save and restore around the call if later drawing must not be affected.
void PangoText::drawGlyph(cairo_t* cr, const SymbolGlyph& glyph, Size box) {
    if (placeGlyph(cr, glyph, box)) showLayout(cr);
}

// Positions are in the glyph's own space and need the transform this call leaves on `cr`. The
// fonts carry no added reference, unlike those in runCache_.
std::vector<PangoText::GlyphRun> PangoText::glyphRuns(cairo_t* cr, const SymbolGlyph& glyph, Size box) {
    if (!placeGlyph(cr, glyph, box)) return {};
    return preparedRuns();
}

// Fits the glyph's ink exactly to the box, stretching each axis on its own, and leaves the layout
// ready to be shown or read.
bool PangoText::placeGlyph(cairo_t* cr, const SymbolGlyph& glyph, Size box) {
    // Measure at a fixed size, then map the ink box onto the target box.
    constexpr double kDesignSize = 64;
    PangoRectangle inkRect = glyphInk(glyph, kDesignSize);
    double ix = static_cast<double>(inkRect.x) / PANGO_SCALE, iy = static_cast<double>(inkRect.y) / PANGO_SCALE;
    double iw = static_cast<double>(inkRect.width) / PANGO_SCALE,
           ih = static_cast<double>(inkRect.height) / PANGO_SCALE;
    // Returns before `cr` is touched, and keeps the divisions below from meeting a zero.
    if (iw <= 0 || ih <= 0 || box.width <= 0 || box.height <= 0) return false;
    bool quarter = glyph.rotation % 180 != 0;
    // Scaling happens before the rotation, so for a quarter turn the target sides are exchanged.
    // Ink of 50 x 40 in a 20 x 10 box scales by 10/50 and 20/40 to 10 x 20, which the turn makes
    // 20 x 10.
    double targetW = quarter ? box.height : box.width;
    double targetH = quarter ? box.width : box.height;
    // Cairo applies the latest transform first: a point is moved so that the ink's centre is at
    // the origin, then scaled, rotated, and moved to the centre of the box. Another order would
    // turn the glyph about the wrong point.
    cairo_translate(cr, box.width / 2, box.height / 2);
    cairo_rotate(cr, glyph.rotation * M_PI / 180.0);
    cairo_scale(cr, targetW / iw, targetH / ih);
    cairo_translate(cr, -(ix + iw / 2), -(iy + ih / 2));
    return true;
}

}  // namespace ui
