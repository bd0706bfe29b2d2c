// Reading a laid-out widget: its tree as JSON, nodes by kind, texts, pixels.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "context.hpp"
#include "settings/keyed_archive.hpp"
#include "settings/settings_keys.hpp"
#include "settings/shared_settings.hpp"
#include "support/fixtures.hpp"
#include "presentation/widget_chrome.hpp"
#include "ui/layout_json.hpp"
#include "support/toolkit.hpp"
#include "ui/render.hpp"

namespace sysvane::testing {

using Json = nlohmann::ordered_json;

using ui::testing::toolkit;

// Keeps the layout next to the JSON made from it, so a test can rasterise one and search the
// other. root() needs a "root" key in the tree, because a const lookup inserts nothing.
struct LaidOut {
    WidgetLayout layout;
    Json tree;
    const Json& root() const { return tree["root"]; }
};

// A widget's top view laid out on its family's canvas.
inline LaidOut layOutWidget(const ui::View& view, WidgetFamily family, bool background = true,
                            ui::Appearance appearance = ui::Appearance::light) {
    WidgetEnvironment env;
    env.family = family;
    env.showsWidgetBackground = background;
    env.appearance = appearance;
    WidgetLayout layout = layoutWidget(toolkit(), view, env);
    // The JSON has to be built before the layout is moved into the result on the next line.
    Json tree = widgetTreeJson(layout);
    return {std::move(layout), std::move(tree)};
}

// A bare view on a canvas of its own.
inline Json layOutView(const ui::View& view, ui::Size canvas) {
    return ui::layoutToJson(toolkit().layout(view, {}, canvas));
}

// Walks depth first, a parent before its children, so matches come out in tree order. The pointers
// lead into the caller's JSON and stay valid only while that tree lives unchanged.
inline void collect(const Json& node, const std::function<bool(const Json&)>& match, std::vector<const Json*>& out) {
    if (match(node)) out.push_back(&node);
    if (node.contains("children"))
        for (const auto& c : node["children"]) collect(c, match, out);
}
// A match reads "kind" without checking for it, so each node in the tree must carry that key. Keep
// the tree in a variable: the result points into it.
inline std::vector<const Json*> all(const Json& root, const std::string& kind) {
    std::vector<const Json*> out;
    collect(
        root, [&](const Json& n) { return n["kind"] == kind; }, out);
    return out;
}
// Copies the strings, so unlike the result of all() these outlive the tree.
inline std::vector<std::string> texts(const Json& root) {
    std::vector<std::string> out;
    for (const Json* t : all(root, "text")) out.push_back((*t)["text"]);
    return out;
}
inline bool hasText(const Json& root, const std::string& text) {
    auto t = texts(root);
    return std::find(t.begin(), t.end(), text) != t.end();
}
// With duplicate texts the first in tree order is returned, and nullptr when none equals the whole
// string.
inline const Json* textNode(const Json& root, const std::string& text) {
    for (const Json* t : all(root, "text"))
        if ((*t)["text"] == text) return t;
    return nullptr;
}

inline void putShared(FixtureWorld& world, std::string_view key, const platform::PreferenceValue& value) {
    world.platform->preferences().openSuite(appGroupIdentifier())->set(key, value);
}
inline void putChartsColor(FixtureWorld& world, const ui::Color& color) {
    putShared(world, keys::widgetChartsColor, *keyed_archive::encode(color));
}

inline bool near(const ui::Rgba& got, const ui::Rgba& want, double tol = 0.04) {
    return std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol &&
           std::abs(got.a - want.a) <= tol;
}

// The colour of a usage bar at `at` (0…1) of its width, or of a ring gauge at three
// o'clock (`at` 0.25 of the way round) or nine (0.75), from a 2× rasterisation.
inline ui::Rgba pixelOfMark(const ui::Bitmap& b, const Json& mark, double at) {
    double x = mark["rect"][0], y = mark["rect"][1], width = mark["rect"][2], height = mark["rect"][3];
    // Points become pixels by doubling and truncating, so the bitmap must be drawn at 2×: 10.6
    // points reads pixel 21.
    auto px = [&](double px, double py) { return b.at(static_cast<int>(px * 2), static_cast<int>(py * 2)); };
    if (mark["kind"] == "progress") return px(x + width * at, y + height / 2);
    double side = std::min(width, height), cx = x + width / 2, cy = y + height / 2;
    // The radius to the middle of the stroke, half a line width inside the edge, so the sample
    // lands on the ring itself. For a ring, `at` merely picks the right side below 0.5 and the
    // left side otherwise.
    double ring = side / 2 - ui::circularGaugeLineWidth(side) / 2;
    return px(at < 0.5 ? cx + ring : cx - ring, cy);
}

// How many pixels inside a node's rectangle (points, drawn at `scale`) are near a colour.
inline int pixelsNear(const ui::Bitmap& b, const Json& node, double scale, const ui::Rgba& want, double tol = 0.08) {
    const Json& r = node["rect"];
    // Edges are truncated to pixels and the far ones excluded: x 10.4 and width 5 at scale 2 cover
    // columns 20 to 29.
    int x0 = static_cast<int>(r[0].get<double>() * scale), y0 = static_cast<int>(r[1].get<double>() * scale);
    int x1 = static_cast<int>((r[0].get<double>() + r[2].get<double>()) * scale);
    int y1 = static_cast<int>((r[1].get<double>() + r[3].get<double>()) * scale);
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (near(b.at(x, y), want, tol)) ++count;
    return count;
}

}  // namespace sysvane::testing
