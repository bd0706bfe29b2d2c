// The layout algorithm, in three passes over a flat arena of the tree:
//   Pass 1: resolve  - flatten the tree, work out inherited values, build style bodies.
//   Pass 2: measure  - sizeThatFits(node, proposal), memoised per node and proposal.
//   Pass 3: place    - give every node its rect, top-down.
// Stacks follow the proposal rules: offer the least flexible child first,
// spacers last, each child a fair share of what is left.
#include "ui/layout.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ui/report.hpp"

namespace ui {

// Each axis is checked on its own, so {NaN, 12} becomes {0, 12}. NaN, infinite and negative
// extents must not reach the layout: one bad number would spread through the sums and comparisons
// of the stacks above it.
Size validatedMeasurement(Size raw, std::string_view what) {
    auto clean = [&](double v) {
        if (std::isfinite(v) && v >= 0) return v;
        // The key depends on `what` alone, so both axes and later measurements of the same text or
        // image share it.
        reportOnce(std::string("measure:") + std::string(what),
                   "measurement of '" + std::string(what) + "' gave an invalid extent; read as 0");
        return 0.0;
    };
    return {clean(raw.width), clean(raw.height)};
}

// The pointers lead into `nodes`, so they hold only while its elements stay where they are.
// Results come in arena order, parents before their descendants.
std::vector<const LayoutNode*> Layout::find(Kind kind) const {
    std::vector<const LayoutNode*> out;
    for (const auto& n : nodes)
        if (n.kind() == kind) out.push_back(&n);
    return out;
}

namespace {

constexpr double kShapeIdeal = 10;  // a shape's ideal size on an axis with no proposal
constexpr double kGaugeIdeal = 58;  // the circular gauge's ideal diameter
constexpr double kLinearProgressHeight = 4;
constexpr double kEpsilon = 1e-6;

// Any axis other than horizontal reads as the height; the stack code passes in what majorAxis
// returns, which is horizontal or vertical.
double axisOf(Size s, Axis a) { return a == Axis::horizontal ? s.width : s.height; }
std::optional<double> axisOf(Proposal p, Axis a) { return a == Axis::horizontal ? p.width : p.height; }
// The inverse of axisOf: it turns lengths along and across a stack back into width and height. For
// a vertical stack, a major length of 30 and a minor length of 100 give {100, 30}.
Proposal proposalOn(Axis major, std::optional<double> majorLength, std::optional<double> minorLength) {
    return major == Axis::horizontal ? Proposal{majorLength, minorLength} : Proposal{minorLength, majorLength};
}

// The offset goes negative when the child is larger than its space. Centred, 40 in 100 starts at
// 30, while 120 in 100 starts at -10 and overhangs both sides equally.
double alignOffset(double space, double used, HAlign a) {
    switch (a) {
        case HAlign::leading: return 0;
        case HAlign::center: return (space - used) / 2;
        case HAlign::trailing: return space - used;
    }
    return 0;
}
double alignOffset(double space, double used, VAlign a) {
    switch (a) {
        case VAlign::top: return 0;
        case VAlign::center: return (space - used) / 2;
        case VAlign::bottom: return space - used;
    }
    return 0;
}
// The child keeps its own size even when that exceeds the box; nothing is clipped or squeezed
// here.
Rect aligned(const Rect& box, Size child, Alignment a) {
    return {box.x + alignOffset(box.width, child.width, a.h), box.y + alignOffset(box.height, child.height, a.v),
            child.width, child.height};
}

struct MemoEntry {
    Proposal proposal;
    Size size;
};

// Runs the three passes for one Layout. Nodes are addressed by index, and `memo_` runs parallel to
// `out_.nodes`. A node has to be resolved before it is measured or placed, but the passes overlap
// in one spot: placing a geometry reader resolves and measures a new subtree.
class Engine {
public:
    Engine(Layout& out, TextMeasurer& measurer) : out_(out), measurer_(measurer) {}

    // ---- Pass 1: resolve -------------------------------------------------

    int resolve(const View& view, const InheritedStyle& inherited, Axis parentAxis, int parent) {
        const Node& node = view.node();
        // The index is taken before any child is added, so a parent has a lower index than its
        // descendants and the root is 0.
        int index = static_cast<int>(out_.nodes.size());
        LayoutNode ln;
        // A borrowed pointer into the view tree. Whatever owns that tree must live as long as the
        // Layout, which is why built bodies go into `keepAlive`.
        ln.node = &node;
        ln.style = inherited;
        ln.parentAxis = parentAxis;
        ln.parent = parent;
        // The patch lands in this node's own style first; the children then inherit it through
        // `childStyle`.
        if (const auto* patch = std::get_if<StylePatch>(&node.props)) applyPatch(ln.style, *patch);
        // Parents are visited before children and the first value found is kept, so an outer
        // canvas background wins over one nested inside it. The canvas link below follows the same
        // rule.
        if (node.kind == Kind::canvasBackground && !out_.canvasBackground)
            out_.canvasBackground = std::get<CanvasBackgroundProps>(node.props).color;
        if (node.kind == Kind::canvasLink && !out_.canvasLink) out_.canvasLink = std::get<UrlProps>(node.props).url;
        // The node and its memo list are appended together; if one were added without the other,
        // sizeThatFits would read another node's sizes.
        out_.nodes.push_back(std::move(ln));
        memo_.emplace_back();

        // A copy, because the recursion below appends to the arena and a reference into it might
        // not survive. For the same reason the parent is looked up by index again when a child is
        // recorded.
        InheritedStyle childStyle = out_.nodes[index].style;
        // A borderless button tints its label with the accent colour.
        if (node.kind == Kind::button) childStyle.foreground = system_colors::blue();
        Axis childAxis = childAxisOf(node.kind, parentAxis);
        for (const View& child : bodyChildren(view)) {
            int c = resolve(child, childStyle, childAxis, index);
            out_.nodes[index].children.push_back(c);
        }
        return index;
    }

    // ---- Pass 2: measure -------------------------------------------------

    Size sizeThatFits(int i, Proposal p) {
        // Proposals match by exact equality, with unset and infinite as values of their own.
        // Stacks depend on this: they ask a child about length 0, infinity and the real offer, so
        // without the memo two nested stacks would already measure a leaf nine times, and the cost
        // would multiply with each further level.
        for (const auto& m : memo_[i])
            if (m.proposal == p) return m.size;
        Size s = measure(i, p);
        memo_[i].push_back({p, s});
        return s;
    }

    // ---- Pass 3: place ---------------------------------------------------

    // `p` is the proposal the parent sized this node with; `r` the box it gave it.
    void place(int i, Rect r, Proposal p) {
        // `n` points into the arena, which may grow while children are placed, so it is not used
        // after the switch begins. `node` refers to the view tree and stays good throughout.
        LayoutNode& n = out_.nodes[i];
        n.rect = r;
        const Node& node = *n.node;
        switch (node.kind) {
            case Kind::vstack:
            case Kind::hstack:
            case Kind::label: placeStack(i, r, p); break;
            case Kind::zstack: placeZStack(i, r, p); break;
            case Kind::frame:
            case Kind::flexFrame: placeFramed(i, r, p); break;
            case Kind::padding: placePadded(i, r, p); break;
            case Kind::offset: {
                // Only the content moves. The node's own rect and the size it reported stay put,
                // so neighbours do not shift.
                const auto& o = std::get<OffsetProps>(node.props);
                placeChildren(i, {r.x + o.x, r.y + o.y, r.width, r.height}, p);
                break;
            }
            case Kind::background:
            case Kind::overlay: placeDecorated(i, r, p); break;
            case Kind::fixedSize: {
                int c = child(i, 0);
                // The child is placed with the same empty proposal it was measured with, so it
                // keeps its ideal size and may overhang a smaller box on both sides.
                place(c, aligned(r, sizeThatFits(c, Proposal::ideal()), align::center), Proposal::ideal());
                break;
            }
            case Kind::gauge: placeGauge(i, r, p); break;
            case Kind::barChart: placeBarMarks(i, r); break;
            case Kind::geometryReader: placeGeometryReader(i, r); break;
            // The memo keeps sizes but not the scale and truncation, so the fit is worked out
            // again from the same proposal and stored on the node.
            case Kind::text: out_.nodes[i].fit = fitText(i, p).second; break;
            default: placeChildren(i, r, p); break;
        }
    }

private:
    Layout& out_;
    TextMeasurer& measurer_;
    // For each node, by the same index as in the arena, the proposals measured so far and their
    // sizes.
    std::vector<std::vector<MemoEntry>> memo_;

    int child(int i, std::size_t k) const { return out_.nodes[i].children[k]; }

    // Merges a patch into the inherited values. Fields that are set replace the outer value,
    // except for opacity and the flags, which combine with it.
    static void applyPatch(InheritedStyle& s, const StylePatch& p) {
        if (p.foreground) s.foreground = *p.foreground;
        if (p.font) {
            s.font = *p.font;
            if (p.font->weight) s.weight.reset();  // an explicit weight inside wins over one set outside
        }
        // Applied after the font, so a patch that carries both a font with a weight and a separate
        // weight ends with the separate one.
        if (p.weight) s.weight = *p.weight;
        if (p.lineLimit) s.lineLimit = *p.lineLimit;
        if (p.minimumScaleFactor) s.minimumScaleFactor = *p.minimumScaleFactor;
        // Opacities multiply down the tree: 0.5 inside 0.5 gives 0.25. The flags below can only be
        // switched on, so a child cannot show itself inside a hidden parent.
        if (p.opacity) s.opacity *= *p.opacity;
        s.hidden = s.hidden || p.hidden;
        s.disabled = s.disabled || p.disabled;
        s.animationsDisabled = s.animationsDisabled || p.animationsDisabled;
    }

    // Tells children which stack direction they stand in, which decides how spacers and dividers
    // measure. Kinds that fall to the default, such as backgrounds and fixed sizes, cut their
    // content off from the surrounding stack.
    static Axis childAxisOf(Kind kind, Axis parentAxis) {
        switch (kind) {
            case Kind::hstack:
            case Kind::label: return Axis::horizontal;
            case Kind::vstack: return Axis::vertical;
            case Kind::zstack: return Axis::none;
            // Modifiers are transparent: a spacer with padding still belongs to the stack.
            case Kind::frame:
            case Kind::flexFrame:
            case Kind::padding:
            case Kind::offset:
            case Kind::style:
            case Kind::clip:
            case Kind::rotation:
            case Kind::layoutPriority:
            case Kind::canvasLink:
            case Kind::canvasBackground:
            case Kind::animation:
            case Kind::link:
            case Kind::button: return parentAxis;
            default: return Axis::none;
        }
    }

    // The children a node lays out: its own, or the body its style builds.
    std::vector<View> bodyChildren(const View& view) {
        const Node& node = view.node();
        switch (node.kind) {
            case Kind::gauge: {
                const auto& g = std::get<GaugeProps>(node.props);
                // Without a body builder the gauge keeps its own children, and placeGauge puts the
                // first of them inside the ring.
                if (!g.style.makeBody) return node.children;
                View body = g.style.makeBody(g.value, node.children.empty() ? View() : node.children.front());
                // The built body is not part of the caller's tree, and arena nodes will point into
                // it, so the Layout has to hold on to it.
                out_.keepAlive.push_back(body);
                return {body};
            }
            case Kind::progress: {
                const auto& pr = std::get<ProgressProps>(node.props);
                // With no builder the children are dropped. Measuring relies on this: a progress
                // node without children gets the built-in bar's size.
                if (!pr.style.makeBody) return {};
                View body = pr.style.makeBody(pr.fraction());
                out_.keepAlive.push_back(body);
                return {body};
            }
            case Kind::barChart: {
                std::vector<View> marks;
                for (const auto& m : std::get<BarChartProps>(node.props).marks)
                    marks.push_back(makeView(Kind::barMark, BarMarkProps{m}));
                out_.keepAlive.insert(out_.keepAlive.end(), marks.begin(), marks.end());
                return marks;
            }
            default: return node.children;
        }
    }

    // ---- Measuring each kind ---------------------------------------------

    Size measure(int i, Proposal p) {
        // Measuring adds no nodes, so references into the arena hold through the recursion here
        // and in the size functions below. Placing gives no such guarantee.
        const LayoutNode& n = out_.nodes[i];
        const Node& node = *n.node;
        switch (node.kind) {
            case Kind::empty: return {};
            case Kind::vstack:
            case Kind::hstack:
            case Kind::label: return stackSize(i, p);
            case Kind::zstack: return zstackSize(i, p);
            case Kind::spacer: return spacerSize(i, p);
            case Kind::text: return fitText(i, p).first;
            case Kind::image: return imageSize(i, p);
            case Kind::color:
            case Kind::shape:
            case Kind::barChart:
            // These kinds take whatever is offered, axis by axis, including infinity. In a stack
            // that makes them infinitely flexible, so among children of equal priority they are
            // served after the rigid ones.
            case Kind::geometryReader: return {p.width.value_or(kShapeIdeal), p.height.value_or(kShapeIdeal)};
            case Kind::barMark: return {p.width.value_or(0), p.height.value_or(0)};
            case Kind::divider: return dividerSize(i, p);
            case Kind::gauge: return gaugeSize(i, p);
            case Kind::progress:
                if (!n.children.empty()) return sizeThatFits(child(i, 0), p);
                return {p.width.value_or(100), kLinearProgressHeight};
            case Kind::frame: return fixedFrameSize(i, p);
            case Kind::flexFrame: return flexFrameSize(i, p);
            case Kind::padding: return paddedSize(i, p);
            case Kind::fixedSize: return sizeThatFits(child(i, 0), Proposal::ideal());
            case Kind::background:
            // Only the first child, the content, counts. The decoration has no influence on the
            // size, however large it is.
            case Kind::overlay: return sizeThatFits(child(i, 0), p);
            default:
                // Single-child modifiers and wrappers take their content's size.
                return n.children.empty() ? Size{} : sizeThatFits(child(i, 0), p);
        }
    }

    Size spacerSize(int i, Proposal p) {
        const LayoutNode& n = out_.nodes[i];
        double minLength = std::get<SpacerProps>(n.node->props).minLength.value_or(kDefaultSpacing);
        switch (n.parentAxis) {
            // Zero across the stack, so a spacer does not thicken it. Along the stack an offer of
            // 0 yields the minimum length and an infinite offer yields infinity, which is how
            // distribute learns how far it can stretch.
            case Axis::horizontal: return {std::max(p.width.value_or(0), minLength), 0};
            case Axis::vertical: return {0, std::max(p.height.value_or(0), minLength)};
            // Outside a stack a spacer fills both axes, and its minimum length is not applied.
            case Axis::none: return {p.width.value_or(0), p.height.value_or(0)};
        }
        return {};
    }

    Size dividerSize(int i, Proposal p) {
        // One device pixel thick, across the stack it stands in.
        double hairline = 1.0 / std::max(1.0, out_.environment.displayScale);
        // A divider in a horizontal stack is a vertical line; everywhere else, including outside
        // any stack, it is a horizontal one. At a display scale of 2 it is 0.5 points thick;
        // scales below 1 count as 1.
        if (out_.nodes[i].parentAxis == Axis::horizontal) return {hairline, p.height.value_or(0)};
        return {p.width.value_or(0), hairline};
    }

    Size imageSize(int i, Proposal p) {
        const LayoutNode& n = out_.nodes[i];
        const auto& img = std::get<ImageProps>(n.node->props);
        std::optional<Size> intrinsic =
            measurer_.imageSize(img.name, img.isSymbol, n.style.effectiveFont().pointSize());
        // An image the measurer has no size for counts as zero by zero, though a resizable one
        // still takes the proposed lengths.
        Size s = intrinsic ? validatedMeasurement(*intrinsic, img.name) : Size{};
        // The axes are filled independently, so the aspect ratio is not kept. An image that is not
        // resizable ignores the proposal.
        if (img.resizable) return {p.width.value_or(s.width), p.height.value_or(s.height)};
        return s;
    }

    Size gaugeSize(int i, Proposal p) {
        const LayoutNode& n = out_.nodes[i];
        if (std::get<GaugeProps>(n.node->props).style.makeBody)
            return n.children.empty() ? Size{} : sizeThatFits(child(i, 0), p);
        // The ring is square on the shorter side, with an unset axis standing at 58: {40, unset}
        // gives 40, and {100, unset} gives 58.
        double side = std::min(p.width.value_or(kGaugeIdeal), p.height.value_or(kGaugeIdeal));
        // Reached with an infinite side when both axes are offered infinity; the built-in ring
        // does not grow without bound as shapes do.
        if (!std::isfinite(side)) side = kGaugeIdeal;
        return {side, side};
    }

    // Text: single line, it shrinks towards its minimum scale factor, then truncates;
    // with more lines allowed it wraps at the proposed width.
    std::pair<Size, TextFit> fitText(int i, Proposal p) {
        const LayoutNode& n = out_.nodes[i];
        const std::string& str = std::get<TextProps>(n.node->props).text;
        TextRequest req{str, n.style.effectiveFont(), 1, std::nullopt, 0};
        auto measureAt = [&](double scale, std::optional<double> wrap, int lines) {
            TextRequest r = req;
            r.fontScale = scale;
            r.wrapWidth = wrap;
            r.maxLines = lines;
            return validatedMeasurement(measurer_.measureText(r), str);
        };
        int lines = n.style.lineLimit;
        Size natural = measureAt(1, std::nullopt, lines);
        // No width proposed, or the text fits as it is: full size, not truncated. The epsilon
        // keeps rounding noise from shrinking a text offered exactly its own width.
        if (!p.width || natural.width <= *p.width + kEpsilon) return {natural, {}};
        // An offer of 0, as in distribute's minimum probe, ends in a reported width of 0 below, so
        // a stack may squeeze text as far as it must.
        double width = std::max(0.0, *p.width);

        // Text that may take several lines and has line breaks of its own skips this block: it is
        // wrapped but not scaled down. Other text that is still too wide after wrapping, for
        // instance because of one long word, goes on to shrink on a single line.
        if (lines == 1 || str.find('\n') == std::string::npos) {
            if (lines != 1) {
                // Room for more lines: wrap first.
                Size wrapped = measureAt(1, width, lines);
                // Pango cuts a text beyond its line limit with "…" as it draws it.
                if (wrapped.width <= width + kEpsilon) return {wrapped, {}};
            }
            double minScale = n.style.minimumScaleFactor;
            if (minScale < 1 && natural.width > 0) {
                // First guess, assuming width grows in step with scale: 200 points of text in 150
                // gives 0.75, or the minimum scale if that is larger.
                double scale = std::max(minScale, width / natural.width);
                for (int attempt = 0; attempt < 4; ++attempt) {
                    Size m = measureAt(scale, std::nullopt, 1);
                    if (m.width <= width + kEpsilon) return {m, {scale, false}};
                    if (scale <= minScale) break;
                    // Corrects by the measured overshoot, with a 0.1% margin so the next try lands
                    // just inside. If 0.75 measures 156 against 150, the next scale is about
                    // 0.7204. The division is sound, since `m.width` has just proved larger than a
                    // width of at least 0.
                    scale = std::max(minScale, scale * width / m.width * 0.999);
                }
                // Widths do not shrink smoothly with the size (a text a fraction of a point too
                // wide can measure the same a few sizes down), so the estimate can stall above
                // the width. When the smallest scale fits, halve the interval to the largest that does.
                Size atMinimum = measureAt(minScale, std::nullopt, 1);
                if (scale > minScale && atMinimum.width <= width + kEpsilon) {
                    // `fits` holds only scales that were measured within the width, and `best` is
                    // the size measured at that scale. The two must change together, as they are
                    // returned together.
                    double fits = minScale, tooWide = scale;
                    Size best = atMinimum;
                    // Ten halvings narrow the interval to 1/1024 of its length, so one of 0.2 ends
                    // near 0.0002.
                    for (int step = 0; step < 10; ++step) {
                        double middle = (fits + tooWide) / 2;
                        Size m = measureAt(middle, std::nullopt, 1);
                        if (m.width <= width + kEpsilon) {
                            fits = middle;
                            best = m;
                        } else {
                            tooWide = middle;
                        }
                    }
                    return {best, {fits, false}};
                }
            }
            // Nothing fits, so the text takes the whole offered width, the height of its smallest
            // scale, and is marked as truncated.
            Size smallest = measureAt(minScale, std::nullopt, 1);
            return {{width, smallest.height}, {minScale, true}};
        }
        Size wrapped = measureAt(1, width, lines);
        // The width is capped at the offer, so a line that cannot be broken does not widen the
        // parent.
        return {{std::min(wrapped.width, width), wrapped.height}, {1, false}};
    }

    // A fixed axis replaces the proposal and the reported size; a free axis passes through to the
    // child and back. With a width of 50 and an offer of {200, 100}, the child is offered {50,
    // 100} and the frame reports 50 by the child's height.
    Size fixedFrameSize(int i, Proposal p) {
        const auto& f = std::get<FrameProps>(out_.nodes[i].node->props);
        Proposal inner{f.width ? f.width : p.width, f.height ? f.height : p.height};
        Size c = sizeThatFits(child(i, 0), inner);
        return {f.width.value_or(c.width), f.height.value_or(c.height)};
    }

    // With nothing proposed, the child gets the ideal length unclamped, which may itself be unset.
    // Otherwise the offer is clamped, with the maximum applied last, so it wins over a larger
    // minimum.
    static std::optional<double> flexProposal(std::optional<double> p, std::optional<double> lo,
                                              std::optional<double> ideal, std::optional<double> hi) {
        if (!p) return ideal;
        double v = *p;
        if (lo) v = std::max(v, *lo);
        if (hi) v = std::min(v, *hi);
        return v;
    }
    // The length the frame reports for a child of length `c`. Without any bound it is the child's
    // own; the bounds let it follow the proposal instead.
    static double flexReport(double c, std::optional<double> p, std::optional<double> lo, std::optional<double> ideal,
                             std::optional<double> hi) {
        if (!p) {
            double r = ideal.value_or(c);
            if (lo) r = std::max(r, *lo);
            if (hi) r = std::min(r, *hi);
            return r;
        }
        double r = c;
        // A minimum lets the frame be smaller than its content: content of 120 offered 80 with a
        // minimum of 50 reports 80.
        if (lo) r = std::max(*lo, std::min(r, *p));
        // A maximum lets it grow towards the offer: content of 30 offered 200 reports 100 with a
        // maximum of 100, and the full 200 with an infinite one.
        if (hi) r = std::min(*hi, std::max(r, *p));
        return r;
    }
    // Used for both measuring and placing, so the child is asked the same question twice and its
    // box matches the size counted for it.
    Proposal flexChildProposal(const FlexFrameProps& f, Proposal p) const {
        return {flexProposal(p.width, f.minWidth, f.idealWidth, f.maxWidth),
                flexProposal(p.height, f.minHeight, f.idealHeight, f.maxHeight)};
    }
    Size flexFrameSize(int i, Proposal p) {
        const auto& f = std::get<FlexFrameProps>(out_.nodes[i].node->props);
        Size c = sizeThatFits(child(i, 0), flexChildProposal(f, p));
        return {flexReport(c.width, p.width, f.minWidth, f.idealWidth, f.maxWidth),
                flexReport(c.height, p.height, f.minHeight, f.idealHeight, f.maxHeight)};
    }

    // An unset length stays unset, so padding does not turn an ideal size request into a concrete
    // one. Insets larger than the length leave 0, not a negative offer.
    static std::optional<double> inset(std::optional<double> v, double by) {
        if (!v) return v;
        return std::max(0.0, *v - by);
    }
    Size paddedSize(int i, Proposal p) {
        const auto& e = std::get<EdgeInsets>(out_.nodes[i].node->props);
        Size c = sizeThatFits(child(i, 0), {inset(p.width, e.leading + e.trailing), inset(p.height, e.top + e.bottom)});
        // The insets are added back in full, so a padded view offered less than its insets reports
        // more than the offer.
        return {c.width + e.leading + e.trailing, c.height + e.top + e.bottom};
    }

    Size zstackSize(int i, Proposal p) {
        Size s;
        for (int c : out_.nodes[i].children) {
            Size cs = sizeThatFits(c, p);
            s.width = std::max(s.width, cs.width);
            s.height = std::max(s.height, cs.height);
        }
        return s;
    }

    // ---- Stacks ------------------------------------------------------------

    Axis majorAxis(int i) const { return out_.nodes[i].kind() == Kind::vstack ? Axis::vertical : Axis::horizontal; }

    double spacingOf(int i) const {
        const Node& node = *out_.nodes[i].node;
        if (const auto* s = std::get_if<StackProps>(&node.props)) return s->spacing.value_or(kDefaultSpacing);
        return kDefaultSpacing;  // a label's icon and title
    }

    // A spacer stands in for the gap between its neighbours: it adds no spacing of its own.
    bool isSpacer(int c) const {
        // Looks through style wrappers only. A spacer inside padding or a frame counts as an
        // ordinary child and keeps its gaps.
        while (out_.nodes[c].kind() == Kind::style && out_.nodes[c].children.size() == 1)
            c = out_.nodes[c].children.front();
        return out_.nodes[c].kind() == Kind::spacer;
    }
    // The gap before the k-th child (k >= 1).
    double gapBefore(int i, std::size_t k) const {
        const auto& kids = out_.nodes[i].children;
        return isSpacer(kids[k - 1]) || isSpacer(kids[k]) ? 0 : spacingOf(i);
    }
    double totalGaps(int i) const {
        double total = 0;
        for (std::size_t k = 1; k < out_.nodes[i].children.size(); ++k) total += gapBefore(i, k);
        return total;
    }

    // A child's layout priority: an explicit one, or the lowest for spacers, which only get what is left.
    double priorityOf(int c) const {
        const LayoutNode& n = out_.nodes[c];
        if (n.kind() == Kind::layoutPriority) return std::get<PriorityProps>(n.node->props).priority;
        // Negative infinity sorts behind any finite priority and equals itself, so bare spacers
        // form one last group.
        if (n.kind() == Kind::spacer) return -std::numeric_limits<double>::infinity();
        return 0;
    }

    // The proposal is kept beside the size because placeStack must hand the child the same one;
    // otherwise its own children would be laid out for a different size.
    struct Share {
        Proposal proposal;
        Size size;
    };
    // STEP: the major-axis share of each child for one proposal, in child order.
    std::vector<Share> distribute(int i, Proposal p) {
        const auto& kids = out_.nodes[i].children;
        std::vector<Share> sizes(kids.size());
        if (kids.empty()) return sizes;
        Axis major = majorAxis(i);
        std::optional<double> majorLength = axisOf(p, major);
        std::optional<double> minorLength = axisOf(p, major == Axis::horizontal ? Axis::vertical : Axis::horizontal);
        // With no length to divide, each child takes its ideal length and priorities play no part.
        if (!majorLength) {
            for (std::size_t k = 0; k < kids.size(); ++k) {
                Proposal cp = proposalOn(major, std::nullopt, minorLength);
                sizes[k] = {cp, sizeThatFits(kids[k], cp)};
            }
            return sizes;
        }

        struct Item {
            std::size_t k;
            double priority, minimum, flexibility;
        };
        std::vector<Item> items;
        for (std::size_t k = 0; k < kids.size(); ++k) {
            // Probing with nothing and with infinity gives the child's range along the stack; the
            // difference is its flexibility.
            double lo = axisOf(sizeThatFits(kids[k], proposalOn(major, 0.0, minorLength)), major);
            double hi = axisOf(sizeThatFits(kids[k], proposalOn(major, kInfinity, minorLength)), major);
            items.push_back({k, priorityOf(kids[k]), lo, hi - lo});
        }
        // Highest priority first; within a priority, least flexible first.
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            // Rigid children go first so that what they leave reaches the others. In 100 points, a
            // fixed 20 is offered 50 and takes 20, and a shape then gets 80. The other way round
            // the shape would take 50 and leave 30 unused. Ties keep child order through the
            // stable sort.
            if (a.priority != b.priority) return a.priority > b.priority;
            return a.flexibility < b.flexibility;
        });

        double remaining = *majorLength - totalGaps(i);
        for (std::size_t g = 0; g < items.size();) {
            std::size_t end = g;
            while (end < items.size() && items[end].priority == items[g].priority) ++end;
            // Lower-priority groups keep at least their minimum.
            double reserved = 0;
            // With 100 points left and a later group whose minimum is 30, this group shares 70. If
            // it takes just 50, the later group shares the remaining 50, not merely its reserved
            // 30.
            for (std::size_t r = end; r < items.size(); ++r) reserved += items[r].minimum;
            double groupRemaining = remaining - reserved;
            for (std::size_t k = g; k < end; ++k) {
                // An equal share among the children of the group not yet served. It is recomputed
                // for each one, so space left by one child passes to the next.
                double offer = std::max(0.0, groupRemaining / static_cast<double>(end - k));
                Proposal cp = proposalOn(major, offer, minorLength);
                Size s = sizeThatFits(kids[items[k].k], cp);
                sizes[items[k].k] = {cp, s};
                // What the child took is subtracted, not what it was offered. A child that insists
                // on more can push this below zero, and the clamp above then offers the rest 0.
                groupRemaining -= axisOf(s, major);
                remaining -= axisOf(s, major);
            }
            g = end;
        }
        return sizes;
    }

    // The sum need not match the proposal: it is larger when rigid children do not fit and smaller
    // when no child wants the leftover space.
    Size stackSize(int i, Proposal p) {
        std::vector<Share> sizes = distribute(i, p);
        Axis major = majorAxis(i);
        double along = 0, across = 0;
        for (const Share& share : sizes) {
            const Size& s = share.size;
            along += axisOf(s, major);
            across = std::max(across, axisOf(s, major == Axis::horizontal ? Axis::vertical : Axis::horizontal));
        }
        along += totalGaps(i);
        return major == Axis::horizontal ? Size{along, across} : Size{across, along};
    }

    void placeStack(int i, Rect r, Proposal p) {
        // Repeats the division made while measuring. With the same proposal the child sizes come
        // from the memo, so the result agrees with what stackSize reported.
        std::vector<Share> sizes = distribute(i, p);
        const std::vector<int> kids = out_.nodes[i].children;  // placing may grow the arena
        const Node& node = *out_.nodes[i].node;
        // A label carries no stack properties, so its icon and title are centred across the row.
        const auto* props = std::get_if<StackProps>(&node.props);
        HAlign h = props ? props->hAlign : HAlign::center;
        VAlign v = props ? props->vAlign : VAlign::center;
        double cursor = 0;
        bool horizontal = majorAxis(i) == Axis::horizontal;
        for (std::size_t k = 0; k < kids.size(); ++k) {
            if (k > 0) cursor += gapBefore(i, k);
            Size s = sizes[k].size;
            Rect cr = horizontal ? Rect{r.x + cursor, r.y + alignOffset(r.height, s.height, v), s.width, s.height}
                                 : Rect{r.x + alignOffset(r.width, s.width, h), r.y + cursor, s.width, s.height};
            place(kids[k], cr, sizes[k].proposal);
            cursor += horizontal ? s.width : s.height;
        }
    }

    void placeZStack(int i, Rect r, Proposal p) {
        const auto& props = std::get<StackProps>(out_.nodes[i].node->props);
        // Iterates over a copy, since placing a child may append nodes to the arena while the loop
        // runs.
        for (int c : std::vector<int>(out_.nodes[i].children))
            place(c, aligned(r, sizeThatFits(c, p), {props.hAlign, props.vAlign}), p);
    }

    void placeFramed(int i, Rect r, Proposal outer) {
        const LayoutNode& n = out_.nodes[i];
        Proposal inner;
        Alignment a;
        if (const auto* f = std::get_if<FrameProps>(&n.node->props)) {
            // Has to match the proposal built in fixedFrameSize, or the child would be placed at a
            // size the frame was not measured for.
            inner = {f->width ? f->width : outer.width, f->height ? f->height : outer.height};
            a = f->alignment;
        } else {
            const auto& flex = std::get<FlexFrameProps>(n.node->props);
            inner = flexChildProposal(flex, outer);
            a = flex.alignment;
        }
        int c = child(i, 0);
        place(c, aligned(r, sizeThatFits(c, inner), a), inner);
    }

    void placePadded(int i, Rect r, Proposal p) {
        const auto& e = std::get<EdgeInsets>(out_.nodes[i].node->props);
        int c = child(i, 0);
        Proposal inner{inset(p.width, e.leading + e.trailing), inset(p.height, e.top + e.bottom)};
        Size cs = sizeThatFits(c, inner);
        // The content sits at the top leading corner inside the insets with its own size, even if
        // the box has room to spare.
        place(c, {r.x + e.leading, r.y + e.top, cs.width, cs.height}, inner);
    }

    void placeDecorated(int i, Rect r, Proposal p) {
        const LayoutNode& n = out_.nodes[i];
        Alignment a = std::get<DecorationProps>(n.node->props).alignment;
        place(child(i, 0), r, p);
        // The decoration is offered the size of what it decorates.
        int d = child(i, 1);
        // Content of 80 by 20 offers the decoration exactly that, so a shape covers it edge to
        // edge. A decoration of another size is aligned and may overhang.
        place(d, aligned(r, sizeThatFits(d, Proposal::of(r.size())), a), Proposal::of(r.size()));
    }

    void placeGauge(int i, Rect r, Proposal p) {
        const LayoutNode& n = out_.nodes[i];
        if (n.children.empty()) return;
        if (std::get<GaugeProps>(n.node->props).style.makeBody) return placeChildren(i, r, p);
        // The label sits centred inside the ring.
        double side = std::min(r.width, r.height);
        // The ring takes its thickness from both sides: 100 leaves 100 - 2 * 9 = 82 for the label,
        // and 20 leaves 16 because the line is at least 2 thick.
        double inner = std::max(0.0, side - 2 * builtinGaugeLineWidth(side));
        int c = child(i, 0);
        place(c, aligned(r, sizeThatFits(c, {inner, inner}), align::center), {inner, inner});
    }

    void placeBarMarks(int i, Rect r) {
        // Marks stack end to end along x over the domain 0...sum of values; each fills the plot's height.
        const std::vector<int> kids = out_.nodes[i].children;
        double total = 0;
        // Negative, zero and non-finite values count as 0, so they neither take width nor distort
        // the other marks.
        auto valueOf = [&](int c) {
            double v = std::get<BarMarkProps>(out_.nodes[c].node->props).mark.value;
            return std::isfinite(v) && v > 0 ? v : 0.0;
        };
        for (int c : kids) total += valueOf(c);
        double x = r.x;
        for (int c : kids) {
            // Values 1 and 3 in a plot 200 wide give 50 and 150. When all values count as 0, each
            // mark gets zero width and the division is skipped.
            double w = total > 0 ? r.width * valueOf(c) / total : 0;
            place(c, {x, r.y, w, r.height}, Proposal{w, r.height});
            x += w;
        }
    }

    void placeGeometryReader(int i, Rect r) {
        const auto& g = std::get<GeometryReaderProps>(out_.nodes[i].node->props);
        if (!g.makeBody) return;
        // The body depends on the final size, so it can be built only now. Each call adds a new
        // body, so a reader must be placed once per layout.
        View body = g.makeBody(r.size());
        out_.keepAlive.push_back(body);
        // A copy, because resolve appends to the arena while it still reads the style passed to
        // it.
        InheritedStyle style = out_.nodes[i].style;
        int c = resolve(body, style, Axis::none, i);
        out_.nodes[i].children.push_back(c);
        Size cs = sizeThatFits(c, Proposal::of(r.size()));
        // The body keeps its own size at the top leading corner; it is neither centred nor
        // stretched to the reader's box.
        place(c, {r.x, r.y, cs.width, cs.height}, Proposal::of(r.size()));
    }

    void placeChildren(int i, Rect r, Proposal p) {
        for (int c : std::vector<int>(out_.nodes[i].children)) place(c, r, p);
    }

public:
    // Nine percent of the diameter, but at least 2 points: 58 gives 5.22, while 20 gives 2.
    static double builtinGaugeLineWidth(double side) { return std::max(2.0, side * 0.09); }
};

}  // namespace

double circularGaugeLineWidth(double side) { return Engine::builtinGaugeLineWidth(side); }

Layout layoutView(const View& view, const Environment& env, Size canvas, EdgeInsets margins, TextMeasurer& measurer) {
    Layout out;
    out.environment = env;
    out.canvas = canvas;
    out.margins = margins;
    // Held before resolving, because the nodes point into this tree and travel with the returned
    // Layout.
    out.keepAlive.push_back(view);
    // An empty view yields a Layout without nodes, so callers cannot count on a root at index 0.
    if (view.isEmpty()) return out;
    Engine engine(out, measurer);
    engine.resolve(view, InheritedStyle{}, Axis::none, -1);
    // Margins wider than the canvas leave a content area of 0, not a negative one.
    Rect content{margins.leading, margins.top, std::max(0.0, canvas.width - margins.leading - margins.trailing),
                 std::max(0.0, canvas.height - margins.top - margins.bottom)};
    Proposal offer = Proposal::of(content.size());
    Size s = engine.sizeThatFits(0, offer);
    // The root is centred at its own size, so one larger than the content area spills evenly into
    // the margins.
    engine.place(0, aligned(content, s, align::center), offer);
    return out;
}

// ---- Hit regions -------------------------------------------------------------

std::vector<HitRegion> hitRegions(const Layout& layout) {
    std::vector<HitRegion> regions;
    for (const LayoutNode& n : layout.nodes) {
        // Both flags are inherited, so this also drops links and buttons inside a hidden or
        // disabled parent. A point over them falls through to whatever region lies beneath, the
        // canvas link included.
        if (n.style.hidden || n.style.disabled) continue;
        if (n.kind() == Kind::link)
            regions.push_back({HitRegion::Type::link, n.rect, std::get<LinkProps>(n.node->props).url});
        else if (n.kind() == Kind::button)
            regions.push_back({HitRegion::Type::intent, n.rect, std::get<ButtonProps>(n.node->props).intent});
    }
    // Later nodes draw over earlier ones, so they are hit first.
    std::reverse(regions.begin(), regions.end());
    // Added after the reversal so that it stays last; it covers the whole canvas, margins
    // included, and placed first it would swallow the hits of all other regions.
    if (layout.canvasLink)
        regions.push_back(
            {HitRegion::Type::canvas, {0, 0, layout.canvas.width, layout.canvas.height}, *layout.canvasLink});
    return regions;
}

// The first match wins, so the order made by hitRegions must be kept. A rect excludes its right
// and bottom edges, so a point on the border between two neighbours belongs to just one.
std::optional<HitRegion> hitTest(const std::vector<HitRegion>& regions, Point p) {
    for (const auto& r : regions)
        if (r.rect.contains(p)) return r;
    return std::nullopt;
}

}  // namespace ui
