// What a kept layout needs of the Qt canvases: the vertical metrics and the ink of text as
// Qt sets it, a key under which both canvases measure alike, and the visible area.

#include "QtCanvas.h"

#include <QFontMetrics>
#include <QRect>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "QtFont.h"
#include "tessarel/rtl/CodePage.h"

namespace tessarel {

namespace {

std::int32_t Saturated(long double value)
{
    return static_cast<std::int32_t>(std::clamp<long double>(value, INT32_MIN, INT32_MAX));
}

// The ink box of each byte's glyph at the drawn size, relative to its origin on the base
// line, for the last few fonts asked about.
struct TInkTable {
    std::uint64_t FontId = 0;
    std::array<QRect, 256> Boxes;
    std::array<bool, 256> Known{};
};

TInkTable& InkTable(const TQtFont& font)
{
    static std::array<TInkTable, 8> tables;
    static std::size_t next = 0;
    for (TInkTable& table : tables)
        if (table.FontId == font.Id())
            return table;
    TInkTable& table = tables[next++ % tables.size()];
    table.FontId = font.Id();
    table.Known.fill(false);
    return table;
}

const QRect& GlyphBox(const TQtFont& font, TInkTable& table, unsigned char byte)
{
    if (!table.Known[byte]) {
        table.Boxes[byte] = font.Metrics().boundingRect(QChar(font.Chars()[byte]));
        table.Known[byte] = true;
    }
    return table.Boxes[byte];
}

TFontMetrics QtFontMetrics(const TFont& source)
{
    const TQtFont& font = QtFont(source);
    const long double scale = static_cast<long double>(font.PixelSize()) / font.DrawPixelSize();
    TFontMetrics m;
    m.Ascent = Saturated(font.Ascent64());
    m.Descent = Saturated(font.CellHeight64() - font.Ascent64());
    m.XHeight = Saturated(std::round(font.Metrics().xHeight() * scale));
    m.UnderlineThickness = std::max(1, Saturated(std::round(font.Metrics().lineWidth() * scale)));
    m.Em = Saturated(font.PixelSize());
    return m;
}

TRect QtInkBounds(const TFont& source, std::string_view text)
{
    const TQtFont& font = QtFont(source);
    TInkTable& table = InkTable(font);
    long double left = 0, top = 0, right = 0, bottom = 0;
    bool inked = false;
    std::int64_t pen64 = 0; // drawn 1/64 pixels
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const QRect& box = GlyphBox(font, table, byte);
        if (!box.isEmpty()) {
            const long double x = pen64 / 64.0L;
            const long double l = x + box.left(), r = x + box.left() + box.width();
            const long double t = box.top(), b = box.top() + box.height();
            left = inked ? std::min(left, l) : l;
            right = inked ? std::max(right, r) : r;
            top = inked ? std::min(top, t) : t;
            bottom = inked ? std::max(bottom, b) : b;
            inked = true;
        }
        pen64 += font.ByteAdvance64(byte);
    }
    if (!inked)
        return {};
    const long double scale = static_cast<long double>(font.PixelSize()) / font.DrawPixelSize();
    const long double ascent = font.Ascent64();
    return {Saturated(std::floor(left * scale)), Saturated(std::floor(top * scale + ascent)),
            Saturated(std::ceil(right * scale)), Saturated(std::ceil(bottom * scale + ascent))};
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

TRect TQtCanvas::InkBounds(std::string_view text) { return QtInkBounds(Font(), text); }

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

TRect TMeasuringCanvas::InkBounds(std::string_view text) { return QtInkBounds(Font(), text); }

std::uint64_t TMeasuringCanvas::MetricsKey() const { return QtMetricsKey(FixedAdvance()); }

} // namespace tessarel
