// Drawing: small trees painted into small bitmaps, a few pixels checked.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>

#include "ui/layout_json.hpp"
#include "support/toolkit.hpp"
#include "ui/render.hpp"
#include "ui/report.hpp"

namespace ui {
namespace {

using testing::toolkit;

// Each channel is compared on its own, alpha included. The default tolerance of 0.02 is about 5
// steps out of 255, which leaves room for 8-bit rounding. A NaN in either colour makes its
// comparison false, so it never counts as near.
bool near(const Rgba& got, const Rgba& want, double tol = 0.02) {
    return std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol &&
           std::abs(got.a - want.a) <= tol;
}
::testing::AssertionResult pixelIs(const Bitmap& b, int x, int y, const Rgba& want, double tol = 0.02) {
    // Both colours go into the failure message as hex, so a mismatch can be read without rerunning
    // the test under a debugger.
    Rgba got = b.at(x, y);
    if (near(got, want, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << toHex(got) << ", want "
                                         << toHex(want);
}
// The colour channels are compared along with alpha, so an untouched pixel has to read back as
// zero in all four.
const Rgba kClear{0, 0, 0, 0};

// Sizes are in points and become pixels only in rasterize, so tests at scale 1 can use layout
// coordinates as pixel coordinates. The appearance goes in through the environment at layout time;
// rasterize isn't told about it.
Bitmap paint(const View& v, Size canvas, double scale = 1, Appearance a = Appearance::light) {
    Environment env;
    env.appearance = a;
    return toolkit().rasterize(toolkit().layout(v, env, canvas), scale);
}

TEST(Drawing, ColourFillsItsBoxInEachAppearance) {
    // The 10-point box is centred in the 20-point canvas and covers 5 to 15 on both axes, so (10,
    // 10) is inside it and (2, 2) is bare canvas.
    View v = color(system_colors::red()).frame(10, 10);
    Bitmap light = paint(v, {20, 20});
    EXPECT_TRUE(pixelIs(light, 10, 10, system_colors::red().light));
    EXPECT_TRUE(pixelIs(light, 2, 2, kClear));
    Bitmap dark = paint(v, {20, 20}, 1, Appearance::dark);
    EXPECT_TRUE(pixelIs(dark, 10, 10, system_colors::red().dark));
}

TEST(Drawing, ScaleMultipliesThePixels) {
    // At scale 3 the box from 5 to 15 points covers pixels 15 to 44. Pixels 14 and 16 sit on
    // either side of its edge, so a wrong offset or factor shows up in one of them.
    Bitmap b = paint(color(system_colors::blue()).frame(10, 10), {20, 20}, 3);
    EXPECT_EQ(b.width, 60);
    EXPECT_EQ(b.height, 60);
    EXPECT_TRUE(pixelIs(b, 16, 16, system_colors::blue().light));
    EXPECT_TRUE(pixelIs(b, 14, 14, kClear));
}

TEST(Drawing, ContinuousCornersLeaveTheCornerEmpty) {
    // The shape fills the whole canvas, so only its rounding can leave a corner empty. With a
    // plain arc of radius 10, the centre of pixel (1, 1) lies 8.5 from the arc's centre on each
    // axis, about 12 away and so outside.
    Bitmap b = paint(roundedRectangle(10).fill(system_colors::green()).frame(40, 40), {40, 40});
    EXPECT_TRUE(pixelIs(b, 0, 0, kClear));
    EXPECT_TRUE(pixelIs(b, 1, 1, kClear));
    EXPECT_TRUE(pixelIs(b, 20, 20, system_colors::green().light));
    EXPECT_TRUE(pixelIs(b, 20, 0, system_colors::green().light, 0.1));  // straight edge reaches the top
}

TEST(Drawing, StrokeBorderStaysInsideTheFrame) {
    // The frame runs from 5 to 25, and a 2-point border drawn inside it covers rows 5 and 6. A
    // stroke centred on the edge would cover rows 4 and 5 instead, which the check at (15, 4)
    // would catch.
    Bitmap b = paint(roundedRectangle(5).strokeBorder(system_colors::gray(), 2).frame(20, 20), {30, 30});
    EXPECT_TRUE(pixelIs(b, 15, 5, system_colors::gray().light, 0.05));  // the top line, inside
    EXPECT_TRUE(pixelIs(b, 15, 4, kClear));                             // nothing outside the frame
    EXPECT_TRUE(pixelIs(b, 15, 15, kClear));                            // hollow middle
}

TEST(Drawing, TrimmedRotatedCircleStartsAtTwelve) {
    StrokeStyle s;
    s.lineWidth = 4;
    // An untrimmed circle starts at three o'clock and runs clockwise, so its first quarter ends at
    // six. Turning it back by 90 degrees moves that quarter to between twelve and three.
    View quarter = circle().trim(0, 0.25).stroke(system_colors::blue(), s).rotation(-M_PI / 2).frame(40, 40);
    // The 4-point line is centred on radius 20 and covers distances 18 to 22 from (20, 20). Pixels
    // (26, 1) and (12, 1) both lie about 20 away, so only the trimming can tell them apart.
    Bitmap b = paint(quarter, {40, 40});
    EXPECT_TRUE(pixelIs(b, 26, 1, system_colors::blue().light, 0.1));  // top right: drawn
    EXPECT_TRUE(pixelIs(b, 12, 1, kClear));                            // top left: not yet
    EXPECT_TRUE(pixelIs(b, 2, 20, kClear));                            // nine o'clock: not yet
}

TEST(Drawing, CanvasBackgroundIsDrawnUnderTheWholeCanvasWhenAsked) {
    View v = text("x").canvasBackground(system_colors::purple());
    // The last argument holds the margins, 8 points on each side, so pixel (1, 1) is outside the
    // area the text is laid out in.
    Layout l = toolkit().layout(v, {}, {40, 30}, {8, 8, 8, 8});
    EXPECT_TRUE(pixelIs(toolkit().rasterize(l, 1), 1, 1, kClear));  // not asked for
    // The flag is read while drawing, so the same layout can be painted both ways without laying
    // it out again.
    l.drawsCanvasBackground = true;
    Bitmap drawn = toolkit().rasterize(l, 1);
    EXPECT_EQ(drawn.width, 40);
    EXPECT_TRUE(pixelIs(drawn, 1, 1, system_colors::purple().light));  // under the margins too
}

TEST(Drawing, HiddenAndTransparentViewsDrawNothingOrLess) {
    // The hidden view has the size of the canvas, so any drawing at all would reach the pixel
    // checked.
    Bitmap hidden = paint(color(system_colors::red()).frame(10, 10).hidden(), {10, 10});
    EXPECT_TRUE(pixelIs(hidden, 5, 5, kClear));
    Bitmap faint = paint(color(system_colors::red()).frame(10, 10).opacity(0.5), {10, 10});
    EXPECT_NEAR(faint.at(5, 5).a, 0.5, 0.02);
}

TEST(Drawing, ClipShapeCutsChildren) {
    // The circle has radius 20 about (20, 20), and pixel (1, 1) is about 26 away from there. The
    // red fill reaches that corner before clipping, so an empty pixel there proves the cut.
    View v = color(system_colors::red()).frame(40, 40).clipShape({ShapeKind::circle});
    Bitmap b = paint(v, {40, 40});
    EXPECT_TRUE(pixelIs(b, 1, 1, kClear));
    EXPECT_TRUE(pixelIs(b, 20, 20, system_colors::red().light));
}

TEST(Drawing, TextInkIsInTheForegroundColour) {
    View v = text("H").font(Font::system(40, Weight::black)).foreground(system_colors::blue());
    Environment env;
    // The layout is kept in a variable because it is used twice: to measure the text node and then
    // to draw it.
    Layout l = toolkit().layout(v, env, {60, 60});
    const LayoutNode* t = l.find(Kind::text).front();
    EXPECT_GT(t->rect.height, 40);  // Inter's line is taller than its size
    Bitmap b = toolkit().rasterize(l, 1);
    // Only pixels close to the full text colour are counted, so blended edge pixels mostly drop
    // out. The threshold is low because the test asks for the right colour, not for an exact glyph
    // shape.
    int inked = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (near(b.at(x, y), system_colors::blue().light, 0.05)) ++inked;
    EXPECT_GT(inked, 50);
}

TEST(Drawing, DrawingLeavesLaterMeasurementsAlone) {
    // Two fresh toolkits, so no cached measurement hides the difference.
    auto widthOfText = [](Toolkit& t) {
        View v = text("Memory in use").font(Font::of(TextStyle::subheadline)).fontWeight(Weight::semibold);
        // The temporary layout lives until the end of this statement, long enough for the node's
        // width to be copied out. Keeping the node pointer instead would leave it dangling.
        return t.layout(v, {}, {300, 100}).find(Kind::text).front()->rect.width;
    };
    Toolkit clean{std::filesystem::path(SYSVANE_RESOURCE_DIR)};
    double expected = widthOfText(clean);
    // Two failed measurements of zero would compare equal, so the reference width has to be
    // plausible before it is used.
    ASSERT_GT(expected, 50);

    Toolkit used{std::filesystem::path(SYSVANE_RESOURCE_DIR)};
    // A stretched glyph drawn last leaves its transform behind if nothing resets it.
    View drawn = hstack({text("ab").font(Font::system(40)), symbol("memorychip").resizable().frame(10, 30)});
    // The drawing has to come before the measurement and on the same toolkit. Scale 3 and the 10
    // by 30 symbol both bring in transforms that the text width must not pick up.
    used.rasterize(used.layout(drawn, {}, {120, 60}), 3);
    EXPECT_DOUBLE_EQ(widthOfText(used), expected);
}

TEST(Drawing, PngAndSvgOutputs) {
    Layout l = toolkit().layout(vstack({text("Sysvane"), symbol("cpu")}), {}, {80, 60});
    std::string png = encodePng(toolkit().rasterize(l, 2));
    // The size check is an ASSERT because the substr below throws when its start lies beyond the
    // end of the string.
    ASSERT_GT(png.size(), 8u);
    // The signature's first byte is not a letter, so the comparison starts at index 1.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    std::string svg = toolkit().svg(l, 2);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    // The canvas is 80 points wide and the scale is 2, so the document states a width of 160.
    EXPECT_NE(svg.find("160pt"), std::string::npos);
    EXPECT_THROW(toolkit().rasterize(l, 0), std::invalid_argument);
}

// The encoder's output read back by Cairo's own PNG reader: every pixel as drawn,
// within the rounding that un-premultiplying and premultiplying again allows.
Bitmap decodeWithCairo(const std::string& png) {
    // Cairo's reader pulls the bytes in pieces, so the position has to survive from one callback
    // to the next. It travels through the closure pointer, because a lambda with captures can't be
    // passed as a C callback.
    struct Reader {
        const std::string* bytes;
        std::size_t at = 0;
    } reader{&png};
    auto read = [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // Cairo expects exactly the length it asked for, so a short remainder is an error and not
        // a partial read. The position never passes the end, which keeps this unsigned subtraction
        // from wrapping.
        if (r->bytes->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes->data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
    };
    // Cairo reports failure through the status of the surface it returns, not through a null
    // pointer, so the status is checked before any pixel is touched.
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read, &reader);
    Bitmap out;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        out.width = cairo_image_surface_get_width(s);
        out.height = cairo_image_surface_get_height(s);
        int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < out.height; ++y) {
            // Rows are copied one at a time because the stride may be larger than four bytes times
            // the width. The offset is widened before multiplying so that it is not computed in
            // int.
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            out.pixels.insert(out.pixels.end(), row, row + out.width);
        }
    }
    // The pixel data belongs to the surface, so it may be released only after the rows have been
    // copied. An error surface is destroyed the same way.
    cairo_surface_destroy(s);
    return out;
}

::testing::AssertionResult samePixels(const Bitmap& got, const Bitmap& want) {
    // The sizes have to agree first, because the loop below indexes both pixel arrays with the
    // count of the wanted one.
    if (got.width != want.width || got.height != want.height)
        return ::testing::AssertionFailure()
               << "size " << got.width << "x" << got.height << ", want " << want.width << "x" << want.height;
    for (std::size_t i = 0; i < want.pixels.size(); ++i) {
        // The four bytes of a pixel are compared one by one, so 0x80402010 and 0x80402011 match.
        // Comparing whole words within 1 would reject a one-step difference in any byte but the
        // lowest.
        for (int shift = 0; shift < 32; shift += 8) {
            int a = static_cast<int>((got.pixels[i] >> shift) & 0xFF),
                b = static_cast<int>((want.pixels[i] >> shift) & 0xFF);
            if (std::abs(a - b) > 1)
                return ::testing::AssertionFailure() << "pixel " << i % static_cast<std::size_t>(want.width) << ","
                                                     << i / static_cast<std::size_t>(want.width) << " is " << std::hex
                                                     << got.pixels[i] << ", want " << want.pixels[i];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Drawing, PngReadsBackAsDrawn) {
    // Every alpha with colours up to it (premultiplied), in odd sizes, and a real drawing
    // with transparent corners, text edges and colours.
    Bitmap ramp;
    // Alpha 255 appears twice, in columns 255 and 256, because the value is capped there.
    ramp.width = 257;
    ramp.height = 3;
    for (int y = 0; y < ramp.height; ++y)
        for (std::uint32_t a = 0; a < 257; ++a) {
            std::uint32_t alpha = std::min<std::uint32_t>(a, 255);
            // No channel may exceed alpha in premultiplied data. Red goes from none through half
            // to full over the three rows: at alpha 200 the middle row has red 100, green 66 and
            // blue 200.
            std::uint32_t r = alpha * static_cast<std::uint32_t>(y) / 2, g = alpha / 3, b = alpha;
            ramp.pixels.push_back(alpha << 24 | r << 16 | g << 8 | b);
        }
    Bitmap single;
    single.width = single.height = 1;
    // The bytes are alpha 128, red 64, green 32 and blue 16. All four differ, so swapped channels
    // would be noticed.
    single.pixels = {0x80402010};
    // The optional can be dereferenced unchecked because the literal is six hex digits.
    Layout card = toolkit().layout(vstack({text("Sysvane 42%").foreground(*Color::fromHex("FE9226")), symbol("cpu")})
                                       .canvasBackground(Color::rgb255(26, 51, 77)),
                                   {}, {158, 158}, {16, 16, 16, 16});
    card.drawsCanvasBackground = true;
    Bitmap widget = toolkit().rasterize(card, 3);
    for (const Bitmap* b : {&ramp, &single, &widget}) {
        std::string png = encodePng(*b);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_TRUE(samePixels(decodeWithCairo(png), *b));
    }
    Bitmap empty;
    EXPECT_THROW(encodePng(empty), std::invalid_argument);
}

// Pictures of every shape read back: runs longer than a deflate match, rows
// wider than deflate's window, noise with every alpha, a skewed byte histogram.
TEST(Drawing, PngStreamsOfEveryShapeReadBack) {
    // Pixels are asked for row by row from the left, so callbacks that draw from the generator
    // give the same picture on every run.
    auto make = [](int w, int h, auto pixel) {
        Bitmap b;
        b.width = w;
        b.height = h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.pixels.push_back(pixel(x, y));
        return b;
    };
    std::uint32_t seed = 12345;
    auto random = [&seed] {
        // The fixed seed makes a failure repeatable, and unsigned arithmetic wraps by definition.
        // The lowest 8 bits are dropped because they repeat with short periods in this kind of
        // generator, which leaves 24 usable bits.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto premultiplied = [](std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        // Scaling by alpha keeps each channel at or below it: a red of 200 at alpha 128 becomes
        // 25600 / 255, cut to 100.
        return a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
    };
    // Byte values 1...20, each as often as its Fibonacci number, in a shuffled order.
    std::vector<unsigned char> skewed;
    // f0 runs through 1, 1, 2, 3, 5 and so on up to 6765, for 17710 bytes in all. Such counts give
    // the most lopsided Huffman tree: these 20 symbols alone would want codes of up to 19 bits,
    // while deflate allows 15.
    for (int v = 1, f0 = 1, f1 = 1; v <= 20; ++v, f1 = f0 + f1, f0 = f1 - f0)
        skewed.insert(skewed.end(), static_cast<std::size_t>(f0), static_cast<unsigned char>(v));
    // Each position swaps with a random one at or below it. Without the shuffle, equal bytes would
    // stand in long runs and be coded as matches, not as literals.
    for (std::size_t i = skewed.size() - 1; i > 0; --i) std::swap(skewed[i], skewed[random() % (i + 1)]);
    // Three bytes go into a pixel, so the largest square has a side of 76. It uses 17328 of the
    // 17710 bytes, which keeps every index below in range.
    const int side = static_cast<int>(std::sqrt(static_cast<double>(skewed.size()) / 3));

    // At four bytes a pixel, a row of 8300 is 33200 bytes, more than deflate's window of 32768, so
    // the row above is out of reach. A run of 260 bytes is one longest match of 258 plus 2, and 2
    // is less than the shortest match of 3.
    struct Case {
        const char* name;
        Bitmap bitmap;
    } cases[] = {
        {"flat: runs split at 258 bytes", make(1000, 3, [](int, int) { return 0xFF336699u; })},
        {"a run of 65 pixels, 260 bytes", make(67, 2, [](int x, int) { return x ? 0xFFFFFFFFu : 0xFF000000u; })},
        {"stripes: rows repeat the row above",
         make(300, 40, [](int x, int) { return x % 7 < 3 ? 0xFF204080u : 0x80402010u; })},
        {"wider than deflate's window",
         make(8300, 3, [](int x, int y) { return (x / 5 + y) % 3 ? 0xFFFFFFFFu : 0xFF0000FFu; })},
        {"noise: all literals", make(97, 41,
                                     [&](int, int) {
                                         // One draw supplies alpha, red and green from its 24
                                         // bits, and a second supplies blue.
                                         std::uint32_t r = random();
                                         return premultiplied(r & 0xFF, (r >> 8) & 0xFF, (r >> 16) & 0xFF,
                                                              random() & 0xFF);
                                     })},
        {"skewed bytes", make(side, side,
                              [&](int x, int y) {
                                  std::size_t at = static_cast<std::size_t>(y * side + x) * 3;
                                  // Alpha is 255, so premultiplying changes nothing and the skewed
                                  // bytes reach the encoder as they are.
                                  return 0xFF000000u | std::uint32_t{skewed[at]} << 16 |
                                         std::uint32_t{skewed[at + 1]} << 8 | skewed[at + 2];
                              })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(samePixels(decodeWithCairo(encodePng(c.bitmap)), c.bitmap));
    }
    // A flat picture comes out small.
    EXPECT_LT(encodePng(cases[0].bitmap).size(), 200u);
}

// ---- Symbols -------------------------------------------------------------------

// Every symbol and image asset name the widget views and the live activity use.
const char* const kUsedSymbols[] = {
    "memorychip",
    "memorychip.fill",
    "cpu",
    "internaldrive",
    "network",
    "chart.pie",
    "arrow.clockwise",
    "leaf.arrow.triangle.circlepath",
    "battery.0percent",
    "battery.25percent",
    "battery.50percent",
    "battery.75percent",
    "battery.100percent",
    "battery.100percent.bolt",
    "personalhotspot",
    "wifi",
    "antenna.radiowaves.left.and.right",
    "icons8-icona-della-barra-di-stato-vpn",
    "desktopcomputer",
    "vision.pro",
    "ipad",
    "ipad.homebutton",
    "info.circle.fill",
    "ipodtouch",
    "iphone",
    "iphone.gen2",
    "iphone.homebutton",
};

TEST(Symbols, EveryUsedNameIsOneVisibleGlyph) {
    for (const char* name : kUsedSymbols) {
        SCOPED_TRACE(name);
        // A missing name ends the whole test here, since the checks below need an entry for it.
        // The other checks only record a failure and let the loop go on.
        ASSERT_TRUE(toolkit().symbols().find(name));
        Toolkit::GlyphCheck g = toolkit().checkGlyph(name, 24);
        EXPECT_EQ(g.glyphs, 1);
        EXPECT_EQ(g.unknown, 0);
        EXPECT_GT(g.ink.width, 8);
        EXPECT_GT(g.ink.height, 8);
        // And it puts ink in its frame.
        Bitmap b = paint(symbol(name).resizable().foreground(system_colors::red()).frame(20, 20), {20, 20});
        // Adding the comparison counts 1 for each pixel that is more than half opaque. The limit
        // of 20 is a twentieth of the 400 pixels, low enough for thin outlines.
        int inked = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) inked += b.at(x, y).a > 0.5;
        EXPECT_GT(inked, 20);
    }
}

TEST(Symbols, BatteriesLieOnTheirSide) {
    Toolkit::GlyphCheck upright = toolkit().checkGlyph("battery.50percent", 24);
    EXPECT_GT(upright.ink.height, upright.ink.width);  // the font's own glyph stands
    // The glyph check above measures the outline as the font has it, while the layout gives the
    // box after the turn. The two therefore have opposite proportions.
    Layout l = toolkit().layout(symbol("battery.50percent").font(Font::system(24)), {}, {60, 60});
    Rect r = l.find(Kind::image).front()->rect;
    EXPECT_GT(r.width, r.height);  // drawn turned a quarter
}

TEST(Symbols, UnknownNameDrawsNothingAndIsReportedOnce) {
    std::vector<std::string> messages;
    // The reporter keeps a reference to the local vector, so it has to be removed before the test
    // returns.
    setReporter([&messages](const std::string& m) { messages.push_back(m); });
    // The symbol appears twice, once resizable and once at its natural size, and the view is
    // painted twice. These four uses together may give only one message.
    View v = hstack({symbol("no.such.symbol").resizable().frame(10, 10), symbol("no.such.symbol")});
    Bitmap b = paint(v, {40, 20});
    paint(v, {40, 20});
    setReporter(nullptr);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) ASSERT_TRUE(pixelIs(b, x, y, kClear));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_NE(messages.front().find("no.such.symbol"), std::string::npos);
}

TEST(Symbols, TableRefusesMalformedLines) {
    // The accepted text has both optional attributes, a trailing comment, an empty line and a line
    // that is only a comment.
    EXPECT_NO_THROW(SymbolTable::parse("a e000 x rotate=90 color=FF0000 # ok\n\n# note\n"));
    // Each entry breaks one rule: a missing third field, a code that is not hex, code zero, a
    // 45-degree turn, an unknown attribute, a repeated name, and a colour that is not hex.
    const char* bad[] = {"a e000",
                         "a zz x",
                         "a 0 x",
                         "a e000 x rotate=45",
                         "a e000 x shade=1",
                         "a e000 x\na e001 y",
                         "a e000 x color=red"};
    for (const char* text : bad) EXPECT_THROW(SymbolTable::parse(text), std::runtime_error) << text;
}

// ---- The laid-out tree as JSON --------------------------------------------------------

TEST(LayoutJson, NodesSayWhatTheyShow) {
    ProgressStyle ps;
    ps.name = "bar";
    ps.track = system_colors::gray();
    ps.fill = system_colors::green();
    // The body ignores the fraction it is given. The value, track and fill expected below
    // therefore have to come from the progress node and its style, not from what the body draws.
    ps.makeBody = [](std::optional<double>) { return color(system_colors::green()); };
    GaugeStyle gs;
    gs.tint = system_colors::red();
    View v =
        link("app://x", vstack({text("Hi").font(Font::of(TextStyle::footnote).weighted(Weight::semibold)).lineLimit(1),
                                symbol("cpu").foreground(system_colors::blue()), progress(0.25, 1, ps).frame(50, 6),
                                gauge(0.4, symbol("cpu"), gs).frame(40, 40), text("gone").hidden(),
                                button("UpdateWindgetUIIntent", text("r")).opacity(0.5)}))
            .canvasLink("app://w");
    Environment env;
    // Dark mode decides the hex values below: system blue is 10, 132, 255 there and so reads
    // 0A84FF, where light mode would give 007AFF.
    env.appearance = Appearance::dark;
    nlohmann::ordered_json j = layoutToJson(toolkit().layout(v, env, {200, 300}));
    EXPECT_EQ(j["canvasLink"], "app://w");
    const auto& root = j["root"];
    EXPECT_EQ(root["kind"], "canvasLink");
    const auto& lnk = root["children"][0];
    EXPECT_EQ(lnk["kind"], "link");
    EXPECT_EQ(lnk["url"], "app://x");
    // The link's only child is the stack, so these indices follow the order in which the views are
    // listed above.
    const auto& items = lnk["children"][0]["children"];
    EXPECT_EQ(items[0]["text"], "Hi");
    // The font is written by style name and weight, as it was asked for, not as a resolved size.
    EXPECT_EQ(items[0]["font"], (nlohmann::ordered_json{{"style", "footnote"}, {"weight", "semibold"}}));
    EXPECT_EQ(items[0]["color"], "#FFFFFFFF");  // label colour, dark
    EXPECT_EQ(items[0]["lineLimit"], 1);
    EXPECT_EQ(items[0]["rect"].size(), 4u);
    EXPECT_EQ(items[1]["symbol"], "cpu");
    EXPECT_EQ(items[1]["tint"], "#0A84FFFF");
    // A frame is a node of its own, so the progress view is one level further down. Opacity,
    // hidden and line limit are instead read from the item itself.
    const auto& prog = items[2]["children"][0];
    EXPECT_EQ(prog["kind"], "progress");
    EXPECT_EQ(prog["value"], 0.25);
    EXPECT_EQ(prog["track"], "#8E8E93FF");
    EXPECT_EQ(prog["fill"], "#30D158FF");
    const auto& g = items[3]["children"][0];
    EXPECT_EQ(g["kind"], "gauge");
    EXPECT_EQ(g["value"], 0.4);
    EXPECT_EQ(g["tint"], "#FF453AFF");
    // A hidden view stays in the tree with a mark on it, so the items after it keep their index.
    EXPECT_EQ(items[4]["hidden"], true);
    EXPECT_EQ(items[5]["intent"], "UpdateWindgetUIIntent");
    EXPECT_EQ(items[5]["opacity"], 0.5);
}

}  // namespace
}  // namespace ui
