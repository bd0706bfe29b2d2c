// Layout by proposals: a parent offers a size, the child answers with its own,
// the parent places it. The algorithm is a set of free functions over a flat
// arena of the tree (ui/layout.cpp); this header is what comes out of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/view.hpp"

namespace ui {

enum class Axis : std::uint8_t { none, horizontal, vertical };

// Values a node inherits from the modifiers above it.
struct InheritedStyle {
    Color foreground = system_colors::label();
    Font font = Font::of(TextStyle::body);
    std::optional<Weight> weight;
    int lineLimit = 0;  // 0: no limit
    double minimumScaleFactor = 1;
    double opacity = 1;  // product of every opacity above and at the node
    bool hidden = false;
    bool disabled = false;
    bool animationsDisabled = false;
    Font effectiveFont() const { return weight ? font.weighted(*weight) : font; }
};

// How a text was fitted into its box.
struct TextFit {
    double fontScale = 1;
    bool truncated = false;
};

struct LayoutNode {
    const Node* node = nullptr;
    InheritedStyle style;
    Axis parentAxis = Axis::none;  // the stack this node stands in, for spacers and dividers
    Rect rect;                     // where it is drawn, in canvas points (offsets applied)
    TextFit fit;
    int parent = -1;
    std::vector<int> children;
    Kind kind() const { return node->kind; }
};

// What a text or symbol measures; the renderer's implementation uses Pango, tests may use a fake.
struct TextRequest {
    std::string_view text;
    Font font;             // size and weight resolved
    double fontScale = 1;  // minimum-scale-factor shrinking
    std::optional<double> wrapWidth;
    int maxLines = 0;
};
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual Size measureText(const TextRequest& request) = 0;
    // Intrinsic size of a symbol or asset image at a point size; nothing when the name is unknown.
    virtual std::optional<Size> imageSize(std::string_view name, bool isSymbol, double pointSize) = 0;
};

// Every measurement goes through here: a negative, infinite or NaN extent is
// reported once and read as 0, so one bad font never poisons a layout.
Size validatedMeasurement(Size raw, std::string_view what);

struct Layout {
    std::vector<LayoutNode> nodes;  // nodes[0] is the root; empty when the view is empty
    std::vector<View> keepAlive;    // the root view and the bodies built during layout
    Environment environment;
    Size canvas;
    EdgeInsets margins;
    // The caller decides whether the canvas background is drawn (a host may draw its own).
    bool drawsCanvasBackground = false;
    std::optional<Color> canvasBackground;
    std::optional<std::string> canvasLink;

    const LayoutNode& root() const { return nodes.front(); }
    // Nodes of a kind in tree order, for tests and tools.
    std::vector<const LayoutNode*> find(Kind kind) const;
};

// Lays `view` out on a canvas: proposed the canvas minus the margins, centred in it.
Layout layoutView(const View& view, const Environment& env, Size canvas, EdgeInsets margins, TextMeasurer& measurer);

// A tap target: a link or an intent, topmost first; the canvas link last, covering the canvas.
struct HitRegion {
    enum class Type { link, intent, canvas } type = Type::link;
    Rect rect;
    std::string target;
};
std::vector<HitRegion> hitRegions(const Layout& layout);
// The region a tap at `p` lands in: the topmost containing it, else the canvas link.
std::optional<HitRegion> hitTest(const std::vector<HitRegion>& regions, Point p);

// Line width of the built-in circular capacity gauge of a given diameter.
double circularGaugeLineWidth(double diameter);

// The default gap between adjacent views of a stack, a spacer's default minimum and `.padding()`.
inline constexpr double kDefaultSpacing = 8;
inline constexpr double kDefaultPadding = 16;

}  // namespace ui
