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

struct TRecordedBar {
    tessarel::TRect Rect;
    tessarel::TColor Color;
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
    std::vector<TRecordedBar> FilledBars;
    // Everything in drawing order, one line each ("text 0 1 abc", "line 0 17 6 17",
    // "bar 0 10 6 11"), a construct of the structured reading as one line in place of
    // what draws it ("radical 0 2 40 30 covers 17 6 37 30 bar 2", "accent vec 3 0 15 5",
    // "delimiter ( 0 0 8 30", "operator sum 2 4 28 32": left, top, right, bottom).
    std::vector<std::string> Log;
    // With KeepPlainLog: every text, line and bar, constructs or not.
    bool KeepPlainLog = false;
    std::vector<std::string> PlainLog;
    // The constructs named, in drawing order (their Name copied).
    struct TRecordedConstruct {
        tessarel::TConstruct Construct;
        std::string Name;
    };
    std::vector<TRecordedConstruct> Constructs;

    void Clear()
    {
        Texts.clear();
        Lines.clear();
        Fills.clear();
        FilledBars.clear();
        Log.clear();
        PlainLog.clear();
        Constructs.clear();
    }

    // Recording canvases of one advance measure alike.
    std::uint64_t MetricsKey() const override { return (std::uint64_t{1} << 62) | static_cast<std::uint32_t>(FixedAdvance()); }

protected:
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override;
    std::int32_t DoTextWidth(std::string_view text) override;
    std::int32_t DoTextHeight(std::string_view text) override;
    void DoLine(tessarel::TPoint from, tessarel::TPoint to) override;
    void DoFillRect(const tessarel::TRect& rect) override;
    void DoFillBar(const tessarel::TRect& rect, tessarel::TColor color) override;

public:
    void BeginConstruct(const tessarel::TConstruct& construct) override;
    void EndConstruct() override { FInConstruct = false; }

private:
    void Write(std::string line);
    bool FInConstruct = false;
};
