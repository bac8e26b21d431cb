// Fine typesetting measured from the pixels it paints, as a reader sees it: serif and sans
// faces from 8 to 48 points, at 1x and 2x. Each formula paints the ink that is measured in
// a colour of its own (red, or blue for a bar), the rest in black, so that every figure
// comes from one colour's pixels. Figures are in ems of the line's font at the drawn size.
//
// Set TESSAREL_PRINT_MEASURES=1 to have every figure printed as a table.

#include <QApplication>
#include <QImage>
#include <QRect>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

enum class TInk { Black, Red, Blue };

// The coverage (0-255) of one ink in a pixel painted over white.
int Coverage(QRgb p, TInk ink)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    switch (ink) {
    case TInk::Red:
        return std::max(0, r - std::max(g, b));
    case TInk::Blue:
        return std::max(0, b - std::max(r, g));
    case TInk::Black:
        return std::max(0, 255 - std::max({r, g, b}));
    }
    return 0;
}

// A picture of a fine caption, its label's font, em and device pixel ratio.
struct TPicture {
    QImage Image;
    double Em = 1; // the line font's em in device pixels
    QRect Label;   // the label, in device pixels

    // The rows and columns where an ink covers at least half a pixel; the weighted centre.
    struct TExtent {
        bool Any = false;
        int Left = 0, Top = 0, Right = 0, Bottom = 0; // Right, Bottom one past
        double CentreY = 0;
    };

    TExtent Extent(TInk ink, int threshold = 128) const
    {
        TExtent e{false, Image.width(), Image.height(), 0, 0, 0};
        double weight = 0, sum = 0;
        for (int y = 0; y < Image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(Image.constScanLine(y));
            for (int x = 0; x < Image.width(); ++x) {
                const int c = Coverage(row[x], ink);
                weight += c;
                sum += c * (y + 0.5);
                if (c < threshold)
                    continue;
                e.Any = true;
                e.Left = std::min(e.Left, x);
                e.Right = std::max(e.Right, x + 1);
                e.Top = std::min(e.Top, y);
                e.Bottom = std::max(e.Bottom, y + 1);
            }
        }
        e.CentreY = weight > 0 ? sum / weight : 0;
        return e;
    }

    // The ink of every colour.
    TExtent AllInk(int threshold = 128) const
    {
        TExtent all = Extent(TInk::Black, threshold);
        for (const TInk ink : {TInk::Red, TInk::Blue}) {
            const TExtent e = Extent(ink, threshold);
            if (!e.Any)
                continue;
            all.Left = all.Any ? std::min(all.Left, e.Left) : e.Left;
            all.Right = all.Any ? std::max(all.Right, e.Right) : e.Right;
            all.Top = all.Any ? std::min(all.Top, e.Top) : e.Top;
            all.Bottom = all.Any ? std::max(all.Bottom, e.Bottom) : e.Bottom;
            all.Any = true;
        }
        return all;
    }

    // The coverage of an ink summed along a column (rows from..to) or a row, in pixels.
    double ColumnInk(int x, int from, int to, TInk ink) const
    {
        double sum = 0;
        for (int y = from; y < to; ++y)
            sum += Coverage(Image.pixel(x, y), ink) / 255.0;
        return sum;
    }
    double RowInk(int y, int from, int to, TInk ink) const
    {
        double sum = 0;
        for (int x = from; x < to; ++x)
            sum += Coverage(Image.pixel(x, y), ink) / 255.0;
        return sum;
    }
};

class FinePixels : public ::testing::Test {
protected:
    FinePixels()
    {
        Label.SetParent(&Parent);
        Label.SetTransparent(true);
        Label.SetTypesetting(TTypesetting::tsFine);
    }

    // Paints the caption (Unicode mark-up) in the face at the size, the label's own colour
    // as given, at the device pixel ratio.
    TPicture Paint(const char* face, int points, double dpr, const QString& markup, TColor color = clBlack,
                   TTypesetting typesetting = TTypesetting::tsFine)
    {
        Label.SetTypesetting(typesetting);
        Label.Font().SetName(face);
        Label.Font().SetSize(points);
        Label.Font().SetStyle(0);
        Label.Font().SetColor(color);
        if (Ansi)
            Label.SetCaption(markup.toLatin1().toStdString());
        else
            Label.setMarkup(markup);
        {
            QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&scratch);
            TQtCanvas canvas(painter);
            Label.PaintOn(canvas);
        }
        TPicture picture;
        picture.Image = QImage(static_cast<int>(std::ceil(Label.Width() * dpr)) + 2 * kMargin,
                               static_cast<int>(std::ceil(Label.Height() * dpr)) + 2 * kMargin,
                               QImage::Format_ARGB32_Premultiplied);
        picture.Image.fill(Qt::white);
        {
            QPainter painter(&picture.Image);
            painter.translate(kMargin, kMargin);
            painter.scale(dpr, dpr);
            TQtCanvas canvas(painter);
            Label.PaintOn(canvas);
        }
        picture.Label = QRect(kMargin, kMargin, static_cast<int>(std::ceil(Label.Width() * dpr)),
                              static_cast<int>(std::ceil(Label.Height() * dpr)));
        TMeasuringCanvas measuring;
        measuring.Font().Assign(Label.Font());
        picture.Em = measuring.FontMetrics().Em * dpr;
        return picture;
    }

    static constexpr int kMargin = 8;
    bool Ansi = false; // captions as code-page bytes (Latin only), not Unicode mark-up
    QWidget Parent;
    TTessarel Label{&Parent};
};

struct TSetting {
    const char* Face;
    int Points;
    double Dpr;
};

std::string Name(const TSetting& s)
{
    return std::string(s.Face) + " " + std::to_string(s.Points) + "pt " + (s.Dpr > 1 ? "2x" : "1x");
}

// Serif and sans, 8 to 48 points, 1x and 2x.
std::vector<TSetting> Settings()
{
    std::vector<TSetting> settings;
    for (const char* face : {"Times New Roman", "Arial"})
        for (const int points : {8, 11, 14, 24, 48})
            for (const double dpr : {1.0, 2.0})
                settings.push_back({face, points, dpr});
    return settings;
}

bool Printing() { return std::getenv("TESSAREL_PRINT_MEASURES") != nullptr; }

void Print(const std::string& what, const TSetting& s, double value)
{
    if (Printing())
        std::printf("measure | %-28s | %-24s | %+.3f\n", what.c_str(), Name(s).c_str(), value);
}

// Half a device pixel, in ems: what no placement on the pixel grid can beat.
double HalfPixel(const TPicture& p) { return 0.5 / p.Em; }

// The bar's centre on the centre of the "=" beside it, in every face, size and ratio. The
// layout puts bars on whole label pixels and takes the axis from the face as hinted at 1x:
// at 1x within half a pixel (and the tenths that anti-aliasing moves an ink's centre), at
// 2x (where the sign is hinted anew) within one label pixel.
TEST_F(FinePixels, BarCentredOnTheEqualsSign)
{
    const QString formulas[] = {
        "<font color=\"red\">=</font>\\frac{{<font color=\"black\">1</font>}{<font color=\"black\">2</font>}}",
        "<font color=\"black\"><i>y</i></font> <font color=\"red\">=</font> \\frac{{<font color=\"black\"><i>s</i></font>}{<font "
        "color=\"black\"><i>t</i></font>}}",
    };
    for (const TSetting& s : Settings()) {
        for (const QString& formula : formulas) {
            const TPicture p = Paint(s.Face, s.Points, s.Dpr, formula, clBlue);
            const auto equals = p.Extent(TInk::Red), bar = p.Extent(TInk::Blue);
            ASSERT_TRUE(equals.Any && bar.Any) << Name(s);
            const double offset = (bar.CentreY - equals.CentreY) / p.Em;
            Print("bar centre - \"=\" centre", s, offset);
            EXPECT_LE(std::abs(offset), std::max(0.03, (s.Dpr > 1 ? s.Dpr : 0.7) / p.Em)) << Name(s) << " " << formula.toStdString();
        }
    }
}

// Parts centred on the bar by their ink (an italic T leans right of its advance), and the
// bar as wide as the wider part's ink and a small overhang, not its advance.
TEST_F(FinePixels, PartsCentredByInkUnderABarFromInk)
{
    const QString formula = "\\frac{{<font color=\"red\"><i>T</i></font>}{<font color=\"black\"><i>s</i></font>}}";
    for (const TSetting& s : Settings()) {
        const TPicture p = Paint(s.Face, s.Points, s.Dpr, formula, clBlue);
        const auto numerator = p.Extent(TInk::Red, 64), denominator = p.Extent(TInk::Black, 64),
                   bar = p.Extent(TInk::Blue);
        ASSERT_TRUE(numerator.Any && denominator.Any && bar.Any) << Name(s);
        const double centre = (bar.Left + bar.Right) / 2.0;
        const double num = ((numerator.Left + numerator.Right) / 2.0 - centre) / p.Em;
        const double den = ((denominator.Left + denominator.Right) / 2.0 - centre) / p.Em;
        const double overhang = ((bar.Right - bar.Left) - (numerator.Right - numerator.Left)) / 2 / p.Em;
        Print("numerator ink centre - bar", s, num);
        Print("bar overhang beyond ink", s, overhang);
        // One label pixel of rounding for the part's place.
        const double pixel = s.Dpr / p.Em;
        EXPECT_LE(std::abs(num), 0.02 + pixel) << Name(s);
        EXPECT_LE(std::abs(den), 0.02 + pixel) << Name(s);
        EXPECT_GE(overhang, 0.04 - pixel) << Name(s);
        EXPECT_LE(overhang, 0.12 + pixel) << Name(s);
    }
}

// First-level scripts: raised 0.35-0.45 em, lowered 0.12-0.18 em, 0.65-0.75 of the size
// (cap heights compared, within what whole pixels allow).
TEST_F(FinePixels, ScriptShiftsAndSizes)
{
    for (const TSetting& s : Settings()) {
        const TPicture sup = Paint(s.Face, s.Points, s.Dpr, "H<sup><font color=\"red\">H</font></sup>");
        const TPicture sub = Paint(s.Face, s.Points, s.Dpr, "H<sub><font color=\"red\">H</font></sub>");
        const auto base = sup.Extent(TInk::Black), raised = sup.Extent(TInk::Red);
        const auto subBase = sub.Extent(TInk::Black), lowered = sub.Extent(TInk::Red);
        ASSERT_TRUE(base.Any && raised.Any && subBase.Any && lowered.Any) << Name(s);
        const double shift = (base.Bottom - raised.Bottom) / sup.Em;
        const double drop = (lowered.Bottom - subBase.Bottom) / sub.Em;
        const double baseCap = base.Bottom - base.Top, scriptCap = raised.Bottom - raised.Top;
        const double share = scriptCap / baseCap;
        Print("superscript shift", s, shift);
        Print("subscript drop", s, drop);
        Print("script size / base size", s, share);
        const double pixel = 2 * HalfPixel(sup);
        EXPECT_GE(shift, 0.35 - pixel) << Name(s);
        EXPECT_LE(shift, 0.45 + pixel) << Name(s);
        EXPECT_GE(drop, 0.12 - pixel) << Name(s);
        EXPECT_LE(drop, 0.18 + pixel) << Name(s);
        // A cap height is whole pixels: one pixel either way of the share.
        EXPECT_GE(scriptCap + 1, 0.65 * baseCap) << Name(s);
        EXPECT_LE(scriptCap - 1, 0.75 * baseCap) << Name(s);
        // Legible: never below 6 pixels a em at 1x.
        EXPECT_GE(scriptCap, 0.6 * 6 * s.Dpr) << Name(s);
    }
}

// A fraction in a superscript: its ink entirely above the base line of what it follows,
// and the script-script size, smaller than a first-level script.
TEST_F(FinePixels, FractionInASuperscriptStaysAboveTheLine)
{
    for (const TSetting& s : Settings()) {
        const TPicture p = Paint(s.Face, s.Points, s.Dpr,
                                 "E<sup><font color=\"red\">\\frac{{<i>x</i>}{2}}</font></sup>");
        const auto base = p.Extent(TInk::Black), fraction = p.Extent(TInk::Red, 64);
        ASSERT_TRUE(base.Any && fraction.Any) << Name(s);
        const double clearance = (base.Bottom - fraction.Bottom) / p.Em;
        Print("fraction in sup: above base line", s, clearance);
        EXPECT_GT(clearance, 0) << Name(s);
    }
}

// Kerned pairs: narrower in fine runs than the classic layout's unkerned ones. At small
// sizes a pair's kerning may round to no pixel, never to a wider pair; the pairs together
// are narrower at every size, each pair from 24 points.
TEST_F(FinePixels, KernedPairsAreNarrower)
{
    for (const TSetting& s : Settings()) {
        int kernedSum = 0, plainSum = 0;
        for (const char* pair : {"AV", "Wa", "To", "Ту", "<i>AV</i>", "<i>To</i>"}) {
            const QString markup = QString::fromUtf8(pair);
            const auto kerned = Paint(s.Face, s.Points, s.Dpr, markup).Extent(TInk::Black, 64);
            const auto plain = Paint(s.Face, s.Points, s.Dpr, markup, clBlack, TTypesetting::tsClassic).Extent(TInk::Black, 64);
            ASSERT_TRUE(kerned.Any && plain.Any) << Name(s) << " " << pair;
            const int k = kerned.Right - kerned.Left, p = plain.Right - plain.Left;
            Print(std::string("kerning of ") + pair, s, (p - k) / (s.Dpr * s.Points * 96 / 72.0));
            EXPECT_LE(k, p) << Name(s) << " " << pair;
            if (s.Points >= 24)
                EXPECT_LT(k, p) << Name(s) << " " << pair;
            kernedSum += k;
            plainSum += p;
        }
        EXPECT_LT(kernedSum, plainSum) << Name(s);
    }
}

// One underline row band across the whole underlined stretch, through a subscript, a
// superscript, a change of face and a character reference.
TEST_F(FinePixels, OneUnderlinePerStretch)
{
    const QString formula = QString::fromUtf8("<u>Ответ: <i>x</i><sub>1</sub> = 5 см<sup>2</sup>, "
                                              "<font face=\"symbol\">a</font> = 30&#176;</u>");
    for (const TSetting& s : Settings()) {
        const TPicture p = Paint(s.Face, s.Points, s.Dpr, formula);
        const auto ink = p.Extent(TInk::Black);
        ASSERT_TRUE(ink.Any);
        // Rows whose ink runs unbroken over nearly the whole width: the underline.
        std::vector<int> rows;
        for (int y = 0; y < p.Image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(p.Image.constScanLine(y));
            int run = 0, longest = 0;
            for (int x = 0; x < p.Image.width(); ++x) {
                run = Coverage(row[x], TInk::Black) >= 96 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            if (longest >= 0.95 * (ink.Right - ink.Left))
                rows.push_back(y);
        }
        ASSERT_FALSE(rows.empty()) << Name(s) << ": no line spans the stretch";
        Print("underline rows", s, static_cast<double>(rows.size()));
        EXPECT_EQ(rows.back() - rows.front() + 1, static_cast<int>(rows.size())) << Name(s) << ": two bands";
        EXPECT_LE(rows.size(), static_cast<std::size_t>(std::ceil(0.1 * p.Em))) << Name(s);
    }
}

} // namespace

// Neighbouring runs of one face (a colour apart, or only a tag) are kerned as one run is:
// the pair as narrow as inside one run, in a fraction's part as on the line. A change of
// face (italic to upright) is not kerned, as shaping ends at it: a face's kerning is for
// its own pairs. The Symbol face carries no kerning: its pairs set as the classic layout
// sets them, across runs as inside one.
TEST_F(FinePixels, KerningAcrossRunsOfOneFace)
{
    // kAsWhole: only as the pair in one run (a classic fraction is another shape).
    enum TExpect { kNarrower, kAsClassic, kAsWhole };
    struct TCase {
        const char* Split;
        const char* Whole; // the same pair in one run
        TExpect Expect;
    } const cases[] = {
        {"A<font color=\"red\">V</font>", "AV", kNarrower},
        {"T<font color=\"red\">o</font>", "To", kNarrower},
        {"Т<font color=\"red\">у</font>", "Ту", kNarrower},
        {"<i>A<font color=\"red\">V</font></i>", "<i>AV</i>", kNarrower},
        {"<u>A</u><u>V</u>", "<u>AV</u>", kNarrower},
        {"\\frac{{A<font color=\"red\">V</font>}{2}}", "\\frac{{AV}{2}}", kAsWhole},
        {"<i>A</i>V", nullptr, kAsClassic},
        {"<font face=\"symbol\">A<font color=\"red\">U</font></font>", "<font face=\"symbol\">AU</font>", kAsClassic},
        {"<font face=\"symbol\">T<font color=\"red\">A</font></font>", "<font face=\"symbol\">TA</font>", kAsClassic},
    };
    for (const TSetting& s : Settings()) {
        for (const TCase& c : cases) {
            const QString split = QString::fromUtf8(c.Split);
            const std::string name = Name(s) + " " + c.Split;
            const auto fine = Paint(s.Face, s.Points, s.Dpr, split).AllInk(64);
            const auto classic = Paint(s.Face, s.Points, s.Dpr, split, clBlack, TTypesetting::tsClassic).AllInk(64);
            ASSERT_TRUE(fine.Any && classic.Any) << name;
            const int width = fine.Right - fine.Left, unkerned = classic.Right - classic.Left;
            Print(std::string("kerning across runs: ") + c.Split, s, (unkerned - width) / (s.Dpr * s.Points * 96 / 72.0));
            // A label pixel of rounding: the run after the pair starts on a whole one.
            if (c.Whole) {
                const auto whole = Paint(s.Face, s.Points, s.Dpr, QString::fromUtf8(c.Whole)).AllInk(64);
                ASSERT_TRUE(whole.Any) << name;
                EXPECT_LE(std::abs(width - (whole.Right - whole.Left)), s.Dpr) << name;
            }
            if (c.Expect == kAsClassic)
                EXPECT_LE(std::abs(width - unkerned), s.Dpr) << name;
            if (c.Expect != kNarrower)
                continue;
            EXPECT_LE(width, unkerned) << name;
            if (s.Points >= 24)
                EXPECT_LT(width, unkerned) << name;
        }
    }
}

// Bold of the Symbol face, which has one weight, in fine runs: emboldened outlines. Its
// strokes thicker both ways (the base of a Delta, its sides), the letters of a bold
// Delta-Omega still apart (a gap between them), each letter's advance grown with
// its ink; in captions of code-page bytes and in Unicode mark-up (UTF-8 runs) alike.
// Classic typesetting keeps its overstrike, which takes no more advance.
TEST_F(FinePixels, BoldOfTheSymbolFaceIsEmboldened)
{
    const auto symbol = [](const char* inner) { return QString("<font face=\"symbol\">") + inner + "</font>"; };
    for (const TSetting& s : Settings()) for (const bool ansi : {false, true}) {
        Ansi = ansi;
        const std::string name = Name(s) + (ansi ? " ANSI" : " Unicode");
        // Strokes: the base of the Delta in its middle column, its sides along the row at
        // half its height (ink summed, in device pixels).
        double stroke[2][2] = {};
        for (int bold = 0; bold < 2; ++bold) {
            const TPicture p = Paint(s.Face, s.Points, s.Dpr, symbol(bold ? "<b>D</b>" : "D"));
            const auto e = p.Extent(TInk::Black, 64);
            ASSERT_TRUE(e.Any) << name;
            const int height = e.Bottom - e.Top;
            stroke[bold][0] = p.ColumnInk((e.Left + e.Right) / 2, e.Bottom - height / 3, e.Bottom + 1, TInk::Black);
            stroke[bold][1] = p.RowInk((e.Top + e.Bottom) / 2, e.Left - 1, e.Right + 1, TInk::Black);
        }
        const double strength = s.Dpr * s.Points * 96 / 72.0 / 24; // FreeType's: an em / 24
        Print("bold Delta base thicker by (px)", s, stroke[1][0] - stroke[0][0]);
        Print("bold Delta sides thicker by (px)", s, stroke[1][1] - stroke[0][1]);
        EXPECT_GT(stroke[1][0] - stroke[0][0], 0.3 * strength) << name << ": the base";
        EXPECT_GT(stroke[1][1] - stroke[0][1], 2 * 0.5 * strength) << name << ": the sides";

        // Apart: the lightest column in the middle of the pair, bold and regular.
        int least[2] = {255, 255};
        for (int bold = 0; bold < 2; ++bold) {
            const TPicture p = Paint(s.Face, s.Points, s.Dpr, symbol(bold ? "<b>DW</b>" : "DW"));
            const auto pair = p.Extent(TInk::Black, 64);
            ASSERT_TRUE(pair.Any) << name;
            const int width = pair.Right - pair.Left;
            for (int x = pair.Left + 3 * width / 10; x <= pair.Left + 7 * width / 10; ++x) {
                int most = 0;
                for (int y = 0; y < p.Image.height(); ++y)
                    most = std::max(most, Coverage(p.Image.pixel(x, y), TInk::Black));
                least[bold] = std::min(least[bold], most);
            }
        }
        Print("bold Delta-Omega: lightest column between", s, least[1]);
        Print("regular Delta-Omega: lightest column between", s, least[0]);
        // Never closer than the regular letters, always a visible gap, and a blank column
        // at 2x and from 24 points (at 1x below that the face leaves less than a pixel
        // between these letters: anti-aliasing greys that column in regular type too).
        EXPECT_LE(least[1], least[0] + 8) << name << ": the letters close up";
        EXPECT_LT(least[1], 128) << name << ": the letters merge";
        if (s.Dpr > 1 || s.Points >= 24)
            EXPECT_LT(least[1], 16) << name << ": no blank column between the letters";
        {
            const TPicture p = Paint(s.Face, s.Points, s.Dpr, symbol("<b>DW</b>"));
            // The label holds the emboldened ink (above and below, the line's cell too),
            // its sides the ink's within two label pixels.
            const auto ink = p.Extent(TInk::Black, 1);
            const QRect box = p.Label;
            EXPECT_GE(ink.Left, box.left()) << name;
            EXPECT_GE(ink.Top, box.top()) << name;
            EXPECT_LE(ink.Right, box.left() + box.width()) << name;
            EXPECT_LE(ink.Bottom, box.top() + box.height()) << name;
            EXPECT_LE(ink.Left - box.left(), 2 * s.Dpr) << name;
            EXPECT_LE(box.left() + box.width() - ink.Right, 2 * s.Dpr) << name;
        }

        // Advances: where a letter after the pair starts.
        const auto after = [&](const char* pair, TTypesetting typesetting) {
            const TPicture p = Paint(s.Face, s.Points, s.Dpr, symbol(pair), clBlack, typesetting);
            return p.Extent(TInk::Red, 64).Left - p.Extent(TInk::Black, 64).Left;
        };
        const int regular = after("DW<font color=\"red\">D</font>", TTypesetting::tsFine);
        const int bold = after("<b>DW<font color=\"red\">D</font></b>", TTypesetting::tsFine);
        Print("bold Delta-Omega advance grown by (px)", s, bold - regular);
        EXPECT_GT(bold, regular) << name;
        // Each letter's ink grows by the strength, its advance by that in whole pixels.
        EXPECT_LE(bold - regular, 2 * (strength + s.Dpr) + s.Dpr) << name;
        EXPECT_EQ(after("<b>DW<font color=\"red\">D</font></b>", TTypesetting::tsClassic),
                  after("DW<font color=\"red\">D</font>", TTypesetting::tsClassic))
            << name << ": the classic bold";
    }
}
