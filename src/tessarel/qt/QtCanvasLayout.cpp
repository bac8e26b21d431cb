// What a kept layout needs of the Qt canvases: the vertical metrics and the ink of text as
// Qt sets it, a key under which both canvases measure alike, and the visible area.

#include "QtCanvas.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QRawFont>
#include <QRect>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "QtFont.h"
#include "tessarel/rtl/CodePage.h"

namespace tessarel {

namespace {

std::int32_t Saturated(long double value)
{
    return static_cast<std::int32_t>(std::clamp<long double>(value, INT32_MIN, INT32_MAX));
}

std::int32_t Saturated(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Per font: its vertical metrics and the ink box of each byte's glyph at the drawn size,
// relative to the glyph's origin on the base line. Kept for the fonts a program uses (a
// few hundred at most; the table starts again beyond that), per thread as the fonts are.
struct TFontInk {
    TFontMetrics Metrics;
    std::array<QRect, 256> Boxes;
    std::array<bool, 256> Known{};
    // Each byte's reach (GlyphReach), for the fonts of fine runs only.
    std::unique_ptr<std::array<QRect, 256>> Reach;
    std::array<bool, 256> ReachKnown{};
    // The outline boxes of the glyphs of UTF-8 runs, by face (the font's faces live as long
    // as it does) and glyph.
    struct TGlyphHash {
        std::size_t operator()(const std::pair<std::size_t, quint32>& k) const
        {
            return k.first ^ (k.second * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_map<std::pair<std::size_t, quint32>, QRectF, TGlyphHash> Outlines;
};

TFontInk& FontInk(const TQtFont& font)
{
    thread_local std::unordered_map<std::uint64_t, std::unique_ptr<TFontInk>> tables;
    // The fonts of a pass alternate run by run: a few recent ones by their Id alone.
    struct TRecent {
        std::uint64_t Id = 0;
        TFontInk* Ink = nullptr;
    };
    thread_local std::array<TRecent, 64> recent;
    TRecent& slot = recent[font.Id() % recent.size()];
    if (slot.Ink && slot.Id == font.Id())
        return *slot.Ink;
    auto found = tables.find(font.Id());
    if (found == tables.end()) {
        constexpr std::size_t kMaxFonts = 512;
        if (tables.size() >= kMaxFonts) {
            tables.clear();
            recent.fill({});
        }
        auto ink = std::make_unique<TFontInk>();
        const long double scale = static_cast<long double>(font.PixelSize()) / font.DrawPixelSize();
        TFontMetrics& m = ink->Metrics;
        m.Ascent = Saturated(font.Ascent64());
        m.Descent = Saturated(font.CellHeight64() - font.Ascent64());
        m.XHeight = Saturated(std::round(font.Metrics().xHeight() * scale));
        m.UnderlineThickness = std::max(1, Saturated(std::round(font.Metrics().lineWidth() * scale)));
        m.Em = Saturated(font.PixelSize());
        // The axis: the centre of the "=" sign's ink in this face, as hinted at this size.
        const QFontMetricsF exact(font.Font());
        const QRectF equals = exact.boundingRect(QChar(font.Chars()[static_cast<unsigned char>('=')]));
        const long double axis = equals.isEmpty() ? font.Metrics().xHeight() / 2.0L : -equals.center().y();
        m.MathAxis64 = Saturated(std::round(axis * 64 * scale));
        m.UnderlinePos64 = Saturated(std::round(exact.underlinePos() * 64 * scale));
        m.StrikeOutPos64 = Saturated(std::round(exact.strikeOutPos() * 64 * scale));
        found = tables.emplace(font.Id(), std::move(ink)).first;
    }
    slot = {font.Id(), found->second.get()};
    return *slot.Ink;
}

const QRect& GlyphBox(const TQtFont& font, TFontInk& table, unsigned char byte)
{
    if (!table.Known[byte]) {
        // The box of the glyph the byte is drawn with: the Symbol face draws some bytes by
        // glyphs of their own, others from its fallback font.
        const QChar c(font.Chars()[byte]);
        if (const quint32 alias = font.AliasGlyph(byte))
            table.Boxes[byte] = font.SymbolFace().boundingRect(alias).toAlignedRect();
        else if (font.UsesFallback(byte))
            table.Boxes[byte] = QFontMetrics(*font.FallbackFont()).boundingRect(c);
        else
            table.Boxes[byte] = font.Metrics().boundingRect(c);
        table.Known[byte] = true;
    }
    return table.Boxes[byte];
}

// The box of a glyph's outline as it is, before hinting, from its origin on the base
// line; empty for no glyph (or one the face lacks).
QRectF OutlineBox(const QRawFont& face, quint32 glyph)
{
    if (!face.isValid() || glyph == 0)
        return {};
    return face.pathForGlyph(glyph).boundingRect();
}

// The same for a glyph of a face of the font's UTF-8 runs, kept with the font's ink.
QRectF OutlineBox(TFontInk& table, const QRawFont& face, quint32 glyph)
{
    if (!face.isValid() || glyph == 0)
        return {};
    const std::pair<std::size_t, quint32> key(qHash(face), glyph);
    const auto found = table.Outlines.find(key);
    if (found != table.Outlines.end())
        return found->second;
    return table.Outlines[key] = OutlineBox(face, glyph);
}

// The ink a byte's glyph may have at any device pixel ratio: its hinted box (GlyphBox) and
// its outline rounded outwards to whole pixels. An emboldened glyph's box is its outline's
// already.
const QRect& GlyphReach(const TQtFont& font, TFontInk& table, unsigned char byte)
{
    if (!table.Reach)
        table.Reach = std::make_unique<std::array<QRect, 256>>();
    QRect& reach = (*table.Reach)[byte];
    if (!table.ReachKnown[byte]) {
        reach = GlyphBox(font, table, byte);
        QRawFont face;
        quint32 glyph = font.AliasGlyph(byte);
        if (glyph != 0) {
            face = font.SymbolFace();
        } else {
            face = QRawFont::fromFont(font.UsesFallback(byte) ? *font.FallbackFont() : font.Font());
            const QList<quint32> glyphs = face.glyphIndexesForString(QString(QChar(font.Chars()[byte])));
            glyph = glyphs.size() == 1 ? glyphs.front() : 0;
        }
        const QRect outline = OutlineBox(face, glyph).toAlignedRect();
        if (!outline.isEmpty())
            reach = reach.isEmpty() ? outline : reach.united(outline);
        table.ReachKnown[byte] = true;
    }
    return reach;
}

// The outlines of the kerned UTF-8 runs measured lately, which the fine placement asks for
// next (see QtUtf8Reach): a few hundred slots by font and text, each reused, so that what
// is kept stays the same however many captions come.
struct TKeptOutlines {
    std::uint64_t Font = 0;
    bool Used = false;
    std::string Text;
    QRectF Outlines;
};

TKeptOutlines& KeptOutlines(const TQtFont& font, std::string_view text)
{
    thread_local std::array<TKeptOutlines, 256> lately;
    const std::size_t hash = std::hash<std::string_view>{}(text) ^ (font.Id() * 0x9E3779B97F4A7C15ull);
    return lately[hash % lately.size()];
}

// The outlines of a shaped run's glyphs, placed as the run places them.
QRectF OutlineInk(TFontInk& table, const TShapedRun& run)
{
    QRectF ink;
    for (const TShapedRun::TPiece& piece : run.Pieces) {
        const QRawFont face = piece.Glyphs.rawFont();
        const QList<quint32> indexes = piece.Glyphs.glyphIndexes();
        const QList<QPointF> positions = piece.Glyphs.positions();
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
            const QRectF box = OutlineBox(table, face, indexes[i]).translated(positions[i]);
            if (!box.isEmpty())
                ink = ink.isEmpty() ? box : ink.united(box);
        }
    }
    return ink;
}

TFontMetrics QtFontMetrics(const TFont& source) { return FontInk(QtFont(source)).Metrics; }

// A box at the drawn size, the origin on the base line, as a box in the cell at the
// requested size, rounded outwards.
TRect CellBox(const TQtFont& font, const QRectF& box)
{
    const long double scale = static_cast<long double>(font.PixelSize()) / font.DrawPixelSize();
    const long double ascent = font.Ascent64();
    return {Saturated(std::floor(box.left() * scale)), Saturated(std::floor(box.top() * scale + ascent)),
            Saturated(std::ceil(box.right() * scale)), Saturated(std::ceil(box.bottom() * scale + ascent))};
}

// UTF-8 text: the box of the shaped glyphs' ink, which may lie anywhere about the cell (a
// mark above its base, an integral sign, a right-to-left run's first glyph on the right);
// a fine run's kerned as it is drawn. A kerned run's outlines are kept for its reach
// (QtUtf8Reach), which the fine placement asks for next.
TRect QtUtf8InkBounds(const TQtFont& font, std::string_view text, bool fine)
{
    QRectF ink;
    const auto include = [&](const QRectF& box) {
        if (!box.isEmpty())
            ink = ink.isEmpty() ? box : ink.united(box);
    };
    if (fine && font.EmboldensUtf8(text)) {
        std::vector<TQtFont::TFineGlyph> glyphs;
        font.FineGlyphsUtf8(text, &glyphs);
        for (const TQtFont::TFineGlyph& g : glyphs)
            include((g.Emboldened ? QRectF(font.EmboldenedGlyphIndex(g.Glyph).boundingRect())
                                  : g.Face.boundingRect(g.Glyph)).translated(g.At));
    } else if (fine && font.Kerns(text)) {
        const TShapedRun kerned = font.KernedRunUtf8(text);
        ink = kerned.Ink;
        if (text.size() <= TQtFont::kLongRun) {
            TKeptOutlines& kept = KeptOutlines(font, text);
            kept.Font = font.Id();
            kept.Used = true;
            kept.Text.assign(text);
            kept.Outlines = OutlineInk(FontInk(font), kerned);
        }
    } else {
        ink = font.ShapeUtf8(text).Ink;
    }
    if (ink.isEmpty())
        return {};
    return CellBox(font, ink);
}

// What a UTF-8 run inks at any device pixel ratio beyond ink, its ink box: its glyphs'
// outlines too.
TRect QtUtf8Reach(const TQtFont& font, std::string_view text, bool fine, const TRect& ink)
{
    QRectF outlines;
    if (text.size() > TQtFont::kLongRun) {
        // A long run keeps no glyphs: an outline lies within a pixel of its hinted box.
        return {ink.Left, ink.Top - 1, ink.Right, ink.Bottom + 1};
    }
    TFontInk& table = FontInk(font);
    if (fine && font.EmboldensUtf8(text)) {
        std::vector<TQtFont::TFineGlyph> glyphs;
        font.FineGlyphsUtf8(text, &glyphs);
        for (const TQtFont::TFineGlyph& g : glyphs) {
            const QRectF box = g.Emboldened ? QRectF() : OutlineBox(table, g.Face, g.Glyph).translated(g.At);
            if (!box.isEmpty())
                outlines = outlines.isEmpty() ? box : outlines.united(box);
        }
    } else if (fine && font.Kerns(text)) {
        const TKeptOutlines& kept = KeptOutlines(font, text);
        outlines = kept.Used && kept.Font == font.Id() && kept.Text == text ? kept.Outlines
                                                                            : OutlineInk(table, font.KernedRunUtf8(text));
    } else {
        outlines = OutlineInk(table, font.ShapeUtf8(text));
    }
    if (outlines.isEmpty())
        return ink;
    const TRect r = CellBox(font, outlines);
    return {std::min(ink.Left, r.Left), std::min(ink.Top, r.Top), std::max(ink.Right, r.Right),
            std::max(ink.Bottom, r.Bottom)};
}

// Sideways the ink runs from the first glyph's to the last glyph's (inside the cell or
// beyond it); above and below, every glyph counts.
// fine: a fine run's, whose bold of a one-weight face is emboldened (TQtFont::FineX64).
// reach: the ink at any device pixel ratio (TCanvas::InkReach).
TRect QtInkBounds(const TFont& source, TTextEncoding encoding, std::string_view text, std::int32_t advance, bool fine,
                  bool reach = false)
{
    if (text.empty())
        return {};
    const TQtFont& font = QtFont(source);
    if (encoding == TTextEncoding::teUtf8)
        return QtUtf8InkBounds(font, text, fine);
    TFontInk& table = FontInk(font);
    const bool emboldened = fine && font.EmboldenStrength() > 0;
    const auto boxOf = [&](unsigned char byte) -> QRect {
        if (emboldened && font.Emboldens(byte))
            return font.EmboldenedBox(byte);
        return reach ? GlyphReach(font, table, byte) : GlyphBox(font, table, byte);
    };
    int top = INT_MAX, bottom = INT_MIN;
    for (const char c : text) {
        const QRect box = boxOf(static_cast<unsigned char>(c));
        if (!box.isEmpty()) {
            top = std::min(top, box.top());
            bottom = std::max(bottom, box.top() + box.height());
        }
    }
    if (top > bottom)
        return {};
    const QRect first = boxOf(static_cast<unsigned char>(text.front()));
    const auto lastByte = static_cast<unsigned char>(text.back());
    const QRect last = boxOf(lastByte);
    // The last glyph's reach beyond its advance, in drawn 1/64 pixels.
    std::int64_t overhang64 =
        last.isEmpty() ? 0 : 64 * static_cast<std::int64_t>(last.left() + last.width()) - font.ByteAdvance64(lastByte);
    // An emboldened glyph's advance grew as its ink did.
    if (!last.isEmpty() && emboldened && font.Emboldens(lastByte))
        overhang64 -= font.EmboldenAdvance64();
    // A bold drawn by overstriking (the Symbol face) inks that much further right, except
    // in the bytes the fallback font draws, which has a bold of its own.
    if (!last.isEmpty() && !emboldened && font.SyntheticBoldOffset() > 0 && !font.UsesFallback(lastByte))
        overhang64 += std::llround(font.SyntheticBoldOffset() * 64);
    const std::int64_t ascent = font.Ascent64();
    if (font.PixelSize() == font.DrawPixelSize()) {
        const std::int64_t left = first.isEmpty() ? 0 : first.left();
        const std::int64_t right = advance + ((overhang64 + 63) >> 6);
        return {Saturated(left), Saturated(top + ascent), Saturated(right), Saturated(bottom + ascent)};
    }
    // A font drawn smaller than asked: its boxes scaled to the requested size.
    const long double scale = static_cast<long double>(font.PixelSize()) / font.DrawPixelSize();
    const long double left = first.isEmpty() ? 0 : first.left() * scale;
    const long double right = advance + overhang64 / 64.0L * scale;
    return {Saturated(std::floor(left)), Saturated(std::floor(top * scale + ascent)), Saturated(std::ceil(right)),
            Saturated(std::ceil(bottom * scale + ascent))};
}

// The reach of a run whose ink box is ink (TCanvas::InkReach).
TRect QtInkReach(const TFont& source, TTextEncoding encoding, std::string_view text, std::int32_t advance, bool fine,
                 const TRect& ink)
{
    if (text.empty() || ink.Right <= ink.Left || ink.Bottom <= ink.Top)
        return ink;
    if (encoding == TTextEncoding::teUtf8)
        return QtUtf8Reach(QtFont(source), text, fine, ink);
    const TRect r = QtInkBounds(source, encoding, text, advance, fine, true);
    return {std::min(ink.Left, r.Left), std::min(ink.Top, r.Top), std::max(ink.Right, r.Right),
            std::max(ink.Bottom, r.Bottom)};
}


// Both Qt canvases measure with the same fonts: they share the key, which changes with the
// font set, the code page the bytes are read in and fixed advances.
std::uint64_t QtMetricsKey(std::int32_t fixedAdvance)
{
    return (std::uint64_t{1} << 63) | ((QtFontGeneration() & 0xFFFFF) << 40) |
           ((static_cast<std::uint64_t>(AnsiCodePage()) & 0xFFFF) << 24) |
           (static_cast<std::uint64_t>(fixedAdvance) & 0xFFFFFF);
}

} // namespace

TFontMetrics TQtCanvas::FontMetrics() { return QtFontMetrics(Font()); }

TRect TQtCanvas::InkBounds(std::string_view text, std::int32_t advance)
{
    return QtInkBounds(Font(), TextEncoding(), text, advance, Kerning() && FixedAdvance() <= 0);
}

TRect TQtCanvas::InkReach(std::string_view text, std::int32_t advance, const TRect& ink)
{
    return QtInkReach(Font(), TextEncoding(), text, advance, Kerning() && FixedAdvance() <= 0, ink);
}

std::uint64_t TQtCanvas::MetricsKey() const { return QtMetricsKey(FixedAdvance()); }

bool TQtCanvas::MayShow(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) const
{
    return static_cast<double>(right) >= FVisible.left() && static_cast<double>(left) <= FVisible.right() &&
           static_cast<double>(bottom) >= FVisible.top() && static_cast<double>(top) <= FVisible.bottom();
}

void TQtCanvas::DoTextOutMeasured(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t advance)
{
    // With fixed advances the run's own width still decides what is filled and cropped.
    if (FixedAdvance() > 0 || text.empty()) {
        DoTextOut(x, y, text);
        return;
    }
    const TQtFont& font = QtFont(Font());
    if (Brush().Style == TBrushStyle::bsSolid)
        FillClipped(x, y, static_cast<long double>(x) + advance, static_cast<long double>(y) + font.CellHeight64(),
                    QColorOf(Brush().Color, FBrushColorKey, FBrushColor));
    DrawRun(font, x, y, text, advance);
}

TFontMetrics TMeasuringCanvas::FontMetrics() { return QtFontMetrics(Font()); }

TRect TMeasuringCanvas::InkBounds(std::string_view text, std::int32_t advance)
{
    return QtInkBounds(Font(), TextEncoding(), text, advance, Kerning() && FixedAdvance() <= 0);
}

TRect TMeasuringCanvas::InkReach(std::string_view text, std::int32_t advance, const TRect& ink)
{
    return QtInkReach(Font(), TextEncoding(), text, advance, Kerning() && FixedAdvance() <= 0, ink);
}

std::uint64_t TMeasuringCanvas::MetricsKey() const { return QtMetricsKey(FixedAdvance()); }

} // namespace tessarel
