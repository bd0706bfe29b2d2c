// Points, sizes and proposals. Every length is in points; a proposal axis may
// be unset ("tell me your ideal size") or infinite ("take what you like").
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace ui {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
    Size size() const { return {width, height}; }
};

struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// A set of edges, for padding(edges, length).
enum class Edges : std::uint8_t {
    top = 1,
    leading = 2,
    bottom = 4,
    trailing = 8,
    horizontal = 2 | 8,
    vertical = 1 | 4,
    all = 15,
};
constexpr Edges operator|(Edges a, Edges b) {
    return static_cast<Edges>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(Edges set, Edges e) { return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(e)) != 0; }

enum class HAlign : std::uint8_t { leading, center, trailing };
enum class VAlign : std::uint8_t { top, center, bottom };

struct Alignment {
    HAlign h = HAlign::center;
    VAlign v = VAlign::center;
    bool operator==(const Alignment&) const = default;
};
namespace align {
inline constexpr Alignment center{HAlign::center, VAlign::center};
inline constexpr Alignment leading{HAlign::leading, VAlign::center};
inline constexpr Alignment trailing{HAlign::trailing, VAlign::center};
inline constexpr Alignment top{HAlign::center, VAlign::top};
inline constexpr Alignment bottom{HAlign::center, VAlign::bottom};
inline constexpr Alignment topLeading{HAlign::leading, VAlign::top};
inline constexpr Alignment topTrailing{HAlign::trailing, VAlign::top};
inline constexpr Alignment bottomLeading{HAlign::leading, VAlign::bottom};
inline constexpr Alignment bottomTrailing{HAlign::trailing, VAlign::bottom};
}  // namespace align

// What a parent offers a child. Unset means "your ideal size".
struct Proposal {
    std::optional<double> width, height;
    bool operator==(const Proposal&) const = default;
    static Proposal of(Size s) { return {s.width, s.height}; }
    static Proposal ideal() { return {}; }
};

}  // namespace ui
