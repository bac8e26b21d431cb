#include "RunRecorder.h"

#include <map>
#include <tuple>

#include "qt/QtColor.h"
#include "qt/QtFont.h"

std::int32_t TRunRecorder::DoTextOut(std::int32_t x, std::int32_t y, std::string_view text)
{
    Runs.push_back({x, y, std::string(text), Font()});
    return TMeasuringCanvas::DoTextOut(x, y, text);
}

TFloor::TFloor(const std::vector<TRecordedRun>& runs)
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
