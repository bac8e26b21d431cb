#pragma once
// The two canvases over Qt: one that paints with a QPainter, one that only measures.
// Both measure with the same fonts, so a measuring call and a painting call of the same
// text agree to the pixel.

#include <QColor>
#include <QGlyphRun>
#include <QPainter>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

#include "tessarel/graphics/Canvas.h"
#include "tessarel/Global.h"

namespace tessarel {

class TQtFont;
struct TShapedRun;

// Paints on whatever the painter paints on (a widget in its paint event, a QImage, a
// QSvgGenerator). TextOut puts the top-left corner of the text's cell at (x, y): the text
// is drawn on the baseline y + ascent. With a solid brush the cell is first filled with
// the brush colour, as the platform's TextOut does; with a clear brush only the glyphs
// are drawn. Lines are drawn with the pen, the end point left out.
//
// Nothing is drawn outside the area the painter can show (taken when the canvas is made):
// the device's surface, the region being painted (a paint event's region, which the
// paint engine also clips to) and the painter's clip. That keeps coordinates within what
// Qt's fixed-point rasterizer holds and makes long runs, and the parts of a long caption,
// that lie outside it cheap: a label in a scroll area draws only what is scrolled into view.
class TESSAREL_EXPORT TQtCanvas : public TCanvas {
public:
    // The painter must be active while the canvas draws. The canvas sets the painter's
    // font and pen as it needs them and leaves them so.
    explicit TQtCanvas(QPainter& painter);
    // For a paint event: shown is the event's region, in the painter's coordinates as
    // they are now; nothing outside it is drawn.
    TQtCanvas(QPainter& painter, const QRegion& shown);
    ~TQtCanvas() override;
    TQtCanvas(const TQtCanvas&) = delete;
    TQtCanvas& operator=(const TQtCanvas&) = delete;

    QPainter& Painter() { return FPainter; }
    // Takes the visible area again, after the painter's transform or clip has changed.
    void RefreshVisibleArea();

    void Rectangle(const TRect& rect) override;

    // Layout support (QtCanvasLayout.cpp): real metrics and ink, one metrics key with the
    // measuring canvas, and the visible area.
    TFontMetrics FontMetrics() override;
    TRect InkBounds(std::string_view text, std::int32_t advance) override;
    TRect InkReach(std::string_view text, std::int32_t advance, const TRect& ink) override;
    std::uint64_t MetricsKey() const override;
    bool MayShow(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) const override;

protected:
    void DoTextOutMeasured(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t advance) override;
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override;
    std::int32_t DoTextWidth(std::string_view text) override;
    std::int32_t DoTextHeight(std::string_view text) override;
    void DoLine(TPoint from, TPoint to) override;
    void DoFillRect(const TRect& rect) override;
    std::int32_t DoPairKerning(std::string_view before, std::string_view after) override;

private:
    void DrawRun(const TQtFont& font, std::int32_t x, std::int32_t y, std::string_view text, std::int32_t advance);
    void DrawUtf8(const TQtFont& font, std::int32_t x, double baseline, std::string_view text, long double visLeft,
                  long double visRight);
    template <typename TShows>
    void DrawPieces(const TShapedRun& run, std::int32_t x, double baseline, long double scale, const TShows& shows);
    // Draws the bytes with their first glyph's origin at (x, baseline), as drawText would.
    void DrawRunText(const TQtFont& font, double x, double baseline, std::string_view text);
    void DrawLinesOf(const TQtFont& font, double x, double baseline, double width);
    void DrawTextOnce(const TQtFont& font, double x, double baseline, std::string_view text);
    // PDF: the Symbol face's glyphs as outlines under an invisible text of the characters
    // they show (Greek as Unicode Greek), so that the text reads as it looks.
    // fineX64: a fine run's byte positions (see TQtFont::FineX64), its bold emboldened.
    void DrawSymbolWithTextLayer(const TQtFont& font, double x, double baseline, std::string_view text,
                                 const std::vector<std::int64_t>* fineX64 = nullptr);
    // A fine UTF-8 run of the bold Symbol face (TQtFont::FineGlyphsUtf8).
    void DrawEmboldenedUtf8(const TQtFont& font, double x, double baseline, std::string_view text);
    // A Symbol-face UTF-8 run's characters as invisible text in its fallback face (a PDF's
    // text layer), over glyphs drawn as outlines.
    void DrawTextLayerUtf8(const TQtFont& font, double x, double baseline, std::string_view text);
    // A fine run byte by byte at FFineX64's positions, emboldened glyphs as outlines.
    void DrawFineBytes(const TQtFont& font, double x, double baseline, std::string_view text, long double visLeft,
                       long double visRight);
    void UseFont(const TQtFont& font);
    void UseGlyphFace(const TQtFont& font, const QRawFont& face);
    void UsePen(const QColor& color, int width, Qt::PenStyle style);
    const QColor& QColorOf(TColor color, TColor& key, QColor& cached);
    void FillClipped(long double left, long double top, long double right, long double bottom, const QColor& color);

    QPainter& FPainter;
    QRectF FVisible;
    // The paint event's region (its bounding rectangle), in device coordinates.
    QRectF FShown;
    bool FHasShown = false;
    // Runs go to the painter as glyphs (see TQtFont::Glyphs) where that draws the same
    // pixels as drawText: on Qt's raster engine, at most translated. Elsewhere (SVG, a
    // scaled painter) as text.
    bool FGlyphRuns = false;
    // The device takes text only as characters (SVG).
    bool FTextOnly = false;
    bool FTextLayer = false; // PDF
    QGlyphRun FGlyphRun;
    const QRawFont* FGlyphFace = nullptr; // the face FGlyphRun holds, of the font FGlyphFaceFontId
    std::uint64_t FGlyphFaceFontId = 0;
    std::vector<quint32> FGlyphIndexes;
    std::vector<QPointF> FGlyphOffsets;
    std::vector<std::int64_t> FFineX64;
    QString FText;
    std::uint64_t FFontId = 0;
    QColor FPenColor;
    int FPenWidth = -1;
    Qt::PenStyle FPenStyle = Qt::NoPen;
    TColor FFontColorKey = clNone;
    QColor FFontColor{Qt::transparent};
    TColor FBrushColorKey = clNone;
    QColor FBrushColor{Qt::transparent};
    TColor FLineColorKey = clNone;
    QColor FLineColor{Qt::transparent};
};

// Measures text exactly as TQtCanvas does and paints nothing. Needs no window and no
// painter (only the application object that Qt's fonts need).
class TESSAREL_EXPORT TMeasuringCanvas : public TCanvas {
public:
    TFontMetrics FontMetrics() override;
    TRect InkBounds(std::string_view text, std::int32_t advance) override;
    TRect InkReach(std::string_view text, std::int32_t advance, const TRect& ink) override;
    std::uint64_t MetricsKey() const override;
    // It shows nothing, so a layout need not be drawn on it.
    bool MayShow(std::int64_t, std::int64_t, std::int64_t, std::int64_t) const override { return false; }

protected:
    void DoTextOutMeasured(std::int32_t, std::int32_t, std::string_view, std::int32_t) override {}
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override;
    std::int32_t DoTextWidth(std::string_view text) override;
    std::int32_t DoTextHeight(std::string_view text) override;
    void DoLine(TPoint, TPoint) override {}
    void DoFillRect(const TRect&) override {}
    std::int32_t DoPairKerning(std::string_view before, std::string_view after) override;
};

} // namespace tessarel
