#pragma once
// A canvas that writes what it is asked to draw as JSON lines and hands the drawing on
// to another canvas, which does the measuring (and the pixels, when there are any).
//
//   {"op":"text","x":0,"y":1,"end":18,"text":"abc","bytes":"616263","font":{...}}
//   {"op":"line","from":[0,17],"to":[6,17],"color":"system:8"}
//   {"op":"bar","rect":[20,12,34,13],"color":"system:8"}
//
// A construct of the structured reading is one line in place of the strokes, bars or glyph
// that draw it (they are still handed on):
//
//   {"op":"radical","rect":[0,2,40,30],"covers":[17,6,37,30],"bar":2,"color":"system:8"}
//   {"op":"accent","kind":"vec","rect":[3,0,15,5],"color":"system:8"}
//   {"op":"delimiter","text":"(","rect":[0,0,8,30],"color":"system:8"}
//   {"op":"operator","kind":"sum","rect":[2,4,28,32],"color":"system:8"}
//
// Fills are handed on but not written: they are the label's background, not its text.

#include <functional>
#include <string>
#include <string_view>

#include "tessarel/graphics/Canvas.h"

class TTraceCanvas : public tessarel::TCanvas {
public:
    // Turns a run's bytes into UTF-8 as the font shows them.
    using TDecoder = std::function<std::string(const tessarel::TFont& font, std::string_view bytes)>;
    // Receives one JSON object, without its line break.
    using TSink = std::function<void(const std::string& line)>;

    TTraceCanvas(tessarel::TCanvas& inner, TDecoder decode, TSink sink);

    // The "font" object of a text line.
    static std::string FontJson(const tessarel::TFont& font);

    // Metrics are the inner canvas's.
    tessarel::TFontMetrics FontMetrics() override;
    tessarel::TRect InkBounds(std::string_view text, std::int32_t advance) override;
    tessarel::TRect InkReach(std::string_view text, std::int32_t advance, const tessarel::TRect& ink) override;
    void BeginConstruct(const tessarel::TConstruct& construct) override;
    void EndConstruct() override { FInConstruct = false; }

protected:
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override;
    std::int32_t DoTextWidth(std::string_view text) override;
    std::int32_t DoTextHeight(std::string_view text) override;
    void DoLine(tessarel::TPoint from, tessarel::TPoint to) override;
    void DoFillRect(const tessarel::TRect& rect) override;
    void DoFillBar(const tessarel::TRect& rect, tessarel::TColor color) override;
    std::int32_t DoPairKerning(std::string_view before, std::string_view after) override;

private:
    // Gives the inner canvas this canvas's font, pen and brush.
    void SyncInner();

    tessarel::TCanvas& FInner;
    TDecoder FDecode;
    TSink FSink;
    bool FInConstruct = false; // what is drawn now is written as its construct
};
