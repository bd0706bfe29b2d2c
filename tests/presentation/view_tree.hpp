// Queries over a laid-out widget's JSON tree, shared by the widget view tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/shared_settings.hpp"
#include "support/fixtures.hpp"
#include "ui/layout_json.hpp"
#include "ui/render.hpp"

namespace sysvane::view_tree {

using Json = nlohmann::ordered_json;

// Built on first use and then shared by the tests of one program, because an inline function has a
// single static across the files that include it. Any state the toolkit keeps therefore carries
// over between tests.
inline ui::Toolkit& toolkit() {
    static ui::Toolkit t{std::filesystem::path(SYSVANE_RESOURCE_DIR)};
    return t;
}

// root(), all() and textNode() hand out references and pointers into tree, so keep the Widget
// alive while using them.
struct Widget {
    ui::Layout layout;
    Json tree;
    const Json& root() const { return tree["root"]; }
};

inline Widget layOutWidget(const ui::View& view, ui::WidgetFamily family, bool background = true,
                           ui::Appearance appearance = ui::Appearance::light) {
    ui::Environment env;
    env.family = family;
    env.showsWidgetBackground = background;
    env.appearance = appearance;
    ui::Layout layout = toolkit().layoutWidget(view, env);
    // Must come before the return, which moves layout away.
    Json tree = ui::layoutToJson(layout);
    return {std::move(layout), std::move(tree)};
}

// Depth first, parent before children, which gives the order that all() promises. Matches are
// appended to out without clearing it.
inline void collect(const Json& node, const std::function<bool(const Json&)>& match, std::vector<const Json*>& out) {
    if (match(node)) out.push_back(&node);
    if (node.contains("children"))
        for (const auto& c : node["children"]) collect(c, match, out);
}
// Every node of a kind, in drawing order.
inline std::vector<const Json*> all(const Json& root, const std::string& kind) {
    std::vector<const Json*> out;
    collect(root, [&](const Json& n) { return n["kind"] == kind; }, out);
    return out;
}
inline std::vector<std::string> texts(const Json& root) {
    std::vector<std::string> out;
    for (const Json* t : all(root, "text")) out.push_back((*t)["text"]);
    return out;
}
// Exact match on the whole text; the first in drawing order wins, and nullptr means none.
inline const Json* textNode(const Json& root, const std::string& text) {
    for (const Json* t : all(root, "text"))
        if ((*t)["text"] == text) return t;
    return nullptr;
}
inline bool hasText(const Json& root, const std::string& text) { return textNode(root, text) != nullptr; }

inline void putShared(testing::FixtureWorld& world, std::string_view key, const platform::PreferenceValue& value) {
    world.platform->preferences().openSuite(appGroupIdentifier())->set(key, value);
}

// Each channel is compared on its own: a tolerance of 0.04 allows about 10 steps of 255 in red,
// green, blue and alpha alike.
inline bool near(const ui::Rgba& got, const ui::Rgba& want, double tol = 0.04) {
    return std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol &&
           std::abs(got.a - want.a) <= tol;
}

// How many pixels inside a node's rectangle (points, drawn at `scale`) are near a colour.
inline int pixelsNear(const ui::Bitmap& b, const Json& node, double scale, const ui::Rgba& want, double tol = 0.08) {
    // The rectangle is x, y, width, height. Edges are truncated to whole pixels and the far ones
    // are exclusive: [16, 16, 126, 126] at scale 2 scans 32 to 283 on both axes.
    const Json& r = node["rect"];
    int x0 = static_cast<int>(r[0].get<double>() * scale), y0 = static_cast<int>(r[1].get<double>() * scale);
    int x1 = static_cast<int>((r[0].get<double>() + r[2].get<double>()) * scale);
    int y1 = static_cast<int>((r[1].get<double>() + r[3].get<double>()) * scale);
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (near(b.at(x, y), want, tol)) ++count;
    return count;
}

}  // namespace sysvane::view_tree
