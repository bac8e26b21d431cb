/*
 * Draws by passing each call to an inner canvas and describes text, lines and bars as JSON objects
 * handed to a sink, one object per call. The two canvases keep separate state, so each drawing or
 * measuring override first copies this canvas's settings inward through SyncInner, and the inner
 * canvas then does the work. An object is sent only after the inner call has returned. Between
 * BeginConstruct and EndConstruct the drawing still goes inward, but a single object sent at the
 * start stands for all of it.
 */
#include "TraceCanvas.h"

#include <utility>

#include "Json.h"
#include "tessarel/rtl/CodePage.h"
#include "tessarel/rtl/Math.h"

using namespace tessarel;

TTraceCanvas::TTraceCanvas(TCanvas& inner, TDecoder decode, TSink sink)
    : FInner(inner), FDecode(std::move(decode)), FSink(std::move(sink))
{
    // SyncInner copies the fixed advance inward on every call, so the inner canvas's value is
    // taken over first; otherwise the first call would replace it with this canvas's initial one.
    SetFixedAdvance(inner.FixedAdvance());
}

// Copies one way only and overwrites whatever was set on the inner canvas directly. The pen
// position is not copied.
void TTraceCanvas::SyncInner()
{
    FInner.Font().Assign(Font());
    FInner.Pen() = Pen();
    FInner.Brush() = Brush();
    FInner.SetFixedAdvance(FixedAdvance());
    FInner.SetKerning(Kerning());
    FInner.SetTextEncoding(TextEncoding());
}

std::string TTraceCanvas::FontJson(const TFont& font)
{
    std::string out = "{\"name\":";
    // The name's bytes are in the ANSI code page, while the JSON is UTF-8.
    AppendJsonString(out, AnsiToUtf8(font.Name(), AnsiCodePage()));
    out += ",\"height\":" + std::to_string(font.Height());
    out += ",\"size\":";
    // A size that leaves 32 bits (a huge height at a low resolution) is no reason to
    // stop the drawing: the trace says null.
    try {
        out += std::to_string(font.Size());
    } catch (const ERangeError&) {
        out += "null";
    }
    out += ",\"style\":[";
    static constexpr struct {
        TFontStyle bit;
        const char* name;
    } kStyles[] = {{fsBold, "bold"}, {fsItalic, "italic"}, {fsUnderline, "underline"}, {fsStrikeOut, "strikeout"}};
    bool first = true;
    for (const auto& s : kStyles) {
        // Styles come out in table order, whatever order they were set in: bold with underline
        // gives ["bold","underline"].
        if ((font.Style() & s.bit) == 0)
            continue;
        if (!first)
            out += ',';
        out += '"';
        out += s.name;
        out += '"';
        first = false;
    }
    out += "],\"color\":\"" + ColorText(font.Color()) + "\"}";
    return out;
}

std::int32_t TTraceCanvas::DoTextOut(std::int32_t x, std::int32_t y, std::string_view text)
{
    SyncInner();
    FInner.TextOut(x, y, text);
    // The inner TextOut leaves its pen at the end of the run, so the distance from x is the run's
    // advance: x 10 and pen 28 give 18.
    const std::int32_t advance = CheckedSub(FInner.PenPos().X, x);
    // The pen's X after this call, as TextOut will set it; computed with the same checks
    // so that a line is written only for text that really stands on the canvas.
    std::int32_t end = CheckedAdd(x, advance);
    // A fixed advance decides the end instead of the measured one, counting characters in UTF-8
    // and bytes otherwise: x 5, advance 6 and three characters give 23. The product is formed in
    // 64 bits so that RangeChecked sees it before it is narrowed.
    if (FixedAdvance() > 0)
        end = CheckedAdd(x, RangeChecked(static_cast<std::int64_t>(FixedAdvance()) *
                                         static_cast<std::int64_t>(TextEncoding() == TTextEncoding::teUtf8 ? Utf8CharCount(text) : text.size())));

    std::string line = "{\"op\":\"text\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                       ",\"end\":" + std::to_string(end) + ",\"text\":";
    // The decoded text is for reading; the hex keeps the exact bytes passed in.
    AppendJsonString(line, FDecode(Font(), text));
    line += ",\"bytes\":\"" + HexBytes(text) + "\",\"font\":" + FontJson(Font()) + "}";
    if (!FInConstruct)
        FSink(line);
    return advance;
}

std::int32_t TTraceCanvas::DoTextWidth(std::string_view text)
{
    SyncInner();
    return FInner.TextWidth(text);
}

std::int32_t TTraceCanvas::DoTextHeight(std::string_view text)
{
    SyncInner();
    return FInner.TextHeight(text);
}

void TTraceCanvas::DoLine(TPoint from, TPoint to)
{
    SyncInner();
    // The inner pen may stand anywhere, since SyncInner leaves it alone, so it has to be moved to
    // the start first.
    FInner.MoveTo(from.X, from.Y);
    FInner.LineTo(to.X, to.Y);
    if (FInConstruct)
        return;
    FSink("{\"op\":\"line\",\"from\":[" + std::to_string(from.X) + "," + std::to_string(from.Y) + "],\"to\":[" +
          std::to_string(to.X) + "," + std::to_string(to.Y) + "],\"color\":\"" + ColorText(Pen().Color) + "\"}");
}

void TTraceCanvas::DoFillRect(const TRect& rect)
{
    SyncInner();
    FInner.FillRect(rect);
}

TFontMetrics TTraceCanvas::FontMetrics()
{
    SyncInner();
    return FInner.FontMetrics();
}

TRect TTraceCanvas::InkBounds(std::string_view text, std::int32_t advance)
{
    SyncInner();
    return FInner.InkBounds(text, advance);
}

TRect TTraceCanvas::InkReach(std::string_view text, std::int32_t advance, const TRect& ink)
{
    SyncInner();
    return FInner.InkReach(text, advance, ink);
}

std::int32_t TTraceCanvas::DoPairKerning(std::string_view before, std::string_view after)
{
    SyncInner();
    return FInner.PairKerning(before, after);
}

void TTraceCanvas::DoFillBar(const TRect& rect, TColor color)
{
    SyncInner();
    // The colour comes from the argument, not from the synced pen or brush, and the trace reports
    // the same one.
    FInner.FillBar(rect, color);
    if (FInConstruct)
        return;
    FSink("{\"op\":\"bar\",\"rect\":[" + std::to_string(rect.Left) + "," + std::to_string(rect.Top) + "," +
          std::to_string(rect.Right) + "," + std::to_string(rect.Bottom) + "],\"color\":\"" + ColorText(color) + "\"}");
}

namespace {

std::string RectJson(const TRect& r)
{
    return "[" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom) + "]";
}

} // namespace

// The inner canvas is not told of the construct; it only receives the strokes that follow.
void TTraceCanvas::BeginConstruct(const TConstruct& construct)
{
    std::string line = "{\"op\":";
    switch (construct.Kind) {
    case TConstruct::TKind::Radical:
        line += "\"radical\",\"rect\":" + RectJson(construct.Box) + ",\"covers\":" + RectJson(construct.Covers) +
                ",\"bar\":" + std::to_string(construct.Thickness);
        break;
    case TConstruct::TKind::Accent:
        line += "\"accent\",\"kind\":";
        AppendJsonString(line, std::string(construct.Name));
        line += ",\"rect\":" + RectJson(construct.Box);
        break;
    case TConstruct::TKind::Operator:
        line += "\"operator\",\"kind\":";
        AppendJsonString(line, std::string(construct.Name));
        line += ",\"rect\":" + RectJson(construct.Box);
        break;
    case TConstruct::TKind::Delimiter:
        line += "\"delimiter\",\"text\":";
        AppendJsonString(line, std::string(construct.Name));
        line += ",\"rect\":" + RectJson(construct.Box);
        break;
    }
    line += ",\"color\":\"" + ColorText(construct.Color) + "\"}";
    FSink(line);
    // Set after the construct's own line is sent. It is a flag and not a depth count, so the first
    // EndConstruct turns the writing of single strokes on again.
    FInConstruct = true;
}
