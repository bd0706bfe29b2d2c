/*
 * Builds view trees out of nodes that do not change once made. A modifier leaves its view as it
 * was and returns a new one: most wrap it in a parent node, while the image and shape setters
 * rebuild the node itself with changed properties. Style modifiers wrap too, each in a patch that
 * sets a single field. Several numbers are brought into range here, before they are stored in a
 * node. Name and style lookups index tables by enum value, so tables and enums must keep the same
 * order.
 */
#include "ui/view.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

struct StyleRow {
    TextStyle style;
    const char* name;
    double size;
    Weight weight;
};
// Point sizes and weights of the text styles at the default reading size.
constexpr StyleRow kStyles[] = {
    {TextStyle::largeTitle, "largeTitle", 34, Weight::regular},
    {TextStyle::title, "title", 28, Weight::regular},
    {TextStyle::title2, "title2", 22, Weight::regular},
    {TextStyle::title3, "title3", 20, Weight::regular},
    {TextStyle::headline, "headline", 17, Weight::semibold},
    {TextStyle::body, "body", 17, Weight::regular},
    {TextStyle::callout, "callout", 16, Weight::regular},
    {TextStyle::subheadline, "subheadline", 15, Weight::regular},
    {TextStyle::footnote, "footnote", 13, Weight::regular},
    {TextStyle::caption, "caption", 12, Weight::regular},
    {TextStyle::caption2, "caption2", 11, Weight::regular},
};

// Indexes by the enum value without looking at the row's own style field, so kStyles needs one row
// per TextStyle, in the order of the enum.
const StyleRow& row(TextStyle style) { return kStyles[static_cast<int>(style)]; }

}  // namespace

Font Font::of(TextStyle style) { return Font{style, row(style).size, std::nullopt}; }
Font Font::system(double size, std::optional<Weight> weight) { return Font{std::nullopt, size, weight}; }
// A text style takes precedence over the stored size, which counts only for fonts made by
// system().
double Font::pointSize() const { return style ? row(*style).size : size; }
// An explicit weight comes first, then the style's: Font::of(TextStyle::headline) has no weight of
// its own and resolves to semibold, while a system font without one resolves to regular.
Weight Font::resolvedWeight() const {
    if (weight) return *weight;
    return style ? row(*style).weight : Weight::regular;
}

const char* name(TextStyle style) { return row(style).name; }

const char* name(Weight weight) {
    static const char* const names[] = {"ultraLight", "thin", "light", "regular", "medium",
                                        "semibold",   "bold", "heavy", "black"};
    return names[static_cast<int>(weight)];
}

const char* name(Kind kind) {
    // One name per Kind in the order of the enum. A kind added in the middle needs its name at the
    // same place, or the names after it shift by one.
    static const char* const names[] = {
        "empty",
        "vstack",
        "hstack",
        "zstack",
        "spacer",
        "text",
        "image",
        "color",
        "shape",
        "gauge",
        "progress",
        "divider",
        "barChart",
        "barMark",
        "label",
        "link",
        "button",
        "geometryReader",
        "frame",
        "flexFrame",
        "padding",
        "offset",
        "background",
        "overlay",
        "style",
        "clip",
        "rotation",
        "layoutPriority",
        "fixedSize",
        "canvasLink",
        "canvasBackground",
        "animation",
    };
    return names[static_cast<int>(kind)];
}

// Gives nothing when there is no value or when no meaningful ratio exists. The result is not
// clamped: 3 of a total of 2 gives 1.5, and a negative value a negative fraction.
std::optional<double> ProgressProps::fraction() const {
    if (!value || !std::isfinite(*value)) return std::nullopt;
    // Written as a negated comparison so that a NaN total, for which every comparison is false, is
    // refused along with zero and negative ones.
    if (!(total > 0) || !std::isfinite(total)) return std::nullopt;
    return *value / total;
}

// ---- View ------------------------------------------------------------------

namespace {
// Default-made views share this one node, so an empty view costs no allocation and node_ can be
// dereferenced without a check.
const std::shared_ptr<const Node>& emptyNode() {
    static const auto node = std::make_shared<const Node>();
    return node;
}
}  // namespace

View::View() : node_(emptyNode()) {}

Kind View::kind() const { return node_->kind; }

View makeView(Kind kind, Props props, std::vector<View> children) {
    return View(std::make_shared<const Node>(Node{kind, std::move(props), std::move(children)}));
}

namespace {
View wrap(const View& content, Kind kind, Props props) { return makeView(kind, std::move(props), {content}); }
// Each call adds a style node of its own around the content, so chained style modifiers nest, with
// the last one called outermost.
View patch(const View& content, StylePatch p) { return wrap(content, Kind::style, std::move(p)); }

// A copy of an image or shape node with one field changed.
template <class P, class F>
View changed(const View& v, F change) {
    // Looks only at the view's own node and returns the view unchanged when that holds other
    // properties. Order therefore matters: an image made resizable and then framed is resizable,
    // but resizable() called on the frame finds FrameProps and does nothing.
    if (const P* props = std::get_if<P>(&v.node().props)) {
        P copy = *props;
        change(copy);
        // The kind is kept, so a colour view, which also holds ShapeProps, stays a colour view
        // after fill().
        return makeView(v.kind(), copy, v.node().children);
    }
    return v;
}
}  // namespace

View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
    return wrap(*this, Kind::frame, FrameProps{width, height, alignment});
}
View View::frame(const FlexFrameProps& flexible) const { return wrap(*this, Kind::flexFrame, flexible); }
View View::maxFrame(Alignment alignment) const {
    FlexFrameProps f;
    f.maxWidth = kInfinity;
    f.maxHeight = kInfinity;
    f.alignment = alignment;
    return frame(f);
}
View View::padding(double length) const { return padding(Edges::all, length); }
// Edges left out of the set keep the default of EdgeInsets. A second padding call does not replace
// the first but adds another node around it.
View View::padding(Edges edges, double length) const {
    EdgeInsets in;
    if (has(edges, Edges::top)) in.top = length;
    if (has(edges, Edges::leading)) in.leading = length;
    if (has(edges, Edges::bottom)) in.bottom = length;
    if (has(edges, Edges::trailing)) in.trailing = length;
    return padding(in);
}
View View::padding(EdgeInsets insets) const { return wrap(*this, Kind::padding, insets); }
View View::offset(double x, double y) const { return wrap(*this, Kind::offset, OffsetProps{x, y}); }
View View::layoutPriority(double priority) const { return wrap(*this, Kind::layoutPriority, PriorityProps{priority}); }
View View::fixedSize() const { return wrap(*this, Kind::fixedSize, std::monostate{}); }

View View::background(const View& decoration, Alignment alignment) const {
    // The content is child 0 and the decoration child 1. overlay() uses the same order, so only
    // the kind tells the two apart.
    return makeView(Kind::background, DecorationProps{alignment}, {*this, decoration});
}
View View::background(const Color& c) const { return background(ui::color(c)); }
View View::overlay(const View& decoration, Alignment alignment) const {
    return makeView(Kind::overlay, DecorationProps{alignment}, {*this, decoration});
}
View View::clipShape(ShapeGeometry shape) const { return wrap(*this, Kind::clip, ClipProps{shape}); }
View View::rotation(double radians) const { return wrap(*this, Kind::rotation, RotationProps{radians}); }

View View::foreground(const Color& c) const {
    StylePatch p;
    p.foreground = c;
    return patch(*this, p);
}
View View::font(const Font& f) const {
    StylePatch p;
    p.font = f;
    return patch(*this, p);
}
View View::fontWeight(Weight w) const {
    StylePatch p;
    p.weight = w;
    return patch(*this, p);
}
View View::lineLimit(int lines) const {
    StylePatch p;
    // A negative limit is stored as 0.
    p.lineLimit = std::max(0, lines);
    return patch(*this, p);
}
// NaN fails both comparisons below and so ends as 1.0 as well.
View View::minimumScaleFactor(double factor) const {
    StylePatch p;
    // The factor lives in (0, 1]; anything else means "do not scale".
    p.minimumScaleFactor = (factor > 0 && factor <= 1) ? factor : 1.0;
    return patch(*this, p);
}
View View::opacity(double o) const {
    StylePatch p;
    // Tested before clamping, so an infinite or NaN opacity gives a fully opaque view; even
    // negative infinity becomes 1, not 0.
    p.opacity = std::isfinite(o) ? std::clamp(o, 0.0, 1.0) : 1.0;
    return patch(*this, p);
}
View View::hidden(bool isHidden) const {
    // False adds no patch at all, so hidden(false) cannot undo a hidden(true) applied earlier.
    // disabled() works the same way.
    if (!isHidden) return *this;
    StylePatch p;
    p.hidden = true;
    return patch(*this, p);
}
View View::disabled(bool isDisabled) const {
    if (!isDisabled) return *this;
    StylePatch p;
    p.disabled = true;
    return patch(*this, p);
}
View View::animation(Animation a, std::string value) const {
    return wrap(*this, Kind::animation, AnimationProps{a, std::move(value)});
}
View View::animationsDisabled() const {
    StylePatch p;
    p.animationsDisabled = true;
    return patch(*this, p);
}

View View::canvasLink(std::string url) const { return wrap(*this, Kind::canvasLink, UrlProps{std::move(url)}); }
View View::canvasBackground(const Color& c) const {
    return wrap(*this, Kind::canvasBackground, CanvasBackgroundProps{c});
}

View View::resizable() const {
    return changed<ImageProps>(*this, [](ImageProps& p) { p.resizable = true; });
}
View View::renderingMode(RenderingMode mode) const {
    return changed<ImageProps>(*this, [mode](ImageProps& p) { p.mode = mode; });
}
View View::fill(const Color& c) const {
    // Leaves an existing stroke in place, whereas stroke() and strokeBorder() clear the fill. A
    // shape that is to have both must be stroked first and filled after.
    return changed<ShapeProps>(*this, [&c](ShapeProps& p) { p.fill = c; });
}
View View::stroke(const Color& c, StrokeStyle style) const {
    return changed<ShapeProps>(*this, [&](ShapeProps& p) {
        p.fill.reset();
        p.stroke = c;
        p.strokeStyle = style;
        p.strokeInside = false;
    });
}
View View::strokeBorder(const Color& c, double lineWidth) const {
    return changed<ShapeProps>(*this, [&](ShapeProps& p) {
        p.fill.reset();
        p.stroke = c;
        // Starts again from the default style, so a dash or cap set by an earlier stroke() is lost
        // and only the width is taken over.
        p.strokeStyle = StrokeStyle{};
        p.strokeStyle.lineWidth = lineWidth;
        p.strokeInside = true;
    });
}
// Stores a range within 0 to 1 whose end is not before its start: trim(0.8, 0.3) becomes 0.8 to
// 0.8, an empty span. A bound that is not finite counts as 0. Another call replaces the range and
// does not trim the trimmed part again.
View View::trim(double from, double to) const {
    return changed<ShapeProps>(*this, [&](ShapeProps& p) {
        auto unit = [](double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0; };
        p.trimFrom = unit(from);
        p.trimTo = std::max(p.trimFrom, unit(to));
    });
}

// ---- Views -----------------------------------------------------------------

namespace {
// Drops empty views, so a caller can pass one for a child that is not wanted. Only the three
// stacks do this; nodes that know their children by position, such as background or label, keep an
// empty one so that the others do not move.
std::vector<View> present(std::vector<View> children) {
    std::erase_if(children, [](const View& v) { return v.isEmpty(); });
    return children;
}
View shape(ShapeGeometry g) {
    ShapeProps p;
    p.geometry = g;
    return makeView(Kind::shape, p);
}
}  // namespace

View vstack(std::vector<View> children, HAlign alignment, std::optional<double> spacing) {
    // StackProps serves all three stacks, so the alignment that the caller cannot choose is filled
    // in as center. hstack does the same for the other axis.
    return makeView(Kind::vstack, StackProps{alignment, VAlign::center, spacing}, present(std::move(children)));
}
View hstack(std::vector<View> children, VAlign alignment, std::optional<double> spacing) {
    return makeView(Kind::hstack, StackProps{HAlign::center, alignment, spacing}, present(std::move(children)));
}
View zstack(std::vector<View> children, Alignment alignment) {
    return makeView(Kind::zstack, StackProps{alignment.h, alignment.v, std::nullopt}, present(std::move(children)));
}
View spacer(std::optional<double> minLength) { return makeView(Kind::spacer, SpacerProps{minLength}); }
// The list of runs stays empty for plain text, while the overload below stores both the runs and
// their joined text.
View text(std::string t) { return makeView(Kind::text, TextProps{std::move(t), {}}); }
View text(std::vector<TextRun> runs) {
    std::string whole;
    // Joined before the runs are moved into the node, since they are gone from here afterwards.
    for (const TextRun& r : runs) whole += r.text;
    return makeView(Kind::text, TextProps{std::move(whole), std::move(runs)});
}
View symbol(std::string systemName) {
    // Differs from assetImage only in the flag after the name, which is true for a symbol and
    // false for an asset.
    return makeView(Kind::image, ImageProps{std::move(systemName), true, false, RenderingMode::templated});
}
View assetImage(std::string assetName) {
    return makeView(Kind::image, ImageProps{std::move(assetName), false, false, RenderingMode::templated});
}
View color(const Color& c) {
    // A colour view is a rectangle filled with it.
    ShapeProps p;
    p.fill = c;
    return makeView(Kind::color, p);
}
View rectangle() { return shape({ShapeKind::rectangle, 0, CornerStyle::circular}); }
View roundedRectangle(double r, CornerStyle corners) {
    // A negative or non-finite radius becomes 0. There is no upper limit here, as the size of the
    // shape is not known yet.
    return shape({ShapeKind::roundedRectangle, std::isfinite(r) ? std::max(0.0, r) : 0.0, corners});
}
View circle() { return shape({ShapeKind::circle, 0, CornerStyle::circular}); }
View capsule() { return shape({ShapeKind::capsule, 0, CornerStyle::circular}); }

View gauge(double value, const View& lbl, GaugeStyle style) {
    // A gauge shows its value within its range, so it clamps (unlike a progress indicator).
    double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    // With the clamp above, 1.4 is stored as 1 and NaN as 0.
    return makeView(Kind::gauge, GaugeProps{v, std::move(style)}, {lbl});
}
View progress(std::optional<double> value, double total, ProgressStyle style) {
    // Value and total are stored as given; ProgressProps::fraction() does the checking when the
    // ratio is asked for.
    return makeView(Kind::progress, ProgressProps{value, total, std::move(style)});
}
View divider() { return makeView(Kind::divider, std::monostate{}); }
View barChart(std::vector<BarMark> marks, bool axesHidden, bool legendHidden) {
    return makeView(Kind::barChart, BarChartProps{std::move(marks), axesHidden, legendHidden});
}
// The children are stored icon first, the reverse of the parameters, so child 0 is the icon and
// child 1 the title.
View label(const View& title, const View& icon) { return makeView(Kind::label, std::monostate{}, {icon, title}); }
View link(std::string url, const View& content) { return makeView(Kind::link, LinkProps{std::move(url)}, {content}); }
View button(std::string intent, const View& content) {
    return makeView(Kind::button, ButtonProps{std::move(intent), true}, {content});
}
View geometryReader(std::function<View(Size)> makeBody) {
    // The function is stored, not called, and the node has no children yet. Whatever it captures
    // must still be valid when it is called with a size later, possibly through a copy of the
    // view.
    return makeView(Kind::geometryReader, GeometryReaderProps{std::move(makeBody)});
}

}  // namespace ui
