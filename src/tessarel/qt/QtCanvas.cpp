#include "QtCanvas.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

#include "QtColor.h"
#include "QtFont.h"
#include "QtText.h"

namespace tessarel {

namespace {

// Qt's rasterizer works in 26.6 fixed point within 32 bits (about +-2^25 pixels); what
// is drawn stays well inside that.
constexpr double kSafeExtent = 1 << 24;
// Runs shorter than this are drawn whole even when they leave the visible area.
constexpr std::size_t kCropLength = 64;

Qt::PenStyle QtPenStyle(TPenStyle style)
{
    switch (style) {
    case TPenStyle::psDash: return Qt::DashLine;
    case TPenStyle::psDot: return Qt::DotLine;
    case TPenStyle::psClear: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}

// Cuts the segment a-b to the rectangle (Liang-Barsky); false when nothing of it is inside.
bool ClipSegment(long double& x0, long double& y0, long double& x1, long double& y1, const QRectF& r)
{
    const long double dx = x1 - x0, dy = y1 - y0;
    long double t0 = 0, t1 = 1;
    const long double p[4] = {-dx, dx, -dy, dy};
    const long double q[4] = {x0 - r.left(), r.right() - x0, y0 - r.top(), r.bottom() - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const long double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const long double nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = nx0;
    y0 = ny0;
    return true;
}

// Fills glyph outlines as the painter draws text: smoothed when its text is.
void FillGlyphs(QPainter& painter, const QPainterPath& outlines, const QColor& color)
{
    const bool smooth = painter.testRenderHint(QPainter::TextAntialiasing);
    const bool was = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.fillPath(outlines, color);
    painter.setRenderHint(QPainter::Antialiasing, was);
}

} // namespace

// ---- TQtCanvas ------------------------------------------------------------------------

TQtCanvas::TQtCanvas(QPainter& painter) : FPainter(painter) { RefreshVisibleArea(); }

TQtCanvas::TQtCanvas(QPainter& painter, const QRegion& shown) : FPainter(painter)
{
    if (!shown.isEmpty()) {
        FShown = FPainter.deviceTransform().mapRect(QRectF(shown.boundingRect()));
        FHasShown = true;
    }
    RefreshVisibleArea();
}

TQtCanvas::~TQtCanvas() = default;

// Everything here is taken in the coordinates of the device the paint engine draws on
// (for a widget: the window's backing store, in device pixels, the widget somewhere
// inside it; for an image: the image), which the painter's device transform reaches from
// the label's coordinates with the device pixel ratio and the widget's offset included.
// The widget's own size is in logical pixels and says nothing about that device.
void TQtCanvas::RefreshVisibleArea()
{
    QRectF area(-kSafeExtent, -kSafeExtent, 2 * kSafeExtent, 2 * kSafeExtent);
    const QPaintEngine* engine = FPainter.paintEngine();
    bool invertible = false;
    const QTransform toLogical = FPainter.deviceTransform().inverted(&invertible);
    if (engine && invertible) {
        QRectF shown;
        bool bounded = false;
        const auto within = [&](const QRectF& rect) {
            shown = bounded ? shown & rect : rect;
            bounded = true;
        };
        if (const QPaintDevice* device = engine->paintDevice(); device && device->width() > 0 && device->height() > 0)
            within(QRectF(0, 0, device->width(), device->height()));
        // The region being painted: a widget's paint event paints only there.
        if (const QRegion system = engine->systemClip(); !system.isEmpty())
            within(QRectF(system.boundingRect()));
        if (FHasShown)
            within(FShown);
        if (bounded)
            area &= toLogical.mapRect(shown);
    }
    if (FPainter.hasClipping())
        area &= FPainter.clipBoundingRect();
    FVisible = area;

    FTextOnly = engine && engine->type() == QPaintEngine::SVG;
    FTextLayer = engine && engine->type() == QPaintEngine::Pdf;
    FGlyphRuns = engine && engine->type() == QPaintEngine::Raster &&
                 (FPainter.combinedTransform() * FPainter.deviceTransform()).type() <= QTransform::TxTranslate;
}

void TQtCanvas::DrawFineBytes(const TQtFont& font, double x, double baseline, std::string_view text, long double visLeft,
                              long double visRight)
{
    if (FTextLayer && FontCodePage(Font()) == 0) {
        DrawSymbolWithTextLayer(font, x, baseline, text, &FFineX64);
        return;
    }
    const double scale = static_cast<double>(font.PixelSize()) / font.DrawPixelSize();
    const QColor color = FPainter.pen().color();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const double at = x + static_cast<double>(FFineX64[i]) * scale / 64;
        const double next = x + static_cast<double>(FFineX64[i + 1]) * scale / 64;
        if (next < visLeft || at > visRight)
            continue;
        const auto byte = static_cast<unsigned char>(text[i]);
        if (font.Emboldens(byte)) {
            const QPainterPath& glyph = font.EmboldenedGlyph(byte);
            if (!glyph.isEmpty())
                FillGlyphs(FPainter, QTransform::fromTranslate(at, baseline).scale(scale, scale).map(glyph), color);
            DrawLinesOf(font, at, baseline, next - at);
            continue;
        }
        DrawRunText(font, at, baseline, text.substr(i, 1));
    }
}

void TQtCanvas::DrawEmboldenedUtf8(const TQtFont& font, double x, double baseline, std::string_view text)
{
    std::vector<TQtFont::TFineGlyph> glyphs;
    const std::int64_t advance64 = font.FineGlyphsUtf8(text, &glyphs);
    const double scale = static_cast<double>(font.PixelSize()) / font.DrawPixelSize();
    const QColor color = FPainter.pen().color();
    QPainterPath outlines;
    for (const TQtFont::TFineGlyph& g : glyphs) {
        const QTransform place = QTransform::fromTranslate(x + g.At.x() * scale, baseline + g.At.y() * scale).scale(scale, scale);
        if (g.Emboldened) {
            outlines.addPath(place.map(font.EmboldenedGlyphIndex(g.Glyph)));
            continue;
        }
        // The fallback font's glyphs as they are (a PDF's text layer reads them).
        QGlyphRun run;
        run.setRawFont(g.Face);
        run.setGlyphIndexes({g.Glyph});
        run.setPositions({QPointF(0, 0)});
        FPainter.drawGlyphRun(QPointF(x + g.At.x() * scale, baseline + g.At.y() * scale), run);
    }
    outlines.setFillRule(Qt::WindingFill);
    FillGlyphs(FPainter, outlines, color);
    DrawLinesOf(font, x, baseline, static_cast<double>(advance64) * scale / 64);
    if (!FTextLayer || !font.FallbackFont())
        return;
    // The emboldened glyphs' characters, as invisible text in the fallback face.
    DrawTextLayerUtf8(font, x, baseline, text);
}

void TQtCanvas::DrawTextLayerUtf8(const TQtFont& font, double x, double baseline, std::string_view text)
{
    QString shown;
    for (const QChar c : Utf8ToQString(text, Font()))
        if (c.unicode() < 0xE000 || c.unicode() > 0xF8FF) // private use: not text
            shown += c;
    const QPen pen = FPainter.pen();
    QFont layer(*font.FallbackFont());
    layer.setPixelSize(std::max(1, static_cast<int>(std::lround(font.PixelSize()))));
    FPainter.setFont(layer);
    FFontId = 0;
    FPainter.setPen(QColor(0, 0, 0, 0));
    FPainter.drawText(QPointF(x, baseline), shown);
    FPainter.setPen(pen);
}

void TQtCanvas::DrawSymbolWithTextLayer(const TQtFont& font, double x, double baseline, std::string_view text,
                                        const std::vector<std::int64_t>* fineX64)
{
    const double scale = static_cast<double>(font.PixelSize()) / font.DrawPixelSize();
    // A fine run's bold is emboldened, a classic one's overstruck.
    const double bold = fineX64 ? 0 : font.SyntheticBoldOffset();
    const auto& characters = SymbolEncodingTable();
    QPainterPath outlines;
    QString shown;
    double at = x;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (fineX64)
            at = x + static_cast<double>((*fineX64)[i]) * scale / 64;
        QPainterPath glyph;
        if (fineX64 && font.Emboldens(byte))
            glyph = font.EmboldenedGlyph(byte);
        else if (const quint32 alias = font.AliasGlyph(byte))
            glyph = font.SymbolFace().pathForGlyph(alias);
        else
            glyph.addText(0, 0, font.FontFor(byte), QString(QChar(font.Chars()[byte])));
        const QTransform place = QTransform::fromTranslate(at, baseline).scale(scale, scale);
        outlines.addPath(place.map(glyph));
        if (bold > 0)
            outlines.addPath(QTransform::fromTranslate(at + bold, baseline).scale(scale, scale).map(glyph));
        const char16_t c = characters[byte];
        // Characters Unicode lacks (private use) are left out of the text.
        if (c < 0xE000 || c > 0xF8FF)
            shown += QChar(c);
        at += static_cast<double>(font.ByteAdvance64(byte)) * scale / 64;
    }
    outlines.setFillRule(Qt::WindingFill);
    FPainter.fillPath(outlines, FPainter.pen().color());
    if (shown.isEmpty() || !font.FallbackFont())
        return;
    // The text: drawn with a transparent pen in the fallback face, which has the
    // characters, over the outlines' advance.
    const QPen pen = FPainter.pen();
    QFont layer(*font.FallbackFont());
    layer.setPixelSize(std::max(1, static_cast<int>(std::lround(font.PixelSize()))));
    FPainter.setFont(layer);
    FFontId = 0;
    FPainter.setPen(QColor(0, 0, 0, 0));
    FPainter.drawText(QPointF(x, baseline), shown);
    FPainter.setPen(pen);
}

void TQtCanvas::DrawRunText(const TQtFont& font, double x, double baseline, std::string_view text)
{
    if (!font.HasFallback()) {
        DrawTextOnce(font, x, baseline, text);
        return;
    }
    if (FTextLayer && FontCodePage(Font()) == 0) {
        DrawSymbolWithTextLayer(font, x, baseline, text);
        return;
    }
    // The Symbol face: the bytes it draws itself (through Qt's text, or by the glyphs of
    // their private-use aliases) and those of the fallback font, piece by piece at the
    // byte advances.
    enum TKind { kOwn, kAlias, kFallback };
    auto kindOf = [&font](char b) {
        const auto byte = static_cast<unsigned char>(b);
        return font.AliasGlyph(byte) != 0 ? kAlias : font.UsesFallback(byte) ? kFallback : kOwn;
    };
    const double scale = static_cast<double>(font.PixelSize()) / font.DrawPixelSize() / 64;
    const double bold = font.SyntheticBoldOffset();
    std::size_t start = 0;
    double at = x;
    while (start < text.size()) {
        const TKind kind = kindOf(text[start]);
        std::size_t end = start;
        double width = 0;
        FGlyphIndexes.clear();
        FGlyphOffsets.clear();
        for (; end < text.size() && kindOf(text[end]) == kind; ++end) {
            const auto byte = static_cast<unsigned char>(text[end]);
            if (kind == kAlias) {
                FGlyphIndexes.push_back(font.AliasGlyph(byte));
                FGlyphOffsets.push_back(QPointF(width, 0));
            }
            width += static_cast<double>(font.ByteAdvance64(byte)) * scale;
        }
        const std::string_view piece = text.substr(start, end - start);
        switch (kind) {
        case kOwn:
            DrawTextOnce(font, at, baseline, piece);
            if (bold > 0)
                DrawTextOnce(font, at + bold, baseline, piece);
            break;
        case kAlias: {
            QGlyphRun run;
            run.setRawFont(font.SymbolFace());
            run.setGlyphIndexes(QList<quint32>(FGlyphIndexes.begin(), FGlyphIndexes.end()));
            run.setPositions(QList<QPointF>(FGlyphOffsets.begin(), FGlyphOffsets.end()));
            FPainter.drawGlyphRun(QPointF(at, baseline), run);
            if (bold > 0)
                FPainter.drawGlyphRun(QPointF(at + bold, baseline), run);
            DrawLinesOf(font, at, baseline, width);
            break;
        }
        case kFallback:
            FPainter.setFont(*font.FallbackFont());
            FFontId = 0;
            font.Convert(piece, FText);
            FPainter.drawText(QPointF(at, baseline), FText);
            break;
        }
        at += width;
        start = end;
    }
}

// A glyph run carries no decoration: the lines drawText would draw under and through it.
void TQtCanvas::DrawLinesOf(const TQtFont& font, double x, double baseline, double width)
{
    if (!font.Font().underline() && !font.Font().strikeOut())
        return;
    const QFontMetricsF metrics(font.Font());
    const double thickness = std::max(1.0, std::round(metrics.lineWidth()));
    const QColor color = FPainter.pen().color();
    if (font.Font().underline())
        FPainter.fillRect(QRectF(x, std::round(baseline + metrics.underlinePos()), width, thickness), color);
    if (font.Font().strikeOut())
        FPainter.fillRect(QRectF(x, std::round(baseline - metrics.strikeOutPos()), width, thickness), color);
}

void TQtCanvas::DrawTextOnce(const TQtFont& font, double x, double baseline, std::string_view text)
{
    if (FGlyphRuns) {
        if (const QRawFont* face = font.Glyphs(text, FGlyphIndexes, FGlyphOffsets)) {
            UseGlyphFace(font, *face);
            FGlyphRun.setRawData(FGlyphIndexes.data(), FGlyphOffsets.data(), static_cast<int>(FGlyphIndexes.size()));
            FPainter.drawGlyphRun(QPointF(x, baseline), FGlyphRun);
            return;
        }
    }
    UseFont(font);
    font.Convert(text, FText);
    FPainter.drawText(QPointF(x, baseline), FText);
}

// The face of the last glyph run is known by its font's id and its address (a font's faces
// stay where they are), without copying the glyph run's QRawFont out to compare it.
void TQtCanvas::UseGlyphFace(const TQtFont& font, const QRawFont& face)
{
    if (&face == FGlyphFace && font.Id() == FGlyphFaceFontId)
        return;
    FGlyphRun.setRawFont(face);
    FGlyphFace = &face;
    FGlyphFaceFontId = font.Id();
}

const QColor& TQtCanvas::QColorOf(TColor color, TColor& key, QColor& cached)
{
    if (color != key) {
        cached = ToQColor(color);
        key = color;
    }
    return cached;
}

void TQtCanvas::UseFont(const TQtFont& font)
{
    if (FFontId == font.Id())
        return;
    FPainter.setFont(font.Font());
    FFontId = font.Id();
}

void TQtCanvas::UsePen(const QColor& color, int width, Qt::PenStyle style)
{
    if (FPenWidth == width && FPenStyle == style && FPenColor == color)
        return;
    FPainter.setPen(QPen(QBrush(color), width, style, Qt::FlatCap, Qt::MiterJoin));
    FPenColor = color;
    FPenWidth = width;
    FPenStyle = style;
}

void TQtCanvas::FillClipped(long double left, long double top, long double right, long double bottom, const QColor& color)
{
    if (color.alpha() == 0)
        return;
    left = std::max<long double>(left, FVisible.left() - 1);
    top = std::max<long double>(top, FVisible.top() - 1);
    right = std::min<long double>(right, FVisible.right() + 1);
    bottom = std::min<long double>(bottom, FVisible.bottom() + 1);
    if (right <= left || bottom <= top)
        return;
    FPainter.fillRect(QRectF(static_cast<double>(left), static_cast<double>(top), static_cast<double>(right - left),
                             static_cast<double>(bottom - top)),
                      color);
}

std::int32_t TQtCanvas::DoTextOut(std::int32_t x, std::int32_t y, std::string_view text)
{
    if (text.empty())
        return 0;
    const std::int32_t advance = DoTextWidth(text);
    const TQtFont& font = QtFont(Font());
    if (Brush().Style == TBrushStyle::bsSolid)
        FillClipped(x, y, static_cast<long double>(x) + advance, static_cast<long double>(y) + font.CellHeight64(),
                    QColorOf(Brush().Color, FBrushColorKey, FBrushColor));
    DrawRun(font, x, y, text, advance);
    return advance;
}

void TQtCanvas::DrawRun(const TQtFont& font, std::int32_t x, std::int32_t y, std::string_view text, std::int32_t advance)
{
    const QColor& color = QColorOf(Font().Color(), FFontColorKey, FFontColor);
    if (color.alpha() == 0)
        return;
    // Glyphs may reach beyond their cell (italics, accents): keep a margin of two ems.
    const long double margin = 2.0L * font.DrawPixelSize() + 2;
    const long double visLeft = FVisible.left() - margin, visRight = FVisible.right() + margin;
    const long double left = x, right = static_cast<long double>(x) + advance;
    const long double baseline = static_cast<long double>(y) + font.Ascent64();
    if (right < visLeft || left > visRight || baseline < FVisible.top() - margin || baseline > FVisible.bottom() + margin)
        return;
    UsePen(color, 1, Qt::SolidLine);
    if (Kerning() && FixedAdvance() <= 0 && font.Kerns(text)) {
        // As Qt's shaping sets the string, kerned (what DoTextWidth measured).
        FPainter.setFont(font.KernedFont());
        FFontId = 0;
        if (TextEncoding() == TTextEncoding::teUtf8)
            font.ConvertUtf8(text, FText);
        else
            font.Convert(text, FText);
        FPainter.drawText(QPointF(x, static_cast<double>(baseline)), FText);
        return;
    }
    if (Kerning() && FixedAdvance() <= 0 && TextEncoding() != TTextEncoding::teUtf8 && font.FineX64(text, FFineX64)) {
        DrawFineBytes(font, x, static_cast<double>(baseline), text, visLeft, visRight);
        return;
    }
    if (TextEncoding() == TTextEncoding::teUtf8) {
        if (Kerning() && FixedAdvance() <= 0 && !FTextOnly && font.EmboldensUtf8(text))
            DrawEmboldenedUtf8(font, x, static_cast<double>(baseline), text);
        else
            DrawUtf8(font, x, static_cast<double>(baseline), text, visLeft, visRight);
        return;
    }
    const bool scaled = font.PixelSize() != font.DrawPixelSize();
    if (!scaled && (text.size() <= kCropLength || (left >= visLeft && right <= visRight))) {
        DrawRunText(font, x, static_cast<double>(baseline), text);
        return;
    }
    // Only the visible part of a long run, placed by the widths of the bytes before it.
    const long double perUnit = static_cast<long double>(font.PixelSize()) / font.DrawPixelSize() / 64;
    std::size_t first = 0;
    long double at = left;
    for (; first < text.size(); ++first) {
        const long double w = font.ByteAdvance64(static_cast<unsigned char>(text[first])) * perUnit;
        if (at + w >= visLeft)
            break;
        at += w;
    }
    if (!scaled) {
        std::size_t last = first;
        for (long double end = at; last < text.size() && end <= visRight; ++last)
            end += font.ByteAdvance64(static_cast<unsigned char>(text[last])) * perUnit;
        DrawRunText(font, static_cast<double>(at), static_cast<double>(baseline), text.substr(first, last - first));
        return;
    }
    // A font drawn smaller than asked: each glyph at its place in the requested layout.
    for (std::size_t i = first; i < text.size() && at <= visRight; ++i) {
        DrawRunText(font, static_cast<double>(at), static_cast<double>(baseline), text.substr(i, 1));
        at += font.ByteAdvance64(static_cast<unsigned char>(text[i])) * perUnit;
    }
}

// The glyphs of the shaped run (see TQtFont::ShapeUtf8), in the order and shapes Qt's text
// layout gives them, on every device and at every scale alike; pieces wholly outside the
// visible area are left out. An SVG generator draws only text it is given as characters:
// there the run goes to drawText whole.
void TQtCanvas::DrawUtf8(const TQtFont& font, std::int32_t x, double baseline, std::string_view text, long double visLeft,
                         long double visRight)
{
    if (FTextOnly) {
        UseFont(font);
        font.ConvertUtf8(text, FText);
        FPainter.drawText(QPointF(x, baseline), FText);
        return;
    }
    const TShapedRun& run = font.ShapeUtf8(text);
    const long double scale = static_cast<long double>(font.PixelSize()) / font.DrawPixelSize();
    DrawLinesOf(font, x, baseline, static_cast<double>(run.Advance64 / 64.0L));
    if (FTextLayer && FontCodePage(Font()) == 0 && font.FallbackFont() && run.Chunks.empty()) {
        // A PDF's text layer would read the Symbol face's glyphs by their Latin bytes: the
        // glyphs as outlines, the characters they show as invisible text over them.
        QPainterPath outlines;
        for (const TShapedRun::TPiece& piece : run.Pieces) {
            const QList<quint32> indexes = piece.Glyphs.glyphIndexes();
            const QList<QPointF> positions = piece.Glyphs.positions();
            for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
                outlines.addPath(QTransform::fromTranslate(x + positions[i].x() * static_cast<double>(scale),
                                                           baseline + positions[i].y() * static_cast<double>(scale))
                                     .scale(static_cast<double>(scale), static_cast<double>(scale))
                                     .map(piece.Glyphs.rawFont().pathForGlyph(indexes[i])));
        }
        outlines.setFillRule(Qt::WindingFill);
        FillGlyphs(FPainter, outlines, FPainter.pen().color());
        DrawTextLayerUtf8(font, x, baseline, text);
        return;
    }
    const auto shows = [&](double left, double right) { return x + right * scale >= visLeft && x + left * scale <= visRight; };
    if (!run.Chunks.empty()) {
        // A long run: only the chunks that can show, shaped again.
        TShapedRun glyphs;
        for (const TShapedRun::TChunk& chunk : run.Chunks)
            if (shows(chunk.Left, chunk.Right)) {
                font.ShapeChunk(text, chunk, glyphs);
                DrawPieces(glyphs, x, baseline, scale, shows);
            }
        return;
    }
    DrawPieces(run, x, baseline, scale, shows);
}

template <typename TShows>
void TQtCanvas::DrawPieces(const TShapedRun& run, std::int32_t x, double baseline, long double scale, const TShows& shows)
{
    for (const TShapedRun::TPiece& piece : run.Pieces) {
        if (!shows(piece.Left, piece.Right))
            continue;
        if (scale == 1) {
            FPainter.drawGlyphRun(QPointF(x, baseline), piece.Glyphs);
            continue;
        }
        // A font drawn smaller than asked: each glyph at its place in the requested layout.
        QGlyphRun scaled = piece.Glyphs;
        QList<QPointF> positions = scaled.positions();
        for (QPointF& at : positions)
            at = QPointF(static_cast<double>(at.x() * scale), at.y() * static_cast<double>(scale));
        scaled.setPositions(positions);
        FPainter.drawGlyphRun(QPointF(x, baseline), scaled);
    }
}

std::int32_t TQtCanvas::DoTextWidth(std::string_view text)
{
    const TQtFont& font = QtFont(Font());
    const bool utf8 = TextEncoding() == TTextEncoding::teUtf8;
    if (std::int64_t fine = 0; Kerning() && FixedAdvance() <= 0 && font.FineAdvance64(text, utf8, fine))
        return font.ToRequested(fine);
    return utf8 ? font.AdvanceUtf8(text) : font.Advance(text);
}

std::int32_t TQtCanvas::DoPairKerning(std::string_view before, std::string_view after)
{
    const TQtFont& font = QtFont(Font());
    return font.ToRequested(font.PairKern64(before, after, TextEncoding() == TTextEncoding::teUtf8));
}

std::int32_t TQtCanvas::DoTextHeight(std::string_view) { return QtFont(Font()).CellHeight(); }

void TQtCanvas::DoLine(TPoint from, TPoint to)
{
    const Qt::PenStyle style = QtPenStyle(Pen().Style);
    if (style == Qt::NoPen || from == to) // the end point is left out: nothing remains
        return;
    const QColor& color = QColorOf(Pen().Color, FLineColorKey, FLineColor);
    if (color.alpha() == 0)
        return;
    const int width = std::max(1, Pen().Width);
    long double x0 = from.X, y0 = from.Y, x1 = to.X, y1 = to.Y;
    const QRectF area = FVisible.adjusted(-width - 1, -width - 1, width + 1, width + 1);
    const bool whole = area.contains(QPointF(from.X, from.Y)) && area.contains(QPointF(to.X, to.Y));
    if (!whole && !ClipSegment(x0, y0, x1, y1, area))
        return;
    if (style == Qt::SolidLine && (y0 == y1 || x0 == x1)) {
        // A bar: the pixels from the start up to the end point, a band of the pen's width,
        // as a fill, so that it covers whole pixels under any scale (a stroke centred on
        // the line would straddle two rows of finer pixels) and in vector output.
        const long double half = std::floor(width / 2.0L);
        if (y0 == y1)
            FillClipped(std::min(x0, x1) + (x1 < x0 ? 1 : 0), y0 - half, std::max(x0, x1) + (x1 < x0 ? 1 : 0), y0 - half + width, color);
        else
            FillClipped(x0 - half, std::min(y0, y1) + (y1 < y0 ? 1 : 0), x0 - half + width, std::max(y0, y1) + (y1 < y0 ? 1 : 0), color);
        return;
    }
    UsePen(color, width, style);
    FPainter.drawLine(QPointF(static_cast<double>(x0), static_cast<double>(y0)),
                      QPointF(static_cast<double>(x1), static_cast<double>(y1)));
}

void TQtCanvas::DoFillRect(const TRect& rect)
{
    FillClipped(rect.Left, rect.Top, rect.Right, rect.Bottom, QColorOf(Brush().Color, FBrushColorKey, FBrushColor));
}

void TQtCanvas::Rectangle(const TRect& rect)
{
    FillRect(rect);
    const Qt::PenStyle style = QtPenStyle(Pen().Style);
    if (style == Qt::NoPen || rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    const QColor& color = QColorOf(Pen().Color, FLineColorKey, FLineColor);
    if (color.alpha() == 0)
        return;
    const long double l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
    if (style == Qt::SolidLine) {
        // The outline as four bands inside the rectangle.
        const long double w = std::max(1, Pen().Width);
        FillClipped(l, t, r, std::min(b, t + w), color);
        FillClipped(l, std::max(t, b - w), r, b, color);
        FillClipped(l, t, std::min(r, l + w), b, color);
        FillClipped(std::max(l, r - w), t, r, b, color);
        return;
    }
    const QRectF area = FVisible.adjusted(-2, -2, 2, 2);
    const QRectF outline = QRectF(static_cast<double>(l) + 0.5, static_cast<double>(t) + 0.5,
                                  static_cast<double>(r - l) - 1, static_cast<double>(b - t) - 1) & area;
    if (outline.isEmpty())
        return;
    UsePen(color, 1, style);
    FPainter.setBrush(Qt::NoBrush);
    FPainter.drawRect(outline);
}

// ---- TMeasuringCanvas -----------------------------------------------------------------

std::int32_t TMeasuringCanvas::DoTextOut(std::int32_t, std::int32_t, std::string_view text)
{
    // With fixed advances the canvas does not ask for the width.
    if (FixedAdvance() > 0)
        return 0;
    return DoTextWidth(text);
}

std::int32_t TMeasuringCanvas::DoTextWidth(std::string_view text)
{
    const TQtFont& font = QtFont(Font());
    const bool utf8 = TextEncoding() == TTextEncoding::teUtf8;
    if (std::int64_t fine = 0; Kerning() && FixedAdvance() <= 0 && font.FineAdvance64(text, utf8, fine))
        return font.ToRequested(fine);
    return utf8 ? font.AdvanceUtf8(text) : font.Advance(text);
}

std::int32_t TMeasuringCanvas::DoPairKerning(std::string_view before, std::string_view after)
{
    const TQtFont& font = QtFont(Font());
    return font.ToRequested(font.PairKern64(before, after, TextEncoding() == TTextEncoding::teUtf8));
}

std::int32_t TMeasuringCanvas::DoTextHeight(std::string_view) { return QtFont(Font()).CellHeight(); }

} // namespace tessarel
