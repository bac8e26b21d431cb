/*
 * Does the part of drawing that is the same for every target and leaves strokes, fills and glyphs
 * to the virtual Do methods. The drawing calls share one pen position, which LineTo and the text
 * calls move only after drawing. While a fixed advance is set, widths come from counting
 * characters instead of from the font, and DrawText follows suit because it breaks and aligns
 * lines through TextWidth. The metrics, ink box and bar here are fallbacks that a canvas may
 * override.
 */
#include "Canvas.h"

#include "tessarel/rtl/Math.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace tessarel {

void TCanvas::LineTo(std::int32_t x, std::int32_t y)
{
    const TPoint to{x, y};
    DoLine(FPenPos, to);
    FPenPos = to;
}

std::size_t Utf8CharCount(std::string_view text)
{
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped: "é" (C3 A9) counts once, for C3.
    // The text is not checked for validity.
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
    return n;
}

std::int32_t TCanvas::FixedWidth(std::string_view text) const
{
    // With an advance of 7, the two bytes of "é" are 7 pixels wide in UTF-8 and 14 in ANSI.
    const std::size_t chars = FTextEncoding == TTextEncoding::teUtf8 ? Utf8CharCount(text) : text.size();
    return RangeChecked(static_cast<std::int64_t>(FFixedAdvance) * static_cast<std::int64_t>(chars));
}

void TCanvas::TextOut(std::int32_t x, std::int32_t y, std::string_view text)
{
    std::int32_t advance = DoTextOut(x, y, text);
    // The drawn advance gives way to the fixed one, so that the pen lands where TextWidth says the
    // text ends.
    if (FFixedAdvance > 0)
        advance = FixedWidth(text);
    FPenPos = {CheckedAdd(x, advance), y};
}

std::int32_t TCanvas::TextWidth(std::string_view text)
{
    if (FFixedAdvance > 0)
        return FixedWidth(text);
    return DoTextWidth(text);
}

std::int32_t TCanvas::TextHeight(std::string_view text) { return DoTextHeight(text); }

std::int32_t TCanvas::PairKerning(std::string_view before, std::string_view after)
{
    if (!FKerning || FFixedAdvance > 0 || before.empty() || after.empty())
        return 0;
    return DoPairKerning(before, after);
}

void TCanvas::FillRect(const TRect& rect)
{
    if (FBrush.Style == TBrushStyle::bsClear)
        return;
    DoFillRect(rect);
}

void TCanvas::Rectangle(const TRect& rect)
{
    FillRect(rect);
    if (FPen.Style == TPenStyle::psClear || rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    // Right and Bottom are exclusive: {0, 0, 10, 5} has its corners at (0, 0), (9, 0), (9, 4) and
    // (0, 4). DoLine is called directly because LineTo would move the pen.
    const TPoint a{rect.Left, rect.Top}, b{rect.Right - 1, rect.Top}, c{rect.Right - 1, rect.Bottom - 1},
        d{rect.Left, rect.Bottom - 1};
    DoLine(a, b);
    DoLine(b, c);
    DoLine(c, d);
    DoLine(d, a);
}

void TCanvas::TextOutMeasured(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t advance)
{
    DoTextOutMeasured(x, y, text, advance);
    // Clamped to 32 bits, where TextOut raises EIntOverflow.
    FPenPos = {static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(x) + advance, INT32_MIN, INT32_MAX)), y};
}

void TCanvas::DoTextOutMeasured(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t /*advance*/)
{
    DoTextOut(x, y, text);
}

void TCanvas::DoFillBar(const TRect& rect, TColor color)
{
    const TBrush saved = FBrush;
    // DoFillRect is given no colour, so the brush carries it; the solid style also makes the bar
    // independent of a clear brush.
    FBrush = {color, TBrushStyle::bsSolid};
    DoFillRect(rect);
    FBrush = saved;
}

TFontMetrics TCanvas::FontMetrics()
{
    // A cell of 20 gives ascent 16, descent 4, x-height 10, underline 1 and axis 320 (5 pixels in
    // 64ths). Descent is the remainder, so the two always add up to the cell.
    const std::int64_t cell = std::max(1, DoTextHeight("Wg"));
    TFontMetrics m;
    m.Ascent = static_cast<std::int32_t>((4 * cell + 2) / 5);
    m.Descent = static_cast<std::int32_t>(cell - m.Ascent);
    m.XHeight = static_cast<std::int32_t>((cell + 1) / 2);
    m.UnderlineThickness = static_cast<std::int32_t>(std::max<std::int64_t>(1, (cell + 7) / 14));
    m.MathAxis64 = static_cast<std::int32_t>(std::min<std::int64_t>(32LL * m.XHeight, INT32_MAX));
    m.UnderlinePos64 = 64;
    m.StrikeOutPos64 = m.MathAxis64;
    const std::int32_t height = FFont.Height();
    // A negative font height is the em itself with its sign turned; it is widened first because
    // -INT32_MIN does not fit 32 bits.
    m.Em = height < 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(-static_cast<std::int64_t>(height), INT32_MAX))
                      : static_cast<std::int32_t>(cell);
    return m;
}

TRect TCanvas::InkBounds(std::string_view /*text*/, std::int32_t advance)
{
    const TFontMetrics m = FontMetrics();
    return {0, 0, advance,
            static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(m.Ascent) + m.Descent, INT32_MAX))};
}

namespace {
// Splits text into lines at line breaks and, with wrapping, at blanks so that each line
// fits width. A word wider than the width stands on a line of its own.
std::vector<std::string_view> LayoutLines(TCanvas& canvas, std::string_view text, std::int32_t width, bool wrap)
{
    // The lines are views into text and last only as long as it does. Empty text gives one empty
    // line, and "a" with a line break after it gives two.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view para = text.substr(start, end - start);
        if (!para.empty() && para.back() == '\r')
            para.remove_suffix(1);
        if (!wrap) {
            lines.push_back(para);
        } else {
            while (true) {
                if (para.empty() || canvas.TextWidth(para) <= width) {
                    lines.push_back(para);
                    break;
                }
                // The longest prefix ending before a blank that fits.
                std::size_t cut = std::string_view::npos;
                // With 10 pixels a character and a width of 50, "ab cd efg" (90) fits up to the
                // second blank (50), so "ab cd" is cut off and "efg" goes round again.
                for (std::size_t i = para.find(' '); i != std::string_view::npos; i = para.find(' ', i + 1)) {
                    if (canvas.TextWidth(para.substr(0, i)) > width)
                        break;
                    cut = i;
                }
                if (cut == std::string_view::npos) {
                    // Not even the first word fits: it is cut at its own blank, or ends the
                    // paragraph when no blank follows.
                    cut = para.find(' ');
                    if (cut == std::string_view::npos) {
                        lines.push_back(para);
                        break;
                    }
                }
                lines.push_back(para.substr(0, cut));
                std::size_t next = cut;
                // Blanks at the break belong to neither line. At least one is skipped, so each
                // round shortens the paragraph.
                while (next < para.size() && para[next] == ' ')
                    ++next;
                para = para.substr(next);
            }
        }
        if (end == text.size())
            break;
        start = end + 1;
    }
    return lines;
}
} // namespace

void TCanvas::DrawText(std::string_view text, TRect& rect, std::uint32_t flags)
{
    const bool wrap = (flags & DT_WORDBREAK) != 0 && (flags & DT_SINGLELINE) == 0;
    std::vector<std::string_view> lines;
    // A single line is not split, so line breaks stay in its text.
    if (flags & DT_SINGLELINE)
        lines.push_back(text);
    else
        lines = LayoutLines(*this, text, rect.Width(), wrap);
    const std::int32_t lineHeight = TextHeight("Wg");
    if (flags & DT_CALCRECT) {
        std::int32_t widest = 0;
        for (auto line : lines)
            widest = std::max(widest, TextWidth(line));
        // When wrapping, the right edge stays, since it set the width the lines were broken to.
        if (!wrap)
            rect.Right = CheckedAdd(rect.Left, widest);
        rect.Bottom = CheckedAdd(rect.Top, RangeChecked(static_cast<std::int64_t>(lineHeight) * static_cast<std::int64_t>(lines.size())));
        return;
    }
    std::int32_t y = rect.Top;
    for (auto line : lines) {
        std::int32_t x = rect.Left;
        if (flags & (DT_CENTER | DT_RIGHT)) {
            const std::int32_t w = TextWidth(line);
            // DT_RIGHT wins over DT_CENTER. Centred, a 40 pixel line in a rectangle from 10 to 110
            // starts at 10 + 60 / 2 = 40.
            x = (flags & DT_RIGHT) ? rect.Right - w : rect.Left + (rect.Width() - w) / 2;
        }
        // An empty line draws nothing and leaves the pen alone, but still takes its height.
        if (!line.empty())
            TextOut(x, y, line);
        y += lineHeight;
    }
}

} // namespace tessarel
