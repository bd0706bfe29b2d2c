#include "ui/layout_json.hpp"

#include <cmath>

namespace ui {

namespace {

using Json = nlohmann::ordered_json;

double round2(double v) {
    if (!std::isfinite(v)) return v;
    double r = std::round(v * 100) / 100;
    return r == 0 ? 0 : r;  // no "-0"
}

Json rectJson(const Rect& r) { return Json::array({round2(r.x), round2(r.y), round2(r.width), round2(r.height)}); }

Json fontJson(const Font& f) {
    Json j = Json::object();
    if (f.style) j["style"] = name(*f.style);
    else j["size"] = round2(f.size);
    j["weight"] = name(f.resolvedWeight());
    return j;
}

const char* shapeName(ShapeKind k) {
    switch (k) {
        case ShapeKind::rectangle: return "rectangle";
        case ShapeKind::roundedRectangle: return "roundedRectangle";
        case ShapeKind::circle: return "circle";
        case ShapeKind::capsule: return "capsule";
    }
    return "rectangle";
}

const char* capName(LineCap c) { return c == LineCap::round ? "round" : c == LineCap::square ? "square" : "butt"; }
const char* joinName(LineJoin j) { return j == LineJoin::round ? "round" : j == LineJoin::bevel ? "bevel" : "miter"; }

class Writer {
public:
    explicit Writer(const Layout& layout) : layout_(layout), appearance_(layout.environment.appearance) {}

    Json node(int i) const {
        const LayoutNode& n = layout_.nodes[i];
        Json j;
        j["kind"] = name(n.kind());
        j["rect"] = rectJson(n.rect);
        describe(n, j);
        if (n.style.opacity < 1) j["opacity"] = round2(n.style.opacity);
        if (n.style.hidden) j["hidden"] = true;
        if (n.style.disabled) j["disabled"] = true;
        if (n.style.animationsDisabled) j["animationsDisabled"] = true;
        Json kids = Json::array();
        appendChildren(n, kids);
        if (!kids.empty()) j["children"] = std::move(kids);
        return j;
    }

private:
    const Layout& layout_;
    Appearance appearance_;

    std::string hex(const Color& c) const { return toHex(c.resolve(appearance_)); }

    // Style nodes are folded into their children.
    void appendChildren(const LayoutNode& n, Json& out) const {
        for (int c : n.children) {
            if (layout_.nodes[c].kind() == Kind::style) appendChildren(layout_.nodes[c], out);
            else out.push_back(node(c));
        }
    }

    void describe(const LayoutNode& n, Json& j) const {
        const Node& node = *n.node;
        switch (node.kind) {
            case Kind::text: {
                const auto& t = std::get<TextProps>(node.props);
                j["text"] = t.text;
                j["font"] = fontJson(n.style.effectiveFont());
                j["color"] = hex(n.style.foreground);
                if (!t.runs.empty()) {
                    Json runs = Json::array();
                    for (const TextRun& r : t.runs)
                        runs.push_back({{"text", r.text}, {"color", hex(r.color.value_or(n.style.foreground))}});
                    j["runs"] = std::move(runs);
                }
                if (n.style.lineLimit > 0) j["lineLimit"] = n.style.lineLimit;
                if (n.style.minimumScaleFactor < 1) j["minimumScaleFactor"] = round2(n.style.minimumScaleFactor);
                if (n.fit.fontScale < 1) j["fontScale"] = std::round(n.fit.fontScale * 1000) / 1000;
                if (n.fit.truncated) j["truncated"] = true;
                break;
            }
            case Kind::image: {
                const auto& img = std::get<ImageProps>(node.props);
                j[img.isSymbol ? "symbol" : "asset"] = img.name;
                if (img.mode == RenderingMode::templated) j["tint"] = hex(n.style.foreground);
                else j["renderingMode"] = "original";
                if (img.resizable) j["resizable"] = true;
                // A symbol takes the weight of the font around it; an icon font has one weight, so say it.
                if (n.style.effectiveFont().resolvedWeight() != Weight::regular)
                    j["weight"] = name(n.style.effectiveFont().resolvedWeight());
                break;
            }
            case Kind::color:
            case Kind::shape: {
                const auto& s = std::get<ShapeProps>(node.props);
                if (node.kind == Kind::shape) {
                    j["shape"] = shapeName(s.geometry.kind);
                    if (s.geometry.kind == ShapeKind::roundedRectangle) {
                        j["cornerRadius"] = round2(s.geometry.cornerRadius);
                        j["corners"] = s.geometry.corners == CornerStyle::continuous ? "continuous" : "circular";
                    }
                }
                if (s.fill) j["fill"] = hex(*s.fill);
                if (s.stroke) {
                    j["stroke"] = hex(*s.stroke);
                    j["lineWidth"] = round2(s.strokeStyle.lineWidth);
                    j["lineCap"] = capName(s.strokeStyle.cap);
                    j["lineJoin"] = joinName(s.strokeStyle.join);
                    j["miterLimit"] = round2(s.strokeStyle.miterLimit);
                    if (s.strokeInside) j["strokeInside"] = true;
                }
                if (!s.fill && !s.stroke) j["fill"] = hex(n.style.foreground);
                if (s.trimFrom > 0 || s.trimTo < 1) j["trim"] = Json::array({round2(s.trimFrom), round2(s.trimTo)});
                break;
            }
            case Kind::gauge: {
                const auto& g = std::get<GaugeProps>(node.props);
                j["value"] = g.value;
                j["style"] = g.style.name;
                j["tint"] = hex(g.style.tint.value_or(n.style.foreground));
                break;
            }
            case Kind::progress: {
                const auto& p = std::get<ProgressProps>(node.props);
                auto f = p.fraction();
                j["value"] = f ? Json(*f) : Json(nullptr);
                j["style"] = p.style.name;
                if (p.style.track) j["track"] = hex(*p.style.track);
                if (p.style.fill) j["fill"] = hex(*p.style.fill);
                break;
            }
            case Kind::barChart: {
                const auto& b = std::get<BarChartProps>(node.props);
                if (b.axesHidden) j["axesHidden"] = true;
                if (b.legendHidden) j["legendHidden"] = true;
                break;
            }
            case Kind::barMark: {
                const auto& m = std::get<BarMarkProps>(node.props).mark;
                j["id"] = m.id;
                j["label"] = m.label;
                j["value"] = m.value;
                j["fill"] = hex(m.color);
                break;
            }
            case Kind::divider: j["fill"] = hex(system_colors::separator()); break;
            case Kind::link: j["url"] = std::get<LinkProps>(node.props).url; break;
            case Kind::button: j["intent"] = std::get<ButtonProps>(node.props).intent; break;
            case Kind::canvasLink: j["url"] = std::get<UrlProps>(node.props).url; break;
            case Kind::canvasBackground: j["fill"] = hex(std::get<CanvasBackgroundProps>(node.props).color); break;
            case Kind::rotation: j["radians"] = std::get<RotationProps>(node.props).radians; break;
            case Kind::offset: {
                const auto& o = std::get<OffsetProps>(node.props);
                j["offset"] = Json::array({round2(o.x), round2(o.y)});
                break;
            }
            case Kind::layoutPriority: j["priority"] = std::get<PriorityProps>(node.props).priority; break;
            case Kind::clip: {
                const auto& c = std::get<ClipProps>(node.props).shape;
                j["shape"] = shapeName(c.kind);
                if (c.kind == ShapeKind::roundedRectangle) j["cornerRadius"] = round2(c.cornerRadius);
                break;
            }
            case Kind::animation: {
                const auto& a = std::get<AnimationProps>(node.props);
                const char* curve = a.animation.curve == Animation::Curve::linear ? "linear"
                                    : a.animation.curve == Animation::Curve::spring ? "spring"
                                                                                     : "easeInOut";
                j["animation"] = {{"curve", curve}, {"duration", a.animation.duration}, {"value", a.value}};
                break;
            }
            default: break;
        }
    }
};

}  // namespace

nlohmann::ordered_json layoutToJson(const Layout& layout) {
    Json j;
    j["appearance"] = layout.environment.appearance == Appearance::dark ? "dark" : "light";
    j["canvas"] = Json::array({round2(layout.canvas.width), round2(layout.canvas.height)});
    if (layout.drawsCanvasBackground && layout.canvasBackground)
        j["background"] = toHex(layout.canvasBackground->resolve(layout.environment.appearance));
    if (layout.canvasLink) j["canvasLink"] = *layout.canvasLink;
    if (layout.nodes.empty()) {
        j["root"] = nullptr;
        return j;
    }
    Writer w(layout);
    // A style node at the root folds like any other.
    int root = 0;
    while (layout.nodes[root].kind() == Kind::style && layout.nodes[root].children.size() == 1)
        root = layout.nodes[root].children.front();
    j["root"] = w.node(root);
    return j;
}

}  // namespace ui
