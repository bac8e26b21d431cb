#include "RecordingCanvas.h"

#include <cstdlib>

using namespace tessarel;

std::int32_t TRecordingCanvas::DoTextOut(std::int32_t x, std::int32_t y, std::string_view text)
{
    const std::int32_t width = DoTextWidth(text);
    Texts.push_back({x, y, x + width, std::string(text), Font()});
    Log.push_back("text " + std::to_string(x) + " " + std::to_string(y) + " " + std::string(text));
    return width;
}

std::int32_t TRecordingCanvas::DoTextWidth(std::string_view text)
{
    const std::int32_t advance = FixedAdvance() > 0 ? FixedAdvance() : 6;
    const std::size_t chars = TextEncoding() == TTextEncoding::teUtf8 ? Utf8CharCount(text) : text.size();
    return static_cast<std::int32_t>(chars) * advance;
}

std::int32_t TRecordingCanvas::DoTextHeight(std::string_view) { return std::abs(Font().Height()); }

void TRecordingCanvas::DoLine(TPoint from, TPoint to)
{
    Lines.push_back({from, to, Pen().Color});
    Log.push_back("line " + std::to_string(from.X) + " " + std::to_string(from.Y) + " " + std::to_string(to.X) + " " +
                  std::to_string(to.Y));
}

void TRecordingCanvas::DoFillRect(const TRect& rect)
{
    Fills.push_back(rect);
    Log.push_back("fill " + std::to_string(rect.Left) + " " + std::to_string(rect.Top) + " " +
                  std::to_string(rect.Right) + " " + std::to_string(rect.Bottom));
}
