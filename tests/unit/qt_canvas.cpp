// The Qt canvas and the measuring canvas: real metrics, the pen after TextOut, where
// glyphs, lines, fills and rectangles land in the pixels, and runs far off the surface.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <random>
#include <string>

#include "tessarel/qt/QtCanvas.h"
#include "tessarel/qt/QtColor.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/qt/QtText.h"

using namespace tessarel;

namespace {

// Height is signed as in Windows fonts: a negative value is the em size in pixels, a positive one
// the height of the whole cell. The colour is set to black so that pixel checks can compare with
// an exact value.
TFont MakeFont(std::string_view name, std::int32_t height, TFontStyles style = 0, TFontCharset charset = DEFAULT_CHARSET)
{
    TFont f;
    f.SetName(name);
    f.SetHeight(height);
    f.SetStyle(style);
    f.SetCharset(charset);
    f.SetColor(clBlack);
    return f;
}

// An image and a Qt canvas on it; black text on white unless a test says otherwise.
struct TSurface {
    // The painter must be active on the image before the canvas is built on it. The clear brush
    // keeps text cells unfilled, so InkOf sees the glyphs alone.
    explicit TSurface(int w = 200, int h = 40) : Image(w, h, QImage::Format_RGB32)
    {
        Image.fill(Qt::white);
        Painter.begin(&Image);
        Canvas = std::make_unique<TQtCanvas>(Painter);
        Canvas->Font() = MakeFont("Arial", -13);
        Canvas->Brush().Style = TBrushStyle::bsClear;
    }
    // Ends the drawing in the order the objects depend on each other: the canvas, then its
    // painter. Canvas is null afterwards, so the pen position and text metrics have to be read
    // before this call. The returned reference lives only as long as the surface.
    QImage& Done()
    {
        Canvas.reset();
        Painter.end();
        return Image;
    }

    // The order of these members matters: they are destroyed in reverse, so a test that never
    // calls Done() still drops the canvas first, then the painter, then the image painted on.
    QImage Image;
    QPainter Painter;
    std::unique_ptr<TQtCanvas> Canvas;
};

// The bounds start inside out, so the first pixel found sets all four through min and max. Right
// stays -1 when nothing was found.
struct TInk {
    int Left = INT_MAX, Top = INT_MAX, Right = -1, Bottom = -1; // inclusive
    bool Empty() const { return Right < 0; }
};

// Scans every pixel for an exact match with the background, so a faintly blended glyph edge counts
// as ink too.
TInk InkOf(const QImage& image, QRgb background = qRgb(255, 255, 255))
{
    TInk ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                ink.Left = std::min(ink.Left, x);
                ink.Right = std::max(ink.Right, x);
                ink.Top = std::min(ink.Top, y);
                ink.Bottom = std::max(ink.Bottom, y);
            }
    return ink;
}

} // namespace

// ---- Metrics ----------------------------------------------------------------------------

TEST(QtCanvasMetrics, TextOutLeavesThePenAtTheAdvanceOfTheFont)
{
    const TFont font = MakeFont("MS Sans Serif", -11);
    const QFontMetrics metrics(ToQFont(font));
    for (std::string_view text : {"abc", "Wg", "\xCF\xF0\xE8\xE2\xE5\xF2", "a b  c", "1/2"}) {
        // Qt's width for the whole string is the yardstick for both canvases, so they are checked
        // against Qt and not merely against each other.
        const int expected = metrics.horizontalAdvance(ToQString(text, font));
        TSurface surface;
        surface.Canvas->Font() = font;
        surface.Canvas->TextOut(7, 3, text);
        // The pen moves by the advance only; its Y stays at the top of the cell, 3, and does not
        // drop to the baseline.
        EXPECT_EQ(surface.Canvas->PenPos(), (TPoint{7 + expected, 3})) << text;
        TMeasuringCanvas measuring;
        measuring.Font() = font;
        measuring.TextOut(7, 3, text);
        EXPECT_EQ(measuring.PenPos(), (TPoint{7 + expected, 3})) << text;
        EXPECT_EQ(measuring.TextWidth(text), expected);
    }
}

TEST(QtCanvasMetrics, TextHeightIsTheCellOfTheFont)
{
    TMeasuringCanvas canvas;
    canvas.Font() = MakeFont("Arial", -16);
    const QFontMetrics m(ToQFont(canvas.Font()));
    // The cell is ascent plus descent; the font's leading between lines is not part of it.
    EXPECT_EQ(canvas.TextHeight("x"), m.ascent() + m.descent());
}

TEST(QtCanvasMetrics, WidthsOfEveryByteAgreeWithQtInManyFonts)
{
    // Widths are sums of byte widths; that must agree with Qt's own layout of the whole
    // string, for every byte, in every face and character set the system uses.
    const TFont fonts[] = {
        MakeFont("MS Sans Serif", -11),
        MakeFont("Arial", -13, fsBold),
        MakeFont("Times New Roman", -16, fsItalic),
        MakeFont("Courier New", -12),
        MakeFont("Symbol", -11),
        MakeFont("Arial", -14, 0, GREEK_CHARSET),
        MakeFont("Arial", -10, fsUnderline, ANSI_CHARSET),
        MakeFont("Arial", 17),
    };
    // The fixed seed gives the same strings in each run, so a failing case number can be
    // reproduced.
    std::mt19937 random(20240601);
    for (const TFont& font : fonts) {
        TMeasuringCanvas canvas;
        canvas.Font() = font;
        const QFontMetrics metrics(ToQFont(font));
        for (int i = 0; i < 150; ++i) {
            // Lengths run from 1 to 40, so the empty string does not occur.
            std::string text(1 + random() % 40, ' ');
            for (char& c : text) {
                c = static_cast<char>(random() % 256);
                // Bytes the Symbol face draws from its glyph aliases or another font are
                // measured there, not by the face's own (wrong) layout of them.
                const auto byte = static_cast<unsigned char>(c);
                if (QtFont(font).UsesFallback(byte) || QtFont(font).AliasGlyph(byte) != 0)
                    c = 'a';
            }
            // The first mismatch ends the test; the font and the case number in the message
            // identify the string.
            ASSERT_EQ(canvas.TextWidth(text), metrics.horizontalAdvance(ToQString(text, font)))
                << font.Name() << " " << font.Height() << " bytes of case " << i;
        }
    }
}

TEST(QtCanvasMetrics, FixedAdvanceMakesEveryByteThatWide)
{
    TMeasuringCanvas canvas;
    canvas.Font() = MakeFont("Arial", -11);
    canvas.SetFixedAdvance(6);
    canvas.TextOut(1, 2, "abcd");
    // Four bytes of 6 pixels from X 1 end at 1 + 24 = 25, whatever the font's own widths are.
    EXPECT_EQ(canvas.PenPos(), (TPoint{25, 2}));
    EXPECT_EQ(canvas.TextWidth("ab"), 12);
}

// ---- Pixels ---------------------------------------------------------------------------

TEST(QtCanvasPixels, TextCellTopLeftIsThePoint)
{
    TSurface surface;
    surface.Canvas->TextOut(10, 5, "H");
    // Taken from the canvas before Done() destroys it.
    const QFontMetrics m(ToQFont(surface.Canvas->Font()));
    const TInk ink = InkOf(surface.Done());
    // Without ink the bounds keep their starting values, and the comparisons below would mean
    // nothing.
    ASSERT_FALSE(ink.Empty());
    // "H" stands on the baseline 5 + ascent and rises almost to the cell's top.
    EXPECT_NEAR(ink.Bottom, 5 + m.ascent() - 1, 1);
    // The remaining bounds are loose, since side bearing and capital height depend on the font
    // found: the top lies in the upper half of the ascent, the left edge within 2 pixels of the
    // point.
    EXPECT_GE(ink.Top, 5);
    EXPECT_LE(ink.Top, 5 + m.ascent() / 2);
    EXPECT_GE(ink.Left, 10);
    EXPECT_LE(ink.Left, 12);
}

TEST(QtCanvasPixels, ClearBrushDrawsNoBackgroundSolidBrushFillsTheCell)
{
    TSurface clear;
    // Dots mark only the area near the baseline, so the cell's corner pixels show the background
    // and not a glyph.
    clear.Canvas->TextOut(10, 5, "..");
    const QImage& none = clear.Done();
    EXPECT_EQ(none.pixel(10, 5), qRgb(255, 255, 255));

    TSurface solid;
    solid.Canvas->Brush() = {clYellow, TBrushStyle::bsSolid};
    solid.Canvas->TextOut(10, 5, "..");
    const int right = solid.Canvas->PenPos().X;
    const int cell = solid.Canvas->TextHeight("..");
    const QImage& box = solid.Done();
    // The fill is half open: the last pixel inside is at right - 1 and 5 + cell - 1, while right
    // and 5 + cell are already outside.
    EXPECT_EQ(box.pixel(10, 5), qRgb(255, 255, 0));
    EXPECT_EQ(box.pixel(right - 1, 5 + cell - 1), qRgb(255, 255, 0));
    EXPECT_EQ(box.pixel(right, 5), qRgb(255, 255, 255));
    EXPECT_EQ(box.pixel(10, 5 + cell), qRgb(255, 255, 255));
}

TEST(QtCanvasPixels, TextTakesTheFontColourAndNoneDrawsNothing)
{
    TSurface red;
    red.Canvas->Font().SetColor(clRed);
    red.Canvas->TextOut(2, 2, "HHH");
    const QImage& image = red.Done();
    // One pixel of pure red is enough, because glyph edges may be blended with the white.
    bool sawRed = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sawRed |= image.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_TRUE(sawRed);

    TSurface none;
    none.Canvas->Font().SetColor(clNone);
    none.Canvas->TextOut(2, 2, "HHH");
    EXPECT_TRUE(InkOf(none.Done()).Empty());
}

TEST(QtCanvasPixels, LineLeavesOutItsEndPoint)
{
    TSurface surface;
    surface.Canvas->Pen().Color = clRed;
    surface.Canvas->MoveTo(0, 17);
    surface.Canvas->LineTo(6, 17);
    // The pen does reach the end point that was not painted, so a line continuing from there
    // starts with that pixel: 0 to 5 are drawn here, 6 is left.
    EXPECT_EQ(surface.Canvas->PenPos(), (TPoint{6, 17}));
    const TInk ink = InkOf(surface.Done());
    EXPECT_EQ(ink.Left, 0);
    EXPECT_EQ(ink.Right, 5);
    EXPECT_EQ(ink.Top, 17);
    EXPECT_EQ(ink.Bottom, 17);
    EXPECT_EQ(surface.Image.pixel(3, 17), qRgb(255, 0, 0));
}

TEST(QtCanvasPixels, ZeroLengthLineMarksNothing)
{
    TSurface surface;
    surface.Canvas->MoveTo(5, 5);
    // The only point of this line is its end point, which is left out.
    surface.Canvas->LineTo(5, 5);
    EXPECT_TRUE(InkOf(surface.Done()).Empty());
}

TEST(QtCanvasPixels, FillRectWithTheBrushUnlessClear)
{
    TSurface surface;
    surface.Canvas->Brush() = {clBlue, TBrushStyle::bsSolid};
    surface.Canvas->FillRect({2, 3, 12, 8});
    surface.Canvas->Brush() = {clRed, TBrushStyle::bsClear};
    // Had the clear brush painted, the ink would reach X 29 instead of 11.
    surface.Canvas->FillRect({20, 3, 30, 8});
    const TInk ink = InkOf(surface.Done());
    EXPECT_EQ(ink.Left, 2);
    EXPECT_EQ(ink.Top, 3);
    EXPECT_EQ(ink.Right, 11);
    EXPECT_EQ(ink.Bottom, 7);
    EXPECT_EQ(surface.Image.pixel(5, 5), qRgb(0, 0, 255));
}

TEST(QtCanvasPixels, RectangleOutlineInsideFilledWithTheBrush)
{
    // The outline grows inward: with width 3, columns 10 to 12 are black and 13 is the fill, while
    // the outer bounds stay 10 to 29 and 10 to 24 as with width 1.
    for (int width : {1, 3}) {
        TSurface surface;
        surface.Canvas->Brush() = {clLime, TBrushStyle::bsSolid};
        surface.Canvas->Pen() = {clBlack, width, TPenStyle::psSolid};
        surface.Canvas->MoveTo(1, 1);
        surface.Canvas->Rectangle({10, 10, 30, 25});
        EXPECT_EQ(surface.Canvas->PenPos(), (TPoint{1, 1}));
        const QImage& image = surface.Done();
        const TInk ink = InkOf(image);
        EXPECT_EQ(ink.Left, 10);
        EXPECT_EQ(ink.Top, 10);
        EXPECT_EQ(ink.Right, 29);
        EXPECT_EQ(ink.Bottom, 24);
        EXPECT_EQ(image.pixel(10 + width - 1, 17), qRgb(0, 0, 0)) << width;
        EXPECT_EQ(image.pixel(10 + width, 17), qRgb(0, 255, 0)) << width;
        EXPECT_EQ(image.pixel(29, 24), qRgb(0, 0, 0));
    }
}

TEST(QtCanvasPixels, MeasuringCanvasPaintsNothingAndNeedsNoSurface)
{
    TMeasuringCanvas canvas;
    canvas.Font() = MakeFont("Arial", -11);
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.FillRect({0, 0, 10, 10});
    canvas.Rectangle({0, 0, 10, 10});
    canvas.LineTo(5, 5);
    canvas.TextOut(0, 0, "abc");
    // TextOut starts from its own point, so the pen left at 5 by LineTo does not add to the
    // result.
    EXPECT_EQ(canvas.PenPos().X, canvas.TextWidth("abc"));
}

// ---- Far off the surface --------------------------------------------------------------------

TEST(QtCanvasLimits, LongRunDrawsTheSamePixelsAsItsVisiblePart)
{
    std::string longRun;
    for (int i = 0; i < 20000; ++i)
        longRun += "ab1 ";
    // The font must be the one TSurface sets by default, since this width is computed apart from
    // the canvas.
    const std::int32_t expectedEnd = 3 + QtFont(MakeFont("Arial", -13)).Advance(longRun);
    TSurface whole;
    whole.Canvas->TextOut(3, 4, longRun);
    EXPECT_EQ(whole.Canvas->PenPos().X, expectedEnd);
    TSurface part;
    // 100 bytes are 25 repeats, enough to run past the right edge of the 200-pixel image.
    part.Canvas->TextOut(3, 4, std::string_view(longRun).substr(0, 100));
    EXPECT_EQ(whole.Done(), part.Done());
}

TEST(QtCanvasLimits, LongRunFromFarLeftMatchesQtDrawingItWhole)
{
    std::string longRun;
    for (int i = 0; i < 5000; ++i)
        longRun += "xyz";
    const TFont font = MakeFont("Arial", -13);
    TSurface ours;
    ours.Canvas->Font() = font;
    // The visible part begins in the middle of the run, so a wrong width for the skipped
    // characters would shift the pixels that are compared.
    ours.Canvas->TextOut(-30000, 4, longRun);

    QImage reference(200, 40, QImage::Format_RGB32);
    reference.fill(Qt::white);
    {
        QPainter p(&reference);
        p.setFont(ToQFont(font));
        p.setPen(Qt::black);
        // Qt places text by its baseline, the canvas by the cell's top, hence the ascent added to
        // 4.
        p.drawText(QPointF(-30000, 4 + QtFont(font).Ascent()), ToQString(longRun, font));
    }
    EXPECT_EQ(ours.Done(), reference);
}

TEST(QtCanvasLimits, FarCoordinatesDrawNothingAndStillMoveThePen)
{
    // The coordinates fit in 32 bits but their differences do not: the line and the fill are each
    // 4,000,000,000 pixels wide, beyond the limit of 2,147,483,647.
    TSurface surface;
    surface.Canvas->TextOut(2'000'000'000, 4, "abc");
    EXPECT_GT(surface.Canvas->PenPos().X, 2'000'000'000);
    surface.Canvas->TextOut(-2'000'000'000, -2'000'000'000, "abc");
    surface.Canvas->MoveTo(-2'000'000'000, 20);
    surface.Canvas->LineTo(2'000'000'000, 20); // crosses the image: its visible part is drawn
    surface.Canvas->Brush() = {clRed, TBrushStyle::bsSolid};
    surface.Canvas->FillRect({-2'000'000'000, 30, 2'000'000'000, 2'000'000'000});
    const QImage& image = surface.Done();
    EXPECT_EQ(image.pixel(0, 20), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(199, 20), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(100, 39), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(100, 10), qRgb(255, 255, 255));
}

TEST(QtCanvasLimits, FontBeyondTheDrawableSizeDrawsAndMeasuresScaled)
{
    TSurface surface(400, 400);
    surface.Canvas->Font() = MakeFont("Arial", -3 * kMaxDrawPixelSize);
    surface.Canvas->TextOut(-10, -100, "Ii");
    // The run starts at -10, so adding 10 gives its width. The advance at the limit is a whole
    // number of pixels, and tripling it triples its rounding error, hence the tolerance of 3.
    EXPECT_NEAR(surface.Canvas->PenPos().X + 10, 3 * QtFont(MakeFont("Arial", -kMaxDrawPixelSize)).Advance("Ii"), 3);
    surface.Done(); // and nothing broke on the way
}

// Fine runs (kerning on) of a font drawn smaller than asked are kerned as the drawn font
// kerns them, scaled: inside a run and between two runs alike.
TEST(QtCanvasLimits, FontBeyondTheDrawableSizeKernsScaled)
{
    TMeasuringCanvas canvas;
    canvas.SetKerning(true);
    canvas.Font() = MakeFont("Times New Roman", -kMaxDrawPixelSize);
    const std::int32_t drawn = canvas.TextWidth("AV");
    canvas.Font() = MakeFont("Times New Roman", -2 * kMaxDrawPixelSize);
    const std::int32_t pair = canvas.TextWidth("AV"), a = canvas.TextWidth("A"), v = canvas.TextWidth("V");
    EXPECT_NEAR(pair, 2 * drawn, 2);
    // The bound is 819 pixels, a fortieth of this font's em of 32768, so the check proves that
    // kerning happened without fixing its exact amount.
    EXPECT_LT(pair, a + v - kMaxDrawPixelSize / 20); // the pair's kerning, about a tenth of an em
    // PairKerning is the negative amount that makes "A" and "V", drawn as separate runs, as wide
    // together as "AV" in one run.
    EXPECT_NEAR(canvas.PairKerning("A", "V"), pair - a - v, 2);
    // Unkerned where kerning is off.
    canvas.SetKerning(false);
    // Single characters hold no pair, so a and v, measured while kerning was on, are still valid
    // here and the match is exact.
    EXPECT_EQ(canvas.TextWidth("AV"), a + v);
    EXPECT_EQ(canvas.PairKerning("A", "V"), 0);
}
