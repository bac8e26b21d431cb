// The structured constructs measured from the pixels they paint, in Latin Modern Roman (a
// serif face drawn as TeX's Computer Modern is) at 15 and 20 pixels an em, at 1x and 2x:
// the box of each formula's ink beside what latex and dvipng draw for the same formula
// (bench/tex_geometry.py measures both sides; the figures here are TeX's), what stands in
// a construct on the line's base line, a fraction bar inside a construct on the axis, and
// no ink outside the label.
//
// Set TESSAREL_PRINT_MEASURES=1 to have every figure printed.

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

constexpr const char* kFace = "Latin Modern Roman";

enum class TInk { Black, Red, Blue };

int Coverage(QRgb p, TInk ink)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    switch (ink) {
    case TInk::Red: return std::max(0, r - std::max(g, b));
    case TInk::Blue: return std::max(0, b - std::max(r, g));
    case TInk::Black: return std::max(0, 255 - std::max({r, g, b}));
    }
    return 0;
}

struct TExtent {
    bool Any = false;
    int Left = 0, Top = 0, Right = 0, Bottom = 0; // Right, Bottom one past
    double CentreY = 0;
};

struct TPicture {
    QImage Image;
    double Em = 1;        // device pixels
    QRect Label;          // the label's pixels in the image

    // Pixels where the ink covers at least `threshold` of 255; the weighted centre.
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

    // Any ink at all (a quarter of a pixel) outside the label.
    bool InkOutsideLabel() const
    {
        for (int y = 0; y < Image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(Image.constScanLine(y));
            for (int x = 0; x < Image.width(); ++x)
                if (!Label.contains(x, y) && 255 - std::min({qRed(row[x]), qGreen(row[x]), qBlue(row[x])}) >= 64)
                    return true;
        }
        return false;
    }
};

struct TSetting {
    int Em; // label pixels
    double Dpr;
};

std::string Name(const TSetting& s) { return std::to_string(s.Em) + "px " + (s.Dpr > 1 ? "2x" : "1x"); }

constexpr TSetting kSettings[] = {{15, 1}, {15, 2}, {20, 1}, {20, 2}};

bool Printing() { return std::getenv("TESSAREL_PRINT_MEASURES") != nullptr; }

class StructuredPixels : public ::testing::Test {
protected:
    StructuredPixels()
    {
        Label.SetParent(&Parent);
        Label.SetTransparent(true);
        Label.SetSyntax(TSyntax::sxStructured);
    }

    void SetUp() override
    {
        if (!QFontDatabase::families().contains(kFace))
            GTEST_SKIP() << kFace << " is not installed (the Debian package fonts-lmodern)";
    }

    TPicture Paint(const TSetting& s, const QString& markup)
    {
        Label.Font().SetName(kFace);
        Label.Font().SetHeight(-s.Em);
        Label.Font().SetStyle(0);
        Label.Font().SetColor(clBlack);
        Label.setMarkup(markup);
        {
            QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&scratch);
            TQtCanvas canvas(painter);
            Label.PaintOn(canvas);
        }
        TPicture picture;
        const int w = static_cast<int>(std::ceil(Label.Width() * s.Dpr)), h = static_cast<int>(std::ceil(Label.Height() * s.Dpr));
        picture.Image = QImage(w + 2 * kMargin, h + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
        picture.Image.fill(Qt::white);
        picture.Label = QRect(kMargin, kMargin, w, h);
        {
            QPainter painter(&picture.Image);
            painter.translate(kMargin, kMargin);
            painter.scale(s.Dpr, s.Dpr);
            TQtCanvas canvas(painter);
            Label.PaintOn(canvas);
        }
        picture.Em = s.Em * s.Dpr;
        return picture;
    }

    static constexpr int kMargin = 12;
    QWidget Parent;
    TTessarel Label{&Parent};
};

// The ink's width and height in ems, within 15 % of TeX's (display style, Computer Modern,
// measured at 20 pixels an em, 1x and 2x averaged), and nothing outside the label. The
// formulas are the constructs' own: each is mostly radical, accent, operator, brackets,
// stacked scripts or fractions (nested, in a superscript; a blank written where TeX spaces
// a binary operator by itself). Where the face's glyphs are narrower than TeX's designs (the sum and
// product signs, drawn from the face or its fallback, and the text italic x, narrower than
// TeX's math italic one) the width's lower bound says how far.
TEST_F(StructuredPixels, InkBoxesBesideTeX)
{
    struct TCase {
        const char* Name;
        const char* Markup;
        double TexWidth, TexHeight;
        double LeastWidth = 0.85;
    };
    const TCase cases[] = {
        {"square root", "\\sqrt{{<i>x</i>}}", 1.33, 1.01},
        {"cube root", "\\root{{3}{<i>x</i>}}", 1.33, 1.01},
        {"root of a sum", "\\sqrt{{<i>b</i><sup>2</sup> &minus; 4<i>ac</i>}}", 4.47, 1.20},
        {"root over fraction", "\\sqrt{{\\frac{{<i>a</i>}{<i>b</i>}}}}", 1.71, 2.41},
        {"vector", "\\vec{{<i>v</i>}}", 0.60, 0.71},
        {"bar", "\\bar{{<i>x</i>}}", 0.53, 0.60},
        {"hat", "\\hat{{<i>a</i>}}", 0.46, 0.69},
        {"dot", "\\dot{{<i>x</i>}}", 0.53, 0.69},
        {"two dots", "\\ddot{{<i>x</i>}}", 0.53, 0.69},
        {"sum with limits", "\\sum{{<i>i</i>=1}{<i>n</i>}}", 1.35, 2.73},
        {"product with limits", "\\prod{{<i>k</i>=1}{<i>n</i>}}", 1.35, 2.77},
        {"integral with limits", "\\int{{0}{1}}", 1.30, 2.52},
        {"limit", "\\lim{{<i>x</i>\\to 0}}", 1.57, 1.33, 0.8},
        {"parentheses round a fraction", "\\left(\\frac{{1}{2}}\\right)", 1.79, 2.43},
        {"brackets round a fraction", "\\left[\\frac{{<i>a</i>+<i>b</i>}{2}}\\right]", 2.98, 2.39},
        {"stacked scripts", "<i>x</i><sub>1</sub><sup>2</sup>", 0.90, 1.15},
        {"fraction", "\\frac{{<i>a</i>}{<i>b</i>}}", 0.55, 1.79},
        {"nested fraction", "\\frac{{1}{1 + \\frac{{1}{<i>x</i>}}}}", 2.43, 2.45},
        {"three deep", "\\frac{{\\frac{{\\frac{{<i>a</i>}{<i>b</i>}}}{<i>c</i>}}}{<i>d</i>}}", 0.88, 2.48},
        {"fraction in a superscript", "<i>x</i><sup>\\frac{{1}{2}}</sup>", 1.03, 1.01},
        {"bars round a fraction", "\\left|\\frac{{<i>a</i>}{<i>b</i>}}\\right|", 1.15, 1.88},
    };
    for (const TSetting& s : kSettings) {
        for (const TCase& c : cases) {
            const TPicture p = Paint(s, QString::fromUtf8(c.Markup));
            const TExtent ink = p.Extent(TInk::Black, 64);
            ASSERT_TRUE(ink.Any) << c.Name;
            const double w = (ink.Right - ink.Left) / p.Em / c.TexWidth, h = (ink.Bottom - ink.Top) / p.Em / c.TexHeight;
            if (Printing())
                std::printf("measure | %-30s | %-8s | width %.2f of TeX's | height %.2f of TeX's\n", c.Name,
                            Name(s).c_str(), w, h);
            // A pixel of rounding either way at these sizes.
            const double pixelW = 1 / p.Em / c.TexWidth, pixelH = 1 / p.Em / c.TexHeight;
            EXPECT_GE(w, c.LeastWidth - pixelW) << c.Name << " " << Name(s);
            EXPECT_LE(w, 1.15 + pixelW) << c.Name << " " << Name(s);
            EXPECT_GE(h, 0.85 - pixelH) << c.Name << " " << Name(s);
            EXPECT_LE(h, 1.15 + pixelH) << c.Name << " " << Name(s);
            EXPECT_FALSE(p.InkOutsideLabel()) << c.Name << " " << Name(s);
        }
    }
}

// What stands inside a construct stays on the line's base line (the red H's bottom on the
// black H's, within a device pixel).
TEST_F(StructuredPixels, ContentStaysOnTheBaseLine)
{
    const char* red = "<font color=\"red\">H</font>";
    const std::string formulas[] = {
        std::string("H\\sqrt{{") + red + "}}",
        std::string("H\\root{{3}{") + red + "}}",
        std::string("H\\sqrt{{\\frac{{1}{2}}") + red + "}}",
        std::string("H\\vec{{") + red + "}}",
        std::string("H\\bar{{") + red + "}}",
        std::string("H\\left(\\frac{{1}{2}}") + red + "\\right)",
        std::string("H\\left[") + red + "\\right]",
        std::string("H\\sum{{<i>i</i>}{<i>n</i>}}") + red,
        std::string("H<sub>1</sub><sup>2</sup>") + red,
    };
    for (const TSetting& s : kSettings) {
        for (const std::string& f : formulas) {
            const TPicture p = Paint(s, QString::fromStdString(f));
            // The black H is the leftmost black ink; its bottom row.
            const TExtent inside = p.Extent(TInk::Red);
            TPicture left = p;
            left.Image = p.Image.copy(0, 0, p.Label.left() + static_cast<int>(std::ceil(0.7 * p.Em)), p.Image.height());
            const TExtent base = left.Extent(TInk::Black);
            ASSERT_TRUE(inside.Any && base.Any) << f;
            if (Printing())
                std::printf("measure | base line %-40s | %-8s | %+d px\n", f.c_str(), Name(s).c_str(),
                            inside.Bottom - base.Bottom);
            EXPECT_LE(std::abs(inside.Bottom - base.Bottom), 1) << f << " " << Name(s);
        }
    }
}

// A fraction inside a radical, brackets, an accent or after stacked scripts is where a
// plain fraction beside it is (the red one): the constructs do not move the axis. Growing
// brackets and a sum's sign are centred on the axis, the middle of the "=" beside them:
// within 0.03 em (or, at 1x, the 0.7 pixel that hinting moves the sign; at 2x a label
// pixel).
TEST_F(StructuredPixels, FractionsAndSignsOnTheAxis)
{
    const std::string plain = "<font color=\"red\">\\frac{{1}{2}}</font>";
    const std::string inner = "<font color=\"blue\">\\frac{{1}{2}}</font>";
    const std::string nested[] = {
        plain + "\\sqrt{{" + inner + "}}",
        plain + "\\left(" + inner + "\\right)",
        plain + "\\vec{{" + inner + "}}",
        plain + "<i>x</i><sub>1</sub><sup>2</sup>" + inner,
    };
    const std::string black = "<font color=\"black\">\\frac{{1}{<i>x</i><sup>2</sup>}}</font>";
    const std::string centred[] = {
        "<font color=\"red\">=</font><font color=\"blue\">\\left(" + black + "\\right)</font>",
        "<font color=\"red\">=</font><font color=\"blue\">\\left[" + black + "\\right]</font>",
        "<font color=\"red\">=</font><font color=\"blue\">\\sum</font>",
        "<font color=\"red\">=</font><font color=\"blue\">\\int</font>",
    };
    for (const TSetting& s : kSettings) {
        const double tolerance = std::max(0.03, (s.Dpr > 1 ? s.Dpr : 0.7) / (s.Em * s.Dpr));
        for (const std::string& f : nested) {
            const TPicture p = Paint(s, QString::fromStdString(f));
            const TExtent outside = p.Extent(TInk::Red), in = p.Extent(TInk::Blue);
            ASSERT_TRUE(outside.Any && in.Any) << f;
            const double offset = (in.CentreY - outside.CentreY) / p.Em;
            if (Printing())
                std::printf("measure | fraction inside %-60s | %-8s | %+.3f em\n", f.c_str(), Name(s).c_str(), offset);
            EXPECT_LE(std::abs(offset), tolerance) << f << " " << Name(s);
        }
        for (const std::string& f : centred) {
            const TPicture p = Paint(s, QString::fromStdString(f));
            const TExtent equals = p.Extent(TInk::Red), sign = p.Extent(TInk::Blue);
            ASSERT_TRUE(equals.Any && sign.Any) << f;
            // The middle of the ink's rows, not its weight: a sign's strokes differ in weight.
            const double offset = ((sign.Top + sign.Bottom) / 2.0 - equals.CentreY) / p.Em;
            if (Printing())
                std::printf("measure | centred on the axis %-60s | %-8s | %+.3f em\n", f.c_str(), Name(s).c_str(), offset);
            EXPECT_LE(std::abs(offset), tolerance + 0.5 / p.Em) << f << " " << Name(s);
        }
    }
}

} // namespace
