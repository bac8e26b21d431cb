// Fine typesetting: the same runs in the same fonts as the classic layout, placed on one
// base line, with scripts offset by a share of the font they follow and fractions centred
// on a bar at the math axis; auto-size takes exactly the box of what was drawn.
//
// On the recording canvas (fixed metrics) the rules are checked as invariants over a table
// of captions; on the Qt canvas, that no ink leaves the label.

#include "tessarel_fixture.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

TFontMetrics MetricsOf(const TFont& font)
{
    TRecordingCanvas canvas(6);
    canvas.Font().Assign(font);
    return canvas.FontMetrics();
}

std::int32_t Baseline(const TRecordedText& t) { return t.Y + MetricsOf(t.Font).Ascent; }
std::int32_t CellBottom(const TRecordedText& t)
{
    const TFontMetrics m = MetricsOf(t.Font);
    return t.Y + m.Ascent + m.Descent;
}

class TessarelFineTest : public TessarelTest {
protected:
    TessarelFineTest()
    {
        Label.SetTransparent(true);
        Label.SetTypesetting(TTypesetting::tsFine);
    }
};

// One letter per run in drawing order: 'b' on the line's base line, 'n' in a numerator,
// 'd' in a denominator; '|' a bar, to which the parts read since the last bar belong; '_'
// an underline, drawn after everything else.
struct TShapeCase {
    const char* caption;
    const char* roles;
};

std::ostream& operator<<(std::ostream& os, const TShapeCase& c) { return os << c.caption; }

class FineShapes : public TessarelFineTest, public ::testing::WithParamInterface<TShapeCase> {};

TEST_P(FineShapes, BaseLinesPartsAndBarsFollowTheRules)
{
    const auto outcome = Draw(GetParam().caption);
    ASSERT_FALSE(outcome.ErrorClass) << outcome.ErrorMessage;
    const TRecordingCanvas& canvas = outcome.Canvas;
    const std::string roles = GetParam().roles;
    ASSERT_EQ(canvas.Texts.size(), static_cast<std::size_t>(std::count_if(roles.begin(), roles.end(), [](char r) {
                  return r != '|' && r != '_';
              })));
    ASSERT_EQ(canvas.FilledBars.size(), static_cast<std::size_t>(std::count_if(roles.begin(), roles.end(), [](char r) {
                  return r == '|' || r == '_';
              })));

    // Equal base lines.
    std::optional<std::int32_t> base;
    for (std::size_t i = 0, run = 0; i < roles.size(); ++i) {
        if (roles[i] == '|' || roles[i] == '_')
            continue;
        const TRecordedText& t = canvas.Texts[run++];
        if (roles[i] != 'b')
            continue;
        if (!base)
            base = Baseline(t);
        EXPECT_EQ(Baseline(t), *base) << t.Text;
    }

    const TFontMetrics label = MetricsOf(Label.Font());
    // A part's base line stands at least this far from the fraction's (0.677 em up, 0.686
    // down), further only where its ink (here its cells) would come closer to the bar than
    // three bars.
    const std::int32_t share[2] = {static_cast<std::int32_t>(std::lround(0.677 * label.Em)),
                                   static_cast<std::int32_t>(std::lround(0.686 * label.Em))};
    // The box of each part of the fraction being read: left, top, right, bottom, and the
    // base line of its first run.
    struct TBox {
        bool Seen = false;
        std::int32_t Left = INT32_MAX, Top = INT32_MAX, Right = INT32_MIN, Bottom = INT32_MIN;
        std::int32_t Base = 0;
    } parts[2];
    std::size_t run = 0, barIndex = 0;
    const TRecordedBar* previous = nullptr;
    for (const char role : roles) {
        if (role == '_')
            continue;
        if (role == 'b') {
            ++run;
            continue;
        }
        if (role != '|') {
            const TRecordedText& t = canvas.Texts[run++];
            TBox& box = parts[role == 'n' ? 0 : 1];
            if (!box.Seen)
                box.Base = Baseline(t);
            box.Seen = true;
            box.Left = std::min(box.Left, t.X);
            box.Top = std::min(box.Top, t.Y);
            box.Right = std::max(box.Right, t.End);
            box.Bottom = std::max(box.Bottom, CellBottom(t));
            continue;
        }
        const TRecordedBar& bar = canvas.FilledBars[barIndex++];
        const TRect& r = bar.Rect;
        EXPECT_EQ(r.Height(), label.UnderlineThickness);
        EXPECT_EQ(bar.Color, Label.Font().Color());
        // On the axis, half the x-height above the base line.
        if (base)
            EXPECT_LE(std::abs((r.Top + r.Bottom) - 2 * (*base - label.XHeight / 2)), 2) << "bar at " << r.Top;
        for (int part = 0; part < 2; ++part) {
            if (!parts[part].Seen)
                continue;
            // Centred over the bar, inside it.
            EXPECT_LE(std::abs((parts[part].Left + parts[part].Right) - (r.Left + r.Right)), 1) << "part " << part;
            EXPECT_GT(parts[part].Left, r.Left);
            EXPECT_LT(parts[part].Right, r.Right);
        }
        // The fraction's base line, from the line's or from the bar on the axis.
        const std::int32_t fractionBase = base ? *base : (r.Top + r.Bottom + label.XHeight) / 2;
        const std::int32_t clearance = 3 * r.Height();
        for (int part = 0; part < 2; ++part) {
            if (!parts[part].Seen)
                continue;
            const std::int32_t gap = part == 0 ? r.Top - parts[0].Bottom : parts[1].Top - r.Bottom;
            const std::int32_t shift = part == 0 ? fractionBase - parts[0].Base : parts[1].Base - fractionBase;
            EXPECT_GE(gap, clearance) << "part " << part << " to the bar";
            EXPECT_GE(shift, share[part] - 1) << "part " << part << " from the base line";
            EXPECT_TRUE(gap == clearance || std::abs(shift - share[part]) <= 1)
                << "part " << part << " further out than either rule asks: " << gap << ", " << shift;
        }
        // Neighbouring fractions keep apart.
        if (previous)
            EXPECT_GT(r.Left, previous->Rect.Right);
        previous = &bar;
        parts[0] = parts[1] = TBox{};
    }

    // Auto-size: exactly the box of the cells and bars.
    std::int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const auto& t : canvas.Texts) {
        left = std::min(left, t.X);
        top = std::min(top, t.Y);
        right = std::max(right, t.End);
        bottom = std::max(bottom, CellBottom(t));
    }
    for (const auto& b : canvas.FilledBars) {
        left = std::min(left, b.Rect.Left);
        top = std::min(top, b.Rect.Top);
        right = std::max(right, b.Rect.Right);
        bottom = std::max(bottom, b.Rect.Bottom);
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(Label.Width(), right);
    EXPECT_EQ(Label.Height(), bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Tessarel, FineShapes,
    ::testing::Values(TShapeCase{"abc", "b"}, TShapeCase{"a=\\frac{{1}{2}}+b", "bnd|b"},
                      // two fractions side by side: two bars, apart
                      TShapeCase{"\\frac{{1}{2}}\\frac{{3}{4}}", "nd|nd|"},
                      TShapeCase{"\\frac{{a}{bcd}}", "nd|"}, TShapeCase{"\\frac{{abcde}{f}}=g", "nd|b"},
                      // sizes and faces on one base line
                      TShapeCase{"x<font size=\"14\">y</font><font face=\"Symbol\">p</font><font size=\"6\">z</font>",
                                 "bbbb"},
                      TShapeCase{"x<font size=\"20\">Y</font>\\frac{{<font size=\"14\">1</font>}{2}}z", "bbnd|b"},
                      TShapeCase{"\\frac{{x<sup>2</sup>}{y<sub>i</sub>}}", "nndd|"},
                      TShapeCase{"\\frac{{<b>1</b>}{<i>2</i>}}<u>u</u>", "nd|b_"},
                      TShapeCase{"\\frac{{}{}}x", "|b"}, TShapeCase{"\\frac{{1}{}}\\frac{{}{2}}", "n|d|"},
                      TShapeCase{"a<b>b</b>\\frac{{1}{2}}<i>c</i>\\frac{{33}{4}}\\frac{{5}{666}}d", "bbnd|bnd|nd|b"}));

// A script's base line lies a share of the em of the font it follows from that font's
// base line (0.40 em up, 0.15 em down), nested scripts from their own base; the next run
// of a row starts where the previous one ended.
TEST_F(TessarelFineTest, ScriptsShiftByTheFontTheyFollow)
{
    struct {
        const char* caption;
        std::size_t script, follows;
        bool raised;
    } cases[] = {
        {"x<sup>2</sup>", 1, 0, true},
        {"x<sub>i</sub>", 1, 0, false},
        {"<font size=\"20\">x<sup>2</sup></font>", 1, 0, true},
        {"<font size=\"20\">x<sub>2</sub></font>", 1, 0, false},
        {"x<sup>a<sup>b</sup></sup>", 2, 1, true},
        {"x<sub>a<sup>b</sup></sub>", 2, 1, true},
        {"x<sub>i</sub><sup>2</sup>", 2, 0, true},
        {"<sup>2</sup>x", 0, 1, true},
    };
    for (const auto& c : cases) {
        const auto outcome = Draw(c.caption);
        ASSERT_FALSE(outcome.ErrorClass) << outcome.ErrorMessage;
        const auto& texts = outcome.Canvas.Texts;
        ASSERT_GT(texts.size(), std::max(c.script, c.follows)) << c.caption;
        const TFontMetrics follows = MetricsOf(c.follows < c.script ? texts[c.follows].Font : Label.Font());
        const std::int32_t shift = Baseline(texts[c.script]) - Baseline(texts[c.follows]);
        const auto expected = static_cast<std::int32_t>(std::lround((c.raised ? -0.40 : 0.15) * follows.Em));
        EXPECT_EQ(shift, expected) << c.caption;
        for (std::size_t i = 1; i < texts.size(); ++i)
            EXPECT_EQ(texts[i].X, texts[i - 1].End) << c.caption << " run " << i;
    }
    // A run after a closed script is back on the base line.
    const auto after = Draw("x<sup>2</sup>y<sub>3</sub>z");
    ASSERT_EQ(after.Canvas.Texts.size(), 5u);
    EXPECT_EQ(Baseline(after.Canvas.Texts[2]), Baseline(after.Canvas.Texts[0]));
    EXPECT_EQ(Baseline(after.Canvas.Texts[4]), Baseline(after.Canvas.Texts[0]));
}

// Subscripts visibly drop at the small sizes of a dialog (8 and 11 points).
TEST_F(TessarelFineTest, SubscriptsDropAtSmallSizes)
{
    for (const std::int32_t height : {-11, -15}) {
        Label.Font().SetHeight(height);
        const auto outcome = Draw("x<sub>i</sub>");
        ASSERT_EQ(outcome.Canvas.Texts.size(), 2u);
        EXPECT_GE(Baseline(outcome.Canvas.Texts[1]) - Baseline(outcome.Canvas.Texts[0]), 2) << height;
    }
}

// Script sizes by level: 0.7 of the line's em, then 0.5 of it (a script of a script, the
// parts of a fraction in a script), never below 6 pixels nor above the size followed.
TEST_F(TessarelFineTest, ScriptSizesByLevel)
{
    struct {
        std::int32_t height; // the label's
        const char* caption;
        std::size_t run;
        std::int32_t em;
    } cases[] = {
        {-20, "x<sup>2</sup>", 1, 14},
        {-20, "x<sub>2</sub>", 1, 14},
        {-20, "x<sup>a<sup>b</sup></sup>", 2, 10},
        {-20, "x<sub>a<sup>b<sup>c</sup></sup></sub>", 3, 10},
        {-20, "x<sup>\\frac{{1}{2}}</sup>", 2, 10},
        {-20, "x<sup>a<sup>\\frac{{1}{2}}</sup></sup>", 3, 10},
        {-20, "\\frac{{1}{2}}", 1, 20},
        {-20, "<font size=\"36\">x<sup>2</sup></font>", 1, 34},
        {-11, "x<sup>2</sup>", 1, 8},
        {-8, "x<sup>2</sup>", 1, 6},
        {-8, "x<sup>a<sup>b</sup></sup>", 2, 6},
        {-5, "x<sup>2</sup>", 1, 5},
    };
    for (const auto& c : cases) {
        Label.Font().SetHeight(c.height);
        const auto outcome = Draw(c.caption);
        ASSERT_FALSE(outcome.ErrorClass) << outcome.ErrorMessage;
        ASSERT_GT(outcome.Canvas.Texts.size(), c.run) << c.caption;
        EXPECT_EQ(MetricsOf(outcome.Canvas.Texts[c.run].Font).Em, c.em) << c.height << " " << c.caption;
    }
}

// A fraction in a superscript is lifted until its lowest cell stays above the base line;
// in a subscript, or with a superscript that clears the line anyway, nothing moves.
TEST_F(TessarelFineTest, FractionInASuperscriptClearsTheLine)
{
    Label.Font().SetHeight(-20);
    const auto outcome = Draw("x<sup>\\frac{{1}{2}}</sup>y");
    ASSERT_EQ(outcome.Canvas.Texts.size(), 4u);
    const auto& texts = outcome.Canvas.Texts;
    EXPECT_LT(CellBottom(texts[2]), Baseline(texts[0]));
    EXPECT_EQ(Baseline(texts[3]), Baseline(texts[0]));
    const auto plain = Draw("x<sup>2</sup>");
    ASSERT_EQ(plain.Canvas.Texts.size(), 2u);
    EXPECT_EQ(Baseline(plain.Canvas.Texts[1]) - Baseline(plain.Canvas.Texts[0]), -8);
}

// One underline per stretch of underlined runs on the line, through scripts and faces, at
// the base font's place; the runs themselves drawn without one. A fraction's parts keep
// their own.
TEST_F(TessarelFineTest, OneUnderlinePerStretch)
{
    struct {
        const char* caption;
        std::size_t bars;
        std::size_t first, last; // runs the first line spans
    } cases[] = {
        {"<u>a<sub>1</sub>b<sup>2</sup><font face=\"Symbol\">p</font></u>", 1, 0, 4},
        {"<u>a</u>b<u>c</u>", 2, 0, 0},
        {"x<u><sup>2</sup>y</u>", 1, 1, 2},
    };
    for (const auto& c : cases) {
        const auto outcome = Draw(c.caption);
        ASSERT_FALSE(outcome.ErrorClass) << outcome.ErrorMessage;
        const auto& texts = outcome.Canvas.Texts;
        ASSERT_EQ(outcome.Canvas.FilledBars.size(), c.bars) << c.caption;
        for (const auto& t : texts)
            EXPECT_EQ(t.Font.Style() & fsUnderline, 0) << c.caption << " " << t.Text;
        const TRect& line = outcome.Canvas.FilledBars[0].Rect;
        EXPECT_EQ(line.Left, texts[c.first].X) << c.caption;
        EXPECT_EQ(line.Right, texts[c.last].End) << c.caption;
        EXPECT_EQ(line.Top, Baseline(texts[0]) + 1) << c.caption;
    }
    // Strike-out of the label's font: one line too.
    Label.Font().SetStyle(fsStrikeOut);
    const auto struck = Draw("a<sub>1</sub>b");
    ASSERT_EQ(struck.Canvas.FilledBars.size(), 1u);
    EXPECT_EQ(struck.Canvas.FilledBars[0].Rect.Right, struck.Canvas.Texts[2].End);
    // Inside a fraction the parts' runs keep their own decoration.
    Label.Font().SetStyle(0);
    const auto fraction = Draw("\\frac{{<u>1</u>}{2}}");
    ASSERT_EQ(fraction.Canvas.FilledBars.size(), 1u);
    EXPECT_NE(fraction.Canvas.Texts[0].Font.Style() & fsUnderline, 0);
}

// A blank typed beside a fraction takes the place of its thin space.
TEST_F(TessarelFineTest, NoThinSpaceBesideATypedBlank)
{
    Label.Font().SetHeight(-24);
    const auto tight = Draw("a=\\frac{{1}{2}}=b");
    const auto spaced = Draw("a= \\frac{{1}{2}} =b");
    ASSERT_EQ(tight.Canvas.FilledBars.size(), 1u);
    ASSERT_EQ(spaced.Canvas.FilledBars.size(), 1u);
    const auto& t = tight.Canvas.Texts;
    const auto& s = spaced.Canvas.Texts;
    ASSERT_EQ(t.size(), 4u);
    ASSERT_EQ(s.size(), 4u);
    const TRect& tb = tight.Canvas.FilledBars[0].Rect;
    const TRect& sb = spaced.Canvas.FilledBars[0].Rect;
    EXPECT_EQ(tb.Left - t[0].End, 4); // 1/6 em
    EXPECT_EQ(sb.Left, s[0].End);
    EXPECT_EQ(t[3].X - tb.Right, 4);
    EXPECT_EQ(s[3].X, sb.Right);
}

// The runs, their fonts and every error are those of the classic layout.
TEST_F(TessarelFineTest, SameRunsFontsAndErrorsAsClassic)
{
    const char* captions[] = {
        "a<sup>b<sub>c</sub></sup>\\frac{{<b>1</b>}{<font size=\"14\" color=\"red\">2</font>}}&#65;",
        "\\frac{{a\\frac{{b}{c",
        "<font size=\"12\">\\frac{{1}{2}}</b></b>x",
        "<sup>\\frac{{1}{2}}</sup>c<",
        "ab&#x;c",
        "x<font size=\"12pt\">y",
        "a\\frac{{1}{<font color=\"nocolour\">2}}",
        "x<font size=\"1610612735\">y",
        // drawn, then the classic height (1.5 x the run's bottom) leaves 32 bits
        "<font size=\"1100000000\">A",
    };
    for (const char* caption : captions) {
        // A caption that fails raises in the measuring call of the typesetting change too.
        const auto typeset = [&](TTypesetting value) {
            try {
                Label.SetTypesetting(value);
            } catch (const Exception&) {
            }
        };
        typeset(TTypesetting::tsClassic);
        const auto classic = Draw(caption);
        typeset(TTypesetting::tsFine);
        const auto fine = PaintAgain();
        EXPECT_EQ(fine.ErrorClass, classic.ErrorClass) << caption;
        EXPECT_EQ(fine.ErrorMessage, classic.ErrorMessage) << caption;
        ASSERT_EQ(fine.Canvas.Texts.size(), classic.Canvas.Texts.size()) << caption;
        for (std::size_t i = 0; i < fine.Canvas.Texts.size(); ++i) {
            const TFont& mine = fine.Canvas.Texts[i].Font;
            const TFont& theirs = classic.Canvas.Texts[i].Font;
            EXPECT_EQ(fine.Canvas.Texts[i].Text, classic.Canvas.Texts[i].Text) << caption;
            // Sizes of scripts and decorations are the fine layout's own.
            EXPECT_EQ(mine.Name(), theirs.Name()) << caption << " run " << i;
            EXPECT_EQ(mine.Color(), theirs.Color()) << caption << " run " << i;
            EXPECT_EQ(mine.Style() & (fsBold | fsItalic), theirs.Style() & (fsBold | fsItalic)) << caption << " run " << i;
            if (mine.SameAs(theirs))
                EXPECT_EQ(fine.Canvas.Texts[i].End - fine.Canvas.Texts[i].X,
                          classic.Canvas.Texts[i].End - classic.Canvas.Texts[i].X);
        }
        EXPECT_EQ(fine.Canvas.FilledBars.size(), classic.Canvas.Lines.size()) << caption;
        EXPECT_TRUE(fine.Canvas.Lines.empty()) << caption;
    }
}

TEST_F(TessarelFineTest, PropertyRejectsUnknownValues)
{
    EXPECT_EQ(Label.property("typesetting").toInt(), 1);
    Label.setProperty("typesetting", 0);
    EXPECT_EQ(Label.Typesetting(), TTypesetting::tsClassic);
    Label.setProperty("typesetting", 1);
    EXPECT_EQ(Label.Typesetting(), TTypesetting::tsFine);
    Label.setProperty("typesetting", 2);
    EXPECT_EQ(Label.Typesetting(), TTypesetting::tsFine);
}

// On the Qt canvas every pixel of ink lies inside the label, at every size and in the
// Symbol face, with italic overhangs, accents and scripts at the edges.
TEST(TessarelFineQt, NoInkLeavesTheLabel)
{
    const char* captions[] = {
        "<i>f</i>x<sup>2</sup>",
        "<sup>2</sup>y<sub>j</sub>",
        "\\frac{{<i>f</i>}{g<sub>j</sub>}}\\frac{{&#192;&#168;}{2}}",
        "<i>W&#197;</i>=<font size=\"20\">Q</font><sub><i>f</i></sub>",
    };
    const char* faces[] = {"Times New Roman", "Arial", "Symbol"};
    const int sizes[] = {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 24, 36, 48, 72};
    QWidget parent;
    TTessarel label(&parent);
    label.SetParent(&parent);
    label.SetTransparent(true);
    label.SetTypesetting(TTypesetting::tsFine);
    constexpr int kMargin = 40;
    for (const char* face : faces) {
        for (const int size : sizes) {
            for (const char* caption : captions) {
                label.Font().SetName(face);
                label.Font().SetSize(size);
                label.Font().SetStyle(0);
                label.SetCaption(caption);
                {
                    // The painting call after a caption change sizes the label.
                    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
                    QPainter painter(&scratch);
                    TQtCanvas canvas(painter);
                    label.PaintOn(canvas);
                }
                const int width = label.Width(), height = label.Height();
                QImage image(width + 2 * kMargin, height + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::white);
                {
                    QPainter painter(&image);
                    painter.translate(kMargin, kMargin);
                    TQtCanvas canvas(painter);
                    label.PaintOn(canvas);
                }
                int outside = 0, inside = 0;
                for (int y = 0; y < image.height(); ++y) {
                    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                    for (int x = 0; x < image.width(); ++x) {
                        if (line[x] == 0xFFFFFFFFu)
                            continue;
                        const bool in = x >= kMargin && x < kMargin + width && y >= kMargin && y < kMargin + height;
                        ++(in ? inside : outside);
                    }
                }
                EXPECT_GT(inside, 0) << face << " " << size << " " << caption;
                EXPECT_EQ(outside, 0) << face << " " << size << "pt " << caption << " in " << width << "x" << height;
            }
        }
    }
}

} // namespace
