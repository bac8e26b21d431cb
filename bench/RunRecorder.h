#pragma once
// The floor of the benchmark: the runs a drawing pass cuts, drawn again with nothing but
// QPainter::drawText.
//
// TRunRecorder is a measuring canvas (real fonts, real advances) that also keeps every
// TextOut it is given, so that one pass over a caption yields the runs exactly as the
// label cuts and places them. TFloor turns those runs into what bare Qt drawing needs
// (QFont, baseline point, QString, colour) ahead of time, and Draw replays them.

#include <QColor>
#include <QFont>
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

protected:
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override;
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
    };
    std::vector<QFont> FFonts;
    std::vector<TRun> FRuns;
    std::vector<TRecordedLine> FLines;
};
