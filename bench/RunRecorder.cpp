#include "RunRecorder.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "tessarel/qt/QtColor.h"
#include "tessarel/qt/QtFont.h"

using namespace tessarel;

std::int32_t TRunRecorder::DoTextOut(std::int32_t x, std::int32_t y, std::string_view text)
{
    Runs.push_back({x, y, std::string(text), Font()});
    return TMeasuringCanvas::DoTextOut(x, y, text);
}

void TRunRecorder::DoLine(TPoint from, TPoint to) { Lines.push_back({from, to, Pen(), Runs.size()}); }

TFloor::TFloor(const std::vector<TRecordedRun>& runs, std::vector<TRecordedLine> lines) : FLines(std::move(lines))
{
    // One QFont per distinct font, as a program drawing these runs by hand would keep them.
    std::map<std::tuple<std::string, std::int32_t, int, int, int>, int> index;
    FRuns.reserve(runs.size());
    for (const auto& run : runs) {
        const TFont& f = run.Font;
        const auto key = std::make_tuple(f.Name(), f.Height(), int(f.Style()), int(f.Charset()), int(f.Pitch()));
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.emplace(key, static_cast<int>(FFonts.size())).first;
            FFonts.push_back(QtFont(f).Font());
        }
        const TQtFont& qtFont = QtFont(f);
        QString text;
        qtFont.Convert(run.Text, text);
        FRuns.push_back({it->second, QPoint(run.X, run.Y + qtFont.Ascent()), std::move(text), ToQColor(f.Color())});
    }
}

void TFloor::Draw(QPainter& painter) const
{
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
    }
}

void TFloor::DrawWithLines(QPainter& painter) const
{
    int font = -1;
    std::size_t nextLine = 0;
    const auto drawLinesUpTo = [&](std::size_t runs) {
        for (; nextLine < FLines.size() && FLines[nextLine].RunsBefore <= runs; ++nextLine) {
            const TRecordedLine& l = FLines[nextLine];
            if (l.From == l.To)
                continue;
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
        painter.setPen(QPen(QBrush(run.Color), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawText(run.Baseline, run.Text);
    }
    drawLinesUpTo(FRuns.size());
}
