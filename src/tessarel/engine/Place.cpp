// Fine placement: one base line for the whole caption, scripts raised and lowered by a
// share of the font they follow, fractions centred on a bar at the face's math axis, one
// underline per underlined stretch, and the box of the ink and bars drawn.
#include <algorithm>
#include <climits>
#include <cmath>

#include "Engine.h"
#include "Layout.h"

namespace tessarel {

using fine::Share;
using fine::npos;

namespace {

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

namespace fine {

TFractionShape ShapeFraction(const TFontMetrics& m, const TPartExtent& numerator, const TPartExtent& denominator)
{
    TFractionShape s;
    const TPartExtent* parts[2] = {&numerator, &denominator};
    std::int64_t inkLeft[2], inkRight[2];
    std::int64_t inkWidth = 0;
    for (int part = 0; part < 2; ++part) {
        inkLeft[part] = parts[part]->InkLeft;
        inkRight[part] = parts[part]->InkRight;
        if (inkLeft[part] > inkRight[part]) {
            // Nothing inked: the part's advance stands for its ink.
            inkLeft[part] = 0;
            inkRight[part] = parts[part]->Advance;
        }
        inkWidth = std::max(inkWidth, inkRight[part] - inkLeft[part]);
    }
    const std::int64_t em = m.Em;
    s.Thickness = std::max(1, m.UnderlineThickness);
    s.Gap = std::max<std::int64_t>(1, Share(kFractionGap, em));
    const std::int64_t overhang = std::max<std::int64_t>(1, Share(kBarOverhang, em));
    s.Width = inkWidth + 2 * overhang;
    // The bar's centre on the font's math axis.
    s.BarTop = -((static_cast<std::int64_t>(m.MathAxis64) + 32 * s.Thickness + 32) >> 6);
    s.PartBase[0] = s.BarTop - s.Gap - numerator.Reach;
    s.PartBase[1] = s.BarTop + s.Thickness + s.Gap + denominator.Reach;
    // Each part's ink centred on the bar.
    for (int part = 0; part < 2; ++part)
        s.PartX[part] = (s.Width - (inkLeft[part] + inkRight[part])) / 2;
    return s;
}

std::int64_t SuperscriptLift(std::int64_t shift, std::int64_t depth, const TFontMetrics& follows)
{
    const std::int64_t clearance = (follows.XHeight + 2) / 4;
    const std::int64_t bottom = shift + depth;
    return bottom > -clearance ? bottom + clearance : 0;
}

bool TypedBlank(const TPassLayout& layout, std::size_t i, bool atEnd, std::string_view caption)
{
    if (i >= layout.Items.size() || layout.Items[i].IsBar || layout.Items[i].Fraction >= 0)
        return false;
    const std::string_view text = layout.Text(layout.Items[i], caption);
    return !text.empty() && (atEnd ? text.back() : text.front()) == ' ';
}

std::int64_t KernBefore(TCanvas& canvas, const TPassLayout& layout, std::size_t i, std::string_view caption)
{
    if (i == 0 || i >= layout.Items.size() || !canvas.Kerning())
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
}

void Decorate(TPassLayout& layout, const TPlaceOf& pos, const std::function<std::uint32_t(std::size_t)>& outerFont,
              TExtentBox& box)
{
    const std::size_t count = layout.Items.size();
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
            std::int64_t from = INT64_MAX, to = INT64_MIN;
            std::size_t k = i;
            for (; k < count; ++k) {
                const TPassLayout::TItem& run = layout.Items[k];
                if (run.IsBar || run.Fraction >= 0 || !(layout.Fonts[run.Font].Style() & style))
                    break;
                if (base == kNoSlot && outerFont(k) == kNoSlot)
                    base = run.Font;
                const TPassLayout::TPos p = pos(k);
                from = std::min(from, p.X);
                to = std::max(to, p.End);
            }
            if (base == kNoSlot)
                base = outerFont(i);
            const TFontMetrics& m = layout.Metrics[base];
            const std::int64_t thickness = std::max(1, m.UnderlineThickness);
            const std::int64_t top = style == fsUnderline ? (static_cast<std::int64_t>(m.UnderlinePos64) + 32) >> 6
                                                          : -((static_cast<std::int64_t>(m.StrikeOutPos64) + 32) >> 6);
            if (to > from) {
                layout.Decorations.push_back({{from, top, to, top + thickness}, layout.Fonts[base].Color(), TRect{}});
                box.Include(from, top, to, top + thickness);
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
}

TExtentBox Settle(TPassLayout& layout, const TPlaceOf& pos, TExtentBox box)
{
    if (box.Left > box.Right) {
        box.Left = box.Top = 0;
        box.Right = box.Bottom = 1;
    }
    for (std::size_t i = 0; i < layout.Items.size(); ++i) {
        const TPassLayout::TPos p = pos(i);
        TPassLayout::TItem& it = layout.Items[i];
        it.X = Saturated(p.X - box.Left);
        it.Y = Saturated(p.Y - box.Top);
        it.End = Saturated(p.End - box.Left);
    }
    for (auto& d : layout.Decorations) {
        d.Rect = {Saturated(d.Box.Left - box.Left), Saturated(d.Box.Top - box.Top), Saturated(d.Box.Right - box.Left),
                  Saturated(d.Box.Bottom - box.Top)};
    }
    layout.Extents.BoxWidth = Saturated(std::max<std::int64_t>(1, box.Right - box.Left));
    layout.Extents.BoxHeight = Saturated(std::max<std::int64_t>(1, box.Bottom - box.Top));
    layout.Extents.Baseline = Saturated(-box.Top);
    return box;
}

} // namespace fine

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
        return fine::ScriptShift(node.Raises, layout.Metrics[node.Font]);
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

    const auto kernBefore = [&](std::size_t i) { return fine::KernBefore(canvas, layout, i, caption); };

    // A fraction's shape, from its parts alone (see fine::ShapeFraction), and the ink's
    // depth below the base line of the fraction's context.
    struct TShape {
        std::size_t First = 0, Last = 0;
        fine::TFractionShape Shape;
        std::int64_t Depth = INT32_MIN;
    };
    std::vector<TShape> shapes(layout.Fractions.size());
    for (std::size_t fi = 0; fi < layout.Fractions.size(); ++fi) {
        const TPassLayout::TFraction& f = layout.Fractions[fi];
        TShape& s = shapes[fi];
        s.First = f.First;
        s.Last = f.Bar != npos ? f.Bar : count - 1;
        const std::int64_t context = shiftOf(f.Node);
        fine::TPartExtent parts[2];
        for (std::size_t k = s.First; k <= s.Last && k < count; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar || it.Part == 0)
                continue;
            const int part = it.Part == 1 ? 0 : 1;
            fine::TPartExtent& p = parts[part];
            p.Advance += kernBefore(k);
            const TRect ink = inkOf(k);
            if (inked(ink)) {
                p.InkLeft = std::min<std::int64_t>(p.InkLeft, p.Advance + ink.Left);
                p.InkRight = std::max<std::int64_t>(p.InkRight, p.Advance + ink.Right);
            }
            p.Advance += it.Advance;
            const std::int64_t r = shiftOf(it.Node) - context;
            p.Reach = std::max(p.Reach, part == 0 ? r + below(k) : above(k) - r);
        }
        s.Shape = fine::ShapeFraction(layout.Metrics[f.Font], parts[0], parts[1]);
        for (std::size_t k = s.First; k <= s.Last && k < count; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar || it.Part != 2)
                continue;
            const std::int64_t depth = inkBelow(k);
            if (depth != INT32_MIN)
                s.Depth = std::max(s.Depth, s.Shape.PartBase[1] + shiftOf(it.Node) - context + depth);
        }
        if (s.Depth == INT32_MIN)
            s.Depth = s.Shape.BarTop + s.Shape.Thickness;
    }

    // A superscript that holds a fraction goes up until the fraction's ink stays clear of
    // the base line the superscript follows.
    bool raised = false;
    std::vector<std::int64_t> extra(layout.Nodes.size(), 0);
    for (std::size_t fi = 0; fi < layout.Fractions.size(); ++fi) {
        const std::int32_t n = layout.Fractions[fi].Node;
        if (n < 0 || !layout.Nodes[static_cast<std::size_t>(n)].Raises)
            continue;
        const auto& node = layout.Nodes[static_cast<std::size_t>(n)];
        const std::int64_t parent = node.Parent < 0 ? 0 : shiftOf(node.Parent);
        // The fraction's lowest ink relative to the followed base line, as placed now.
        const std::int64_t lift = fine::SuperscriptLift(shiftOf(n) - parent, shapes[fi].Depth, layout.Metrics[node.Font]);
        if (lift > 0) {
            extra[static_cast<std::size_t>(n)] = std::max(extra[static_cast<std::size_t>(n)], lift);
            raised = true;
        }
    }
    if (raised)
        shiftNodes(&extra);

    // Positions relative to the base line at 0, in 64 bits; the box of what is drawn.
    std::vector<TPassLayout::TPos>& pos = layout.Placed;
    pos.assign(count, TPassLayout::TPos{0, 0, 0});
    fine::TExtentBox box;
    const auto placeRun = [&](std::size_t i, std::int64_t x, std::int64_t baseline) {
        const TPassLayout::TItem& it = layout.Items[i];
        const TFontMetrics& m = layout.Metrics[it.Font];
        const std::int64_t top = baseline - m.Ascent;
        pos[i] = {x, top, x + it.Advance};
        // The line's own runs keep their cells (a row of labels shares one height); the
        // parts of fractions and scripts add only their ink.
        if (it.Node < 0 && it.Fraction < 0)
            box.Include(x, top, x + it.Advance, baseline + m.Descent);
        const TRect ink = inkOf(i);
        if (inked(ink))
            box.Include(x + ink.Left, top + ink.Top, x + ink.Right, top + ink.Bottom);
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
        const fine::TFractionShape& shape = s.Shape;
        const std::int64_t context = shiftOf(f.Node);
        const std::int64_t thin = Share(fine::kThinSpace, layout.Metrics[f.Font].Em);
        const std::int64_t left = pen + (i > 0 && fine::TypedBlank(layout, i - 1, true, caption) ? 0 : thin);
        std::int64_t x[2] = {left + shape.PartX[0], left + shape.PartX[1]};
        for (std::size_t k = i; k <= s.Last; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar) {
                pos[k] = {left, context + shape.BarTop, left + shape.Width};
                box.Include(left, context + shape.BarTop, left + shape.Width, context + shape.BarTop + shape.Thickness);
                continue;
            }
            const std::int64_t r = shiftOf(it.Node) - context;
            const int part = it.Part == 1 ? 0 : 1;
            x[part] += kernBefore(k);
            placeRun(k, x[part], context + shape.PartBase[part] + r);
            x[part] += it.Advance;
        }
        if (f.Bar != npos)
            layout.Items[f.Bar].Advance = static_cast<std::int32_t>(shape.Thickness);
        i = s.Last + 1;
        pen = left + shape.Width + (fine::TypedBlank(layout, i, false, caption) ? 0 : thin);
    }

    // One underline (and strike-out) per stretch, at the base font's place for it.
    const auto placeOf = [&](std::size_t i) { return pos[i]; };
    fine::Decorate(
        layout, placeOf,
        [&](std::size_t i) -> std::uint32_t {
            std::int32_t n = layout.Items[i].Node;
            if (n < 0)
                return kNoSlot;
            while (layout.Nodes[static_cast<std::size_t>(n)].Parent >= 0)
                n = layout.Nodes[static_cast<std::size_t>(n)].Parent;
            return layout.Nodes[static_cast<std::size_t>(n)].Font;
        },
        box);
    fine::Settle(layout, placeOf, box);
}

} // namespace tessarel
