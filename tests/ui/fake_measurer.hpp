// A measurer with round numbers, so layout cases can be worked out by hand:
// every character is half the point size wide, a line is 1.2 × the size high.
#pragma once

#include <cmath>
#include <string>

#include "ui/layout.hpp"

namespace sysvane::testing {

class FakeMeasurer final : public ui::TextMeasurer {
public:
    ui::Size measureText(const ui::TextRequest& r) override {
        double size = r.font.pointSize() * r.fontScale;
        double width = static_cast<double>(r.text.size()) * size * 0.5;
        double lines = 1;
        if (r.wrapWidth && width > *r.wrapWidth && *r.wrapWidth > 0) {
            lines = std::ceil(width / *r.wrapWidth);
            if (r.maxLines > 0) lines = std::min(lines, static_cast<double>(r.maxLines));
            width = *r.wrapWidth;
        }
        return {width, lines * size * 1.2};
    }
    std::optional<ui::Size> imageSize(std::string_view name, bool, double pointSize) override {
        if (name == "unknown.symbol") return std::nullopt;
        if (name == "broken.symbol") return ui::Size{-3, NAN};
        return ui::Size{pointSize, pointSize};
    }
};

}  // namespace sysvane::testing
