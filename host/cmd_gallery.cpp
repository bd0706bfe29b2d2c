// sysvane gallery: every chart component and piece of chrome in its
// interesting states, one sheet per appearance, as PNG, SVG and layout JSON.
#include <fstream>
#include <sstream>

#include "cli.hpp"
#include "presentation/chart_components.hpp"
#include "platform/log.hpp"
#include "ui/layout_json.hpp"
#include "ui/render.hpp"
#include "ui/report.hpp"

namespace sysvane::host {
namespace {

namespace sc = ui::system_colors;
using ui::View;

// Builds one tree of sample views and renders it once per appearance. The helpers nest: a caption
// under a sample makes a cell, cells side by side under a headline make a section, and the
// sections stacked make the sheet. The command's callback builds that tree from the session's
// context, then for each appearance measures it, lays it out on a canvas of the measured size and
// writes three files from that one layout. The samples show literal figures, while colours and
// texts come from the settings and the localised strings.
View caption(const std::string& text) {
    return ui::text(text).font(ui::Font::of(ui::TextStyle::caption2)).foreground(sc::secondaryLabel());
}

View cell(const View& content, const std::string& note) {
    return ui::vstack({content, caption(note)}, ui::HAlign::center, 6);
}

// Samples differ in height, so the cells are aligned at the bottom, which keeps their captions
// level. The vector is taken by value so that callers can move a finished row in.
View section(const std::string& title, std::vector<View> cells) {
    return ui::vstack({ui::text(title).font(ui::Font::of(ui::TextStyle::headline)),
                       ui::hstack(std::move(cells), ui::VAlign::bottom, 20)},
                      ui::HAlign::leading, 10);
}

// Sections appear in the order they are pushed. The result has a fixed size, so it keeps its
// natural extent on a larger canvas; the callback's measuring pass depends on that.
View sheet(Context& ctx) {
    const SharedSettings& settings = ctx.settings();
    const ui::Color track = sc::secondaryLabel().opacity(0.3);
    std::vector<View> sections;

    std::vector<View> bars;
    // Both ends and the middle of the range. The same fraction picks the colour, so fill and
    // colour change together.
    for (double f : {0.0, 0.5, 1.0}) {
        char note[32];
        std::snprintf(note, sizeof note, "bar %.1f", f);
        bars.push_back(cell(usageBar(f, {track, settings.chartsColor(f)}, 10).frame(120, 10), note));
    }
    // An absent fraction is a case of its own, not the same as the 0.0 above. The colour lookup
    // still needs a number and gets 0.
    bars.push_back(cell(usageBar(std::nullopt, {track, settings.chartsColor(0)}, 10).frame(120, 10), "no fraction"));
    sections.push_back(section("Usage bar", std::move(bars)));

    std::vector<View> rings;
    for (double v : {0.0, 0.5, 1.0}) {
        View label = ui::symbol("memorychip").resizable().frame(18, 15).foreground(settings.iconsColor());
        char note[32];
        std::snprintf(note, sizeof note, "ring %.1f", v);
        rings.push_back(cell(ringGauge(v, label, {4.5, settings.chartsColor(v)}).frame(40, 40), note));
    }
    ui::GaugeStyle capacity;
    capacity.tint = settings.chartsColor(-0.42);
    // Unlike the rings above, this sample goes through ui::gauge and carries a battery glyph as
    // its label.
    rings.push_back(cell(ui::gauge(0.42, CustomBatteryImage{true, 0.42}.body(ctx, {false, 1}), capacity).frame(56, 56),
                         "capacity 0.42"));
    sections.push_back(section("Ring gauge", std::move(rings)));

    std::vector<View> batteries;
    // The caption is the glyph's symbol name without its first eight characters. The name must be
    // at least that long, since substr throws when the start lies past the end.
    for (float level : {0.05f, 0.25f, 0.5f, 0.75f, 1.0f})
        batteries.push_back(
            cell(CustomBatteryImage{true, level}.body(ctx, {false, 1}), batteryGlyphSymbol(level, false).substr(8)));
    // These three vary the flags rather than stepping through levels, so their captions are
    // written by hand.
    batteries.push_back(cell(CustomBatteryImage{true, 1.0}.body(ctx, {false, 2}), "charging"));
    batteries.push_back(cell(CustomBatteryImage{true, 0.5}.body(ctx, {true, 2}), "low power"));
    batteries.push_back(cell(CustomBatteryImage{false, 0.75}.body(ctx, {false, 1}), "no background"));
    sections.push_back(section("Battery glyph", std::move(batteries)));

    auto model = std::make_shared<StackedHorizontalSingleBarChartViewModel>();
    auto& text = ctx.text();
    // The five values add up to 6.0e9: the first is a fifth of that, the second 35 percent.
    model->setChartData({PlotValue::make(text.text("home_WIRED"), 1.2e9f, sc::blue()),
                         PlotValue::make(text.text("home_ACTIVE"), 2.1e9f, sc::red()),
                         PlotValue::make(text.text("home_INACTIVE"), 0.9e9f, *ui::Color::fromHex("FE9226")),
                         PlotValue::make(text.text("home_FREE"), 1.1e9f, sc::green()),
                         PlotValue::make(text.text("home_COMPRESSOR"), 0.7e9f, sc::purple())});
    // This model is never given data, so its view shows the chart's empty state.
    auto empty = std::make_shared<StackedHorizontalSingleBarChartViewModel>();
    sections.push_back(
        section("Stacked bar", {cell(StackedHorizontalSingleBarChartView{model}.body().frame(320, 56), "five values"),
                                cell(StackedHorizontalSingleBarChartView{empty}.body().frame(120, 56), "empty")}));

    sections.push_back(
        section("Badges", {cell(WidgetIconBadge{"memorychip", 18, 15}.body(true), "memorychip"),
                           cell(WidgetIconBadge{"cpu", 18, 18}.body(true), "cpu"),
                           cell(WidgetIconBadge{"internaldrive", 18, 14}.body(true), "internaldrive"),
                           cell(WidgetIconBadge{"network", 18, 18}.body(false), "network, no bg"),
                           cell(WidgetIconBadge{"iphone", 11, 18}.body(true), "iphone"),
                           cell(AccessoryIconBadge{"memorychip", 8, "welcome_TITLE1"}.body(ctx), "accessory")}));

    // A double, so that fractional amounts can be multiplied before the cast drops the remainder:
    // 3.1 * GiB is 3328599654.4 and becomes 3328599654. The storage sample uses round decimal byte
    // counts instead.
    const double GiB = 1024.0 * 1024 * 1024;
    sections.push_back(section(
        "Title, refresh, bytes",
        {cell(WidgetTitleText{"welcome_TITLE1"}.body(ctx, true).frame(100, std::nullopt), "title"),
         cell(WidgetTitleText{"welcome_TITLE4"}.body(ctx, false).frame(100, std::nullopt), "title, no bg"),
         cell(WidgetRefreshButton{WidgetRefreshButton::Padding::small}.body(), "refresh small"),
         cell(WidgetRefreshButton{WidgetRefreshButton::Padding::medium}.body(), "refresh medium"),
         cell(
             UsedOfTotalText{
                 static_cast<std::int64_t>(3.1 * GiB), static_cast<std::int64_t>(5.6 * GiB), ByteCountStyle::memory, {}}
                 .body(ctx, true),
             "memory"),
         cell(UsedOfTotalText{64000000000, 128000000000, ByteCountStyle::file, {}}.body(ctx, true), "storage")}));

    // Each row takes its text and its bar fraction separately, and nothing here ties them
    // together. Change both at once: "12.34%" goes with 0.1234.
    sections.push_back(
        section("Detail rows",
                {cell(ui::vstack({DetailBarRow{"home_USER", "12.34%", 0.1234, sc::blue()}.body(ctx),
                                  DetailBarRow{"home_SYSTEM", "25.00%", 0.25, sc::red()}.body(ctx),
                                  DetailBarRow{"home_INACTIVE", "62.50%", 0.625, sc::gray().opacity(0.7)}.body(ctx)})
                          .frame(150, std::nullopt),
                      "three rows")}));

    return ui::vstack(std::move(sections), ui::HAlign::leading, 24).padding(24).fixedSize();
}

// The scale stays at 2 unless --scale is given; the folder has no usable default, which is why
// --out is required.
struct GalleryOptions {
    std::string out;
    double scale = 2;
};

const bool registeredGallery = registerCommand(80, [](CLI::App& app, SessionAccess session) {
    auto* cmd = app.add_subcommand("gallery", "Render every chart component, light and dark, as PNG and SVG sheets");
    auto o = std::make_shared<GalleryOptions>();
    cmd->add_option("--out", o->out, "directory for the sheets")->required();
    cmd->add_option("--scale", o->scale, "pixels per point")->check(scaleCheck());
    cmd->callback([session, o] {
        Context& ctx = session().context();
        // Set before the toolkit is created, so that reports from its construction onwards reach
        // the log.
        ui::setReporter([](const std::string& m) { Logga::log(m); });
        std::filesystem::path dir = outputFolder(o->out);

        ui::Toolkit toolkit(ctx.resourceDir());
        // One tree serves both appearances; light or dark enters only through the environment
        // passed to each layout.
        View content = sheet(ctx);
        // The paths are collected and printed after both appearances are written, so a failure on
        // the way prints none, even if some files already exist.
        std::ostringstream done;
        for (auto appearance : {ui::Appearance::light, ui::Appearance::dark}) {
            ui::Environment env;
            env.appearance = appearance;
            env.locale = ctx.text().locale();
            // Measure once on a roomy canvas, then lay out on a canvas of the sheet's own size.
            ui::Layout probe = toolkit.layout(content, env, {4000, 4000});
            ui::Size size = probe.root().rect.size();
            // The frame stretches the page over the whole canvas and pins the content to the top
            // leading corner, so the background also covers the strip that rounding up adds.
            View page = content.maxFrame(ui::align::topLeading).background(ui::color(ctx.settings().backgroundColor()));
            // Rounded up, because rounding down could cut off the last fraction of a point: a
            // sheet of 812.3 by 1490.6 gets a canvas of 813 by 1491.
            ui::Layout layout = toolkit.layout(page, env, {std::ceil(size.width), std::ceil(size.height)});
            std::string base = appearance == ui::Appearance::dark ? "gallery-dark" : "gallery-light";
            // All three files come from the same layout, so they agree on positions. The scale
            // goes to the PNG and the SVG; the JSON is made from the layout alone.
            writeOutputFile(dir / (base + ".png"), ui::encodePng(toolkit.rasterize(layout, o->scale)));
            writeOutputFile(dir / (base + ".svg"), toolkit.svg(layout, o->scale));
            writeOutputFile(dir / (base + ".json"), dumpJson(ui::layoutToJson(layout)));
            for (const char* ext : {".png", ".svg", ".json"}) done << (dir / (base + ext)).string() << "\n";
        }
        printOut(done.str());
    });
});

}  // namespace
}  // namespace sysvane::host
