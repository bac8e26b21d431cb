/*
 * Records the text runs and lines of a drawing pass and replays them through a QPainter. The
 * recorder notes with each line how many runs came before it, and both floors use that number to
 * put the lines back between the runs. Their constructors do the font lookup and text conversion
 * once, and the glyph floor also does the shaping, so that the Draw methods are left with painter
 * calls. Runs and lines must be handed over in the order they were recorded.
 */
#include "RunRecorder.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

#include <QTextLayout>

#include "tessarel/qt/QtColor.h"
#include "tessarel/qt/QtFont.h"

using namespace tessarel;

std::int32_t TRunRecorder::DoTextOut(std::int32_t x, std::int32_t y, std::string_view text)
{
    // The text is copied because the view need not outlive the call.
    Runs.push_back({x, y, std::string(text), Font()});
    return TMeasuringCanvas::DoTextOut(x, y, text);
}

void TRunRecorder::DoTextOutMeasured(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t /*advance*/)
{
    // The advance is already known here, so the run is kept without measuring it again.
    Runs.push_back({x, y, std::string(text), Font()});
}

// A line that follows three runs gets 3 and is therefore replayed before the run with index 3.
void TRunRecorder::DoLine(TPoint from, TPoint to) { Lines.push_back({from, to, Pen(), Runs.size()}); }

TFloor::TFloor(const std::vector<TRecordedRun>& runs, std::vector<TRecordedLine> lines) : FLines(std::move(lines))
{
    // One QFont per distinct font, as a program drawing these runs by hand would keep them.
    std::map<std::tuple<std::string, std::int32_t, int, int, int>, int> index;
    FRuns.reserve(runs.size());
    for (const auto& run : runs) {
        const TFont& f = run.Font;
        // Colour is left out of the key: runs that differ in nothing else share a QFont, and the
        // colour is kept with each run.
        const auto key = std::make_tuple(f.Name(), f.Height(), int(f.Style()), int(f.Charset()), int(f.Pitch()));
        auto it = index.find(key);
        if (it == index.end()) {
            // The size is read before the font is appended, so it is the new font's index.
            it = index.emplace(key, static_cast<int>(FFonts.size())).first;
            FFonts.push_back(QtFont(f).Font());
        }
        const TQtFont& qtFont = QtFont(f);
        QString text;
        qtFont.Convert(run.Text, text);
        // The recorded Y is the top of the text while drawText expects the baseline, hence the
        // added ascent.
        FRuns.push_back({it->second, QPoint(run.X, run.Y + qtFont.Ascent()), std::move(text), ToQColor(f.Color()),
                         qtFont.SyntheticBoldOffset()});
    }
}

void TFloor::Draw(QPainter& painter) const
{
    // No index is -1, so the first run sets its font.
    int font = -1;
    QColor color;
    for (const auto& run : FRuns) {
        if (run.Font != font) {
            font = run.Font;
            painter.setFont(FFonts[static_cast<std::size_t>(font)]);
        }
        if (run.Color != color) {
            color = run.Color;
            painter.setPen(color);
        }
        painter.drawText(run.Baseline, run.Text);
        // The second pass, shifted right by the offset, thickens a face that has no bold weight.
        if (run.Bold > 0)
            painter.drawText(QPointF(run.Baseline) + QPointF(run.Bold, 0), run.Text);
    }
}

void TFloor::DrawWithLines(QPainter& painter) const
{
    int font = -1;
    std::size_t nextLine = 0;
    const auto drawLinesUpTo = [&](std::size_t runs) {
        // nextLine runs on across calls, so each line is handled once and the lines must be sorted
        // by RunsBefore. A line with 2 is drawn after runs 0 and 1 and before run 2.
        for (; nextLine < FLines.size() && FLines[nextLine].RunsBefore <= runs; ++nextLine) {
            const TRecordedLine& l = FLines[nextLine];
            if (l.From == l.To)
                continue;
            // Qt treats a width of 0 as a cosmetic pen, so the width is raised to at least 1.
            painter.setPen(QPen(QBrush(ToQColor(l.Pen.Color)), std::max(1, l.Pen.Width), Qt::SolidLine, Qt::FlatCap,
                                Qt::MiterJoin));
            painter.drawLine(QPointF(l.From.X, l.From.Y), QPointF(l.To.X, l.To.Y));
        }
    };
    for (std::size_t i = 0; i < FRuns.size(); ++i) {
        drawLinesUpTo(i);
        const TRun& run = FRuns[i];
        if (run.Font != font) {
            font = run.Font;
            painter.setFont(FFonts[static_cast<std::size_t>(font)]);
        }
        // Set for every run, because a line drawn just before may have left its own pen in the
        // painter.
        painter.setPen(QPen(QBrush(run.Color), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawText(run.Baseline, run.Text);
        if (run.Bold > 0)
            painter.drawText(QPointF(run.Baseline) + QPointF(run.Bold, 0), run.Text);
    }
    // Lines recorded after the last run are still waiting here.
    drawLinesUpTo(FRuns.size());
}

TGlyphFloor::TGlyphFloor(const std::vector<TRecordedRun>& runs, const std::vector<TRecordedLine>& lines)
    : FLines(lines)
{
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const TRecordedRun& run = runs[i];
        const TQtFont& qtFont = QtFont(run.Font);
        QString text;
        qtFont.Convert(run.Text, text);
        QTextLayout layout(text, qtFont.Font());
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const QPointF origin(run.X, run.Y + qtFont.Ascent());
        const QFont& font = qtFont.Font();
        if (font.underline() || font.strikeOut() || font.overline()) {
            // Each decorated run appends its own font, without looking for an equal one, and
            // refers to it by the last index.
            FFonts.push_back(font);
            FRuns.push_back({QGlyphRun(), origin, static_cast<int>(FFonts.size() - 1), text, ToQColor(run.Font.Color()), i});
            continue;
        }
        // The layout puts its baseline at the line's ascent; the label puts it at the font's.
        const QPointF shift(0, -line.ascent());
        // One recorded run can yield several glyph runs, for instance when a fallback font
        // supplies some characters, or none for empty text. Each keeps the index i, since its
        // place in FRuns no longer tells where the lines belong.
        for (QGlyphRun glyphs : layout.glyphRuns()) {
            QList<QPointF> positions = glyphs.positions();
            for (QPointF& p : positions)
                p += shift;
            glyphs.setPositions(positions);
            // A face with one weight asked for bold is overstruck, as the label draws it.
            if (const double bold = qtFont.SyntheticBoldOffset(); bold > 0)
                FRuns.push_back({glyphs, origin + QPointF(bold, 0), -1, QString(), ToQColor(run.Font.Color()), i});
            FRuns.push_back({std::move(glyphs), origin, -1, QString(), ToQColor(run.Font.Color()), i});
        }
    }
}

void TGlyphFloor::Draw(QPainter& painter) const
{
    QColor color;
    int width = -1;
    // Lines and runs share this remembered pen, so a line of the same colour and width as the text
    // costs no setPen. The starting width of -1 makes the first call set it.
    const auto usePen = [&](const QColor& c, int w) {
        if (c == color && w == width)
            return;
        color = c;
        width = w;
        painter.setPen(QPen(QBrush(c), w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    };
    std::size_t nextLine = 0;
    const auto drawLinesUpTo = [&](std::size_t runs) {
        for (; nextLine < FLines.size() && FLines[nextLine].RunsBefore <= runs; ++nextLine) {
            const TRecordedLine& l = FLines[nextLine];
            if (l.From == l.To)
                continue;
            usePen(ToQColor(l.Pen.Color), std::max(1, l.Pen.Width));
            painter.drawLine(QPointF(l.From.X, l.From.Y), QPointF(l.To.X, l.To.Y));
        }
    };
    for (const TRun& run : FRuns) {
        // Glyph runs cut from the same recorded run carry the same index, so no line comes between
        // them.
        drawLinesUpTo(run.RunsBefore);
        usePen(run.Color, 1);
        if (run.Font >= 0) {
            painter.setFont(FFonts[static_cast<std::size_t>(run.Font)]);
            painter.drawText(run.Origin, run.Text);
        } else {
            painter.drawGlyphRun(run.Origin, run.Glyphs);
        }
    }
    // The number of glyph runs is not the number of recorded runs, so the largest value is used to
    // draw every line that is left.
    drawLinesUpTo(std::numeric_limits<std::size_t>::max());
}
