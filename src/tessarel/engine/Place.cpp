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
    // extra: how much higher than its share a script is set (a fraction in a superscript).
    const auto shiftNodes = [&](const std::vector<std::int64_t>* extra) {
        layout.NodeShift.resize(layout.Nodes.size());
        for (std::size_t n = 0; n < layout.Nodes.size(); ++n) {
            const auto& node = layout.Nodes[n];
            const std::int64_t base = node.Parent < 0 ? 0 : layout.NodeShift[static_cast<std::size_t>(node.Parent)];
            layout.NodeShift[n] = base + ownShift(n) - (extra ? (*extra)[n] : 0);
        }
    };
    shiftNodes(nullptr);
    const auto shiftOf = [&](std::int32_t node) -> std::int64_t {
        return node < 0 ? 0 : layout.NodeShift[static_cast<std::size_t>(node)];
    };

    // The ink of a run relative to its cell; an empty rectangle for blanks and for the run
    // a failed walk stopped at.
    const auto inkOf = [&](std::size_t i) -> TRect {
        const TRect ink = i < layout.Inks.size() ? layout.Inks[i] : TRect{};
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

    // Two neighbouring runs of one face (only a colour or a decoration changes between
    // them) stand as they would in one run: the second moved by the face's kerning of the
    // pair. A change of face (italic, bold, size, family) ends the kerning, as a run ends
    // a shaped item: a face's kerning is for pairs of its own glyphs.
    const auto kernBefore = [&](std::size_t i) -> std::int64_t {
        if (i == 0 || !canvas.Kerning())
            return 0;
        const TPassLayout::TItem& a = layout.Items[i - 1];
        const TPassLayout::TItem& b = layout.Items[i];
        if (a.IsBar || b.IsBar || a.Fails || b.Fails || a.Node != b.Node || a.Fraction != b.Fraction || a.Part != b.Part)
            return 0;
        const TFont& fa = layout.Fonts[a.Font];
        const TFont& fb = layout.Fonts[b.Font];
        const auto face = static_cast<TFontStyles>(~(fsUnderline | fsStrikeOut));
        if (a.Font != b.Font && !(fa.Height() == fb.Height() && (fa.Style() & face) == (fb.Style() & face) &&
                                  fa.Charset() == fb.Charset() && fa.Pitch() == fb.Pitch() &&
                                  fa.NameEncoding() == fb.NameEncoding() && SameText(fa.Name(), fb.Name())))
            return 0;
        canvas.Font().Assign(fa);
        return canvas.PairKerning(layout.Text(a, caption), layout.Text(b, caption));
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
    std::vector<TShape> shapes(layout.Fractions.size());
    for (std::size_t fi = 0; fi < layout.Fractions.size(); ++fi) {
        const TPassLayout::TFraction& f = layout.Fractions[fi];
        TShape& s = shapes[fi];
        s.First = f.First;
        s.Last = f.Bar != npos ? f.Bar : count - 1;
        const std::int64_t context = shiftOf(f.Node);
        std::int64_t numBelow = 0, denAbove = 0;
        for (std::size_t k = s.First; k <= s.Last && k < count; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar || it.Part == 0)
                continue;
            const int part = it.Part == 1 ? 0 : 1;
            s.Advance[part] += kernBefore(k);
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
        s.Thickness = std::max(1, m.UnderlineThickness);
        s.Gap = std::max<std::int64_t>(1, Share(kFractionGap, em));
        const std::int64_t overhang = std::max<std::int64_t>(1, Share(kBarOverhang, em));
        s.Width = inkWidth + 2 * overhang;
        // The bar's centre on the font's math axis.
        s.BarTop = -((static_cast<std::int64_t>(m.MathAxis64) + 32 * s.Thickness + 32) >> 6);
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
    }

    // A superscript that holds a fraction goes up until the fraction's ink stays a quarter
    // of the x-height above the base line the superscript follows.
    bool raised = false;
    std::vector<std::int64_t> extra(layout.Nodes.size(), 0);
    for (std::size_t fi = 0; fi < layout.Fractions.size(); ++fi) {
        const std::int32_t n = layout.Fractions[fi].Node;
        if (n < 0 || !layout.Nodes[static_cast<std::size_t>(n)].Raises)
            continue;
        const auto& node = layout.Nodes[static_cast<std::size_t>(n)];
        const std::int64_t parent = node.Parent < 0 ? 0 : shiftOf(node.Parent);
        const std::int64_t clearance = (layout.Metrics[node.Font].XHeight + 2) / 4;
        // The fraction's lowest ink relative to the followed base line, as placed now.
        const std::int64_t bottom = shiftOf(n) - parent + shapes[fi].Depth;
        if (bottom > -clearance) {
            extra[static_cast<std::size_t>(n)] = std::max(extra[static_cast<std::size_t>(n)], bottom + clearance);
            raised = true;
        }
    }
    if (raised)
        shiftNodes(&extra);

    // Positions relative to the base line at 0, in 64 bits; the box of what is drawn.
    std::vector<TPassLayout::TPos>& pos = layout.Placed;
    pos.assign(count, TPassLayout::TPos{0, 0, 0});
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
        pos[i] = {x, top, x + it.Advance};
        // The line's own runs keep their cells (a row of labels shares one height); the
        // parts of fractions and scripts add only their ink.
        if (it.Node < 0 && it.Fraction < 0)
            include(x, top, x + it.Advance, baseline + m.Descent);
        const TRect ink = inkOf(i);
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
            pen += kernBefore(i);
            placeRun(i, pen, shiftOf(first.Node));
            pen += first.Advance;
            ++i;
            continue;
        }
        const TPassLayout::TFraction& f = layout.Fractions[static_cast<std::size_t>(first.Fraction)];
        const TShape& s = shapes[static_cast<std::size_t>(first.Fraction)];
        const std::int64_t context = shiftOf(f.Node);
        const std::int64_t thin = Share(kThinSpace, layout.Metrics[f.Font].Em);
        const std::int64_t left = pen + (i > 0 && blankAt(i - 1, true) ? 0 : thin);
        // Each part's ink centred on the bar.
        std::int64_t x[2];
        for (int part = 0; part < 2; ++part)
            x[part] = left + (s.Width - (s.InkLeft[part] + s.InkRight[part])) / 2;
        for (std::size_t k = i; k <= s.Last; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar) {
                pos[k] = {left, context + s.BarTop, left + s.Width};
                include(left, context + s.BarTop, left + s.Width, context + s.BarTop + s.Thickness);
                continue;
            }
            const std::int64_t r = shiftOf(it.Node) - context;
            const int part = it.Part == 1 ? 0 : 1;
            x[part] += kernBefore(k);
            placeRun(k, x[part], context + (part == 0 ? s.NumBase : s.DenBase) + r);
            x[part] += it.Advance;
        }
        if (f.Bar != npos)
            layout.Items[f.Bar].Advance = static_cast<std::int32_t>(s.Thickness);
        i = s.Last + 1;
        pen = left + s.Width + (blankAt(i, false) ? 0 : thin);
    }

    // Underline and strike-out: one line per stretch of decorated runs on the line, at
    // the place the stretch's base font has for it; the runs are drawn without their own.
    layout.Decorations.clear();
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
            std::int64_t from = pos[i].X, to = pos[i].End;
            std::size_t k = i;
            for (; k < count; ++k) {
                const TPassLayout::TItem& run = layout.Items[k];
                if (run.IsBar || run.Fraction >= 0 || !(layout.Fonts[run.Font].Style() & style))
                    break;
                if (base == kNoSlot && run.Node < 0)
                    base = run.Font;
                from = std::min(from, pos[k].X);
                to = std::max(to, pos[k].End);
            }
            if (base == kNoSlot) {
                std::int32_t n = it.Node;
                while (layout.Nodes[static_cast<std::size_t>(n)].Parent >= 0)
                    n = layout.Nodes[static_cast<std::size_t>(n)].Parent;
                base = layout.Nodes[static_cast<std::size_t>(n)].Font;
            }
            const TFontMetrics& m = layout.Metrics[base];
            const std::int64_t thickness = std::max(1, m.UnderlineThickness);
            const std::int64_t top = style == fsUnderline ? (static_cast<std::int64_t>(m.UnderlinePos64) + 32) >> 6
                                                          : -((static_cast<std::int64_t>(m.StrikeOutPos64) + 32) >> 6);
            if (to > from) {
                layout.Decorations.push_back({{from, top, to, top + thickness}, layout.Fonts[base].Color(), TRect{}});
                include(from, top, to, top + thickness);
            }
            i = k;
        }
    }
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
    for (auto& d : layout.Decorations) {
        d.Rect = {Saturated(d.Box.Left - boxLeft), Saturated(d.Box.Top - boxTop), Saturated(d.Box.Right - boxLeft),
                  Saturated(d.Box.Bottom - boxTop)};
    }
    layout.Extents.BoxWidth = Saturated(std::max<std::int64_t>(1, boxRight - boxLeft));
    layout.Extents.BoxHeight = Saturated(std::max<std::int64_t>(1, boxBottom - boxTop));
    layout.Extents.Baseline = Saturated(-boxTop);
}

} // namespace tessarel
