// Small pieces the memory, processor and storage views share: the placeholder and
// percentage texts, the bar track and the unbounded frames of their layouts.
#pragma once

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "context.hpp"
#include "platform/log.hpp"
#include "settings/shared_settings.hpp"
#include "ui/view.hpp"

namespace sysvane::view_support {

// The localised text that stands for a figure that is not known.
inline std::string placeholderText(Context& ctx) { return ctx.text().text("NaN"); }

// Says once per process that a figure could not be drawn; the view shows the placeholder every time.
inline void sayOnce(std::atomic<bool>& said, std::string_view message) {
    if (!said.exchange(true)) Logga::log(message);
}

// A whole percentage, then "%".
inline std::string wholePercentText(int value) { return std::to_string(value) + "%"; }
// A percentage already truncated to a whole number but held as a double (a share that was
// never a ratio worked out here), written whole however large.
inline std::string wholePercentText(double value) {
    char text[400];                                           // room for the widest finite double
    std::snprintf(text, sizeof text, "%.0f%%", value + 0.0);  // + 0.0: no "-0%"
    return text;
}

// How far the label of a lock-screen usage row ("Space used:") may shrink. Beside a
// three-digit percentage on the 160-point rectangle a German label needs 0.7; the
// percentage itself keeps its 0.9, and neither wraps.
inline constexpr double kLockScreenLabelScale = 0.7;

// The track under every usage bar: the secondary colour at 0.3.
inline ui::Color barTrack() { return ui::system_colors::secondaryLabel().opacity(0.3); }

// A frame of unbounded width (and, when asked, height).
inline ui::FlexFrameProps unbounded(bool height = false, ui::Alignment alignment = ui::align::center) {
    ui::FlexFrameProps f;
    f.maxWidth = ui::kInfinity;
    if (height) f.maxHeight = ui::kInfinity;
    f.alignment = alignment;
    return f;
}

// The charts colour of a known whole percent. An unknown one has no colour of its own:
// a gray that no percentage maps to, unless the user picked a charts colour.
inline ui::Color chartsColorOrGray(const SharedSettings& settings, std::optional<int> percent) {
    if (!percent && !settings.hasCustomChartsColor()) return ui::system_colors::gray();
    return settings.chartsColorForPercent(percent);
}
// A fraction would convert to a percent of 0 without a word: callers pass the whole percent.
ui::Color chartsColorOrGray(const SharedSettings& settings, std::optional<double> fraction) = delete;

}  // namespace sysvane::view_support
