// Fine placement: one base line for the whole caption, scripts raised and lowered by a
// share of the font they follow, fractions centred on a bar at the math axis, and the box
// of exactly what is drawn, ink included.
#include <algorithm>
#include <climits>
#include <cmath>

#include "Engine.h"
#include "Layout.h"

namespace tessarel {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Fine typesetting, as shares of the em of the font a script follows or a fraction is
// set in: a superscript's base line 0.40 em up, a subscript's 0.20 em down (about TeX's
// values for a first-level script); the parts 0.10 em off the bar, which reaches 0.08 em
// beyond the wider part on each side; a thin space (1/6 em) before and after a fraction.
constexpr double kSuperscriptRaise = 0.40;
constexpr double kSubscriptDrop = 0.20;
constexpr double kFractionGap = 0.10;
constexpr double kBarOverhang = 0.08;
constexpr double kThinSpace = 1.0 / 6;

std::int64_t Share(double share, std::int64_t em) { return std::llround(share * static_cast<double>(em)); }

} // namespace

void TFormulaEngine::Place(TCanvas& canvas)
{
    TPassLayout& layout = *FPassLayout;
    // Metrics of the fonts no run was written in (those that scripts follow, of
    // fractions), once each.
    for (std::size_t i = 0; i < layout.FontCount; ++i) {
        if (layout.Metrics[i].Em != 0)
            continue;
        canvas.Font().Assign(layout.Fonts[i]);
        layout.Metrics[i] = Measured(canvas);
    }
    FCanvasFontIndex = -1;

    layout.NodeShift.resize(layout.Nodes.size());
    for (std::size_t n = 0; n < layout.Nodes.size(); ++n) {
        const auto& node = layout.Nodes[n];
        const std::int64_t em = layout.Metrics[node.Font].Em;
        const std::int64_t base = node.Parent < 0 ? 0 : layout.NodeShift[static_cast<std::size_t>(node.Parent)];
        layout.NodeShift[n] = base + (node.Raises ? -Share(kSuperscriptRaise, em) : Share(kSubscriptDrop, em));
    }
    const auto shiftOf = [&](std::int32_t node) -> std::int64_t {
        return node < 0 ? 0 : layout.NodeShift[static_cast<std::size_t>(node)];
    };

    // Positions relative to the base line at 0, in 64 bits; the box of everything drawn.
    std::vector<TPassLayout::TPos>& pos = layout.Placed;
    pos.assign(layout.Items.size(), TPassLayout::TPos{0, 0, 0});
    std::int64_t boxLeft = INT64_MAX, boxTop = INT64_MAX, boxRight = INT64_MIN, boxBottom = INT64_MIN;
    const auto include = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
        boxLeft = std::min(boxLeft, l);
        boxTop = std::min(boxTop, t);
        boxRight = std::max(boxRight, r);
        boxBottom = std::max(boxBottom, b);
    };
    // A run's extent above and below a base line, ink included.
    // The ink of a run; an empty rectangle for blanks and for the run a failed walk
    // stopped at.
    const auto inkOf = [&](std::size_t i) -> TRect {
        const TRect ink = i < layout.Inks.size() ? layout.Inks[i] : TRect{};
        return ink.Right > ink.Left && ink.Bottom > ink.Top ? ink : TRect{};
    };
    const auto inked = [](const TRect& ink) { return ink.Right > ink.Left; };
    const auto above = [&](std::size_t i) -> std::int64_t {
        const TFontMetrics& m = layout.Metrics[layout.Items[i].Font];
        const TRect ink = inkOf(i);
        return inked(ink) ? std::max<std::int64_t>(m.Ascent, static_cast<std::int64_t>(m.Ascent) - ink.Top) : m.Ascent;
    };
    const auto below = [&](std::size_t i) -> std::int64_t {
        const TFontMetrics& m = layout.Metrics[layout.Items[i].Font];
        const TRect ink = inkOf(i);
        return inked(ink) ? std::max<std::int64_t>(m.Descent, static_cast<std::int64_t>(ink.Bottom) - m.Ascent) : m.Descent;
    };
    const auto placeRun = [&](std::size_t i, std::int64_t x, std::int64_t baseline) {
        const TPassLayout::TItem& it = layout.Items[i];
        const TFontMetrics& m = layout.Metrics[it.Font];
        const std::int64_t top = baseline - m.Ascent;
        pos[i] = {x, top, x + it.Advance};
        include(x, top, x + it.Advance, baseline + m.Descent);
        const TRect ink = inkOf(i);
        if (inked(ink))
            include(x + ink.Left, top + ink.Top, x + ink.Right, top + ink.Bottom);
    };

    std::int64_t pen = 0;
    const std::size_t count = layout.Items.size();
    for (std::size_t i = 0; i < count;) {
        const TPassLayout::TItem& first = layout.Items[i];
        if (first.Fraction < 0) {
            placeRun(i, pen, shiftOf(first.Node));
            pen += first.Advance;
            ++i;
            continue;
        }
        const TPassLayout::TFraction& f = layout.Fractions[static_cast<std::size_t>(first.Fraction)];
        const std::size_t last = f.Bar != npos ? f.Bar : count - 1;
        const std::int64_t context = shiftOf(f.Node);
        std::int64_t numWidth = 0, denWidth = 0, numBelow = 0, denAbove = 0;
        for (std::size_t k = i; k <= last; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar)
                continue;
            const std::int64_t r = shiftOf(it.Node) - context;
            if (it.Part == 1) {
                numWidth += it.Advance;
                numBelow = std::max(numBelow, r + below(k));
            } else {
                denWidth += it.Advance;
                denAbove = std::max(denAbove, above(k) - r);
            }
        }
        const TFontMetrics& m = layout.Metrics[f.Font];
        const std::int64_t em = m.Em;
        const std::int64_t thickness = std::max(1, m.UnderlineThickness);
        const std::int64_t gap = std::max<std::int64_t>(1, Share(kFractionGap, em));
        const std::int64_t overhang = std::max<std::int64_t>(1, Share(kBarOverhang, em));
        const std::int64_t width = std::max(numWidth, denWidth) + 2 * overhang;
        const std::int64_t left = pen + Share(kThinSpace, em);
        // The bar is centred on the math axis, half the x-height above the base line.
        const std::int64_t barTop = context - (m.XHeight + 1) / 2 - thickness / 2;
        const std::int64_t numBase = barTop - gap - numBelow;
        const std::int64_t denBase = barTop + thickness + gap + denAbove;
        std::int64_t numX = left + (width - numWidth) / 2, denX = left + (width - denWidth) / 2;
        for (std::size_t k = i; k <= last; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar) {
                pos[k] = {left, barTop, left + width};
                include(left, barTop, left + width, barTop + thickness);
                continue;
            }
            const std::int64_t r = shiftOf(it.Node) - context;
            std::int64_t& x = it.Part == 1 ? numX : denX;
            placeRun(k, x, (it.Part == 1 ? numBase : denBase) + r);
            x += it.Advance;
        }
        if (f.Bar != npos)
            layout.Items[f.Bar].Advance = static_cast<std::int32_t>(thickness);
        pen = left + width + Share(kThinSpace, em);
        i = last + 1;
    }

    if (boxLeft > boxRight) {
        boxLeft = boxTop = 0;
        boxRight = boxBottom = 1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        TPassLayout::TItem& it = layout.Items[i];
        it.X = Saturated(pos[i].X - boxLeft);
        it.Y = Saturated(pos[i].Y - boxTop);
        it.End = Saturated(pos[i].End - boxLeft);
    }
    layout.Extents.BoxWidth = Saturated(std::max<std::int64_t>(1, boxRight - boxLeft));
    layout.Extents.BoxHeight = Saturated(std::max<std::int64_t>(1, boxBottom - boxTop));
    layout.Extents.Baseline = Saturated(-boxTop);
}

} // namespace tessarel
