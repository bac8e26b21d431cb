// The ink box a canvas gives for a run (what the fine layout makes room for) holds every
// pixel the Qt canvas inks for it: per glyph in UTF-8 text (marks, letters that reach far
// below or above, right-to-left runs), and with the Symbol face's overstruck bold.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cctype>
#include <ostream>
#include <string>

#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

struct TInkCase {
    const char* Name;
    const char* Face;
    std::int32_t Height;
    TFontStyles Style;
    TTextEncoding Encoding;
    std::string Text;
};

void PrintTo(const TInkCase& c, std::ostream* os) { *os << c.Name; }

class QtCanvasInk : public ::testing::TestWithParam<TInkCase> {};

// The rectangle of the pixels inked at all, relative to the top-left of the run's cell.
QRect InkedPixels(const QImage& image, QPoint origin)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                box |= QRect(x - origin.x(), y - origin.y(), 1, 1);
    return box;
}

} // namespace

TEST_P(QtCanvasInk, TheInkBoxHoldsEveryInkedPixel)
{
    const TInkCase& c = GetParam();
    TFont font;
    font.SetName(c.Face);
    font.SetHeight(c.Height);
    font.SetStyle(c.Style);
    font.SetColor(clBlack);

    TMeasuringCanvas measure;
    measure.SetTextEncoding(c.Encoding);
    measure.Font() = font;
    const std::int32_t advance = measure.TextWidth(c.Text);
    const TRect ink = measure.InkBounds(c.Text, advance);

    const QPoint origin(60, 40);
    QImage image(advance + 2 * origin.x(), measure.TextHeight(c.Text) + 2 * origin.y(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        canvas.SetTextEncoding(c.Encoding);
        canvas.Font() = font;
        canvas.Brush().Style = TBrushStyle::bsClear;
        canvas.TextOut(origin.x(), origin.y(), c.Text);
    }
    const QRect inked = InkedPixels(image, origin);
    ASSERT_FALSE(inked.isEmpty());
    EXPECT_GE(inked.left(), ink.Left);
    EXPECT_GE(inked.top(), ink.Top);
    EXPECT_LE(inked.right() + 1, ink.Right);
    EXPECT_LE(inked.bottom() + 1, ink.Bottom);
    // And no far looser than the ink.
    EXPECT_LE(ink.Bottom - ink.Top, inked.height() + 4);
}

// The reach (what a label's box holds) holds every pixel the run inks at every whole
// device pixel ratio, whose finer pixels show overshoots that hinting at 1x puts on the
// base line, as fine runs (kerned) and as others; it holds the ink box and is not much
// looser than the ink drawn finely.
TEST_P(QtCanvasInk, TheReachHoldsEveryInkedPixelAtEveryWholeScale)
{
    const TInkCase& c = GetParam();
    TFont font;
    font.SetName(c.Face);
    font.SetHeight(c.Height);
    font.SetStyle(c.Style);
    font.SetColor(clBlack);
    for (const bool kerning : {false, true}) {
        TMeasuringCanvas measure;
        measure.SetTextEncoding(c.Encoding);
        measure.SetKerning(kerning);
        measure.Font() = font;
        const std::int32_t advance = measure.TextWidth(c.Text);
        const TRect ink = measure.InkBounds(c.Text, advance);
        const TRect reach = measure.InkReach(c.Text, advance, ink);
        EXPECT_LE(reach.Left, ink.Left);
        EXPECT_LE(reach.Top, ink.Top);
        EXPECT_GE(reach.Right, ink.Right);
        EXPECT_GE(reach.Bottom, ink.Bottom);
        for (const int scale : {1, 2, 3, 4}) {
            SCOPED_TRACE(std::string(kerning ? "kerned" : "plain") + " at " + std::to_string(scale) + "x");
            const QPoint origin(60, 40);
            QImage image(scale * (advance + 2 * origin.x()), scale * (measure.TextHeight(c.Text) + 2 * origin.y()),
                         QImage::Format_RGB32);
            image.fill(Qt::white);
            image.setDevicePixelRatio(scale);
            {
                QPainter painter(&image);
                TQtCanvas canvas(painter);
                canvas.SetTextEncoding(c.Encoding);
                canvas.SetKerning(kerning);
                canvas.Font() = font;
                canvas.Brush().Style = TBrushStyle::bsClear;
                canvas.TextOut(origin.x(), origin.y(), c.Text);
            }
            image.setDevicePixelRatio(1);
            const QRect inked = InkedPixels(image, origin * scale);
            ASSERT_FALSE(inked.isEmpty());
            EXPECT_GE(inked.left(), scale * reach.Left);
            EXPECT_GE(inked.top(), scale * reach.Top);
            EXPECT_LE(inked.right() + 1, scale * reach.Right);
            EXPECT_LE(inked.bottom() + 1, scale * reach.Bottom);
            if (scale == 4) {
                EXPECT_LE(scale * (reach.Bottom - reach.Top), inked.height() + 2 * scale);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QtCanvasInk,
    ::testing::Values(
        TInkCase{"esh", "Arial", -24, 0, TTextEncoding::teUtf8, "\xCA\x83"},
        TInkCase{"integral", "Times New Roman", -24, 0, TTextEncoding::teUtf8, "\xE2\x88\xAB" "f"},
        TInkCase{"ring above a capital, decomposed", "Arial", -24, 0, TTextEncoding::teUtf8, "A\xCC\x8A"},
        TInkCase{"marks above and below", "Arial", -24, 0, TTextEncoding::teUtf8, "a\xCC\x88\xCC\xA3 o\xCC\x82"},
        TInkCase{"right to left", "Arial", -24, 0, TTextEncoding::teUtf8, "\xD7\x90\xD7\x91\xD7\x92 x"},
        TInkCase{"italic f", "Times New Roman", -30, fsItalic, TTextEncoding::teUtf8, "f\xC6\x92"},
        TInkCase{"Symbol bold", "Symbol", -24, fsBold, TTextEncoding::teAnsi, "abW"},
        TInkCase{"Symbol bold ending in an alias glyph", "Symbol", -24, fsBold, TTextEncoding::teAnsi, "a\xF4"},
        TInkCase{"Symbol bold, large", "Symbol", -60, fsBold, TTextEncoding::teAnsi, "pW"},
        // Round letters overshoot the base line and the x-height by a fifth of a pixel,
        // which hinting at this size puts on them.
        TInkCase{"overshoots", "Liberation Serif", -20, fsItalic, TTextEncoding::teAnsi, "abo"},
        TInkCase{"overshoots, UTF-8", "Latin Modern Roman", -20, fsItalic, TTextEncoding::teUtf8, "abo"},
        TInkCase{"overshoots, Cyrillic", "Liberation Serif", -20, 0, TTextEncoding::teAnsi, "\xF3\xEE"}),
    [](const ::testing::TestParamInfo<TInkCase>& info) {
        std::string name;
        for (const char ch : std::string(info.param.Name))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });
