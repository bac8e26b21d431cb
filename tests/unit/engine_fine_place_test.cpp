// The fine placement keeps a run's ink, its place and a fraction's shape in the run's own
// 32-bit fields while it places; what leaves them (ink far beyond a cell, a line longer
// than 32 bits of pixels, a denominator under a deep chain of scripts) is kept wide
// instead. Either way the same rules place the same runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "RecordingCanvas.h"
#include "tessarel/engine/Engine.h"
#include "tessarel/rtl/SysUtils.h"

using namespace tessarel;

namespace {

std::string Repeated(std::string_view unit, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

// Every run's ink reaches Overshoot pixels beyond its cell on every side; the ink of "!"
// cannot be measured.
class TInkCanvas : public TRecordingCanvas {
public:
    explicit TInkCanvas(std::int32_t overshoot) : FOvershoot(overshoot) {}

    TRect InkBounds(std::string_view text, std::int32_t advance) override
    {
        if (text == "!")
            throw ERangeError();
        const TFontMetrics m = FontMetrics();
        return {-FOvershoot, -FOvershoot, advance + FOvershoot, m.Ascent + m.Descent + FOvershoot};
    }

private:
    std::int32_t FOvershoot;
};

struct TDrawn {
    std::vector<TRecordedText> Texts;
    std::vector<TRecordedBar> Bars;
    TFormulaExtents Extents;
    bool Failed = false;
};

TDrawn DrawFine(TRecordingCanvas& canvas, std::string_view caption, std::int32_t height, bool structured = false)
{
    TFont font;
    font.SetHeight(height);
    TFormulaEngine engine;
    TFormulaOptions options;
    options.Fine = true;
    options.Structured = structured;
    TDrawn drawn;
    try {
        engine.Draw(canvas, caption, TTextEncoding::teAnsi, font, options);
    } catch (const Exception&) {
        drawn.Failed = true;
    }
    drawn.Texts = canvas.Texts;
    drawn.Bars = canvas.FilledBars;
    drawn.Extents = engine.Extents();
    return drawn;
}

TFontMetrics MetricsOf(std::int32_t height)
{
    TRecordingCanvas canvas(6);
    canvas.Font().SetHeight(height);
    return canvas.FontMetrics();
}

// 3 pixels of overshoot fit the ink's 16-bit top and bottom; 40,000 do not.
class FineInk : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(FineInk, ReachesTheBoxAndCentresTheParts)
{
    const std::int32_t o = GetParam();
    const TFontMetrics m = MetricsOf(-11);
    // The structured reading keeps its inks apart from the runs, in a table of its own.
    for (const bool structured : {false, true}) {
        TInkCanvas canvas(o);
        const TDrawn d = DrawFine(canvas, "ab", -11, structured);
        ASSERT_FALSE(d.Failed);
        ASSERT_EQ(d.Texts.size(), 1u);
        EXPECT_EQ(d.Extents.BoxWidth, 12 + 2 * o) << structured;
        EXPECT_EQ(d.Extents.BoxHeight, m.Ascent + m.Descent + 2 * o) << structured;
        EXPECT_EQ(d.Extents.Baseline, m.Ascent + o) << structured;
        EXPECT_EQ(d.Texts[0].X, o) << structured;
        EXPECT_EQ(d.Texts[0].Y, o) << structured;
    }
    {
        // Each part's ink centred on a bar one pixel of overhang (0.03 em, at least a pixel)
        // wider than the wider part's ink on each side.
        TInkCanvas canvas(o);
        const TDrawn d = DrawFine(canvas, "\\frac{{a}{bb}}", -11);
        ASSERT_FALSE(d.Failed);
        ASSERT_EQ(d.Texts.size(), 2u);
        ASSERT_EQ(d.Bars.size(), 1u);
        const TRect& bar = d.Bars[0].Rect;
        EXPECT_EQ(bar.Right - bar.Left, 12 + 2 * o + 2);
        EXPECT_EQ(d.Texts[0].X - bar.Left, 4 + o);
        EXPECT_EQ(d.Texts[1].X - bar.Left, 1 + o);
    }
    {
        // A run whose ink could not be measured has none: its cell counts, as the line's
        // runs' cells do, and the pass raises after drawing what it reached.
        TInkCanvas canvas(o);
        const TDrawn d = DrawFine(canvas, "ab<i>!</i>", -11);
        EXPECT_TRUE(d.Failed);
        ASSERT_EQ(d.Texts.size(), 2u);
        EXPECT_EQ(d.Texts[1].X, 12 + o);
        EXPECT_EQ(d.Extents.BoxWidth, std::max(18, 12 + o) + o);
        EXPECT_EQ(d.Extents.BoxHeight, m.Ascent + m.Descent + 2 * o);
    }
}

INSTANTIATE_TEST_SUITE_P(Overshoot, FineInk, ::testing::Values(3, 40000));

// Drawn finer than one device pixel a label pixel, "b" inks a pixel above and two below its
// measured ink (as a round letter's overshoot shows once hinting no longer hides it).
class TReachCanvas : public TRecordingCanvas {
public:
    TReachCanvas() : TRecordingCanvas(6) {}
    TRect InkReach(std::string_view text, std::int32_t, const TRect& ink) override
    {
        TRect r = ink;
        if (text.find('b') != std::string_view::npos) {
            r.Top -= 1;
            r.Bottom += 2;
        }
        return r;
    }
};

// The box holds every run's reach, in both readings; the runs are placed by their ink
// alone, so they keep their places relative to each other.
TEST(FineReach, TheBoxHoldsWhatRunsInkAtAnyScaleAndNoRunMoves)
{
    struct TCase {
        const char* Caption;
        std::int32_t Above, Below; // how much the box grows over the measured ink's
    };
    const TCase cases[] = {
        {"ab", 1, 2},                   // on the line: "b" reaches beyond its cell
        {"\\frac{{a}{b}}", 0, 2},      // the denominator's bottom
        {"\\frac{{b}{a}}", 1, 0},      // the numerator's top
        {"x<sup>b</sup>", 1, 0},        // a script's top; its bottom stays above the line's
        {"\\frac{{a}{c}}", 0, 0},      // no "b": nothing changes
    };
    for (const TCase& c : cases) {
        for (const bool structured : {false, true}) {
            SCOPED_TRACE(std::string(c.Caption) + (structured ? " structured" : " fine"));
            TRecordingCanvas plain(6);
            TReachCanvas reaching;
            const TDrawn a = DrawFine(plain, c.Caption, -11, structured);
            const TDrawn b = DrawFine(reaching, c.Caption, -11, structured);
            ASSERT_FALSE(a.Failed);
            ASSERT_FALSE(b.Failed);
            EXPECT_EQ(b.Extents.BoxHeight, a.Extents.BoxHeight + c.Above + c.Below);
            EXPECT_EQ(b.Extents.BoxWidth, a.Extents.BoxWidth);
            EXPECT_EQ(b.Extents.Baseline, a.Extents.Baseline + c.Above);
            ASSERT_EQ(a.Texts.size(), b.Texts.size());
            for (std::size_t i = 0; i < a.Texts.size(); ++i) {
                EXPECT_EQ(b.Texts[i].X, a.Texts[i].X) << i;
                EXPECT_EQ(b.Texts[i].Y, a.Texts[i].Y + c.Above) << i;
            }
            ASSERT_EQ(a.Bars.size(), b.Bars.size());
            for (std::size_t i = 0; i < a.Bars.size(); ++i)
                EXPECT_EQ(b.Bars[i].Rect.Top, a.Bars[i].Rect.Top + c.Above) << i;
        }
    }
}

// In a font with an em of a million pixels each fraction takes about 0.4 million pixels
// of the line (bar overhangs and thin spaces), so 6,000 of them reach beyond 32 bits.
// What stands before them is placed as it is on a short line; what lies beyond 32 bits is
// held at their end, in order.
TEST(FinePlacementWide, ALineBeyond32BitsPlacesItsStartAsAShortOne)
{
    const std::string start = "x<sup>2</sup> \\frac{{1}{2}}<u>ab</u>";
    TRecordingCanvas shortCanvas(6), longCanvas(6);
    const TDrawn shortLine = DrawFine(shortCanvas, start + Repeated("\\frac{{a}{b}}", 3), -1000000);
    const TDrawn longLine = DrawFine(longCanvas, start + Repeated("\\frac{{a}{b}}", 6000), -1000000);
    ASSERT_FALSE(shortLine.Failed);
    ASSERT_FALSE(longLine.Failed);
    ASSERT_EQ(longLine.Texts.size(), 6u + 2 * 6000);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(longLine.Texts[i].Text, shortLine.Texts[i].Text);
        EXPECT_EQ(longLine.Texts[i].X, shortLine.Texts[i].X) << i;
        EXPECT_EQ(longLine.Texts[i].Y, shortLine.Texts[i].Y) << i;
    }
    EXPECT_EQ(longLine.Bars[0].Rect, shortLine.Bars[0].Rect);
    // The underline, drawn last.
    EXPECT_EQ(longLine.Bars.back().Rect, shortLine.Bars.back().Rect);
    std::int32_t x = INT32_MIN;
    for (std::size_t i = 6; i < longLine.Texts.size(); i += 2) {
        EXPECT_GE(longLine.Texts[i].X, x) << i;
        x = longLine.Texts[i].X;
    }
    EXPECT_EQ(x, INT32_MAX);
    EXPECT_EQ(longLine.Extents.BoxWidth, INT32_MAX);
}

// A denominator set under a chain of superscripts: its top run is raised by the chain, and
// the denominator's base line lowered by as much, until that run's ink (here its cell)
// stands three bars below the bar. With 120 scripts in a font with an em of 10^8 pixels,
// the lowering leaves 32 bits.
TEST(FinePlacementWide, ADenominatorUnderDeepScriptsHangsAGapBelowTheBar)
{
    const std::int32_t em = 100000000;
    for (const std::size_t depth : {2u, 120u}) {
        TRecordingCanvas canvas(6);
        const TDrawn d = DrawFine(canvas, "\\frac{{a}{" + Repeated("<sup>", depth) + "y}}", -em);
        ASSERT_FALSE(d.Failed) << depth;
        ASSERT_EQ(d.Texts.size(), 2u);
        ASSERT_EQ(d.Bars.size(), 1u);
        EXPECT_EQ(d.Texts[1].Text, "y");
        EXPECT_EQ(d.Texts[1].Y, d.Bars[0].Rect.Bottom + 3 * d.Bars[0].Rect.Height()) << depth;
    }
}

} // namespace
