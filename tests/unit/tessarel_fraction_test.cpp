// Fraction constructs and the size that auto-size leaves.

#include "tessarel_fixture.h"

using namespace tessarel;

namespace {

TEST_F(TessarelTest, SimpleFractionGeometry)
{
    const auto outcome = Draw("\\frac{{1}{2}}");
    EXPECT_EQ(Runs(outcome.Canvas), "0,1:1 | 0,20:2");
    EXPECT_EQ(Bars(outcome.Canvas), "0,17-6,17");
    ASSERT_EQ(outcome.Canvas.Lines.size(), 1u);
    EXPECT_EQ(outcome.Canvas.Lines[0].Color, clWindowText);
    EXPECT_EQ(Label.Width(), 6);
    EXPECT_EQ(Label.Height(), 46);
}

// D = round(-0.75 * Height), halves to even; the numerator's top at Y - D, the bar at
// Y + D, the denominator's top at Y - D + round(2.4 * D). The line itself sits at 1 + D.
TEST_F(TessarelTest, FractionOffsetsByFontHeight)
{
    struct {
        std::int32_t height, numeratorTop, bar, denominatorTop;
    } cases[] = {
        {-10, 1, 17, 20}, {-11, 1, 17, 20}, {-13, 1, 21, 25}, {-14, 1, 21, 25}, {-16, 1, 25, 30}, {-18, 1, 29, 35},
    };
    for (const auto& c : cases) {
        Label.Font().SetHeight(c.height);
        const auto outcome = Draw("\\frac{{1}{2}}");
        ASSERT_EQ(outcome.Canvas.Texts.size(), 2u);
        EXPECT_EQ(outcome.Canvas.Texts[0].Y, c.numeratorTop) << c.height;
        EXPECT_EQ(outcome.Canvas.Lines.at(0).From.Y, c.bar) << c.height;
        EXPECT_EQ(outcome.Canvas.Texts[1].Y, c.denominatorTop) << c.height;
    }
}

struct TFractionCase {
    const char* caption;
    const char* runs;
    const char* bars;
};

std::ostream& operator<<(std::ostream& os, const TFractionCase& c) { return os << c.caption; }

class FractionCuts : public TessarelTest, public ::testing::WithParamInterface<TFractionCase> {};

TEST_P(FractionCuts, RunsAndBars)
{
    const auto outcome = Draw(GetParam().caption);
    ASSERT_FALSE(outcome.ErrorClass) << outcome.ErrorMessage;
    EXPECT_EQ(Runs(outcome.Canvas), GetParam().runs);
    EXPECT_EQ(Bars(outcome.Canvas), GetParam().bars);
}

INSTANTIATE_TEST_SUITE_P(
    Tessarel, FractionCuts,
    ::testing::Values(
        TFractionCase{"a=\\frac{{1}{2}}+b", "0,9:a= | 12,1:1 | 12,20:2 | 18,9:+b", "12,17-18,17"},
        // only the first construct moves the line
        TFractionCase{"\\frac{{1}{2}}\\frac{{3}{45}}", "0,1:1 | 0,20:2 | 6,1:3 | 6,20:45", "0,17-6,17 | 6,17-18,17"},
        TFractionCase{"\\FRAC{{a}{b}}", "0,1:a | 0,20:b", "0,17-6,17"},
        TFractionCase{"\\Frac{{a}{bcd}}", "0,1:a | 0,20:bcd", "0,17-18,17"},
        // no "}}": the construct is the numerator alone, and the rest is text
        TFractionCase{"\\frac{{1}{2", "0,1:1 | 6,9:frac{{1}{2", "0,17-6,17"},
        // no "}{": the denominator runs from just after the backslash
        TFractionCase{"\\frac{{12}}", "0,20:frac{{12", "0,17-48,17"},
        // neither: a bar of length 0, then the text on the moved line
        TFractionCase{"\\frac{{1", "0,9:frac{{1", "0,17-0,17"},
        // constructs do not nest
        TFractionCase{"\\frac{{\\frac{{1}{2}}}{3}}", "0,1:\\frac{{1 | 0,20:2 | 48,9:}{3}}", "0,17-48,17"},
        TFractionCase{"\\frac{{a}}b}{c}}", "0,1:a}}b | 24,9:b}{c}}", "0,17-24,17"},
        // a numerator reaching past its construct stops in front of the next opener there
        TFractionCase{"\\frac{{a\\frac{{b}{c", "0,1:a | 6,9:frac{{a | 48,1:b | 54,9:frac{{b}{c", "0,17-6,17 | 48,17-54,17"},
        TFractionCase{"\\frac{{a}}b\\frac{{c}{d}}", "0,1:a}}b | 24,9:b | 30,1:c | 30,20:d", "0,17-24,17 | 30,17-36,17"},
        TFractionCase{"\\frac{{a\\frac{{b}}c}{d}}", "0,1:a\\frac{{b}}c | 72,9:c}{d}}", "0,17-72,17"},
        TFractionCase{"}}x\\frac{{1}{2}}", "0,9:}}x | 18,1:1 | 18,20:2", "18,17-24,17"},
        TFractionCase{"\\frac{{}{}}x", "0,9:x", "0,17-0,17"},
        // a superscript in the numerator leaves the denominator where it was
        TFractionCase{"\\frac{{x<sup>2</sup>}{y}}", "0,1:x | 6,-2:2 | 0,20:y", "0,17-12,17"},
        // the stack is shared by both parts and balanced afterwards
        TFractionCase{"\\frac{{<b>1}{2</b>}}z", "0,1:1 | 0,20:2 | 6,9:z", "0,17-6,17"},
        // a larger font in front of the construct: the line moves by the smaller D
        TFractionCase{"<font size=\"12\">\\frac{{1}{2}}", "0,-3:1 | 0,26:2", "0,21-6,21"},
        // the fraction inside a superscript: the closing tag returns to the line, not to the bar
        TFractionCase{"<sup>\\frac{{1}{2}}</sup>c", "0,1:1 | 0,13:2 | 6,9:c", "0,11-6,11"},
        TFractionCase{"a<sup>b\\frac{{1}{2}}c</sup>d", "0,9:a | 6,6:b | 12,1:1 | 12,13:2 | 18,6:c | 24,9:d",
                      "12,11-18,11"}));

// Constructs whose numerators would reach past their end, one after another: each
// numerator stops at the next opener, so the pass draws about as much as the caption holds.
TEST_F(TessarelTest, RowsOfOpenConstructsDrawLinearly)
{
    std::string noEnd, endFirst;
    for (int i = 0; i < 2000; ++i) {
        noEnd += "\\frac{{x";
        endFirst += "\\frac{{}}";
    }
    noEnd += "}{";
    endFirst += "}{";
    for (const std::string& caption : {noEnd, endFirst}) {
        const auto outcome = Draw(caption);
        ASSERT_FALSE(outcome.ErrorClass) << outcome.ErrorMessage;
        std::size_t drawn = 0;
        for (const auto& t : outcome.Canvas.Texts)
            drawn += t.Text.size();
        EXPECT_LT(drawn, 2 * caption.size());
    }
}

TEST_F(TessarelTest, FractionPartsInTheirOwnFonts)
{
    const auto outcome = Draw("\\frac{{<b>1}{2</b>}}z");
    ASSERT_EQ(outcome.Canvas.Texts.size(), 3u);
    EXPECT_EQ(outcome.Canvas.Texts[0].Font.Style(), fsBold);
    EXPECT_EQ(outcome.Canvas.Texts[1].Font.Style(), fsBold);
    EXPECT_EQ(outcome.Canvas.Texts[2].Font.Style(), 0);
}

TEST_F(TessarelTest, BarTakesTheColourOfTheCurrentFont)
{
    const auto outcome = Draw("<font color=\"red\">\\frac{{1}{<font color=\"blue\">2}}");
    ASSERT_EQ(outcome.Canvas.Lines.size(), 1u);
    EXPECT_EQ(outcome.Canvas.Lines[0].Color, clBlue);
}

// Width is the largest pen X; height 1.5 x the lowest run bottom, halves to even.
TEST_F(TessarelTest, AutoSizeFromTheExtents)
{
    struct {
        const char* caption;
        std::int32_t width, height;
    } cases[] = {
        {"", 1, 2},
        {"<b></b>", 1, 2},
        {"abc", 18, 18},              // ExtentY 12
        {"\\frac{{1}{2}}", 6, 46},    // ExtentY 31
        {"a<sub>b</sub>", 12, 18},    // the subscript's bottom 5 + 7 stays above 12
        {"<font size=\"12\">x", 6, 26}, // ExtentY 17: 25.5 rounds to 26
        {"<font size=\"-2\">x", 6, 2},  // a cell height of 3 raises nothing above 1
    };
    for (const auto& c : cases) {
        Draw(c.caption);
        EXPECT_EQ(Label.Width(), c.width) << c.caption;
        EXPECT_EQ(Label.Height(), c.height) << c.caption;
    }
}

TEST_F(TessarelTest, WithoutAutoSizeTheBoundsStay)
{
    Label.SetAutoSize(false);
    Label.SetBounds(0, 0, 60, 20);
    Draw("\\frac{{1}{2}}abc");
    EXPECT_EQ(Label.Width(), 60);
    EXPECT_EQ(Label.Height(), 20);
}

TEST_F(TessarelTest, MeasuringCallAloneLeavesTheSizeItFound)
{
    // The measuring call sets the size from the extents, then the platform sets back the
    // rectangle it measured with; the next painting call sizes the label.
    Label.SetBounds(0, 0, 65, 17);
    Label.SetCaption("abcdef");
    EXPECT_EQ(Label.Width(), 65);
    EXPECT_EQ(Label.Height(), 17);
    PaintAgain();
    EXPECT_EQ(Label.Width(), 36);
    EXPECT_EQ(Label.Height(), 18);
}

} // namespace
