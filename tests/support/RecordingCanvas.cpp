/*
 * Keeps each drawing call twice: as a typed record in a vector, and as a line of text that Write
 * sends to the logs. BeginConstruct puts one summary line in Log and raises FInConstruct, so the
 * strokes that follow stay out of Log until EndConstruct lowers it. The typed records and PlainLog
 * take those strokes regardless.
 */
#include "RecordingCanvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace tessarel;

std::int32_t TRecordingCanvas::DoTextOut(std::int32_t x, std::int32_t y, std::string_view text)
{
    // With an advance of 6, "abc" at x 10 is 18 wide and ends at 28; at x 2147483640 the end is
    // held at 2147483647.
    const std::int32_t width = DoTextWidth(text);
    // The end as far as 32 bits hold it: a run whose end leaves them is written before
    // TextOut raises.
    const auto end = static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(x) + width, INT32_MIN, INT32_MAX));
    Texts.push_back({x, y, end, std::string(text), Font()});
    Write("text " + std::to_string(x) + " " + std::to_string(y) + " " + std::string(text));
    return width;
}

std::int32_t TRecordingCanvas::DoTextWidth(std::string_view text)
{
    // An advance of zero or less measures as 6.
    const std::int32_t advance = FixedAdvance() > 0 ? FixedAdvance() : 6;
    // A two-byte character counts once in UTF-8, twice in other encodings.
    const std::size_t chars = TextEncoding() == TTextEncoding::teUtf8 ? Utf8CharCount(text) : text.size();
    return static_cast<std::int32_t>(chars) * advance;
}

// The font's height may be negative, so -24 measures 24; the text plays no part.
std::int32_t TRecordingCanvas::DoTextHeight(std::string_view) { return std::abs(Font().Height()); }

void TRecordingCanvas::DoLine(TPoint from, TPoint to)
{
    Lines.push_back({from, to, Pen().Color});
    Write("line " + std::to_string(from.X) + " " + std::to_string(from.Y) + " " + std::to_string(to.X) + " " +
                  std::to_string(to.Y));
}

void TRecordingCanvas::DoFillRect(const TRect& rect)
{
    Fills.push_back(rect);
    Write("fill " + std::to_string(rect.Left) + " " + std::to_string(rect.Top) + " " +
                  std::to_string(rect.Right) + " " + std::to_string(rect.Bottom));
}

void TRecordingCanvas::DoFillBar(const TRect& rect, TColor color)
{
    FilledBars.push_back({rect, color});
    Write("bar " + std::to_string(rect.Left) + " " + std::to_string(rect.Top) + " " +
                  std::to_string(rect.Right) + " " + std::to_string(rect.Bottom));
}

void TRecordingCanvas::Write(std::string line)
{
    // PlainLog copies the line first, because Log moves it away.
    if (KeepPlainLog)
        PlainLog.push_back(line);
    if (!FInConstruct)
        Log.push_back(std::move(line));
}

namespace {

std::string RectText(const TRect& r)
{
    return std::to_string(r.Left) + " " + std::to_string(r.Top) + " " + std::to_string(r.Right) + " " +
           std::to_string(r.Bottom);
}

} // namespace

void TRecordingCanvas::BeginConstruct(const TConstruct& construct)
{
    Constructs.push_back({construct, std::string(construct.Name)});
    // The copy beside it holds the name from here on; the switch reads the untouched argument.
    Constructs.back().Construct.Name = {};
    switch (construct.Kind) {
    case TConstruct::TKind::Radical:
        Log.push_back("radical " + RectText(construct.Box) + " covers " + RectText(construct.Covers) + " bar " +
                      std::to_string(construct.Thickness));
        break;
    case TConstruct::TKind::Accent:
        Log.push_back("accent " + std::string(construct.Name) + " " + RectText(construct.Box));
        break;
    case TConstruct::TKind::Operator:
        Log.push_back("operator " + std::string(construct.Name) + " " + RectText(construct.Box));
        break;
    case TConstruct::TKind::Delimiter:
        Log.push_back("delimiter " + std::string(construct.Name) + " " + RectText(construct.Box));
        break;
    }
    // Clear does not lower this flag; only EndConstruct does.
    FInConstruct = true;
}
