#pragma once
// A canvas that records what it is asked to draw, with fixed metrics: every byte is
// Advance pixels wide (in UTF-8: every character) and a line of text is as high as the font's character height, so
// that positions are exact on every machine.

#include <string>
#include <vector>

#include "tessarel/graphics/Canvas.h"

struct TRecordedText {
    std::int32_t X, Y, End;
    std::string Text;
    tessarel::TFont Font;
};

struct TRecordedLine {
    tessarel::TPoint From, To;
    tessarel::TColor Color;
};

class TRecordingCanvas : public tessarel::TCanvas {
public:
    explicit TRecordingCanvas(std::int32_t advance = 6) { SetFixedAdvance(advance); }

    std::vector<TRecordedText> Texts;
    std::vector<TRecordedLine> Lines;
    std::vector<tessarel::TRect> Fills;
    // Everything in drawing order, one line each ("text 0 1 abc", "line 0 17 6 17").
    std::vector<std::string> Log;

    void Clear()
    {
        Texts.clear();
        Lines.clear();
        Fills.clear();
        Log.clear();
    }

protected:
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override;
    std::int32_t DoTextWidth(std::string_view text) override;
    std::int32_t DoTextHeight(std::string_view text) override;
    void DoLine(tessarel::TPoint from, tessarel::TPoint to) override;
    void DoFillRect(const tessarel::TRect& rect) override;
};
