/*
 * Walks a finished layout and reports it as a stream of keys and values, which can be collected
 * into a JSON document or consumed directly. writeLayout emits the facts about the canvas, picks
 * the node to start from and hands it to Writer, which recurses through the arena by index. Writer
 * decides what is said about a node; the TreeOut behind it decides what becomes of the events.
 * JsonOut is the receiver that builds a value, and layoutToJson joins the two. A key has to be
 * sent just before its value, and a begin needs its matching end.
 */
#include "ui/layout_json.hpp"

#include <cmath>

namespace ui {

namespace {

using Json = nlohmann::ordered_json;

// Rounds to hundredths: 12.3456 becomes 1235 / 100 = 12.35, and -0.001 first becomes -0.0, which
// compares equal to 0 and is replaced by it. NaN and infinities are passed on unchanged.
double round2(double v) {
    if (!std::isfinite(v)) return v;
    double r = std::round(v * 100) / 100;
    return r == 0 ? 0 : r;  // no "-0"
}

const char* shapeName(ShapeKind k) {
    switch (k) {
        case ShapeKind::rectangle: return "rectangle";
        case ShapeKind::roundedRectangle: return "roundedRectangle";
        case ShapeKind::circle: return "circle";
        case ShapeKind::capsule: return "capsule";
    }
    // Reached only by a value outside the cases above, so a new shape kind needs its own case or
    // it is written as a rectangle.
    return "rectangle";
}

// The last name in each of these two chains also stands for any value not tested, so a new cap or
// join needs its own branch.
const char* capName(LineCap c) { return c == LineCap::round ? "round" : c == LineCap::square ? "square" : "butt"; }
const char* joinName(LineJoin j) { return j == LineJoin::round ? "round" : j == LineJoin::bevel ? "bevel" : "miter"; }

// Turns nodes into events. It holds references to the layout and the receiver, so both must
// outlive it, and it keeps no position of its own: the nesting lives in the call stack and in the
// receiver.
class Writer {
public:
    Writer(const Layout& layout, TreeOut& out)
        : layout_(layout), out_(out), appearance_(layout.environment.appearance) {}

    // Writes one node and, through children(), everything below it. `i` indexes layout_.nodes and
    // must be in range. The flags after describe() are written only when they differ from the
    // default, so a missing "opacity" means 1 and a missing "hidden" means false.
    void node(int i) {
        const LayoutNode& n = layout_.nodes[i];
        out_.beginObject();
        field("kind", name(n.kind()));
        out_.key("rect");
        rect(n.rect);
        describe(n);
        if (n.style.opacity < 1) field("opacity", round2(n.style.opacity));
        if (n.style.hidden) field("hidden", true);
        if (n.style.disabled) field("disabled", true);
        if (n.style.animationsDisabled) field("animationsDisabled", true);
        // Asked before the key is sent, because once "children" is out a value must follow; a leaf
        // therefore has no such key instead of an empty array.
        if (hasChildren(n)) {
            out_.key("children");
            out_.beginArray();
            children(n);
            out_.endArray();
        }
        out_.endObject();
    }

    void field(std::string_view key, std::string_view value) {
        out_.key(key);
        out_.value(value);
    }
    // Needed for string literals: without this overload a const char* would prefer the built-in
    // conversion to bool, and the field would be written as true.
    void field(std::string_view key, const char* value) { field(key, std::string_view(value)); }
    void field(std::string_view key, const std::string& value) { field(key, std::string_view(value)); }
    void field(std::string_view key, double value) {
        out_.key(key);
        out_.value(value);
    }
    void field(std::string_view key, bool value) {
        out_.key(key);
        out_.value(value);
    }
    void field(std::string_view key, int value) {
        out_.key(key);
        // A plain int converts equally well to double, int64 and bool, so the call would be
        // ambiguous without the cast.
        out_.value(static_cast<std::int64_t>(value));
    }
    void numbers(std::initializer_list<double> values) {
        out_.beginArray();
        for (double v : values) out_.value(v);
        out_.endArray();
    }
    // The order is fixed as x, y, width, height; readers tell the four numbers apart by position
    // alone.
    void rect(const Rect& r) { numbers({round2(r.x), round2(r.y), round2(r.width), round2(r.height)}); }

private:
    const Layout& layout_;
    TreeOut& out_;
    Appearance appearance_;

    // Colours may depend on the appearance, so they are resolved against the layout's own before
    // being written; the same tree can give different hex values in light and dark.
    std::string hex(const Color& c) const { return toHex(c.resolve(appearance_)); }

    // Style nodes are folded into their children.
    bool hasChildren(const LayoutNode& n) const {
        // True as soon as one descendant would be written, looking through nested style nodes. A
        // node whose only child is a style node with nothing below it counts as childless. This
        // must agree with children(), or the array would come out empty or be left out wrongly.
        for (int c : n.children)
            if (layout_.nodes[c].kind() != Kind::style || hasChildren(layout_.nodes[c])) return true;
        return false;
    }
    // Writes the children in order, putting those of a style node in its place: for children A,
    // style(B, C), D the array holds A, B, C, D.
    void children(const LayoutNode& n) {
        for (int c : n.children) {
            if (layout_.nodes[c].kind() == Kind::style) children(layout_.nodes[c]);
            else node(c);
        }
    }

    // A font made from a named text style is written by that name, any other by its size, so
    // exactly one of the two keys appears. The weight is always the resolved one.
    void font(const Font& f) {
        out_.key("font");
        out_.beginObject();
        if (f.style) field("style", name(*f.style));
        else field("size", round2(f.size));
        field("weight", name(f.resolvedWeight()));
        out_.endObject();
    }

    // Writes what is particular to the node's kind, between its rect and its shared flags. The
    // kind selects which alternative of props is read, and std::get throws if the two disagree, so
    // a node must be built with matching kind and props.
    void describe(const LayoutNode& n) {
        const Node& node = *n.node;
        switch (node.kind) {
            case Kind::text: {
                const auto& t = std::get<TextProps>(node.props);
                field("text", t.text);
                font(n.style.effectiveFont());
                field("color", hex(n.style.foreground));
                if (!t.runs.empty()) {
                    out_.key("runs");
                    out_.beginArray();
                    for (const TextRun& r : t.runs) {
                        out_.beginObject();
                        field("text", r.text);
                        // A run without a colour of its own gets the inherited foreground, so a
                        // reader never has to look it up in the enclosing text.
                        field("color", hex(r.color.value_or(n.style.foreground)));
                        out_.endObject();
                    }
                    out_.endArray();
                }
                if (n.style.lineLimit > 0) field("lineLimit", n.style.lineLimit);
                if (n.style.minimumScaleFactor < 1) field("minimumScaleFactor", round2(n.style.minimumScaleFactor));
                // Kept to thousandths, finer than round2: a scale of 0.8567 is written as 0.857,
                // not 0.86.
                if (n.fit.fontScale < 1) field("fontScale", std::round(n.fit.fontScale * 1000) / 1000);
                if (n.fit.truncated) field("truncated", true);
                break;
            }
            case Kind::image: {
                const auto& img = std::get<ImageProps>(node.props);
                field(img.isSymbol ? "symbol" : "asset", img.name);
                // Only a templated image is painted in the foreground colour, so only there is a
                // tint reported.
                if (img.mode == RenderingMode::templated) field("tint", hex(n.style.foreground));
                else field("renderingMode", "original");
                if (img.resizable) field("resizable", true);
                // A symbol takes the weight of the font around it; an icon font has one weight, so say it.
                if (n.style.effectiveFont().resolvedWeight() != Weight::regular)
                    field("weight", name(n.style.effectiveFont().resolvedWeight()));
                break;
            }
            case Kind::color:
            // Both kinds carry ShapeProps and share the paint fields below; a colour node just
            // leaves out the geometry.
            case Kind::shape: {
                const auto& s = std::get<ShapeProps>(node.props);
                if (node.kind == Kind::shape) {
                    field("shape", shapeName(s.geometry.kind));
                    if (s.geometry.kind == ShapeKind::roundedRectangle) {
                        field("cornerRadius", round2(s.geometry.cornerRadius));
                        field("corners", s.geometry.corners == CornerStyle::continuous ? "continuous" : "circular");
                    }
                }
                if (s.fill) field("fill", hex(*s.fill));
                if (s.stroke) {
                    field("stroke", hex(*s.stroke));
                    field("lineWidth", round2(s.strokeStyle.lineWidth));
                    field("lineCap", capName(s.strokeStyle.cap));
                    field("lineJoin", joinName(s.strokeStyle.join));
                    field("miterLimit", round2(s.strokeStyle.miterLimit));
                    if (s.strokeInside) field("strokeInside", true);
                }
                // With neither fill nor stroke the shape is reported as filled with the inherited
                // foreground. A shape with only a stroke gets no "fill" key.
                if (!s.fill && !s.stroke) field("fill", hex(n.style.foreground));
                // An untrimmed outline runs from 0 to 1 and is not mentioned. If either end moved,
                // both are written: a trim to a quarter gives [0, 0.25].
                if (s.trimFrom > 0 || s.trimTo < 1) {
                    out_.key("trim");
                    numbers({round2(s.trimFrom), round2(s.trimTo)});
                }
                break;
            }
            case Kind::gauge: {
                const auto& g = std::get<GaugeProps>(node.props);
                // Written unrounded, as are the other values, durations and angles in this switch;
                // only geometry and similar sizes go through round2.
                field("value", g.value);
                field("style", g.style.name);
                field("tint", hex(g.style.tint.value_or(n.style.foreground)));
                break;
            }
            case Kind::progress: {
                const auto& p = std::get<ProgressProps>(node.props);
                auto f = p.fraction();
                // The key goes out before the branch because both outcomes are a value: a progress
                // without a fraction is written as null, not left out.
                out_.key("value");
                if (f) out_.value(*f);
                else out_.null();
                field("style", p.style.name);
                if (p.style.track) field("track", hex(*p.style.track));
                if (p.style.fill) field("fill", hex(*p.style.fill));
                break;
            }
            case Kind::barChart: {
                const auto& b = std::get<BarChartProps>(node.props);
                if (b.axesHidden) field("axesHidden", true);
                if (b.legendHidden) field("legendHidden", true);
                break;
            }
            case Kind::barMark: {
                const auto& m = std::get<BarMarkProps>(node.props).mark;
                field("id", m.id);
                field("label", m.label);
                field("value", m.value);
                field("fill", hex(m.color));
                break;
            }
            case Kind::divider: field("fill", hex(system_colors::separator())); break;
            case Kind::link: field("url", std::get<LinkProps>(node.props).url); break;
            case Kind::button: field("intent", std::get<ButtonProps>(node.props).intent); break;
            case Kind::canvasLink: field("url", std::get<UrlProps>(node.props).url); break;
            case Kind::canvasBackground: field("fill", hex(std::get<CanvasBackgroundProps>(node.props).color)); break;
            case Kind::rotation: field("radians", std::get<RotationProps>(node.props).radians); break;
            case Kind::offset: {
                const auto& o = std::get<OffsetProps>(node.props);
                out_.key("offset");
                // This is the modifier's own shift; the node's rect already has offsets applied,
                // so the two must not be added together.
                numbers({round2(o.x), round2(o.y)});
                break;
            }
            case Kind::layoutPriority: field("priority", std::get<PriorityProps>(node.props).priority); break;
            case Kind::clip: {
                const auto& c = std::get<ClipProps>(node.props).shape;
                field("shape", shapeName(c.kind));
                if (c.kind == ShapeKind::roundedRectangle) field("cornerRadius", round2(c.cornerRadius));
                break;
            }
            case Kind::animation: {
                const auto& a = std::get<AnimationProps>(node.props);
                // Curves other than linear and spring fall through to "easeInOut".
                const char* curve = a.animation.curve == Animation::Curve::linear   ? "linear"
                                    : a.animation.curve == Animation::Curve::spring ? "spring"
                                                                                    : "easeInOut";
                out_.key("animation");
                out_.beginObject();
                field("curve", curve);
                field("duration", a.animation.duration);
                field("value", a.value);
                out_.endObject();
                break;
            }
            // Kinds without a case have nothing beyond the shared fields; their "kind" and "rect"
            // are still written.
            default: break;
        }
    }
};

// Builds the JSON document from the events.
class JsonOut final : public TreeOut {
public:
    // Moves the document out, so call it once, after the last container has been closed.
    Json take() { return std::move(root_); }

    void beginObject() override { open(Json::object()); }
    void beginArray() override { open(Json::array()); }
    void endObject() override { close(); }
    void endArray() override { close(); }
    // Only remembered here; place() uses it when the value arrives. One string is enough for any
    // depth, since opening a container consumes the key before the inner ones overwrite it.
    void key(std::string_view key) override { key_.assign(key); }
    void value(std::string_view v) override { put(Json(std::string(v))); }
    void value(double v) override { put(Json(v)); }
    void value(std::int64_t v) override { put(Json(v)); }
    void value(bool v) override { put(Json(v)); }
    void null() override { put(Json(nullptr)); }

private:
    // Where the next value goes: the open object under the last key, or the open array's end.
    Json* place() {
        if (open_.empty()) return &root_;
        Json& top = *open_.back();
        if (top.is_array()) {
            // The null is a placeholder that gives the new element an address, which the caller
            // then assigns to.
            top.push_back(nullptr);
            return &top.back();
        }
        // Creates the member if it is absent; sending the same key twice in one object overwrites
        // the first value.
        return &top[key_];
    }
    void put(Json v) { *place() = std::move(v); }
    void open(Json v) {
        Json* at = place();
        *at = std::move(v);
        // The pointer stays valid while the container is open, because place() adds only to the
        // innermost one: nothing is appended to a parent, and so nothing in it moves, until the
        // child is closed.
        open_.push_back(at);
    }
    void close() { open_.pop_back(); }

    Json root_;
    std::vector<Json*> open_;
    std::string key_;
};

}  // namespace

// The order of the calls here is the order of the keys, and JsonOut keeps it because its JSON type
// preserves insertion order.
void writeLayout(const Layout& layout, TreeOut& out) {
    Writer w(layout, out);
    out.beginObject();
    w.field("appearance", layout.environment.appearance == Appearance::dark ? "dark" : "light");
    out.key("canvas");
    w.numbers({round2(layout.canvas.width), round2(layout.canvas.height)});
    // Both are required: a colour may be set while the caller has chosen not to have the canvas
    // background drawn.
    if (layout.drawsCanvasBackground && layout.canvasBackground)
        w.field("background", toHex(layout.canvasBackground->resolve(layout.environment.appearance)));
    if (layout.canvasLink) w.field("canvasLink", *layout.canvasLink);
    out.key("root");
    if (layout.nodes.empty()) {
        // An empty view still yields a "root" key, with null as its value.
        out.null();
    } else {
        // A style node at the root folds like any other.
        int root = 0;
        // Follows a chain of style nodes while each has exactly one child. The document has room
        // for a single root, so a style node with no child or several ends the walk and is written
        // as a node itself.
        while (layout.nodes[root].kind() == Kind::style && layout.nodes[root].children.size() == 1)
            root = layout.nodes[root].children.front();
        w.node(root);
    }
    out.endObject();
}

nlohmann::ordered_json layoutToJson(const Layout& layout) {
    JsonOut out;
    writeLayout(layout, out);
    return out.take();
}

}  // namespace ui
