// The replay: draws a layout onto a canvas in the order the walk made it, leaving out
// blocks of items the canvas cannot show.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "Engine.h"
#include "Layout.h"

namespace tessarel {

void TFormulaEngine::Replay(TCanvas& canvas, std::string_view caption, bool whole)
{
    TPassLayout& layout = *FPassLayout;
    if (!whole && layout.Blocks.empty() && !layout.Items.empty()) {
        // Boxes that hold whatever the items of a block can ink: runs get two ems around
        // their cell, as glyphs may reach beyond it.
        for (std::size_t first = 0; first < layout.Items.size(); first += kBlockItems) {
            TPassLayout::TBlock b{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
            const std::size_t last = std::min(layout.Items.size(), first + kBlockItems);
            for (std::size_t i = first; i < last; ++i) {
                const TPassLayout::TItem& it = layout.Items[i];
                std::int64_t margin = 2, height = std::max(1, it.Advance);
                if (it.IsBar) {
                    // A stroke may run left or up from its first end.
                    if (it.Part == TPassLayout::kStroke) {
                        margin += it.Length + std::abs(static_cast<std::int64_t>(it.End) - it.X) + std::abs(static_cast<std::int64_t>(it.Advance));
                        height = 1;
                    }
                } else {
                    const std::int64_t em =
                        std::max<std::int64_t>(16, std::abs(static_cast<std::int64_t>(layout.Fonts[it.Font].Height())));
                    margin = 2 * em + 2;
                    height = 2 * em;
                }
                b.Left = std::min<std::int64_t>(b.Left, static_cast<std::int64_t>(it.X) - margin);
                b.Top = std::min<std::int64_t>(b.Top, static_cast<std::int64_t>(it.Y) - margin);
                b.Right = std::max<std::int64_t>(b.Right, static_cast<std::int64_t>(it.End) + margin);
                b.Bottom = std::max<std::int64_t>(b.Bottom, static_cast<std::int64_t>(it.Y) + height + margin);
            }
            layout.Blocks.push_back(b);
        }
    }

    canvas.MoveTo(0, 0);
    std::int64_t canvasFont = -1;
    const std::size_t count = layout.Items.size();
    // The constructs named to the canvas (structured layouts only): the next one, and
    // whether it is open. One whose first item the canvas did not show is left unnamed.
    std::size_t mark = 0;
    bool open = false;
    // The steps of the structure, told before the item they stand before, whether or not
    // the canvas shows it (only a canvas that reads the structure has any).
    std::size_t step = 0;
    const auto tellSteps = [&](std::size_t upTo) {
        for (; step < layout.Steps.size() && layout.Steps[step].Item <= upTo; ++step) {
            const TPassLayout::TStep& s = layout.Steps[step];
            TStructureStep told;
            told.Step = s.Step;
            told.Name = s.Name;
            told.Argument = s.Argument;
            told.Delimiter = s.Length > 0 ? caption.substr(s.Offset, s.Length) : std::string_view();
            canvas.StructureStep(told);
        }
    };
    for (std::size_t first = 0; first < count; first += kBlockItems) {
        const std::size_t last = std::min(count, first + kBlockItems);
        if (first > 0)
            tellSteps(first - 1);
        if (!whole) {
            const TPassLayout::TBlock& b = layout.Blocks[first / kBlockItems];
            if (!canvas.MayShow(b.Left, b.Top, b.Right, b.Bottom)) {
                if (open) {
                    canvas.EndConstruct();
                    open = false;
                }
                continue;
            }
        }
        for (std::size_t i = first; i < last; ++i) {
            tellSteps(i);
            while (!open && mark < layout.Marks.size() && layout.Marks[mark].First < i)
                ++mark;
            if (!open && mark < layout.Marks.size() && layout.Marks[mark].First == i) {
                const TPassLayout::TMark& m = layout.Marks[mark];
                TConstruct construct;
                construct.Kind = m.Kind;
                construct.Name = m.Length > 0 ? caption.substr(m.Offset, m.Length) : m.Name;
                construct.Box = m.Box.Narrowed();
                construct.Covers = m.Covers.Narrowed();
                construct.Thickness = m.Thickness;
                construct.Color = m.Color;
                canvas.BeginConstruct(construct);
                open = true;
            }
            DrawItem(canvas, caption, i, canvasFont);
            if (open && i + 1 >= static_cast<std::size_t>(layout.Marks[mark].First) + layout.Marks[mark].Count) {
                canvas.EndConstruct();
                open = false;
                ++mark;
            }
        }
    }
    if (open)
        canvas.EndConstruct();
    tellSteps(SIZE_MAX);
    for (const auto& d : layout.Decorations)
        if (whole || canvas.MayShow(d.Rect.Left, d.Rect.Top, d.Rect.Right, d.Rect.Bottom))
            canvas.FillBar(d.Rect, d.Color);
    FCanvasFontIndex = -1;
}

void TFormulaEngine::DrawItem(TCanvas& canvas, std::string_view caption, std::size_t i, std::int64_t& canvasFont)
{
    TPassLayout& layout = *FPassLayout;
    const TPassLayout::TItem& it = layout.Items[i];
    if (it.IsBar) {
        if (it.Part == TPassLayout::kStroke) {
            const std::int32_t width = canvas.Pen().Width;
            canvas.Pen().Color = layout.Fractions[static_cast<std::size_t>(it.Fraction)].BarColor;
            canvas.Pen().Width = static_cast<std::int32_t>(it.Length);
            canvas.MoveTo(it.X, it.Y);
            canvas.LineTo(it.End, Saturated(static_cast<std::int64_t>(it.Y) + it.Advance));
            canvas.Pen().Width = width;
            return;
        }
        if (layout.Fine) {
            canvas.FillBar({it.X, it.Y, it.End, Saturated(static_cast<std::int64_t>(it.Y) + it.Advance)},
                           layout.Fractions[static_cast<std::size_t>(it.Fraction)].BarColor);
        } else {
            canvas.MoveTo(it.X, it.Y);
            canvas.Pen().Color = layout.Fractions[static_cast<std::size_t>(it.Fraction)].BarColor;
            canvas.LineTo(it.End, it.Y);
        }
        return;
    }
    if (static_cast<std::int64_t>(it.Font) != canvasFont) {
        canvas.Font().Assign(layout.Fonts[it.Font]);
        canvasFont = it.Font;
    }
    const std::string_view text = layout.Text(it, caption);
    if (it.Fails) {
        // The run the pass failed on: written as the canvas writes it, and the
        // pass's own error follows.
        try {
            canvas.TextOut(it.X, it.Y, text);
        } catch (const Exception&) {
        }
        return;
    }
    canvas.TextOutMeasured(it.X, it.Y, text, it.Advance);
}

} // namespace tessarel
