#pragma once
// The floors of the benchmark: the runs and bars a drawing pass cuts, drawn again with
// bare Qt calls and no layout of ours.
//
// TRunRecorder is a measuring canvas (real fonts, real advances) that also keeps every
// TextOut and line it is given, so that one pass over a caption yields the runs exactly as
// the label cuts and places them. TFloor turns those runs into what bare Qt drawing needs
// (QFont, baseline point, QString, colour) ahead of time, and Draw replays them with
// drawText, which itemizes and shapes at every call. TGlyphFloor shapes every run once,
// ahead of time, into QGlyphRuns (Qt's own text layout) and replays them and the bars with
// drawGlyphRun and drawLine: what is left is rasterizing those glyphs from a warm glyph
// cache, the real floor of a repaint. Underlined and struck-out runs stay with drawText
// there: drawGlyphRun places their line one pixel off from where drawText does.

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QPainter>
#include <QPoint>
#include <QString>

#include <string>
#include <vector>

#include "tessarel/graphics/Font.h"
#include "tessarel/qt/QtCanvas.h"

struct TRecordedRun {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::string Text;
    tessarel::TFont Font;
};

// A fraction bar, drawn after the first RunsBefore runs.
struct TRecordedLine {
    tessarel::TPoint From, To;
    tessarel::TPen Pen;
    std::size_t RunsBefore = 0;
};

class TRunRecorder : public tessarel::TMeasuringCanvas {
public:
    std::vector<TRecordedRun> Runs;
    std::vector<TRecordedLine> Lines;

    // The label leaves out of a replay what a canvas cannot show, and a measuring canvas
    // shows nothing: this one must see every run.
    bool MayShow(std::int64_t, std::int64_t, std::int64_t, std::int64_t) const override { return true; }

protected:
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override;
    // A replay hands runs on with the advance the walk measured.
    void DoTextOutMeasured(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t advance) override;
    void DoLine(tessarel::TPoint from, tessarel::TPoint to) override;
};

class TFloor {
public:
    explicit TFloor(const std::vector<TRecordedRun>& runs, std::vector<TRecordedLine> lines = {});

    // Every run, in order; setFont and setPen only where they change.
    void Draw(QPainter& painter) const;
    // The same with the bars between the runs where the pass drew them, with the pen the
    // Qt canvas draws them with: what the label should draw, pixel for pixel.
    void DrawWithLines(QPainter& painter) const;

    std::size_t RunCount() const { return FRuns.size(); }

private:
    struct TRun {
        int Font; // index into FFonts
        QPoint Baseline;
        QString Text;
        QColor Color;
        double Bold = 0; // overstrike offset of a face with one weight drawn bold
    };
    std::vector<QFont> FFonts;
    std::vector<TRun> FRuns;
    std::vector<TRecordedLine> FLines;
};

class TGlyphFloor {
public:
    TGlyphFloor(const std::vector<TRecordedRun>& runs, const std::vector<TRecordedLine>& lines);

    // Every glyph run and bar in the pass's order; the pen set only where its colour or
    // width changes.
    void Draw(QPainter& painter) const;

    std::size_t GlyphRunCount() const { return FRuns.size(); }

private:
    struct TRun {
        QGlyphRun Glyphs; // positions relative to the baseline origin
        QPointF Origin;   // the run's start on its baseline
        int Font = -1;    // a decorated run: drawn with drawText in FFonts[Font]
        QString Text;
        QColor Color;
        std::size_t RunsBefore; // index of the recorded run it comes from
    };
    std::vector<TRun> FRuns;
    std::vector<TRecordedLine> FLines;
    std::vector<QFont> FFonts;
};
