// SVG documents written by the painter: marks in pixels with their styles,
// every reference defined, and glyph outlines kept between documents without
// changing what a document says.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "support/toolkit.hpp"
#include "ui/render.hpp"
#include "ui/svg_sink.hpp"

namespace ui {
namespace {

using testing::toolkit;

std::string svgOf(Toolkit& t, const View& v, Size canvas, double scale = 2) {
    return t.svg(t.layout(v, {}, canvas), scale);
}

TEST(SvgNumbers, AreShortAndRoundedToTheirDecimals) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    for (const Case& c : {Case{0, 3, "0"}, Case{2, 3, "2"}, Case{-1.5, 3, "-1.5"}, Case{0.1234567, 3, "0.123"},
                          Case{0.0005, 3, "0.001"}, Case{-0.0004, 3, "0"}, Case{12.05, 6, "12.05"},
                          Case{0.000001, 6, "0.000001"}, Case{1431, 3, "1431"}, Case{100.0 * 122 / 255, 6, "47.843137"},
                          Case{NAN, 3, "0"}, Case{INFINITY, 3, "0"}, Case{1e15, 3, "1000000000"}}) {
        std::string out;
        appendSvgNumber(out, c.value, c.decimals);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

// Shapes land in pixels: a 10-point square at (5, 5) at scale 2 is 20 pixels at (10, 10).
TEST(SvgDocument, ShapesAreWrittenInPixelsWithTheirStyle) {
    std::string doc = svgOf(toolkit(), color(Color(Rgba{1, 0, 1, 1})).frame(10, 10), {20, 20});
    EXPECT_EQ(doc.rfind("<?xml", 0), 0u);
    EXPECT_NE(doc.find("width=\"40pt\" height=\"40pt\" viewBox=\"0 0 40 40\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("fill:rgb(100%,0%,100%);fill-opacity:1\" d=\"M 10 10 L 30 10 L 30 30 L 10 30 Z"),
              std::string::npos)
        << doc;

    StrokeStyle dashed;
    dashed.lineWidth = 3;
    dashed.cap = LineCap::round;
    dashed.dash = {2, 1};
    doc = svgOf(toolkit(), rectangle().stroke(Color(Rgba{0, 0, 1, 0.5}), dashed).frame(10, 10), {10, 10});
    EXPECT_NE(doc.find("stroke-width:6;stroke-linecap:round;stroke-linejoin:miter;stroke-miterlimit:10;"
                       "stroke-dasharray:4,2;stroke-dashoffset:0;stroke:rgb(0%,0%,100%);stroke-opacity:0.5"),
              std::string::npos)
        << doc;

    // A quarter turn about the centre moves the square's corners, not the style.
    doc = svgOf(toolkit(), color(Color(Rgba{1, 0, 0, 1})).frame(10, 4).rotation(M_PI / 2).frame(10, 10), {10, 10});
    EXPECT_NE(doc.find("d=\"M 14 0 L 14 20 L 6 20 L 6 0 Z"), std::string::npos) << doc;
}

TEST(SvgDocument, EveryReferenceIsDefinedOnceAndEveryGroupCloses) {
    StrokeStyle dashed;
    dashed.dash = {3, 2};
    View tree = vstack({
        text({TextRun{"Used ", std::nullopt}, TextRun{"87%", Color(Rgba{1, 0, 1, 1})}})
            .foreground(Color(Rgba{0, 0, 1, 1})),
        text("Memory memory").opacity(0.5),
        hstack({symbol("memorychip"), symbol("cpu").resizable().frame(30, 12)}),
        roundedRectangle(6).stroke(Color(Rgba{0, 1, 0, 1}), dashed).frame(40, 20).clipShape({ShapeKind::circle}),
    });
    std::string doc = svgOf(toolkit(), tree, {160, 160});

    std::set<std::string> ids;
    std::regex idPattern("id=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), idPattern); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(ids.insert((*it)[1]).second) << "defined twice: " << (*it)[1];
    std::regex refPattern("(?:href=\"#|url\\(#)([^\")]+)");
    int refs = 0;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), refPattern); it != std::sregex_iterator(); ++it, ++refs)
        EXPECT_TRUE(ids.count((*it)[1])) << "not defined: " << (*it)[1];
    EXPECT_GT(refs, 10);  // glyphs of both texts and both symbols, and the clip

    auto count = [&](const std::string& s) {
        std::size_t n = 0;
        for (auto at = doc.find(s); at != std::string::npos; at = doc.find(s, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<g"), count("</g>"));
    EXPECT_EQ(count("<g opacity=\"0.5\">"), 1u);
    EXPECT_EQ(count("clip-path=\"url(#"), 1u);
    // The coloured run in its own colour, the rest of the text in the foreground.
    EXPECT_EQ(count("fill:rgb(100%,0%,100%)"), 1u);
    EXPECT_GE(count("fill:rgb(0%,0%,100%)"), 1u);
}

// Outlines and glyph runs kept from earlier documents (the same texts at other
// sizes, widths and colours) give the same document as a toolkit that starts
// afresh, but for the numbers glyphs are named by.
TEST(SvgDocument, KeptOutlinesChangeNothingButNames) {
    View tree = vstack({text("Storage 42%").font(Font::system(13)), symbol("cpu"),
                        text({TextRun{"1.2 GB ", std::nullopt}, TextRun{"free", Color(Rgba{0, 1, 0, 1})}}),
                        text("A label long enough to wrap here").frame(60, 40)});
    auto unnamed = [](const std::string& doc) { return std::regex_replace(doc, std::regex("glyph[0-9]+-"), "glyph-"); };
    Toolkit fresh{std::filesystem::path(SYSVANE_RESOURCE_DIR)};
    std::string first = svgOf(fresh, tree, {120, 80});

    Toolkit used{std::filesystem::path(SYSVANE_RESOURCE_DIR)};
    svgOf(used,
          vstack({text("Storage 42%").font(Font::system(40)), symbol("memorychip"),
                  text({TextRun{"1.2 GB ", std::nullopt}, TextRun{"free", Color(Rgba{1, 0, 0, 1})}}),
                  text("A label long enough to wrap here").frame(120, 40)}),
          {300, 160});
    svgOf(used, tree, {120, 80}, 3);
    std::string again = svgOf(used, tree, {120, 80});
    EXPECT_EQ(unnamed(again), unnamed(first));
    EXPECT_EQ(svgOf(used, tree, {120, 80}), again);
}

}  // namespace
}  // namespace ui
