// The view toolkit's cost per render: build + layout + drawing of a medium
// widget-sized tree at 3x, and separately the PNG encoding of the result
// (the toolkit's encoder against Cairo's own writer, measured in the same run)
// and the SVG document. Counters give the output sizes in bytes.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>

#include "context.hpp"
#include "platform/fixture/fixture_platform.hpp"
#include "presentation/chart_components.hpp"
#include "presentation/widget_chrome.hpp"
#include "ui/render.hpp"

namespace {

using namespace sysvane;
namespace sc = ui::system_colors;

// The benchmarks share one World and split a render into stages. mediumTree builds a view from the
// World's context, layoutWidget places it under the environment from medium(), and the toolkit
// turns that layout into a bitmap or an SVG string. A benchmark of a late stage runs the earlier
// ones once before its loop, so only the stage it names is timed. Context is built from *platform,
// so platform must stay declared above it: members are constructed in order and destroyed in
// reverse.
struct World {
    std::unique_ptr<platform::Platform> platform = platform::makeFixturePlatformFromText("{}", "bench");
    Context context{*platform, SYSVANE_RESOURCE_DIR};
    ui::Toolkit toolkit{std::filesystem::path(SYSVANE_RESOURCE_DIR)};
};

// The static is built on the first call and then reused. Callers fetch it before their timing
// loop, so construction never counts towards an iteration.
World& world() {
    static World w;
    return w;
}

// A medium memory-style widget: gauge, refresh button, percentage, byte line, four detail rows.
ui::View mediumTree(Context& ctx) {
    const SharedSettings& s = ctx.settings();
    const double GiB = 1024.0 * 1024 * 1024;
    // The sample figures agree with each other: 3.1 of 6 GiB is about 0.517, which rounds to the
    // 0.52 given to the gauge and the "52%" text. Change them together.
    ui::View gaugeView = ui::gauge(0.52, ui::symbol("memorychip").resizable().frame(25, 20).foreground(s.iconsColor()),
                                   [&] {
                                       // The lambda is called on the spot, so one field can be set
                                       // while the rest keep their defaults. The tint is asked for
                                       // at the same 0.52 the gauge shows.
                                       ui::GaugeStyle g;
                                       g.tint = s.chartsColor(0.52);
                                       return g;
                                   }())
                             .frame(55, 50)
                             .padding(ui::Edges::top, 4);
    ui::View left = ui::vstack(
        {ui::hstack({gaugeView, ui::spacer(), WidgetRefreshButton{WidgetRefreshButton::Padding::medium}.body()},
                    ui::VAlign::top),
         ui::spacer(),
         ui::text("52%")
             .font(ui::Font::of(ui::TextStyle::largeTitle))
             .fontWeight(ui::Weight::bold)
             .foreground(s.labelsColor())
             .lineLimit(1)
             .minimumScaleFactor(0.6),
         ui::spacer(),
         UsedOfTotalText{static_cast<std::int64_t>(3.1 * GiB), static_cast<std::int64_t>(6 * GiB),
                         ByteCountStyle::memory, ui::TextStyle::footnote}
             .body(ctx, true)},
        ui::HAlign::leading);
    // Each row's fraction is roughly its amount over 6 GB, for example 1.52 / 6 = 0.25. The
    // fromHex result is dereferenced directly, so its literal has to remain a valid colour.
    ui::View right = ui::vstack({DetailBarRow{"home_ACTIVE", "1.52 GB", 0.25, sc::red()}.body(ctx),
                                 DetailBarRow{"home_INACTIVE", "1.1 GB", 0.18, *ui::Color::fromHex("FE9226")}.body(ctx),
                                 DetailBarRow{"home_WIRED", "812 MB", 0.13, sc::link()}.body(ctx),
                                 DetailBarRow{"home_COMPRESSOR", "402 MB", 0.07, sc::purple()}.body(ctx)});
    // Both columns get an unlimited maximum width, so neither is held to the natural width of its
    // content.
    ui::View content = ui::hstack({left.frame([] {
                                       ui::FlexFrameProps f;
                                       f.maxWidth = ui::kInfinity;
                                       return f;
                                   }()),
                                   ui::spacer(12), right.frame([] {
                                       ui::FlexFrameProps f;
                                       f.maxWidth = ui::kInfinity;
                                       return f;
                                   }())})
                           .maxFrame();
    return widgetURL(containerBackground(content, s.backgroundColor()), "sysvane://action?cleanRam");
}

WidgetEnvironment medium() {
    WidgetEnvironment env;
    env.family = WidgetFamily::systemMedium;
    return env;
}

void BM_LayoutAndDraw_Medium3x(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        // The tree is rebuilt in every iteration, so view construction and the settings reads
        // behind its colours are part of the measured time.
        WidgetLayout layout = layoutWidget(w.toolkit, mediumTree(w.context), medium());
        ui::Bitmap bitmap = w.toolkit.rasterize(layout, 3);
        benchmark::DoNotOptimize(bitmap.pixels.data());
    }
}
BENCHMARK(BM_LayoutAndDraw_Medium3x)->Unit(benchmark::kMicrosecond);

// Same loop without rasterize: subtracting this result from the layout-and-draw one gives the
// approximate cost of drawing.
void BM_LayoutOnly_Medium(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        WidgetLayout layout = layoutWidget(w.toolkit, mediumTree(w.context), medium());
        benchmark::DoNotOptimize(layout.nodes.data());
    }
}
BENCHMARK(BM_LayoutOnly_Medium)->Unit(benchmark::kMicrosecond);

void BM_PngEncode_Medium3x(benchmark::State& state) {
    World& w = world();
    // Drawn once outside the loop, leaving the encoder alone in the timing.
    ui::Bitmap bitmap = w.toolkit.rasterize(layoutWidget(w.toolkit, mediumTree(w.context), medium()), 3);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string png = ui::encodePng(bitmap);
        // Overwritten each time, so the counter reports the size of one output, not a sum over
        // iterations.
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PngEncode_Medium3x)->Unit(benchmark::kMicrosecond);

// Cairo hands over the PNG in successive pieces, so each call must append to the string behind
// closure, not replace it.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string cairoPng(const ui::Bitmap& bitmap) {
    // The surface borrows the bitmap's pixels without copying, so the bitmap must outlive it. The
    // const_cast only satisfies Cairo's signature, as writing a PNG just reads them. The stride is
    // width * 4 because rows are packed 32-bit pixels: 100 pixels take 400 bytes.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.pixels.data())), CAIRO_FORMAT_ARGB32,
        bitmap.width, bitmap.height, bitmap.width * 4);
    std::string out;
    cairo_surface_write_to_png_stream(surface, appendBytes, &out);
    cairo_surface_destroy(surface);
    return out;
}

// The reference: Cairo's PNG writer on the same bitmap.
void BM_PngEncodeCairo_Medium3x(benchmark::State& state) {
    World& w = world();
    ui::Bitmap bitmap = w.toolkit.rasterize(layoutWidget(w.toolkit, mediumTree(w.context), medium()), 3);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string png = cairoPng(bitmap);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PngEncodeCairo_Medium3x)->Unit(benchmark::kMicrosecond);

void BM_SvgDraw_Medium3x(benchmark::State& state) {
    World& w = world();
    // SVG output starts from the layout, not from a bitmap, so no rasterizing is needed even in
    // the setup.
    WidgetLayout layout = layoutWidget(w.toolkit, mediumTree(w.context), medium());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string svg = w.toolkit.svg(layout, 3);
        bytes = svg.size();
        benchmark::DoNotOptimize(svg.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SvgDraw_Medium3x)->Unit(benchmark::kMicrosecond);

}  // namespace
