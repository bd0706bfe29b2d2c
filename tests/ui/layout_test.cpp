// Layout as data: small trees in, the boxes of their leaves out.
#include <gtest/gtest.h>

#include <functional>

#include "fake_measurer.hpp"
#include "ui/layout.hpp"
#include "ui/report.hpp"

namespace ui {
namespace {

using sysvane::testing::FakeMeasurer;

// A leaf's kind and its rectangle in canvas coordinates, as x, y, width and height.
struct Box {
    Kind kind;
    Rect rect;
};

// `build` is a function, so the view is made when the case runs and not when the table is filled.
struct LayoutCase {
    const char* name;
    Size canvas;
    std::function<View()> build;
    std::vector<Box> leaves;  // in tree order
};

// Kinds that are not listed, such as stacks or bar marks, are dropped before the comparison. A
// case that uses another kind of leaf needs it added here, or its box is never checked.
bool isLeaf(Kind k) {
    return k == Kind::color || k == Kind::text || k == Kind::spacer || k == Kind::shape || k == Kind::divider ||
           k == Kind::image;
}

// A colour takes whatever space it is offered, so the fixed frame is what gives the block its
// size.
View block(double w, double h) { return color(system_colors::red()).frame(w, h); }

// Sets one bound and leaves the others open, so the view can still shrink to nothing.
FlexFrameProps maxWidth(double w) {
    FlexFrameProps f;
    f.maxWidth = w;
    return f;
}
// The counterpart with only a lower bound: the view may grow without limit but not go below `w`.
FlexFrameProps minWidth(double w) {
    FlexFrameProps f;
    f.minWidth = w;
    return f;
}

const std::vector<LayoutCase>& cases() {
    static const std::vector<LayoutCase> all = {
        {"least flexible child is offered space first",
         {150, 50},
         [] {
             // Red can vary by 100 and blue without limit, so red goes first and takes half of
             // 150, which is 75. Blue is offered the other 75 but insists on 100. The row is then
             // 175 wide and starts at (150 - 175) / 2 = -12.5. Serving blue first would leave red
             // just 50.
             return hstack(
                 {color(system_colors::red()).frame(maxWidth(100)), color(system_colors::blue()).frame(minWidth(100))},
                 VAlign::center, 0);
         },
         {{Kind::color, {-12.5, 0, 75, 50}}, {Kind::color, {62.5, 0, 100, 50}}}},
        {"spacer takes what is left and adds no gap of its own",
         {200, 40},
         [] {
             // The text is 4 × 8.5 = 34 wide and the block 20, which leaves 200 - 34 - 20 = 146
             // for the spacer. A default gap on either side of it would make that number smaller.
             return hstack({text("abcd"), spacer(), block(20, 20)});
         },
         {{Kind::text, {0, 9.8, 34, 20.4}}, {Kind::spacer, {34, 20, 146, 0}}, {Kind::color, {180, 10, 20, 20}}}},
        {"a spacer of no length leaves its neighbours flush, others keep the default gap",
         {40, 38},
         [] {
             // The canvas is exactly full: three blocks of 10 and one gap of 8 make 38, so the
             // spacer gets 0. The blocks around it touch at 10, while the last two are 8 apart.
             return vstack({block(10, 10), spacer(0), block(10, 10), block(10, 10)});
         },
         {{Kind::color, {15, 0, 10, 10}},
          {Kind::spacer, {20, 10, 0, 0}},
          {Kind::color, {15, 10, 10, 10}},
          {Kind::color, {15, 28, 10, 10}}}},
        {"spacer keeps its minimum length, the text truncates",
         {100, 20},
         [] {
             // Sixteen characters want 136. The spacer's 12 are held back first, so the text gets
             // 100 - 12 = 88.
             return hstack({text("abcdefghijklmnop").lineLimit(1), spacer(12)}, VAlign::center, 0);
         },
         {{Kind::text, {0, -0.2, 88, 20.4}}, {Kind::spacer, {88, 10, 12, 0}}}},
        {"default padding insets the proposal by 16",
         {100, 100},
         [] { return color(system_colors::red()).padding(); },
         {{Kind::color, {16, 16, 68, 68}}}},
        {"edge padding",
         {100, 100},
         [] { return block(10, 10).padding(Edges::top, 3).padding(Edges::leading, 10); },
         {{Kind::color, {50, 46.5, 10, 10}}}},
        {"fixed frame aligns its child",
         {100, 100},
         [] { return text("ab").frame(80, 40, align::topLeading); },
         {{Kind::text, {10, 30, 17, 20.4}}}},
        {"offset moves only the drawing",
         {100, 100},
         [] {
             // The stack is laid out as if nothing moved, with its blocks at y 30 and 50. The
             // offset then shifts the first from (40, 30) to (45, 37), and the second stays put.
             return vstack({block(20, 20).offset(5, 7), block(20, 20)}, HAlign::center, 0);
         },
         {{Kind::color, {45, 37, 20, 20}}, {Kind::color, {40, 50, 20, 20}}}},
        {"text shrinks to fit before it truncates",
         {60, 30},
         [] { return text("abcdefghij").lineLimit(1).minimumScaleFactor(0.5); },
         {{Kind::text, {0, 7.8, 60, 14.4}}}},
        {"text below its minimum scale truncates",
         {30, 30},
         [] { return text("abcdefghij").lineLimit(1).minimumScaleFactor(0.5); },
         {{Kind::text, {0, 9.9, 30, 10.2}}}},
        {"text without a line limit wraps",
         {50, 100},
         [] { return text("abcdefghij"); },
         {{Kind::text, {0, 29.6, 50, 40.8}}}},
        {"vstack aligns leading with 8 between",
         {100, 100},
         [] {
             // The stack is as wide as its widest child, 30, so both blocks start at x 35. The
             // second is at 36 + 10 + 8 = 54.
             return vstack({block(10, 10), block(30, 10)}, HAlign::leading);
         },
         {{Kind::color, {35, 36, 10, 10}}, {Kind::color, {35, 54, 30, 10}}}},
        {"zstack aligns its children",
         {100, 100},
         [] {
             // The larger block sets the stack's size, 40 by 40 at (30, 30). The small one shares
             // its bottom right corner: 30 + 40 - 10 = 60.
             return zstack({block(40, 40), block(10, 10)}, align::bottomTrailing);
         },
         {{Kind::color, {30, 30, 40, 40}}, {Kind::color, {60, 60, 10, 10}}}},
        {"unbounded frame fills and aligns",
         {100, 50},
         [] { return text("ab").maxFrame(align::topLeading); },
         {{Kind::text, {0, 0, 17, 20.4}}}},
        {"divider is one device pixel across a vstack",
         {100, 100},
         [] {
             // The divider is a third of a point thick, making the stack 10.33 high and its top
             // (100 - 10.33) / 2 = 44.83. It also takes the full width on offer, so the stack is
             // 100 wide and the block is centred within that.
             return vstack({block(50, 10), divider()}, HAlign::center, 0);
         },
         {{Kind::color, {25, 44.83, 50, 10}}, {Kind::divider, {0, 54.83, 100, 0.33}}}},
        {"divider stands upright in an hstack",
         {100, 40},
         [] {
             // The same line turned by the stack's direction: it now takes the height, and its
             // third of a point counts in the width, 20.33 in all.
             return hstack({block(10, 40), divider(), block(10, 40)}, VAlign::center, 0);
         },
         {{Kind::color, {39.83, 0, 10, 40}}, {Kind::divider, {49.83, 0, 0.33, 40}}, {Kind::color, {50.17, 0, 10, 40}}}},
        {"higher layout priority is served first",
         {100, 20},
         [] {
             // Both texts want 85. The second is served first because of its priority and gets all
             // of it, which leaves 15 for the first although it comes earlier in the row.
             return hstack({text("aaaaaaaaaa").lineLimit(1), text("bbbbbbbbbb").lineLimit(1).layoutPriority(1)},
                           VAlign::center, 0);
         },
         {{Kind::text, {0, -0.2, 15, 20.4}}, {Kind::text, {15, -0.2, 85, 20.4}}}},
        {"resizable symbol takes the frame",
         {100, 100},
         [] { return symbol("cpu").resizable().frame(30, 14); },
         {{Kind::image, {35, 43, 30, 14}}}},
        {"symbol keeps its own size at the font's size",
         {100, 100},
         [] { return symbol("cpu").font(Font::of(TextStyle::footnote)); },
         {{Kind::image, {43.5, 43.5, 13, 13}}}},
        {"hidden views still take their space",
         {100, 100},
         [] {
             // The hidden block is still among the layout's nodes and still pushes its neighbour
             // to x 50. Without its space the visible block would be centred at 45.
             return hstack({block(10, 10).hidden(), block(10, 10)}, VAlign::center, 0);
         },
         {{Kind::color, {40, 45, 10, 10}}, {Kind::color, {50, 45, 10, 10}}}},
        {"empty views are skipped by stacks",
         {100, 100},
         [] {
             // The empty view yields no leaf and no gap of its own: 10 + 8 + 10 = 28 starts at 36.
             // Counted as a child it would bring a second gap of 8.
             return hstack({block(10, 10), View(), block(10, 10)});
         },
         {{Kind::color, {36, 45, 10, 10}}, {Kind::color, {54, 45, 10, 10}}}},
    };
    return all;
}

// The parameter is an index into cases(), not the case itself.
class LayoutTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LayoutTable, LeavesGetTheirBoxes) {
    const LayoutCase& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    FakeMeasurer measurer;
    Environment env;
    // The environment and the margins are left at their defaults, so a box depends on the view,
    // the canvas and the measurer.
    Layout layout = layoutView(c.build(), env, c.canvas, {}, measurer);
    std::vector<Box> got;
    for (const auto& n : layout.nodes)
        if (isLeaf(n.kind())) got.push_back({n.kind(), n.rect});
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(got.size(), c.leaves.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("leaf " + std::to_string(k));
        EXPECT_EQ(got[k].kind, c.leaves[k].kind);
        // The table gives two decimals, such as 0.33 for a third, so an exact comparison would
        // fail.
        EXPECT_NEAR(got[k].rect.x, c.leaves[k].rect.x, 0.01);
        EXPECT_NEAR(got[k].rect.y, c.leaves[k].rect.y, 0.01);
        EXPECT_NEAR(got[k].rect.width, c.leaves[k].rect.width, 0.01);
        EXPECT_NEAR(got[k].rect.height, c.leaves[k].rect.height, 0.01);
    }
}

// The end of the range is exclusive and follows the table, so a new row becomes a test without a
// change here.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutTable, ::testing::Range<std::size_t>(0, cases().size()));

TEST(Layout, TextRecordsHowItWasFitted) {
    FakeMeasurer measurer;
    // The text wants 85 and has 60, so it is scaled by 60 / 85, about 0.71. That is above the
    // minimum of 0.5, and nothing is cut.
    Layout shrunk = layoutView(text("abcdefghij").lineLimit(1).minimumScaleFactor(0.5), {}, {60, 30}, {}, measurer);
    const LayoutNode* t = shrunk.find(Kind::text).front();
    EXPECT_NEAR(t->fit.fontScale, 60.0 / 85.0, 0.001);
    EXPECT_FALSE(t->fit.truncated);

    // Fitting 30 would take a scale of 0.35. Shrinking stops at 0.5, where the text is still 42.5
    // wide, and the rest is cut.
    Layout cut = layoutView(text("abcdefghij").lineLimit(1).minimumScaleFactor(0.5), {}, {30, 30}, {}, measurer);
    EXPECT_TRUE(cut.find(Kind::text).front()->fit.truncated);
    EXPECT_DOUBLE_EQ(cut.find(Kind::text).front()->fit.fontScale, 0.5);
}

// Widths that keep their full size until the font is a tenth smaller, as a font's
// rounded advances can: the proportional estimates stall just above the room, and
// the text still shrinks within its minimum instead of being cut.
TEST(Layout, TextWhoseWidthShrinksInStepsStillFits) {
    class Stepped final : public TextMeasurer {
    public:
        Size measureText(const TextRequest& r) override {
            // The first estimate, 66.68 / 67 = 0.995, still measures 67. The width first gives way
            // at 0.9, where it drops to 60.3.
            double scale = r.fontScale > 0.9 ? 1.0 : r.fontScale;
            return {67 * scale, 20 * r.fontScale};
        }
        // The view under test holds one text and no symbol, so no image size has to be given.
        std::optional<Size> imageSize(std::string_view, bool, double) override { return std::nullopt; }
    } measurer;
    Layout l = layoutView(text("Memory").lineLimit(1).minimumScaleFactor(0.45), {}, {66.68, 30}, {}, measurer);
    const LayoutNode* t = l.find(Kind::text).front();
    EXPECT_FALSE(t->fit.truncated);
    EXPECT_LE(t->rect.width, 66.68);
    EXPECT_NEAR(t->fit.fontScale, 0.9, 0.01);  // the largest that fits, not the minimum
}

TEST(Layout, CanvasMarginsAndTheFirstCanvasBackground) {
    FakeMeasurer measurer;
    View content =
        color(system_colors::red()).canvasBackground(system_colors::blue()).canvasBackground(system_colors::green());
    Layout l = layoutView(content, {}, {200, 100}, {10, 20, 30, 40}, measurer);
    // The margins run top, leading, bottom, trailing: the content starts at (20, 10) and keeps 200
    // - 20 - 40 = 140 by 100 - 10 - 30 = 60.
    EXPECT_EQ(l.find(Kind::color).front()->rect, (Rect{20, 10, 140, 60}));
    ASSERT_TRUE(l.canvasBackground);
    EXPECT_EQ(*l.canvasBackground, system_colors::green());  // the outermost is met first
    EXPECT_FALSE(l.drawsCanvasBackground);                   // the caller decides
}

TEST(Layout, StyleIsInheritedAndOpacityMultiplies) {
    FakeMeasurer measurer;
    View v = vstack({text("a"), text("b").font(Font::of(TextStyle::caption2)).foreground(system_colors::red())})
                 .font(Font::of(TextStyle::footnote))
                 .fontWeight(Weight::bold)
                 .opacity(0.5);
    // A second opacity is put around the one already in `v`, so the texts end at 0.5 × 0.5 = 0.25.
    // Font and colour work differently: the setting nearest the text replaces the outer one.
    Layout l = layoutView(v.opacity(0.5), {}, {100, 100}, {}, measurer);
    auto texts = l.find(Kind::text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->style.effectiveFont().pointSize(), 13);
    EXPECT_EQ(texts[0]->style.effectiveFont().resolvedWeight(), Weight::bold);
    // No colour is set around the first text, so it falls back to the label colour.
    EXPECT_EQ(texts[0]->style.foreground, system_colors::label());
    EXPECT_EQ(texts[1]->style.effectiveFont().pointSize(), 11);
    EXPECT_EQ(texts[1]->style.foreground, system_colors::red());
    EXPECT_DOUBLE_EQ(texts[1]->style.opacity, 0.25);
}

TEST(Layout, AFixedSizeFontTakesTheWeightSetAroundItUnlessItNamesOne) {
    FakeMeasurer measurer;
    // Three ways to meet the bold set around them: a size without a weight, a size with its own
    // weight, and no font at all. Only the second resists it.
    View v = vstack({text("a").font(Font::system(50)), text("b").font(Font::system(50, Weight::light)), text("c")})
                 .fontWeight(Weight::bold);
    Layout l = layoutView(v, {}, {200, 200}, {}, measurer);
    auto texts = l.find(Kind::text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->style.effectiveFont().pointSize(), 50);
    EXPECT_EQ(texts[0]->style.effectiveFont().resolvedWeight(), Weight::bold);
    EXPECT_EQ(texts[1]->style.effectiveFont().resolvedWeight(), Weight::light);
    EXPECT_EQ(texts[2]->style.effectiveFont().resolvedWeight(), Weight::bold);
    // Taken alone, the same font resolves to regular. A font must therefore remember that no
    // weight was given, or the bold around it could not apply above.
    EXPECT_EQ(Font::system(50).resolvedWeight(), Weight::regular);
}

TEST(Layout, GeometryReaderBuildsItsBodyForTheOfferedSize) {
    FakeMeasurer measurer;
    Size seen;
    // `seen` is captured by reference and written during layout, so it has to outlive the
    // layoutView call. If the body is built more than once, the last size offered is the one
    // checked.
    View v = geometryReader([&seen](Size s) {
                 seen = s;
                 return block(s.width / 2, s.height);
             }).frame(80, 6);
    Layout l = layoutView(v, {}, {100, 100}, {}, measurer);
    EXPECT_EQ(seen, (Size{80, 6}));
    // The frame is centred at (10, 47). The body is half its width and sits at the frame's leading
    // edge, x 10; centred in it, it would be at 30.
    EXPECT_EQ(l.find(Kind::color).front()->rect, (Rect{10, 47, 40, 6}));
}

TEST(Layout, BarMarksStackEndToEnd) {
    FakeMeasurer measurer;
    // Positive values share the width: 1 + 3 = 4 over 100 points gives 25 a unit, hence 25 and 75.
    // If -2 entered the sum, the first two would come out wider.
    View chart = barChart({{"a", "X", 1, system_colors::red()},
                           {"b", "X", 3, system_colors::blue()},
                           {"c", "X", -2, system_colors::green()}})
                     .frame(100, 10);
    Layout l = layoutView(chart, {}, {100, 10}, {}, measurer);
    auto marks = l.find(Kind::barMark);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0]->rect, (Rect{0, 0, 25, 10}));
    EXPECT_EQ(marks[1]->rect, (Rect{25, 0, 75, 10}));
    EXPECT_EQ(marks[2]->rect.width, 0);  // a negative value takes no room
}

TEST(Layout, BadMeasurementsReadAsZeroAndAreReportedOnce) {
    std::vector<std::string> messages;
    // The reporter is shared state and captures the local `messages`, so it is cleared again as
    // soon as the layout is done. Left in place, it would write to a destroyed vector in a later
    // test.
    setReporter([&messages](const std::string& m) { messages.push_back(m); });
    FakeMeasurer measurer;
    View v = hstack({symbol("broken.symbol"), symbol("broken.symbol"), symbol("unknown.symbol")});
    Layout l = layoutView(v, {}, {100, 100}, {}, measurer);
    setReporter(nullptr);
    for (const auto* img : l.find(Kind::image)) EXPECT_EQ(img->rect.size(), (Size{0, 0}));
    // Three symbols without a usable size produce a single message, so a repeated problem does not
    // flood the log.
    EXPECT_EQ(messages.size(), 1u);
}

TEST(HitRegions, InnerTargetsWinAndTheCanvasLinkCoversTheRest) {
    FakeMeasurer measurer;
    View v =
        hstack({link("app://a", block(20, 20)), button("Refresh", block(20, 20)),
                link("app://hidden", block(20, 20)).hidden(), button("Off", block(20, 20)).disabled(), block(20, 20)},
               VAlign::center, 0)
            .canvasLink("app://widget");
    Layout l = layoutView(v, {}, {100, 20}, {}, measurer);
    auto regions = hitRegions(l);
    // The link, the enabled button and the canvas link. The hidden and the disabled view give no
    // region, and the last block was never a target.
    ASSERT_EQ(regions.size(), 3u);
    // Each block is 20 wide and the row fills the canvas, so the probes at 5, 25, 45, 65 and 85
    // fall into the five blocks in turn.
    auto at = [&](double x) { return hitTest(regions, {x, 10}); };
    EXPECT_EQ(at(5)->target, "app://a");
    EXPECT_EQ(at(5)->type, HitRegion::Type::link);
    EXPECT_EQ(at(25)->target, "Refresh");
    EXPECT_EQ(at(25)->type, HitRegion::Type::intent);
    EXPECT_EQ(at(45)->target, "app://widget");  // hidden link
    EXPECT_EQ(at(65)->target, "app://widget");  // disabled button
    EXPECT_EQ(at(85)->type, HitRegion::Type::canvas);
}

TEST(HitRegions, NoCanvasLinkMeansNoFallback) {
    FakeMeasurer measurer;
    Layout l = layoutView(link("app://a", block(20, 20)), {}, {100, 100}, {}, measurer);
    auto regions = hitRegions(l);
    // The block is centred at 40 to 60, so the middle hits the link. At (1, 1) there is nothing
    // beneath, and without a canvas link the result is empty.
    EXPECT_TRUE(hitTest(regions, {50, 50}));
    EXPECT_FALSE(hitTest(regions, {1, 1}));
}

}  // namespace
}  // namespace ui
