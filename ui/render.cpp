/*
 * Turns a laid-out view into a premultiplied ARGB bitmap or an SVG document, and fronts layout and
 * glyph checks as well. A painter walks the layout's node tree, building paths and colours in a
 * Cairo context, and leaves filling, stroking, clipping, groups, text and glyphs to a sink. For a
 * bitmap the sink draws them at once; for SVG the context merely carries paths and state to a sink
 * that writes the document. Measuring, painting and glyph checks share one text engine, made on
 * first use, so they run under one mutex. Painter and sink live for a single picture.
 */
#include "ui/render.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "ui/pango_text.hpp"
#include "ui/paint_sink.hpp"
#include "ui/svg_sink.hpp"

namespace ui {

namespace {

using SurfacePtr = Owned<cairo_surface_t, cairo_surface_destroy>;
using CairoPtr = Owned<cairo_t, cairo_destroy>;

// Draws straight into the context's surface. The text engine is borrowed, so it must outlive the
// sink, and the caller must hold the mutex that guards it.
class CairoSink final : public Sink {
public:
    explicit CairoSink(PangoText& text) : text_(text) {}
    void save(cairo_t* cr) override { cairo_save(cr); }
    void restore(cairo_t* cr) override { cairo_restore(cr); }
    void fill(cairo_t* cr) override { cairo_fill(cr); }
    void stroke(cairo_t* cr) override { cairo_stroke(cr); }
    void clip(cairo_t* cr) override { cairo_clip(cr); }
    // The opacity is ignored here because Cairo needs it only when the finished group is painted
    // back, in popGroup.
    void pushGroup(cairo_t* cr, double) override { cairo_push_group(cr); }
    void popGroup(cairo_t* cr, double opacity) override {
        // Popping also brings back the graphics state from before the push, so a clip or rotation
        // set inside the group does not act on the group's own painting. The group stays the
        // source until the enclosing SavedState restores.
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    void text(cairo_t* cr, const TextRequest& request, double width, bool truncated,
              const std::vector<PangoText::ColoredRange>& colored) override {
        text_.drawText(cr, request, width, truncated, colored);
    }
    void glyph(cairo_t* cr, const SymbolGlyph& glyph, Size box) override { text_.drawGlyph(cr, glyph, box); }

private:
    PangoText& text_;
};

// Paints inside a saved state; the state is restored on every way out.
class SavedState {
public:
    SavedState(Sink& sink, cairo_t* cr) : sink_(sink), cr_(cr) { sink_.save(cr_); }
    ~SavedState() { sink_.restore(cr_); }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    Sink& sink_;
    cairo_t* cr_;
};

// ---- Paths -----------------------------------------------------------------

// A rounded rectangle. Continuous corners start their curve further along the
// edge (1.528 r) and bend more gently than a quarter circle, the way the
// platform's "squircle" corners look; when that would not fit, circular arcs.
void roundedRectPath(cairo_t* cr, double w, double h, double r, CornerStyle corners) {
    // Half the shorter side is the largest radius at which two corners still fit on one edge: in a
    // 100 × 40 box a radius of 30 becomes 20. Neither side may be negative, since clamp needs its
    // bounds in order.
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    if (r <= 0) {
        cairo_rectangle(cr, 0, 0, w, h);
        return;
    }
    // Two curves share each edge, so a may take up at most half the shorter side. In a 100 × 40
    // box r = 10 gives a = 15.3, within 20, and the corners are continuous; r = 14 gives 21.4 and
    // falls back to arcs.
    double a = 1.52866 * r;
    if (corners == CornerStyle::circular || a > std::min(w, h) / 2) {
        // Without a new sub-path, cairo_arc would first draw a line from the current point to the
        // start of the arc. The arcs themselves are joined by just such lines, which form the
        // straight edges.
        cairo_new_sub_path(cr);
        cairo_arc(cr, w - r, r, r, -M_PI / 2, 0);
        cairo_arc(cr, w - r, h - r, r, 0, M_PI / 2);
        cairo_arc(cr, r, h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        return;
    }
    // Control points 0.272 r from the corner put the curve's midpoint where a circular corner's is.
    double d = 0.272 * r;
    // The midpoint of each curve lies (a + 3d) / 8 from both edges: for r = 10 that is (15.29 +
    // 8.16) / 8 = 2.93, the same as r(1 - 1/√2) for a quarter circle.
    cairo_new_sub_path(cr);
    cairo_move_to(cr, a, 0);
    cairo_line_to(cr, w - a, 0);
    cairo_curve_to(cr, w - d, 0, w, d, w, a);
    cairo_line_to(cr, w, h - a);
    cairo_curve_to(cr, w, h - d, w - d, h, w - a, h);
    cairo_line_to(cr, a, h);
    cairo_curve_to(cr, d, h, 0, h - d, 0, h - a);
    cairo_line_to(cr, 0, a);
    cairo_curve_to(cr, 0, d, d, 0, a, 0);
    cairo_close_path(cr);
}

// The outline of a shape in a w × h box; a circle is trimmed to [from, to] of
// its length, starting at three o'clock and running clockwise.
void shapePath(cairo_t* cr, const ShapeGeometry& g, double w, double h, double from = 0, double to = 1) {
    // The trim applies to circles alone; the other kinds ignore from and to.
    switch (g.kind) {
        case ShapeKind::rectangle: cairo_rectangle(cr, 0, 0, w, h); return;
        case ShapeKind::roundedRectangle: roundedRectPath(cr, w, h, g.cornerRadius, g.corners); return;
        case ShapeKind::capsule: roundedRectPath(cr, w, h, std::min(w, h) / 2, CornerStyle::circular); return;
        case ShapeKind::circle: {
            double radius = std::min(w, h) / 2;
            // No path is added here, so a fill or stroke shows nothing, while a clip to it hides
            // the whole subtree.
            if (radius <= 0 || to <= from) return;
            cairo_new_sub_path(cr);
            // Angles grow clockwise because y points down: from 0 to 0.25 runs from three to six
            // o'clock.
            cairo_arc(cr, w / 2, h / 2, radius, 2 * M_PI * from, 2 * M_PI * to);
            // A full circle is closed so that its stroke joins up instead of ending in two caps; a
            // trimmed one stays open and keeps its caps.
            if (from <= 0 && to >= 1) cairo_close_path(cr);
            return;
        }
    }
}

// The extra opacity multiplies the colour's own alpha: 0.3 on a colour of alpha 0.5 paints at
// 0.15.
void setColor(cairo_t* cr, const Color& c, Appearance appearance, double opacity = 1) {
    const Rgba& v = c.resolve(appearance);
    cairo_set_source_rgba(cr, v.r, v.g, v.b, v.a * opacity);
}

// Cairo reads these settings when the stroke is made, and scales the width by the transform in
// force then. An empty dash list is passed as a count of 0, which turns off dashes left by an
// earlier stroke.
void applyStroke(cairo_t* cr, const StrokeStyle& s) {
    cairo_set_line_width(cr, s.lineWidth);
    cairo_set_line_cap(cr, s.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                           : s.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                            : s.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, s.miterLimit);
    cairo_set_dash(cr, s.dash.empty() ? nullptr : s.dash.data(), static_cast<int>(s.dash.size()), 0);
}

// ---- Painter -----------------------------------------------------------------

class Painter {
public:
    // Keeps references to the layout, symbols and sink, so they must outlive the painter.
    Painter(cairo_t* cr, const Layout& layout, const SymbolTable& symbols, Sink& sink)
        : cr_(cr), layout_(layout), symbols_(symbols), sink_(sink), appearance_(layout.environment.appearance) {}

    void paintAll() {
        if (layout_.drawsCanvasBackground && layout_.canvasBackground) {
            SavedState state(sink_, cr_);
            setColor(cr_, *layout_.canvasBackground, appearance_);
            cairo_rectangle(cr_, 0, 0, layout_.canvas.width, layout_.canvas.height);
            sink_.fill(cr_);
        }
        // Node 0 is the root, and the rest are reached through child indices.
        if (!layout_.nodes.empty()) paintTree(0);
    }

private:
    cairo_t* cr_;
    const Layout& layout_;
    const SymbolTable& symbols_;
    Sink& sink_;
    Appearance appearance_;

    // Paints a node and then its children. Rectangles share one coordinate space, so each node
    // moves to its own origin in a nested state that is undone before the children are painted,
    // while a clip or rotation stays in force for the whole subtree. A hidden node returns before
    // anything is saved and takes its subtree with it.
    void paintTree(int i) {
        const LayoutNode& n = layout_.nodes[i];
        if (n.style.hidden) return;
        SavedState state(sink_, cr_);
        const Node& node = *n.node;
        double groupOpacity = 1;
        if (const auto* patch = std::get_if<StylePatch>(&node.props); patch && patch->opacity)
            groupOpacity = *patch->opacity;
        // The subtree is composed at full strength and faded once as a whole, so overlapping
        // children do not show through each other. The same test guards popGroup below, which
        // keeps the two paired; an opacity of 1 avoids the group.
        if (groupOpacity < 1) sink_.pushGroup(cr_, groupOpacity);

        if (node.kind == Kind::clip) {
            // The path is fixed in device space when it is built, so moving back leaves it in place.
            cairo_translate(cr_, n.rect.x, n.rect.y);
            shapePath(cr_, std::get<ClipProps>(node.props).shape, n.rect.width, n.rect.height);
            cairo_translate(cr_, -n.rect.x, -n.rect.y);
            sink_.clip(cr_);
        }
        if (node.kind == Kind::rotation) {
            // Turns about the centre of the box: the last translation acts on points first,
            // bringing the centre to the origin, and the first one takes it back after the turn.
            double cx = n.rect.x + n.rect.width / 2, cy = n.rect.y + n.rect.height / 2;
            cairo_translate(cr_, cx, cy);
            cairo_rotate(cr_, std::get<RotationProps>(node.props).radians);
            cairo_translate(cr_, -cx, -cy);
        }

        {
            SavedState local(sink_, cr_);
            cairo_translate(cr_, n.rect.x, n.rect.y);
            paintSelf(n);
        }
        // The second child is the backdrop, so it is painted first and ends up beneath the first
        // child. Elsewhere later children cover earlier ones.
        if (node.kind == Kind::background && n.children.size() == 2) {
            paintTree(n.children[1]);
            paintTree(n.children[0]);
        } else {
            for (int c : n.children) paintTree(c);
        }

        if (groupOpacity < 1) sink_.popGroup(cr_, groupOpacity);
    }

    // Draws the node's own content in local coordinates (its box at 0, 0).
    void paintSelf(const LayoutNode& n) {
        const Node& node = *n.node;
        double w = n.rect.width, h = n.rect.height;
        switch (node.kind) {
            case Kind::color:
            case Kind::shape: paintShape(std::get<ShapeProps>(node.props), n, w, h); break;
            case Kind::barMark: {
                setColor(cr_, std::get<BarMarkProps>(node.props).mark.color, appearance_);
                cairo_rectangle(cr_, 0, 0, w, h);
                sink_.fill(cr_);
                break;
            }
            case Kind::divider: {
                setColor(cr_, system_colors::separator(), appearance_);
                cairo_rectangle(cr_, 0, 0, w, h);
                sink_.fill(cr_);
                break;
            }
            case Kind::text: {
                const auto& t = std::get<TextProps>(node.props);
                setColor(cr_, n.style.foreground, appearance_);
                TextRequest req{t.text, n.style.effectiveFont(), n.fit.fontScale, std::nullopt, n.style.lineLimit};
                // Wrapping is asked for only when more than one line is allowed and the text was
                // not cut; cut text gets its width through the sink call instead. The extra 0.01
                // leaves room for rounding, so a line exactly w wide need not break.
                if (n.style.lineLimit != 1 && !n.fit.truncated) req.wrapWidth = w + 0.01;
                std::vector<PangoText::ColoredRange> colored;
                // Offsets count bytes, not characters, and advance over uncoloured runs too: "CPU
                // " without a colour followed by a coloured "82%" gives the range 4 to 7. This
                // relies on the runs, joined in order, spelling out t.text.
                std::size_t at = 0;
                for (const TextRun& run : t.runs) {
                    if (run.color) colored.push_back({at, at + run.text.size(), run.color->resolve(appearance_)});
                    at += run.text.size();
                }
                sink_.text(cr_, req, w, n.fit.truncated, colored);
                break;
            }
            case Kind::image: {
                const auto& img = std::get<ImageProps>(node.props);
                const SymbolGlyph* glyph = symbols_.find(img.name);
                if (!glyph) break;  // reported when it was measured
                // Original mode takes the glyph's own colour, or the label colour when it has
                // none; other modes take the foreground.
                if (img.mode == RenderingMode::original)
                    setColor(cr_, glyph->ownColor.value_or(system_colors::label()), appearance_);
                else setColor(cr_, n.style.foreground, appearance_);
                sink_.glyph(cr_, *glyph, {w, h});
                break;
            }
            case Kind::gauge: paintGauge(n, w, h); break;
            case Kind::progress: paintLinearProgress(n, w, h); break;
            // Other kinds have no content of their own to draw; paintTree still visits their
            // children.
            default: break;
        }
    }

    void paintShape(const ShapeProps& s, const LayoutNode& n, double w, double h) {
        // The fill goes first so that the stroke lies over it.
        if (s.fill) {
            setColor(cr_, *s.fill, appearance_);
            shapePath(cr_, s.geometry, w, h, s.trimFrom, s.trimTo);
            sink_.fill(cr_);
        }
        if (s.stroke) {
            applyStroke(cr_, s.strokeStyle);
            setColor(cr_, *s.stroke, appearance_);
            // A stroke is centred on its path, so half the line width would fall outside the box.
            // A 100 × 40 box with a line of 4 and radius 10 gets a 96 × 36 path at (2, 2) with
            // radius 8. The shift is left in place, as nothing else is drawn before paintTree
            // restores the state.
            if (s.strokeInside) {
                double in = s.strokeStyle.lineWidth / 2;
                ShapeGeometry g = s.geometry;
                g.cornerRadius = std::max(0.0, g.cornerRadius - in);
                cairo_translate(cr_, in, in);
                // A line wider than the box would make these sizes negative, which the radius
                // clamp in roundedRectPath cannot take.
                shapePath(cr_, g, std::max(0.0, w - 2 * in), std::max(0.0, h - 2 * in), s.trimFrom, s.trimTo);
            } else {
                shapePath(cr_, s.geometry, w, h, s.trimFrom, s.trimTo);
            }
            sink_.stroke(cr_);
        }
        // A shape with neither fill nor stroke fills with the foreground colour.
        if (!s.fill && !s.stroke) {
            setColor(cr_, n.style.foreground, appearance_);
            shapePath(cr_, s.geometry, w, h, s.trimFrom, s.trimTo);
            sink_.fill(cr_);
        }
    }

    // The built-in circular capacity gauge: a faint full ring and the value's arc from twelve o'clock.
    void paintGauge(const LayoutNode& n, double w, double h) {
        const auto& g = std::get<GaugeProps>(n.node->props);
        if (g.style.makeBody) return;
        double side = std::min(w, h);
        double lw = circularGaugeLineWidth(side);
        // Pulled in by half the line width, so the ring's outer edge touches the box; a line as
        // wide as the box leaves nothing to draw.
        double radius = (side - lw) / 2;
        if (radius <= 0) return;
        Color tint = g.style.tint.value_or(n.style.foreground);
        cairo_set_line_width(cr_, lw);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        setColor(cr_, tint, appearance_, 0.3);
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, w / 2, h / 2, radius, 0, 2 * M_PI);
        sink_.stroke(cr_);
        // At 0 the round caps would still leave a dot, so the arc is skipped.
        if (g.value > 0) {
            setColor(cr_, tint, appearance_);
            cairo_new_sub_path(cr_);
            // -π/2 is twelve o'clock; a value of 0.25 ends at angle 0, three o'clock.
            cairo_arc(cr_, w / 2, h / 2, radius, -M_PI / 2, -M_PI / 2 + 2 * M_PI * g.value);
            sink_.stroke(cr_);
        }
    }

    void paintLinearProgress(const LayoutNode& n, double w, double h) {
        const auto& p = std::get<ProgressProps>(n.node->props);
        if (p.style.makeBody) return;
        // A progress without a fraction counts as 0 and shows just the track.
        double f = std::clamp(p.fraction().value_or(0), 0.0, 1.0);
        setColor(cr_, p.style.track.value_or(system_colors::gray().opacity(0.3)), appearance_);
        shapePath(cr_, {ShapeKind::capsule}, w, h);
        sink_.fill(cr_);
        if (f > 0) {
            setColor(cr_, p.style.fill.value_or(system_colors::blue()), appearance_);
            // The capsule's radius follows its shorter side, so a narrow bar is rounded by its
            // width: 4 × 10 gets a radius of 2.
            shapePath(cr_, {ShapeKind::capsule}, w * f, h);
            sink_.fill(cr_);
        }
    }
};

void checkStatus(cairo_status_t status, const char* what) {
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string(what) + ": " + cairo_status_to_string(status));
}

}  // namespace

// Undoes the premultiplication: 0x80400000 has alpha 128/255 = 0.502 and red 64/255 = 0.251, which
// divided by the alpha gives 0.5. Clear pixels return early to avoid dividing by zero, and points
// outside the bitmap read as clear.
Rgba Bitmap::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    std::uint32_t p =
        pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    double a = ((p >> 24) & 0xFF) / 255.0;
    if (a <= 0) return {0, 0, 0, 0};
    return {((p >> 16) & 0xFF) / 255.0 / a, ((p >> 8) & 0xFF) / 255.0 / a, (p & 0xFF) / 255.0 / a, a};
}

struct Toolkit::Impl {
    explicit Impl(SymbolTable table) : symbols(std::move(table)) {}
    // The text engine starts Pango and fontconfig (their configuration, the font
    // caches, a thread): it is made at the first layout or drawing, so a process
    // that never draws (the widget host without a viewer) never carries them.
    // Under `mutex`.
    PangoText& text() {
        if (!text_) text_.emplace(symbols);
        return *text_;
    }
    std::mutex mutex;
    // Never changes after construction, so it may be read without the mutex, as Toolkit::symbols()
    // does.
    const SymbolTable symbols;
    GlyphOutlines outlines;  // under `mutex`

private:
    std::optional<PangoText> text_;
};

Toolkit::Toolkit(SymbolTable symbols) : impl_(std::make_unique<Impl>(std::move(symbols))) {}
Toolkit::Toolkit(const std::filesystem::path& resourceDir) : Toolkit(SymbolTable::loadFrom(resourceDir)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
Toolkit::~Toolkit() = default;

const SymbolTable& Toolkit::symbols() const { return impl_->symbols; }

// Measuring goes through the shared text engine, so layout waits for any painting in progress.
Layout Toolkit::layout(const View& view, const Environment& env, Size canvas, EdgeInsets margins) {
    std::lock_guard lock(impl_->mutex);
    return layoutView(view, env, canvas, margins, impl_->text());
}

Bitmap Toolkit::rasterize(const Layout& layout, double scale) {
    // Written as a negation so that NaN is refused too; isfinite then catches infinity.
    if (!(scale > 0) || !std::isfinite(scale)) throw std::invalid_argument("the pixel scale must be positive");
    Bitmap out;
    // Rounds up so that a partly covered pixel is kept, less a hair for floating-point error: 100
    // × 1.1 comes out just above 110 and would otherwise give 111 pixels.
    out.width = static_cast<int>(std::ceil(layout.canvas.width * scale - 1e-9));
    out.height = static_cast<int>(std::ceil(layout.canvas.height * scale - 1e-9));
    out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0);
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, out.width);
    // Bitmap rows are packed, with pixel (x, y) at y * width + x, so Cairo must not expect padding
    // between them.
    if (stride != out.width * 4) throw std::runtime_error("unexpected Cairo stride");
    // Cairo draws directly into out.pixels without owning it, so the vector must not be resized
    // while the surface exists.
    SurfacePtr surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.pixels.data()),
                                                           CAIRO_FORMAT_ARGB32, out.width, out.height, stride));
    checkStatus(cairo_surface_status(surface.get()), "cannot make a surface to draw on");
    CairoPtr cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), scale, scale);
    {
        std::lock_guard lock(impl_->mutex);
        CairoSink sink(impl_->text());
        Painter(cr.get(), layout, impl_->symbols, sink).paintAll();
    }
    // Cairo records a failure and goes on quietly; a blank picture must not pass for a drawing.
    checkStatus(cairo_status(cr.get()), "drawing failed");
    // Completes any pending drawing into the pixels before they are handed out.
    cairo_surface_flush(surface.get());
    checkStatus(cairo_surface_status(surface.get()), "drawing failed");
    return out;
}

// The document is written by the painter itself (see SvgSink), not through
// Cairo's SVG surface: that one formats every glyph outline again for every
// picture, where the sink keeps each outline's text from one picture to the next.
std::string Toolkit::svg(const Layout& layout, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) throw std::invalid_argument("the pixel scale must be positive");
    // The painter's paths are built in this context and never drawn.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    checkStatus(cairo_surface_status(surface.get()), "cannot make a surface to draw on");
    CairoPtr cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), scale, scale);
    // Held until the document is returned, because the sink uses the shared text engine and
    // outlines throughout.
    std::lock_guard lock(impl_->mutex);
    // Done before the sink takes the outlines, not in the middle of a picture.
    impl_->outlines.trim();
    SvgSink sink(impl_->text(), impl_->outlines);
    Painter(cr.get(), layout, impl_->symbols, sink).paintAll();
    checkStatus(cairo_status(cr.get()), "drawing failed");
    // The size is scaled like the context: a canvas 100 wide at scale 2 gives a document 200 wide.
    return sink.document(layout.canvas.width * scale, layout.canvas.height * scale);
}

Toolkit::GlyphCheck Toolkit::checkGlyph(const std::string& name, double pointSize) {
    std::lock_guard lock(impl_->mutex);
    const SymbolGlyph* g = impl_->symbols.find(name);
    // An unknown name gives an empty result rather than an error, and does not start the text
    // engine.
    if (!g) return {};
    auto r = impl_->text().inspectGlyph(*g, pointSize);
    return {r.glyphs, r.unknown, r.ink};
}

}  // namespace ui
