// Fine placement: one base line for the whole caption, scripts raised and lowered by a
// share of the font they follow, fractions centred on a bar at the face's math axis, one
// underline per underlined stretch, and the box of the ink and bars drawn.
#include <algorithm>
#include <climits>
#include <cmath>

#include "Engine.h"
#include "Layout.h"

namespace tessarel {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Fine typesetting, as shares of the em of the font a script follows or a fraction is
// set in: a superscript's base line 0.40 em up, a subscript's 0.15 em down (about TeX's
// values for a first-level script); the parts 0.10 em off the bar, which reaches 0.08 em
// beyond the wider part's ink on each side; a thin space (1/6 em) before and after a
// fraction where the writer typed no blank.
constexpr double kSuperscriptRaise = 0.40;
constexpr double kSubscriptDrop = 0.15;
constexpr double kFractionGap = 0.10;
constexpr double kBarOverhang = 0.08;
constexpr double kThinSpace = 1.0 / 6;

std::int64_t Share(double share, std::int64_t em) { return std::llround(share * static_cast<double>(em)); }

// Scripts: 0.7 of the line's size at the first level, half of it at the second (and in a
// fraction inside a script), never below a legible 6 pixels a em (7 a cell, for a Height
// that gives the cell), nor above the size they follow.
constexpr double kScriptShare = 0.7;
constexpr double kScriptScriptShare = 0.5 / 0.7;

} // namespace

std::int32_t ScriptHeight(std::int32_t follows, int level)
{
    // Height: the em in pixels when negative, the cell when positive; 0 the default size.
    if (follows == 0 || level > 2)
        return follows;
    const std::int64_t magnitude = std::abs(static_cast<std::int64_t>(follows));
    const std::int64_t floor = follows < 0 ? 6 : 7;
    const double share = level == 1 ? kScriptShare : kScriptScriptShare;
    const std::int64_t scaled =
        std::min(magnitude, std::max<std::int64_t>(floor, std::llround(share * static_cast<double>(magnitude))));
    return static_cast<std::int32_t>(follows < 0 ? -scaled : scaled);
}

void TFormulaEngine::Place(TCanvas& canvas, std::string_view caption)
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
    const std::size_t count = layout.Items.size();

    // Each script's own offset from the base line of the font it follows.
    const auto ownShift = [&](std::size_t n) -> std::int64_t {
        const auto& node = layout.Nodes[n];
        const std::int64_t em = layout.Metrics[node.Font].Em;
        return node.Raises ? -Share(kSuperscriptRaise, em) : Share(kSubscriptDrop, em);
    };
    // extra: how much higher than its share a script is set (a fraction in a superscript),
    // for the few scripts that are, by script.
    using TExtra = std::vector<std::pair<std::size_t, std::int64_t>>;
    const auto shiftNodes = [&](const TExtra* extra) {
        layout.NodeShift.resize(layout.Nodes.size());
        std::size_t e = 0;
        for (std::size_t n = 0; n < layout.Nodes.size(); ++n) {
            const auto& node = layout.Nodes[n];
            const std::int64_t base = node.Parent < 0 ? 0 : layout.NodeShift[static_cast<std::size_t>(node.Parent)];
            const std::int64_t raise = extra && e < extra->size() && (*extra)[e].first == n ? (*extra)[e++].second : 0;
            layout.NodeShift[n] = base + ownShift(n) - raise;
        }
    };
    shiftNodes(nullptr);
    const auto shiftOf = [&](std::int32_t node) -> std::int64_t {
        return node < 0 ? 0 : layout.NodeShift[static_cast<std::size_t>(node)];
    };

    // The ink of a run relative to its cell; an empty rectangle for blanks and for the run
    // a failed walk stopped at.
    const auto inkOf = [&](std::size_t i) -> TRect {
        const TRect ink = layout.Ink(i);
        return ink.Right > ink.Left && ink.Bottom > ink.Top ? ink : TRect{};
    };
    const auto inked = [](const TRect& ink) { return ink.Right > ink.Left; };
    // A run's extent above and below a base line, ink included.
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
    // How far the ink reaches below the base line (negative: it stays above it).
    const auto inkBelow = [&](std::size_t i) -> std::int64_t {
        const TFontMetrics& m = layout.Metrics[layout.Items[i].Font];
        const TRect ink = inkOf(i);
        return inked(ink) ? static_cast<std::int64_t>(ink.Bottom) - m.Ascent : INT32_MIN;
    };

    // A fraction's shape, from its parts alone: the parts' ink sideways, their reach
    // towards the bar, the bar's place and the ink's depth below the base line of the
    // fraction's context.
    struct TShape {
        std::size_t First = 0, Last = 0;
        std::int64_t Thickness = 1, Gap = 1, Width = 0, BarTop = 0;
        std::int64_t NumBase = 0, DenBase = 0, Depth = INT32_MIN;
        // Per part: ink left and right from the part's origin (advances summed).
        std::int64_t InkLeft[2] = {INT64_MAX, INT64_MAX}, InkRight[2] = {INT64_MIN, INT64_MIN}, Advance[2] = {0, 0};
    };
    // What placing a fraction needs of its shape: the bar's width, the parts' base lines
    // and how far each part's origin is from the bar's left end. Kept in the fraction's bar
    // (whose own fields are set only when it is placed) while it fits 32 bits, else here.
    struct TKept {
        std::int64_t Width = 0, NumBase = 0, DenBase = 0, Origin[2] = {0, 0};
    };
    std::vector<std::pair<std::size_t, TKept>> wideShapes;
    const auto fits = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    const auto keepShape = [&](std::size_t fi, const TKept& k) {
        const std::size_t bar = layout.Fractions[fi].Bar;
        if (bar != npos && fits(k.Width) && fits(k.NumBase) && fits(k.DenBase) && fits(k.Origin[0]) &&
            fits(k.Origin[1])) {
            TPassLayout::TItem& it = layout.Items[bar];
            it.X = static_cast<std::int32_t>(k.Width);
            it.Y = static_cast<std::int32_t>(k.NumBase);
            it.End = static_cast<std::int32_t>(k.DenBase);
            it.Advance = static_cast<std::int32_t>(k.Origin[0]);
            it.Offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(k.Origin[1]));
            it.Length = 0;
            return;
        }
        if (bar != npos)
            layout.Items[bar].Length = 1;
        wideShapes.emplace_back(fi, k);
    };
    const auto keptShape = [&](std::size_t fi) -> TKept {
        const std::size_t bar = layout.Fractions[fi].Bar;
        if (bar != npos && layout.Items[bar].Length == 0) {
            const TPassLayout::TItem& it = layout.Items[bar];
            return {it.X, it.Y, it.End, {it.Advance, static_cast<std::int32_t>(it.Offset)}};
        }
        const auto at = std::lower_bound(wideShapes.begin(), wideShapes.end(), fi,
                                         [](const std::pair<std::size_t, TKept>& e, std::size_t k) { return e.first < k; });
        return at->second;
    };
    // The bar's thickness and top from the base line of the fraction's context.
    const auto barOf = [&](const TFontMetrics& m, std::int64_t& thickness, std::int64_t& top) {
        thickness = std::max(1, m.UnderlineThickness);
        // The bar's centre on the font's math axis.
        top = -((static_cast<std::int64_t>(m.MathAxis64) + 32 * thickness + 32) >> 6);
    };

    // A superscript that holds a fraction goes up until the fraction's ink stays a quarter
    // of the x-height above the base line the superscript follows.
    TExtra extra;
    bool sorted = true;
    for (std::size_t fi = 0; fi < layout.Fractions.size(); ++fi) {
        const TPassLayout::TFraction& f = layout.Fractions[fi];
        TShape s;
        s.First = f.First;
        s.Last = f.Bar != npos ? f.Bar : count - 1;
        const std::int64_t context = shiftOf(f.Node);
        std::int64_t numBelow = 0, denAbove = 0;
        for (std::size_t k = s.First; k <= s.Last && k < count; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar || it.Part == 0)
                continue;
            const int part = it.Part == 1 ? 0 : 1;
            const TRect ink = inkOf(k);
            if (inked(ink)) {
                s.InkLeft[part] = std::min<std::int64_t>(s.InkLeft[part], s.Advance[part] + ink.Left);
                s.InkRight[part] = std::max<std::int64_t>(s.InkRight[part], s.Advance[part] + ink.Right);
            }
            s.Advance[part] += it.Advance;
            const std::int64_t r = shiftOf(it.Node) - context;
            if (part == 0)
                numBelow = std::max(numBelow, r + below(k));
            else
                denAbove = std::max(denAbove, above(k) - r);
        }
        std::int64_t inkWidth = 0;
        for (int part = 0; part < 2; ++part) {
            if (s.InkLeft[part] > s.InkRight[part]) {
                // Nothing inked: the part's advance stands for its ink.
                s.InkLeft[part] = 0;
                s.InkRight[part] = s.Advance[part];
            }
            inkWidth = std::max(inkWidth, s.InkRight[part] - s.InkLeft[part]);
        }
        const TFontMetrics& m = layout.Metrics[f.Font];
        const std::int64_t em = m.Em;
        barOf(m, s.Thickness, s.BarTop);
        s.Gap = std::max<std::int64_t>(1, Share(kFractionGap, em));
        const std::int64_t overhang = std::max<std::int64_t>(1, Share(kBarOverhang, em));
        s.Width = inkWidth + 2 * overhang;
        s.NumBase = s.BarTop - s.Gap - numBelow;
        s.DenBase = s.BarTop + s.Thickness + s.Gap + denAbove;
        for (std::size_t k = s.First; k <= s.Last && k < count; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar || it.Part != 2)
                continue;
            const std::int64_t depth = inkBelow(k);
            if (depth != INT32_MIN)
                s.Depth = std::max(s.Depth, s.DenBase + shiftOf(it.Node) - context + depth);
        }
        if (s.Depth == INT32_MIN)
            s.Depth = s.BarTop + s.Thickness;

        // Each part's ink centred on the bar.
        TKept kept{s.Width, s.NumBase, s.DenBase, {0, 0}};
        for (int part = 0; part < 2; ++part)
            kept.Origin[part] = (s.Width - (s.InkLeft[part] + s.InkRight[part])) / 2;
        keepShape(fi, kept);

        // Raised by the shifts as they are before any superscript goes up.
        const std::int32_t n = f.Node;
        if (n < 0 || !layout.Nodes[static_cast<std::size_t>(n)].Raises)
            continue;
        const auto& node = layout.Nodes[static_cast<std::size_t>(n)];
        const std::int64_t parent = node.Parent < 0 ? 0 : shiftOf(node.Parent);
        const std::int64_t clearance = (layout.Metrics[node.Font].XHeight + 2) / 4;
        // The fraction's lowest ink relative to the followed base line, as placed now.
        const std::int64_t bottom = shiftOf(n) - parent + s.Depth;
        if (bottom > -clearance) {
            const auto script = static_cast<std::size_t>(n);
            if (!extra.empty() && extra.back().first == script) {
                extra.back().second = std::max(extra.back().second, bottom + clearance);
            } else {
                sorted = sorted && (extra.empty() || extra.back().first < script);
                extra.emplace_back(script, bottom + clearance);
            }
        }
    }
    if (!extra.empty()) {
        if (!sorted) {
            // One entry a script, the largest.
            std::sort(extra.begin(), extra.end());
            std::size_t out = 0;
            for (std::size_t k = 0; k < extra.size(); ++k) {
                if (out > 0 && extra[out - 1].first == extra[k].first)
                    extra[out - 1].second = std::max(extra[out - 1].second, extra[k].second);
                else
                    extra[out++] = extra[k];
            }
            extra.resize(out);
        }
        shiftNodes(&extra);
    }

    // Positions relative to the base line at 0; the box of what is drawn. Items are placed
    // in their order, each once, into their own fields while the positions fit 32 bits
    // (a run's ink, which they held, is read before); from the first that does not, all
    // go into layout.Placed, in 64 bits.
    std::vector<TPassLayout::TPos>& wide = layout.Placed;
    wide.clear();
    bool inWide = false;
    const auto setPos = [&](std::size_t i, std::int64_t x, std::int64_t y, std::int64_t end) {
        if (!inWide) {
            if (fits(x) && fits(y) && fits(end)) {
                TPassLayout::TItem& it = layout.Items[i];
                it.X = static_cast<std::int32_t>(x);
                it.Y = static_cast<std::int32_t>(y);
                it.End = static_cast<std::int32_t>(end);
                return;
            }
            inWide = true;
            wide.assign(count, TPassLayout::TPos{0, 0, 0});
            for (std::size_t k = 0; k < i; ++k)
                wide[k] = {layout.Items[k].X, layout.Items[k].Y, layout.Items[k].End};
        }
        wide[i] = {x, y, end};
    };
    const auto pos = [&](std::size_t i) -> TPassLayout::TPos {
        if (inWide)
            return wide[i];
        const TPassLayout::TItem& it = layout.Items[i];
        return {it.X, it.Y, it.End};
    };
    std::int64_t boxLeft = INT64_MAX, boxTop = INT64_MAX, boxRight = INT64_MIN, boxBottom = INT64_MIN;
    const auto include = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
        boxLeft = std::min(boxLeft, l);
        boxTop = std::min(boxTop, t);
        boxRight = std::max(boxRight, r);
        boxBottom = std::max(boxBottom, b);
    };
    const auto placeRun = [&](std::size_t i, std::int64_t x, std::int64_t baseline) {
        const TPassLayout::TItem& it = layout.Items[i];
        const TFontMetrics& m = layout.Metrics[it.Font];
        const std::int64_t top = baseline - m.Ascent;
        const TRect ink = inkOf(i);
        setPos(i, x, top, x + it.Advance);
        // The line's own runs keep their cells (a row of labels shares one height); the
        // parts of fractions and scripts add only their ink.
        if (it.Node < 0 && it.Fraction < 0)
            include(x, top, x + it.Advance, baseline + m.Descent);
        if (inked(ink))
            include(x + ink.Left, top + ink.Top, x + ink.Right, top + ink.Bottom);
    };
    // A blank the writer typed beside a fraction stands for its thin space.
    const auto blankAt = [&](std::size_t i, bool atEnd) {
        if (i >= count || layout.Items[i].IsBar || layout.Items[i].Fraction >= 0)
            return false;
        const std::string_view text = layout.Text(layout.Items[i], caption);
        return !text.empty() && (atEnd ? text.back() : text.front()) == ' ';
    };

    std::int64_t pen = 0;
    for (std::size_t i = 0; i < count;) {
        const TPassLayout::TItem& first = layout.Items[i];
        if (first.Fraction < 0) {
            placeRun(i, pen, shiftOf(first.Node));
            pen += first.Advance;
            ++i;
            continue;
        }
        const auto fi = static_cast<std::size_t>(first.Fraction);
        const TPassLayout::TFraction& f = layout.Fractions[fi];
        const TKept s = keptShape(fi);
        const std::size_t last = f.Bar != npos ? f.Bar : count - 1;
        std::int64_t thickness = 1, barTop = 0;
        barOf(layout.Metrics[f.Font], thickness, barTop);
        const std::int64_t context = shiftOf(f.Node);
        const std::int64_t thin = Share(kThinSpace, layout.Metrics[f.Font].Em);
        const std::int64_t left = pen + (i > 0 && blankAt(i - 1, true) ? 0 : thin);
        std::int64_t x[2] = {left + s.Origin[0], left + s.Origin[1]};
        for (std::size_t k = i; k <= last; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar) {
                setPos(k, left, context + barTop, left + s.Width);
                include(left, context + barTop, left + s.Width, context + barTop + thickness);
                continue;
            }
            const std::int64_t r = shiftOf(it.Node) - context;
            const int part = it.Part == 1 ? 0 : 1;
            placeRun(k, x[part], context + (part == 0 ? s.NumBase : s.DenBase) + r);
            x[part] += it.Advance;
        }
        if (f.Bar != npos) {
            TPassLayout::TItem& bar = layout.Items[f.Bar];
            bar.Advance = static_cast<std::int32_t>(thickness);
            bar.Offset = bar.Length = 0;
        }
        i = last + 1;
        pen = left + s.Width + (blankAt(i, false) ? 0 : thin);
    }

    // Underline and strike-out: one line per stretch of decorated runs on the line, at
    // the place the stretch's base font has for it; the runs are drawn without their own.
    // Each line is found twice: for the box of what is drawn, then in the box.
    const auto decorate = [&](const auto& line) {
        for (const TFontStyles style : {TFontStyles{fsUnderline}, TFontStyles{fsStrikeOut}}) {
            for (std::size_t i = 0; i < count;) {
                const TPassLayout::TItem& it = layout.Items[i];
                if (it.IsBar || it.Fraction >= 0 || !(layout.Fonts[it.Font].Style() & style)) {
                    ++i;
                    continue;
                }
                // The base font: the first run of the stretch on the line, else the font the
                // first run's outermost script follows.
                std::uint32_t base = kNoSlot;
                std::int64_t from = pos(i).X, to = pos(i).End;
                std::size_t k = i;
                for (; k < count; ++k) {
                    const TPassLayout::TItem& run = layout.Items[k];
                    if (run.IsBar || run.Fraction >= 0 || !(layout.Fonts[run.Font].Style() & style))
                        break;
                    if (base == kNoSlot && run.Node < 0)
                        base = run.Font;
                    const TPassLayout::TPos p = pos(k);
                    from = std::min(from, p.X);
                    to = std::max(to, p.End);
                }
                if (base == kNoSlot) {
                    std::int32_t n = it.Node;
                    while (layout.Nodes[static_cast<std::size_t>(n)].Parent >= 0)
                        n = layout.Nodes[static_cast<std::size_t>(n)].Parent;
                    base = layout.Nodes[static_cast<std::size_t>(n)].Font;
                }
                const TFontMetrics& m = layout.Metrics[base];
                const std::int64_t thickness = std::max(1, m.UnderlineThickness);
                const std::int64_t top = style == fsUnderline
                                             ? (static_cast<std::int64_t>(m.UnderlinePos64) + 32) >> 6
                                             : -((static_cast<std::int64_t>(m.StrikeOutPos64) + 32) >> 6);
                if (to > from)
                    line(from, top, to, top + thickness, layout.Fonts[base].Color());
                i = k;
            }
        }
    };
    decorate([&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, TColor) { include(l, t, r, b); });
    if (boxLeft > boxRight) {
        boxLeft = boxTop = 0;
        boxRight = boxBottom = 1;
    }
    layout.Decorations.clear();
    decorate([&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, TColor color) {
        layout.Decorations.push_back({color, {Saturated(l - boxLeft), Saturated(t - boxTop), Saturated(r - boxLeft),
                                              Saturated(b - boxTop)}});
    });
    // The decorated runs' fonts without the decoration.
    const auto plainFont = [&](std::uint32_t font) -> std::uint32_t {
        TFont plain(layout.Fonts[font]);
        plain.SetStyle(plain.Style() & ~(fsUnderline | fsStrikeOut));
        for (std::size_t f = 0; f < layout.FontCount; ++f)
            if (layout.Fonts[f].SameAs(plain))
                return static_cast<std::uint32_t>(f);
        const TFontMetrics metrics = layout.Metrics[font];
        if (layout.FontCount < layout.Fonts.size())
            layout.Fonts[layout.FontCount].Assign(plain);
        else
            layout.Fonts.push_back(plain);
        if (layout.Metrics.size() <= layout.FontCount)
            layout.Metrics.resize(layout.FontCount + 1);
        layout.Metrics[layout.FontCount] = metrics;
        return static_cast<std::uint32_t>(layout.FontCount++);
    };
    for (std::size_t i = 0; i < count; ++i) {
        TPassLayout::TItem& it = layout.Items[i];
        const TFontStyles decoration = fsUnderline | fsStrikeOut;
        if (it.IsBar || it.Fraction >= 0 || !(layout.Fonts[it.Font].Style() & decoration))
            continue;
        it.Font = plainFont(it.Font);
    }

    for (std::size_t i = 0; i < count; ++i) {
        const TPassLayout::TPos p = pos(i);
        TPassLayout::TItem& it = layout.Items[i];
        it.X = Saturated(p.X - boxLeft);
        it.Y = Saturated(p.Y - boxTop);
        it.End = Saturated(p.End - boxLeft);
    }
    // The items hold their places now, no longer their ink.
    layout.InkHold = TPassLayout::TInkHold::Table;
    std::vector<std::pair<std::size_t, TRect>>().swap(layout.WideInks);
    layout.Extents.BoxWidth = Saturated(std::max<std::int64_t>(1, boxRight - boxLeft));
    layout.Extents.BoxHeight = Saturated(std::max<std::int64_t>(1, boxBottom - boxTop));
    layout.Extents.Baseline = Saturated(-boxTop);
}

} // namespace tessarel
