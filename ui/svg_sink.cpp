/*
 * Turns the painter's calls into SVG text while the Cairo context keeps the drawing state: path,
 * matrix, source and line style are read back from it at each mark. Marks go to one buffer in
 * drawing order, clip paths and glyph outlines to a second one that document() writes ahead of the
 * first. Calls to save and restore must pair up, because each saved level counts the clip groups
 * that its restore has to close. Glyph outlines come from a cache that outlives the sink, while
 * the record of which ones a document already defines belongs to the sink.
 */
#include "ui/svg_sink.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ui {

namespace {

// Pixels to a thousandth: far below what anti-aliasing can show.
constexpr int kPixelDecimals = 3;
// Glyph outlines and positions are in points, later scaled up.
constexpr int kPointDecimals = 4;
constexpr int kFactorDecimals = 6;

struct Source {
    double r = 0, g = 0, b = 0, a = 1;
};

// Cairo returns a colour only for a solid source. For a gradient or a surface it returns an error,
// and the mark is then written in the defaults of Source, opaque black.
Source sourceOf(cairo_t* cr) {
    Source s;
    if (cairo_pattern_get_rgba(cairo_get_source(cr), &s.r, &s.g, &s.b, &s.a) != CAIRO_STATUS_SUCCESS) return {};
    return s;
}

void appendColor(std::string& out, double r, double g, double b) {
    out += "rgb(";
    // Written as a percentage to keep more than 8 bits per channel: 0.5 becomes 50% and a third
    // becomes 33.333333%.
    appendSvgNumber(out, std::clamp(r, 0.0, 1.0) * 100, kFactorDecimals);
    out += "%,";
    appendSvgNumber(out, std::clamp(g, 0.0, 1.0) * 100, kFactorDecimals);
    out += "%,";
    appendSvgNumber(out, std::clamp(b, 0.0, 1.0) * 100, kFactorDecimals);
    out += "%)";
}

void appendPoint(std::string& out, const cairo_path_data_t& p, int decimals) {
    appendSvgNumber(out, p.point.x, decimals);
    out += ' ';
    appendSvgNumber(out, p.point.y, decimals);
}

// The path data of a Cairo path; false when it has nothing to draw.
bool appendPathData(std::string& out, const cairo_path_t* path, int decimals) {
    if (path->status != CAIRO_STATUS_SUCCESS || path->num_data == 0) return false;
    // A header's length counts itself and the points after it, so the step lands on the next
    // header: 2 for a move or a line, 4 for a curve, 1 for a close.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        if (i > 0) out += ' ';
        switch (d->header.type) {
            case CAIRO_PATH_MOVE_TO:
                out += "M ";
                appendPoint(out, d[1], decimals);
                break;
            case CAIRO_PATH_LINE_TO:
                out += "L ";
                appendPoint(out, d[1], decimals);
                break;
            case CAIRO_PATH_CURVE_TO:
                out += "C ";
                appendPoint(out, d[1], decimals);
                out += ' ';
                appendPoint(out, d[2], decimals);
                out += ' ';
                appendPoint(out, d[3], decimals);
                break;
            case CAIRO_PATH_CLOSE_PATH: out += 'Z'; break;
        }
    }
    return true;
}

using PathPtr = Owned<cairo_path_t, cairo_path_destroy>;

// The context's current path in device space, which the painter's marks are written in.
PathPtr devicePath(cairo_t* cr) {
    // Cairo hands a path back through the inverse of the current matrix, so under the identity the
    // copy comes out in pixels. The path is not part of what save and restore cover, so it is
    // still in the context afterwards, which clip() relies on.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    PathPtr path(cairo_copy_path(cr));
    cairo_restore(cr);
    return path;
}

// How much a length grows from user to device space; the painter only scales
// evenly, rotates and moves, so one factor serves every direction.
double lengthFactor(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The square root of the determinant, which a rotation leaves alone: scaling by 2 and turning
    // by 90 degrees gives xx = yy = 0, xy = -2, yx = 2, so the determinant is 4 and the factor 2.
    return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
}

}  // namespace

// Works on a scaled integer, so the output does not depend on the locale's decimal sign. With 3
// decimals 2.05 becomes 2050, which splits into 2 and the fraction 50; stripping one zero leaves 5
// with two digits to fill, written as "05". NaN and infinities are written as 0.
void appendSvgNumber(std::string& out, double value, int decimals) {
    static constexpr long long kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    decimals = std::clamp(decimals, 0, 6);
    if (!std::isfinite(value)) value = 0;
    // Keeps the product within long long, at most 1e15 with six decimals, and the text well within
    // the 24 bytes of buf.
    value = std::clamp(value, -1e9, 1e9);
    long long scaled = std::llround(value * static_cast<double>(kPowers[decimals]));
    // The sign is tested after rounding, so -0.0001 at 3 decimals is already 0 here and gets no
    // minus.
    if (scaled < 0) {
        out += '-';
        scaled = -scaled;
    }
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, scaled / kPowers[decimals]).ptr;
    long long fraction = scaled % kPowers[decimals];
    if (fraction != 0) {
        int digits = decimals;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        *end++ = '.';
        char* last = end + digits;
        // Filled from the right, so a fraction shorter than its digit count gets its leading
        // zeros.
        for (char* p = last - 1; p >= end; --p, fraction /= 10) *p = static_cast<char>('0' + fraction % 10);
        end = last;
    }
    out.append(buf, end);
}

// ---- glyph outlines -------------------------------------------------------------

GlyphOutlines::GlyphOutlines() = default;

GlyphOutlines::~GlyphOutlines() { clear(); }

void GlyphOutlines::clear() {
    for (auto& [key, font] : fonts_) cairo_scaled_font_destroy(font.font);
    fonts_.clear();
    // nextFont_ is not reset, so a number used before the clear is not given to another font
    // later.
    count_ = 0;
}

// Clearing frees the strings that outline() hands out by pointer, and a font that comes back gets
// a new number, so in the middle of a document its glyphs would be defined a second time under new
// ids.
void GlyphOutlines::trim() {
    if (count_ > 8192) clear();
}

// Finds or makes the outline of one glyph. The returned pointer stays good while more glyphs and
// fonts are added, since an unordered_map does not move its elements when it grows; only clear()
// ends it.
GlyphOutlines::Outline GlyphOutlines::outline(cairo_scaled_font_t* font, unsigned glyph) {
    auto it = fonts_.find(font);
    if (it == fonts_.end()) {
        // Held, so the address cannot come back as another font while it keys the outlines.
        cairo_scaled_font_reference(font);
        it = fonts_.emplace(font, Font{font, nextFont_++, {}}).first;
    }
    Font& f = it->second;
    auto found = f.paths.find(glyph);
    if (found == f.paths.end()) {
        // The scratch context is made at the first outline, so a toolkit that never writes SVG
        // never opens Cairo for it.
        if (!cr_) {
            // One pixel is enough, as this context only yields glyph paths and nothing is painted
            // on it.
            surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
            cr_.reset(cairo_create(surface_.get()));
        }
        cairo_t* cr = cr_.get();
        cairo_set_scaled_font(cr, font);
        cairo_new_path(cr);
        cairo_glyph_t g{glyph, 0, 0};
        cairo_glyph_path(cr, &g, 1);
        PathPtr path(cairo_copy_path(cr));
        cairo_new_path(cr);
        std::string data;
        appendPathData(data, path.get(), kPointDecimals);
        // An empty outline is stored as well, so a space is asked of Cairo only once.
        found = f.paths.emplace(glyph, std::move(data)).first;
        ++count_;
    }
    return {f.number, &found->second};
}

// ---- the sink ---------------------------------------------------------------------

void SvgSink::save(cairo_t* cr) {
    cairo_save(cr);
    open_.push_back(0);
}

// Cairo's restore drops the clips made since the matching save, so the groups standing for them
// are closed here too. The first level is not popped, which leaves clip() a counter to use even
// outside any save.
void SvgSink::restore(cairo_t* cr) {
    closeGroups(open_.back());
    if (open_.size() > 1) open_.pop_back();
    cairo_restore(cr);
}

void SvgSink::closeGroups(int count) {
    for (int i = 0; i < count; ++i) body_ += "</g>\n";
}

void SvgSink::fill(cairo_t* cr) {
    PathPtr path = devicePath(cr);
    // Cairo's own fill would use up the path. Nothing is painted here, so it is dropped by hand;
    // otherwise the next mark would include it again.
    cairo_new_path(cr);
    if (path.get()->status != CAIRO_STATUS_SUCCESS || path.get()->num_data == 0) return;
    Source s = sourceOf(cr);
    body_ += "<path style=\"stroke:none;fill:";
    appendColor(body_, s.r, s.g, s.b);
    body_ += ";fill-opacity:";
    appendSvgNumber(body_, s.a, kFactorDecimals);
    body_ += "\" d=\"";
    appendPathData(body_, path.get(), kPixelDecimals);
    body_ += "\"/>\n";
}

void SvgSink::stroke(cairo_t* cr) {
    PathPtr path = devicePath(cr);
    cairo_new_path(cr);
    if (path.get()->status != CAIRO_STATUS_SUCCESS || path.get()->num_data == 0) return;
    Source s = sourceOf(cr);
    // The path is already in pixels but the line settings are in user units, so width, dashes and
    // dash offset are each multiplied: a width of 2 at a scale of 3 is written as 6.
    double k = lengthFactor(cr);
    body_ += "<path style=\"fill:none;stroke-width:";
    appendSvgNumber(body_, cairo_get_line_width(cr) * k, kPixelDecimals);
    cairo_line_cap_t cap = cairo_get_line_cap(cr);
    body_ += cap == CAIRO_LINE_CAP_ROUND    ? ";stroke-linecap:round"
             : cap == CAIRO_LINE_CAP_SQUARE ? ";stroke-linecap:square"
                                            : ";stroke-linecap:butt";
    cairo_line_join_t join = cairo_get_line_join(cr);
    body_ += join == CAIRO_LINE_JOIN_ROUND   ? ";stroke-linejoin:round"
             : join == CAIRO_LINE_JOIN_BEVEL ? ";stroke-linejoin:bevel"
                                             : ";stroke-linejoin:miter";
    body_ += ";stroke-miterlimit:";
    // SVG does not accept a miter limit below 1.
    appendSvgNumber(body_, std::max(1.0, cairo_get_miter_limit(cr)), kFactorDecimals);
    if (int n = cairo_get_dash_count(cr); n > 0) {
        std::vector<double> dashes(static_cast<std::size_t>(n));
        double offset = 0;
        cairo_get_dash(cr, dashes.data(), &offset);
        body_ += ";stroke-dasharray:";
        for (int i = 0; i < n; ++i) {
            if (i > 0) body_ += ',';
            appendSvgNumber(body_, dashes[static_cast<std::size_t>(i)] * k, kPixelDecimals);
        }
        body_ += ";stroke-dashoffset:";
        appendSvgNumber(body_, offset * k, kPixelDecimals);
    }
    body_ += ";stroke:";
    appendColor(body_, s.r, s.g, s.b);
    body_ += ";stroke-opacity:";
    appendSvgNumber(body_, s.a, kFactorDecimals);
    body_ += "\" d=\"";
    appendPathData(body_, path.get(), kPixelDecimals);
    body_ += "\"/>\n";
}

// Opens a group that stays open until the level's restore, so two clips in one level nest,
// intersect as they do in Cairo, and are closed by two end tags. The clip path needs no transform,
// because it is in pixels and the groups around it carry none.
void SvgSink::clip(cairo_t* cr) {
    PathPtr path = devicePath(cr);
    cairo_clip(cr);  // later clips build on this one in the context, as in the document
    std::string id = "clip" + std::to_string(++clips_);
    defs_ += "<clipPath id=\"" + id + "\"><path d=\"";
    appendPathData(defs_, path.get(), kPixelDecimals);
    defs_ += "\"/></clipPath>\n";
    body_ += "<g clip-path=\"url(#" + id + ")\">\n";
    ++open_.back();
}

void SvgSink::pushGroup(cairo_t* cr, double opacity) {
    // The level is saved before the group opens, so clips made inside count on the new level,
    // apart from the group itself.
    save(cr);
    body_ += "<g opacity=\"";
    appendSvgNumber(body_, std::clamp(opacity, 0.0, 1.0), kFactorDecimals);
    body_ += "\">\n";
}

void SvgSink::popGroup(cairo_t* cr, double) {
    // Has to come before the group's end tag, since it closes the clips opened inside the group.
    // The opacity was already written by pushGroup.
    restore(cr);
    body_ += "</g>\n";
}

void SvgSink::text(cairo_t* cr, const TextRequest& request, double width, bool truncated,
                   const std::vector<PangoText::ColoredRange>& colored) {
    runs(cr, text_.textRuns(request, width, truncated, colored));
}

void SvgSink::glyph(cairo_t* cr, const SymbolGlyph& glyph, Size box) {
    // Saved in Cairo directly, not through save(): no clip is made here, so open_ needs no level.
    // glyphRuns gets the context before runs() reads the matrix, and the restore undoes state
    // changed in between.
    cairo_save(cr);
    runs(cr, text_.glyphRuns(cr, glyph, box));
    cairo_restore(cr);
}

void SvgSink::runs(cairo_t* cr, const std::vector<PangoText::GlyphRun>& runs) {
    if (runs.empty()) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    Source s = sourceOf(cr);
    for (const auto& run : runs) {
        // As Cairo's Pango renderer: a run's own colour is opaque unless it has its own alpha too.
        Source c = run.color ? Source{run.color->r, run.color->g, run.color->b, 1} : s;
        // Replaces the alpha and does not multiply it: a source at 0.5 with a run alpha of 0.8 is
        // written at 0.8.
        if (run.alpha) c.a = *run.alpha;
        body_ += "<g style=\"fill:";
        appendColor(body_, c.r, c.g, c.b);
        body_ += ";fill-opacity:";
        appendSvgNumber(body_, c.a, kFactorDecimals);
        body_ += "\" transform=\"matrix(";
        // SVG lists a matrix column by column, hence yx before xy. Glyphs stay in points and this
        // transform takes them to pixels, unlike fills and strokes, whose points are converted
        // beforehand.
        for (double v : {m.xx, m.yx, m.xy, m.yy}) {
            appendSvgNumber(body_, v, kFactorDecimals);
            body_ += ',';
        }
        appendSvgNumber(body_, m.x0, kPixelDecimals);
        body_ += ',';
        appendSvgNumber(body_, m.y0, kPixelDecimals);
        body_ += ")\">\n";
        for (const auto& g : run.glyphs) {
            GlyphOutlines::Outline o = outlines_.outline(run.font, g.index);
            if (o.path->empty()) continue;  // a space
            std::string id = "glyph" + std::to_string(o.font) + "-" + std::to_string(g.index);
            // Font number in the upper 32 bits and glyph index in the lower, so glyph 5 of font 2
            // has its own key and the id glyph2-5. The insert succeeds only the first time, which
            // keeps each id defined once.
            if (defined_.insert((static_cast<std::uint64_t>(o.font) << 32) | g.index).second)
                defs_ += "<path id=\"" + id + "\" d=\"" + *o.path + "\"/>\n";
            body_ += "  <use xlink:href=\"#" + id + "\" x=\"";
            appendSvgNumber(body_, g.x, kPointDecimals);
            body_ += "\" y=\"";
            appendSvgNumber(body_, g.y, kPointDecimals);
            body_ += "\"/>\n";
        }
        body_ += "</g>\n";
    }
}

std::string SvgSink::document(double width, double height) {
    // Clips made outside any save have no restore to close them, so their groups are closed here,
    // before the body is copied.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) closeGroups(*it);
    open_.assign(1, 0);
    std::string out;
    out.reserve(defs_.size() + body_.size() + 400);
    out +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"";
    appendSvgNumber(out, width, kPixelDecimals);
    // Size and view box carry the same numbers, so one pixel of the render is one unit of the
    // document.
    out += "pt\" height=\"";
    appendSvgNumber(out, height, kPixelDecimals);
    out += "pt\" viewBox=\"0 0 ";
    appendSvgNumber(out, width, kPixelDecimals);
    out += ' ';
    appendSvgNumber(out, height, kPixelDecimals);
    out += "\" version=\"1.1\">\n<defs>\n";
    out += defs_;
    out += "</defs>\n<g>\n";
    out += body_;
    out += "</g>\n</svg>\n";
    return out;
}

}  // namespace ui
