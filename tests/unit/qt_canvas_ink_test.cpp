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
        TInkCase{"Symbol bold, large", "Symbol", -60, fsBold, TTextEncoding::teAnsi, "pW"}),
    [](const ::testing::TestParamInfo<TInkCase>& info) {
        std::string name;
        for (const char ch : std::string(info.param.Name))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });
