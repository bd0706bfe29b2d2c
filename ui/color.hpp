// Colours as the views and settings see them: a pair of sRGB values, one for
// each appearance. Fixed colours carry the same value twice; the system's
// dynamic colours (label, secondary label, ...) differ per appearance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

enum class Appearance { light, dark };

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Rgba&) const = default;
};

struct Color {
    Rgba light;
    Rgba dark;

    constexpr Color() = default;
    constexpr Color(Rgba both) : light(both), dark(both) {}
    constexpr Color(Rgba l, Rgba d) : light(l), dark(d) {}

    static Color rgb255(int r, int g, int b, double a = 1.0);
    // "FE9226" or "#FE9226", alpha 1; nothing when the text is not six hex digits.
    static std::optional<Color> fromHex(std::string_view hex);

    const Rgba& resolve(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }
    bool isFixed() const { return light == dark; }
    // The same colour with its alpha multiplied by `opacity` in both appearances.
    Color opacity(double opacity) const {
        Color c = *this;
        c.light.a *= opacity;
        c.dark.a *= opacity;
        return c;
    }
    bool operator==(const Color&) const = default;
};

// "#RRGGBBAA" of one appearance, components rounded to 8 bits.
std::string toHex(const Rgba& rgba);

// The system colours (iOS 13-18 values, light and dark).
namespace system_colors {
Color red();
Color orange();
Color yellow();
Color green();
Color blue();
Color purple();
Color gray();
Color link();
Color label();
Color secondaryLabel();
Color separator();
Color clear();
}  // namespace system_colors

}  // namespace ui
