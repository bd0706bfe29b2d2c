// The drawing components and the chrome every widget view is assembled from:
// a usage bar, a ring gauge, a battery glyph, a stacked single-bar chart with
// its legend, and the badge, title, refresh button, byte line and detail row.
// Each reads its colours from the shared settings when its body is built.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context.hpp"
#include "platform/text/formatters.hpp"
#include "ui/view.hpp"

namespace sysvane {

// Byte counts are written by the text layer's formatter: memory style for memory, file style for storage.
using ByteCountStyle = text::ByteCountStyle;

// The system secondary colour when the labels colour is the system label colour, else the labels colour.
ui::Color mutedLabelsColor(const SharedSettings& settings);

// ---- Usage bar -----------------------------------------------------------------

struct ProgressViewBarStyle {
    ui::Color bgColor;
    ui::Color filledColor;

    ui::ProgressStyle style() const;
};

// A determinate progress indicator of `value` out of 1.0, drawn with the bar style, `height` high.
ui::View usageBar(std::optional<double> value, const ProgressViewBarStyle& style, double height);

// ---- Ring gauge ------------------------------------------------------------------

struct CustomAccessoryLinearCapacityStyle {
    double lineWidth = 4;
    ui::Color tint;

    ui::GaugeStyle style() const;
};

// A gauge of `value` in 0...1 drawn with the ring style, with `label` centred.
ui::View ringGauge(double value, const ui::View& label, const CustomAccessoryLinearCapacityStyle& style);

// ---- Battery glyph ---------------------------------------------------------------

// The live device state the glyph is coloured from.
struct BatteryLook {
    bool lowPowerMode = false;
    int state = 0;  // 0 undetermined, 1 unplugged, 2 charging, 3 full
    bool chargingOrFull() const { return state == 2 || state == 3; }
};
BatteryLook liveBatteryLook(Context& ctx);

// The battery symbol of a charge level. Stands in for the device sampler's own
// helper until both share one.
std::string batteryGlyphSymbol(float level, bool chargingOrFull);

struct CustomBatteryImage {
    bool showsWidgetBackground = true;
    double progress = 0;

    // Reads low-power mode and the battery state from the device now.
    ui::View body(Context& ctx) const;
    ui::View body(Context& ctx, const BatteryLook& look) const;
};

// ---- Stacked bar ------------------------------------------------------------------

struct PlotValue {
    std::string id;  // a UUID: identity for list diffing
    std::string title;
    float value = 0;
    ui::Color color;

    // A value with a fresh random UUID.
    static PlotValue make(std::string title, float value, ui::Color color);
};

class StackedHorizontalSingleBarChartViewModel {
public:
    using Observer = std::function<void(const std::vector<PlotValue>&)>;

    const std::vector<PlotValue>& chartData() const { return chartData_; }
    // Replaces the list; observers hear of it only when it changed.
    void setChartData(std::vector<PlotValue> values);
    // Keeps the existing values and adds these at the end.
    void append(const std::vector<PlotValue>& values);
    // Returns a token for unsubscribe.
    int subscribe(Observer observer);
    void unsubscribe(int token);

private:
    void notify();
    std::vector<PlotValue> chartData_;
    std::vector<std::pair<int, Observer>> observers_;
    int nextToken_ = 1;
};

struct StackedHorizontalSingleBarChartView {
    std::shared_ptr<const StackedHorizontalSingleBarChartViewModel> barChartViewModel;

    ui::View body() const;
};

// ---- Chrome -----------------------------------------------------------------------

struct WidgetIconBadge {
    std::string symbolName;
    double iconWidth = 18, iconHeight = 18;

    ui::View body(bool showsWidgetBackground) const;
};

struct AccessoryIconBadge {
    std::string symbolName;
    double iconHeight = 10;
    std::string titleKey;

    ui::View body(Context& ctx) const;
};

struct WidgetTitleText {
    std::string key;

    ui::View body(Context& ctx, bool showsWidgetBackground) const;
};

// The intent the refresh buttons run.
inline constexpr const char* kUpdateWidgetIntent = "UpdateWindgetUIIntent";

struct WidgetRefreshButton {
    enum class Padding { small, medium } padding = Padding::small;

    ui::View body() const;
};

// The flexible space between a small widget's title and its refresh button. It may close
// up entirely: the button's own 10-point leading padding keeps the two apart, and a long
// (German) title needs every point of the 126-point header.
ui::View smallHeaderSpace();

struct UsedOfTotalText {
    std::int64_t used = 0;
    std::int64_t total = 0;
    ByteCountStyle style = ByteCountStyle::memory;
    std::optional<ui::TextStyle> textStyle;  // when the widget fixes it

    std::string text(Context& ctx) const;
    ui::View body(Context& ctx, bool showsWidgetBackground) const;
    // Any text in the byte line's look (e.g. a placeholder when a figure is missing).
    static ui::View line(Context& ctx, std::string text, std::optional<ui::TextStyle> textStyle,
                         bool showsWidgetBackground);
};

struct DetailBarRow {
    std::string labelKey;
    std::string valueText;
    std::optional<double> fraction;  // nothing: an unknown figure, drawn as an empty track
    ui::Color defaultFill;

    ui::View body(Context& ctx) const;
};

}  // namespace sysvane
