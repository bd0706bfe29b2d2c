// The declarative view tree: immutable nodes shared by value, cheap to build
// for every render. A modifier wraps the view it is applied to in a new node,
// so the tree reads in the same order as the code that built it. Layout and
// drawing live elsewhere (ui/layout.hpp, ui/render.hpp); nothing here measures.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/color.hpp"
#include "ui/geometry.hpp"

namespace ui {

// ---- Type ------------------------------------------------------------------

enum class TextStyle : std::uint8_t {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2,
};
enum class Weight : std::uint8_t { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// A text style (its size and default weight from the type table) or a fixed
// point size, with an optional weight that overrides the style's.
struct Font {
    std::optional<TextStyle> style;
    double size = 17;
    std::optional<Weight> weight;

    static Font of(TextStyle style);
    // Without a weight the text is regular, and a weight set around it applies.
    static Font system(double size, std::optional<Weight> weight = std::nullopt);
    Font weighted(Weight w) const {
        Font f = *this;
        f.weight = w;
        return f;
    }
    double pointSize() const;
    Weight resolvedWeight() const;
    bool operator==(const Font&) const = default;
};

const char* name(TextStyle style);
const char* name(Weight weight);

// ---- Shapes ----------------------------------------------------------------

enum class LineCap : std::uint8_t { butt, round, square };
enum class LineJoin : std::uint8_t { miter, round, bevel };

struct StrokeStyle {
    double lineWidth = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash;
    bool operator==(const StrokeStyle&) const = default;
};

enum class ShapeKind : std::uint8_t { rectangle, roundedRectangle, circle, capsule };
enum class CornerStyle : std::uint8_t { circular, continuous };

struct ShapeGeometry {
    ShapeKind kind = ShapeKind::rectangle;
    double cornerRadius = 0;
    CornerStyle corners = CornerStyle::circular;
    bool operator==(const ShapeGeometry&) const = default;
};

// ---- Animations ------------------------------------------------------------

// A still picture has no time: animations are recorded so the tree says what
// would move, and the final state is drawn.
struct Animation {
    enum class Curve : std::uint8_t { linear, easeInOut, spring } curve = Curve::easeInOut;
    double duration = 0.35;
    static Animation linear(double seconds) { return {Curve::linear, seconds}; }
};

// ---- Environment -----------------------------------------------------------

// What the caller tells the views it renders.
struct Environment {
    Appearance appearance = Appearance::light;
    double displayScale = 3;
    std::string locale = "en_US";
};

// ---- The tree --------------------------------------------------------------

struct Node;
class View;

enum class Kind : std::uint8_t {
    empty,
    vstack,
    hstack,
    zstack,
    spacer,
    text,
    image,
    color,
    shape,
    gauge,
    progress,
    divider,
    barChart,
    barMark,
    label,
    link,
    button,
    geometryReader,
    // Modifiers: one child, the view they modify (background and overlay add the decoration as a second child).
    frame,
    flexFrame,
    padding,
    offset,
    background,
    overlay,
    style,
    clip,
    rotation,
    layoutPriority,
    fixedSize,
    canvasLink,
    canvasBackground,
    animation,
};
const char* name(Kind kind);

struct StackProps {
    HAlign hAlign = HAlign::center;  // vstack, zstack
    VAlign vAlign = VAlign::center;  // hstack, zstack
    std::optional<double> spacing;   // unset: the default spacing
};
struct SpacerProps {
    std::optional<double> minLength;
};
// A piece of a text drawn in its own colour; a run without one takes the text's colour.
struct TextRun {
    std::string text;
    std::optional<Color> color;
};
struct TextProps {
    std::string text;           // the whole text, measured and laid out as one
    std::vector<TextRun> runs;  // empty, or pieces that join to `text`
};

enum class RenderingMode : std::uint8_t { templated, original };
struct ImageProps {
    std::string name;
    bool isSymbol = true;  // a symbol of the system set, or an asset of the bundle
    bool resizable = false;
    RenderingMode mode = RenderingMode::templated;
};

struct ShapeProps {
    ShapeGeometry geometry;
    std::optional<Color> fill;
    std::optional<Color> stroke;
    StrokeStyle strokeStyle;
    bool strokeInside = false;  // strokeBorder: the line stays inside the shape's frame
    double trimFrom = 0, trimTo = 1;
};

// A gauge style turns (value, label) into the view that draws it. The built-in
// circular capacity style is drawn by the renderer; custom styles give a body.
struct GaugeStyle {
    std::string name = "accessoryCircularCapacity";
    std::function<View(double value, const View& label)> makeBody;  // empty: built in
    std::optional<Color> tint;
};
struct GaugeProps {
    double value = 0;  // already clamped into 0...1
    GaugeStyle style;
};

struct ProgressStyle {
    std::string name = "linear";
    std::function<View(std::optional<double> fraction)> makeBody;  // empty: built in
    std::optional<Color> track, fill;
};
struct ProgressProps {
    std::optional<double> value;
    double total = 1;
    ProgressStyle style;
    std::optional<double> fraction() const;
};

struct BarMark {
    std::string id;
    std::string label;  // the plottable label of the x value
    double value = 0;
    Color color;
};
struct BarChartProps {
    std::vector<BarMark> marks;
    bool axesHidden = false;
    bool legendHidden = false;
};
struct BarMarkProps {
    BarMark mark;
};

struct LinkProps {
    std::string url;
};
struct ButtonProps {
    std::string intent;
    bool borderless = true;
};
struct GeometryReaderProps {
    std::function<View(Size)> makeBody;
};

struct FrameProps {
    std::optional<double> width, height;
    Alignment alignment;
};
struct FlexFrameProps {
    std::optional<double> minWidth, idealWidth, maxWidth, minHeight, idealHeight, maxHeight;
    Alignment alignment;
};
struct OffsetProps {
    double x = 0, y = 0;
};
struct DecorationProps {
    Alignment alignment;
};

// Inherited values a modifier sets for its whole subtree.
struct StylePatch {
    std::optional<Color> foreground;
    std::optional<Font> font;
    std::optional<Weight> weight;
    std::optional<int> lineLimit;  // 0 clears a limit set further out
    std::optional<double> minimumScaleFactor;
    std::optional<double> opacity;  // multiplies
    bool hidden = false;
    bool disabled = false;
    bool animationsDisabled = false;
};
struct ClipProps {
    ShapeGeometry shape;
};
struct RotationProps {
    double radians = 0;
};
struct PriorityProps {
    double priority = 0;
};
struct UrlProps {
    std::string url;
};
struct CanvasBackgroundProps {
    Color color;
};
struct AnimationProps {
    Animation animation;
    std::string value;
};

using Props = std::variant<std::monostate, StackProps, SpacerProps, TextProps, ImageProps, ShapeProps, GaugeProps,
                           ProgressProps, BarChartProps, BarMarkProps, LinkProps, ButtonProps, GeometryReaderProps,
                           FrameProps, FlexFrameProps, EdgeInsets, OffsetProps, DecorationProps, StylePatch, ClipProps,
                           RotationProps, PriorityProps, UrlProps, CanvasBackgroundProps, AnimationProps>;

class View {
public:
    View();  // the empty view: takes no space, draws nothing, skipped by stacks

    const Node& node() const { return *node_; }
    Kind kind() const;
    bool isEmpty() const { return kind() == Kind::empty; }

    // Layout modifiers.
    View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = align::center) const;
    View frame(const FlexFrameProps& flexible) const;
    View maxFrame(Alignment alignment = align::center) const;  // unbounded width and height
    View padding(double length = 16) const;
    View padding(Edges edges, double length = 16) const;
    View padding(EdgeInsets insets) const;
    View offset(double x, double y) const;
    View layoutPriority(double priority) const;
    View fixedSize() const;

    // Decoration.
    View background(const View& decoration, Alignment alignment = align::center) const;
    View background(const Color& color) const;
    View overlay(const View& decoration, Alignment alignment = align::center) const;
    View clipShape(ShapeGeometry shape) const;
    View rotation(double radians) const;

    // Inherited values.
    View foreground(const Color& color) const;
    View font(const Font& font) const;
    View fontWeight(Weight weight) const;
    View lineLimit(int lines) const;
    View minimumScaleFactor(double factor) const;
    View opacity(double opacity) const;
    View hidden(bool isHidden = true) const;
    View disabled(bool isDisabled = true) const;
    View animation(Animation animation, std::string value) const;
    View animationsDisabled() const;

    // The canvas: the link a tap outside every inner target opens, and the
    // colour under the whole canvas (drawn when the layout says so). The first
    // of each, in tree order, counts.
    View canvasLink(std::string url) const;
    View canvasBackground(const Color& color) const;

    // Changes that apply to the view itself (an image or a shape); others pass through unchanged.
    View resizable() const;
    View renderingMode(RenderingMode mode) const;
    View fill(const Color& color) const;
    View stroke(const Color& color, StrokeStyle style = {}) const;
    View strokeBorder(const Color& color, double lineWidth = 1) const;
    View trim(double from, double to) const;

private:
    friend View makeView(Kind kind, Props props, std::vector<View> children);
    explicit View(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

struct Node {
    Kind kind = Kind::empty;
    Props props;
    std::vector<View> children;
};

View makeView(Kind kind, Props props, std::vector<View> children = {});

// ---- Views -----------------------------------------------------------------

View vstack(std::vector<View> children, HAlign alignment = HAlign::center, std::optional<double> spacing = {});
View hstack(std::vector<View> children, VAlign alignment = VAlign::center, std::optional<double> spacing = {});
View zstack(std::vector<View> children, Alignment alignment = align::center);
View spacer(std::optional<double> minLength = {});
View text(std::string text);
// One text made of runs, some in colours of their own (a label with a coloured arrow).
View text(std::vector<TextRun> runs);
View symbol(std::string systemName);  // an image of the system symbol set
View assetImage(std::string name);    // an image asset of the bundle
View color(const Color& color);
View rectangle();
View roundedRectangle(double cornerRadius, CornerStyle corners = CornerStyle::continuous);
View circle();
View capsule();
View gauge(double value, const View& label, GaugeStyle style = {});
View progress(std::optional<double> value, double total = 1, ProgressStyle style = {});
View divider();
View barChart(std::vector<BarMark> marks, bool axesHidden = false, bool legendHidden = false);
View label(const View& title, const View& icon);
View link(std::string url, const View& content);
View button(std::string intent, const View& content);
View geometryReader(std::function<View(Size)> makeBody);

inline ShapeGeometry roundedRectShape(double radius, CornerStyle corners = CornerStyle::continuous) {
    return {ShapeKind::roundedRectangle, radius, corners};
}

}  // namespace ui
