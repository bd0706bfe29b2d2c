/*
 * Converts colours between hex text, 0 to 255 integers and the 0 to 1 doubles of Rgba, and defines
 * the system palette. Parsing goes through rgb255 and gives both appearances the same value, while
 * palette entries other than clear are built from separate light and dark values. toHex writes
 * alpha as well, so its eight digits are not valid input for fromHex.
 */
#include "ui/color.hpp"

#include <cmath>
#include <cstdio>

namespace ui {

Color Color::rgb255(int r, int g, int b, double a) { return Color(Rgba{r / 255.0, g / 255.0, b / 255.0, a}); }

std::optional<Color> Color::fromHex(std::string_view hex) {
    if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    // The length is checked after the optional # is removed, so the indexing below stays within
    // the text.
    if (hex.size() != 6) return std::nullopt;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        int byte = 0;
        for (int j = 0; j < 2; ++j) {
            char c = hex[static_cast<std::size_t>(i * 2 + j)];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return std::nullopt;
            // The high digit comes first: "FE" gives 15 * 16 + 14 = 254.
            byte = byte * 16 + d;
        }
        v[i] = byte;
    }
    return rgb255(v[0], v[1], v[2]);
}

std::string toHex(const Rgba& c) {
    auto byte = [](double x) {
        // Written as a negation so that NaN also ends up as 0 and never reaches lround.
        if (!(x > 0)) return 0;
        if (x >= 1) return 255;
        return static_cast<int>(std::lround(x * 255.0));
    };
    // Room for the #, eight digits and the terminating zero.
    char buf[10];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
    return buf;
}

namespace system_colors {
namespace {
Color pair(int lr, int lg, int lb, int dr, int dg, int db, double la = 1, double da = 1) {
    return Color(Rgba{lr / 255.0, lg / 255.0, lb / 255.0, la}, Rgba{dr / 255.0, dg / 255.0, db / 255.0, da});
}
}  // namespace
Color red() { return pair(255, 59, 48, 255, 69, 58); }
Color orange() { return pair(255, 149, 0, 255, 159, 10); }
Color yellow() { return pair(255, 204, 0, 255, 214, 10); }
Color green() { return pair(52, 199, 89, 48, 209, 88); }
Color blue() { return pair(0, 122, 255, 10, 132, 255); }
Color purple() { return pair(175, 82, 222, 191, 90, 242); }
Color gray() { return pair(142, 142, 147, 142, 142, 147); }
Color link() { return pair(0, 122, 255, 9, 132, 255); }
Color label() { return pair(0, 0, 0, 255, 255, 255); }
Color secondaryLabel() { return pair(60, 60, 67, 235, 235, 245, 153 / 255.0, 153 / 255.0); }
// Separator: iOS 13-18 values (light 60,60,67 alpha 0.29; dark 84,84,88 alpha 0.6).
Color separator() { return pair(60, 60, 67, 84, 84, 88, 0.29, 0.6); }
Color clear() { return Color(Rgba{0, 0, 0, 0}); }
}  // namespace system_colors

}  // namespace ui
