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

TBar BarOf(const TFontMetrics& m)
{
    TBar bar;
    bar.Thickness = std::max(1, m.UnderlineThickness);
    bar.Top = -((static_cast<std::int64_t>(m.MathAxis64) + 32 * bar.Thickness + 32) >> 6);
    return bar;
}

namespace {

// A fraction's parts as TeX sets them, in shares of the em of the font the fraction is set
// in: the numerator's base line at least 0.677 em above the fraction's base line, the
// denominator's 0.686 em below it on the line (0.394 and 0.345 in the smaller style), and
// each part's ink three bars clear of the bar on the line, one bar in the smaller style.
constexpr double kNumeratorShift[2] = {0.677, 0.394};
constexpr double kDenominatorShift[2] = {0.686, 0.345};
constexpr int kClearanceBars[2] = {3, 1};

} // namespace

TFractionShape ShapeFraction(const TFontMetrics& m, const TPartExtent& numerator, const TPartExtent& denominator,
                             TFractionStyle style)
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
    const int st = style == TFractionStyle::Display ? 0 : 1;
    const TBar bar = BarOf(m);
    s.Thickness = bar.Thickness;
    s.Clearance = kClearanceBars[st] * bar.Thickness;
    const std::int64_t overhang = std::max<std::int64_t>(1, Share(kBarOverhang, em));
    s.Width = inkWidth + 2 * overhang;
    s.BarTop = bar.Top;
    // A part without ink stands at its share alone (a reach of 0), never on the bar.
    s.PartBase[0] = std::min(-Share(kNumeratorShift[st], em), s.BarTop - s.Clearance - numerator.Reach);
    s.PartBase[1] = std::max(Share(kDenominatorShift[st], em), s.BarTop + s.Thickness + s.Clearance + denominator.Reach);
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

bool TypedBlank(const TPassLayout& layout, std::size_t i, bool atEnd, std::string_view caption, std::int32_t fraction,
                std::uint8_t part)
{
    if (i >= layout.Items.size() || layout.Items[i].IsBar || layout.Items[i].Fraction != fraction ||
        (fraction >= 0 && layout.Items[i].Part != part))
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
    const std::int64_t kern = canvas.PairKerning(layout.Text(a, caption), layout.Text(b, caption));
    if (a.Font != b.Font)
        canvas.Font().Assign(fb);
    return kern;
}

TRect ReachOf(TCanvas& canvas, const TPassLayout& layout, std::size_t i, std::string_view caption, const TRect& ink)
{
    const TPassLayout::TItem& it = layout.Items[i];
    canvas.Font().Assign(layout.Fonts[it.Font]);
    const TRect reach = canvas.InkReach(layout.Text(it, caption), it.Advance, ink);
    if (reach.Right <= reach.Left || reach.Bottom <= reach.Top)
        return ink;
    return {std::min(ink.Left, reach.Left), std::min(ink.Top, reach.Top), std::max(ink.Right, reach.Right),
            std::max(ink.Bottom, reach.Bottom)};
}

namespace {

// Calls line(left, top, right, bottom, colour) for each underline and strike-out, from
// the base line (see Decorate).
template <typename TLine>
void EachDecoration(const TPassLayout& layout, const TPlaceOf& pos, const TOuterFont& outerFont, const TLine& line)
{
    const std::size_t count = layout.Items.size();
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
            if (to > from)
                line(from, top, to, top + thickness, layout.Fonts[base].Color());
            i = k;
        }
    }
}

} // namespace

void Decorate(const TPassLayout& layout, const TPlaceOf& pos, const TOuterFont& outerFont, TExtentBox& box)
{
    EachDecoration(layout, pos, outerFont,
                   [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, TColor) { box.Include(l, t, r, b); });
}

TExtentBox Settle(TPassLayout& layout, const TPlaceOf& pos, const TOuterFont& outerFont, TExtentBox box)
{
    if (box.Left > box.Right) {
        box.Left = box.Top = 0;
        box.Right = box.Bottom = 1;
    }
    layout.Decorations.clear();
    EachDecoration(layout, pos, outerFont, [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, TColor color) {
        layout.Decorations.push_back(
            {color, {Saturated(l - box.Left), Saturated(t - box.Top), Saturated(r - box.Left), Saturated(b - box.Top)}});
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
    for (std::size_t i = 0; i < layout.Items.size(); ++i) {
        TPassLayout::TItem& it = layout.Items[i];
        const TFontStyles decoration = fsUnderline | fsStrikeOut;
        if (it.IsBar || it.Fraction >= 0 || !(layout.Fonts[it.Font].Style() & decoration))
            continue;
        it.Font = plainFont(it.Font);
    }
    for (std::size_t i = 0; i < layout.Items.size(); ++i) {
        const TPassLayout::TPos p = pos(i);
        TPassLayout::TItem& it = layout.Items[i];
        it.X = Saturated(p.X - box.Left);
        it.Y = Saturated(p.Y - box.Top);
        it.End = Saturated(p.End - box.Left);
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
    // How far the ink reaches below the base line (negative: it stays above it).
    const auto inkBelow = [&](std::size_t i) -> std::int64_t {
        const TFontMetrics& m = layout.Metrics[layout.Items[i].Font];
        const TRect ink = inkOf(i);
        return inked(ink) ? static_cast<std::int64_t>(ink.Bottom) - m.Ascent : INT32_MIN;
    };

    const auto kernBefore = [&](std::size_t i) { return fine::KernBefore(canvas, layout, i, caption); };

    // A run's italic correction, read before it is placed (its ink is read).
    const auto correctionOf = [&](std::size_t i) {
        const TPassLayout::TItem& it = layout.Items[i];
        return fine::ItalicCorrection(inkOf(i), it.Advance, (layout.Fonts[it.Font].Style() & fsItalic) != 0,
                                      layout.Metrics[it.Font].Em);
    };
    // How far run i starts beyond the pen: the first run of a superscript, straight after
    // a run of what the superscript stands in, by that run's italic correction.
    const auto superscriptStart = [&](std::size_t i, std::int64_t correction) -> std::int64_t {
        const TPassLayout::TItem& it = layout.Items[i];
        if (i == 0 || it.IsBar || it.Node < 0 || !layout.Nodes[static_cast<std::size_t>(it.Node)].Raises)
            return 0;
        const TPassLayout::TItem& before = layout.Items[i - 1];
        return !before.IsBar && before.Node == layout.Nodes[static_cast<std::size_t>(it.Node)].Parent &&
                       before.Fraction == it.Fraction && before.Part == it.Part
                   ? correction
                   : 0;
    };

    // What placing a fraction needs of its shape (see fine::ShapeFraction): the bar's
    // width, the parts' base lines and how far each part's origin is from the bar's left
    // end. Kept in the fraction's bar (whose own fields are set only when it is placed)
    // while it fits 32 bits, else here, by fraction.
    struct TKept {
        std::int64_t Width = 0, PartBase[2] = {0, 0}, PartX[2] = {0, 0};
    };
    std::vector<std::pair<std::size_t, TKept>> wideShapes;
    const auto fits = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    const auto keepShape = [&](std::size_t fi, const TKept& k) {
        const std::size_t bar = layout.Fractions[fi].Bar;
        if (bar != npos && fits(k.Width) && fits(k.PartBase[0]) && fits(k.PartBase[1]) && fits(k.PartX[0]) &&
            fits(k.PartX[1])) {
            TPassLayout::TItem& it = layout.Items[bar];
            it.X = static_cast<std::int32_t>(k.Width);
            it.Y = static_cast<std::int32_t>(k.PartBase[0]);
            it.End = static_cast<std::int32_t>(k.PartBase[1]);
            it.Advance = static_cast<std::int32_t>(k.PartX[0]);
            it.Offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(k.PartX[1]));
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
            return {it.X, {it.Y, it.End}, {it.Advance, static_cast<std::int32_t>(it.Offset)}};
        }
        const auto at = std::lower_bound(wideShapes.begin(), wideShapes.end(), fi,
                                         [](const std::pair<std::size_t, TKept>& e, std::size_t k) { return e.first < k; });
        return at->second;
    };

    // Each fraction's shape, from its parts alone, and the ink's depth below the base line
    // of its context: a superscript that holds a fraction goes up until the fraction's ink
    // stays clear of the base line the superscript follows (by the shifts as they are
    // before any superscript goes up).
    TExtra extra;
    bool sorted = true;
    for (std::size_t fi = 0; fi < layout.Fractions.size(); ++fi) {
        const TPassLayout::TFraction& f = layout.Fractions[fi];
        const std::size_t first = f.First;
        const std::size_t last = f.Bar != npos ? f.Bar : count - 1;
        const std::int64_t context = shiftOf(f.Node);
        fine::TPartExtent parts[2];
        bool reached[2] = {false, false};
        std::int64_t corrections[2] = {0, 0};
        for (std::size_t k = first; k <= last && k < count; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar || it.Part == 0)
                continue;
            const int part = it.Part == 1 ? 0 : 1;
            fine::TPartExtent& p = parts[part];
            p.Advance += kernBefore(k) + superscriptStart(k, corrections[part]);
            corrections[part] = correctionOf(k);
            const TRect ink = inkOf(k);
            if (inked(ink)) {
                p.InkLeft = std::min<std::int64_t>(p.InkLeft, p.Advance + ink.Left);
                p.InkRight = std::max<std::int64_t>(p.InkRight, p.Advance + ink.Right);
            }
            p.Advance += it.Advance;
            if (!inked(ink))
                continue;
            // The ink's reach towards the bar from the part's base line.
            const TFontMetrics& m = layout.Metrics[it.Font];
            const std::int64_t r = shiftOf(it.Node) - context;
            const std::int64_t reach = part == 0 ? r + ink.Bottom - m.Ascent : m.Ascent - ink.Top - r;
            p.Reach = reached[part] ? std::max(p.Reach, reach) : reach;
            reached[part] = true;
        }
        // On the line a fraction is set in full; in a script its parts are smaller.
        const fine::TFractionShape shape =
            fine::ShapeFraction(layout.Metrics[f.Font], parts[0], parts[1],
                                f.Node < 0 ? fine::TFractionStyle::Display : fine::TFractionStyle::Text);
        std::int64_t depth = INT32_MIN;
        for (std::size_t k = first; k <= last && k < count; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar || it.Part != 2)
                continue;
            const std::int64_t inkDepth = inkBelow(k);
            if (inkDepth != INT32_MIN)
                depth = std::max(depth, shape.PartBase[1] + shiftOf(it.Node) - context + inkDepth);
        }
        if (depth == INT32_MIN)
            depth = shape.BarTop + shape.Thickness;
        keepShape(fi, {shape.Width, {shape.PartBase[0], shape.PartBase[1]}, {shape.PartX[0], shape.PartX[1]}});

        const std::int32_t n = f.Node;
        if (n < 0 || !layout.Nodes[static_cast<std::size_t>(n)].Raises)
            continue;
        const auto& node = layout.Nodes[static_cast<std::size_t>(n)];
        const std::int64_t parent = node.Parent < 0 ? 0 : shiftOf(node.Parent);
        // The fraction's lowest ink relative to the followed base line, as placed now.
        const std::int64_t lift = fine::SuperscriptLift(shiftOf(n) - parent, depth, layout.Metrics[node.Font]);
        if (lift > 0) {
            const auto script = static_cast<std::size_t>(n);
            if (!extra.empty() && extra.back().first == script) {
                extra.back().second = std::max(extra.back().second, lift);
            } else {
                sorted = sorted && (extra.empty() || extra.back().first < script);
                extra.emplace_back(script, lift);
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
    const auto placeOf = [&](std::size_t i) -> TPassLayout::TPos {
        if (inWide)
            return wide[i];
        const TPassLayout::TItem& it = layout.Items[i];
        return {it.X, it.Y, it.End};
    };
    fine::TExtentBox box;
    const auto placeRun = [&](std::size_t i, std::int64_t x, std::int64_t baseline) {
        const TPassLayout::TItem& it = layout.Items[i];
        const TFontMetrics& m = layout.Metrics[it.Font];
        const std::int64_t top = baseline - m.Ascent;
        const TRect ink = inkOf(i);
        setPos(i, x, top, x + it.Advance);
        // The line's own runs keep their cells (a row of labels shares one height); the
        // parts of fractions and scripts add only their ink, as far as it reaches at any
        // device pixel ratio.
        if (it.Node < 0 && it.Fraction < 0)
            box.Include(x, top, x + it.Advance, baseline + m.Descent);
        if (inked(ink)) {
            const TRect reach = fine::ReachOf(canvas, layout, i, caption, ink);
            box.Include(x + reach.Left, top + reach.Top, x + reach.Right, top + reach.Bottom);
        }
    };

    std::int64_t pen = 0;
    std::int64_t overhang = 0;   // of the run just placed
    std::int64_t correction = 0; // its italic correction
    for (std::size_t i = 0; i < count;) {
        const TPassLayout::TItem& first = layout.Items[i];
        if (first.Fraction < 0) {
            pen += kernBefore(i) + superscriptStart(i, correction);
            overhang = fine::InkOverhang(inkOf(i), first.Advance);
            correction = correctionOf(i);
            placeRun(i, pen, shiftOf(first.Node));
            pen += first.Advance;
            ++i;
            continue;
        }
        const auto fi = static_cast<std::size_t>(first.Fraction);
        const TPassLayout::TFraction& f = layout.Fractions[fi];
        const TKept s = keptShape(fi);
        const std::size_t last = f.Bar != npos ? f.Bar : count - 1;
        const fine::TBar bar = fine::BarOf(layout.Metrics[f.Font]);
        const std::int64_t context = shiftOf(f.Node);
        const std::int64_t thin = Share(fine::kThinSpace, layout.Metrics[f.Font].Em);
        const std::int64_t left = pen + (i > 0 && fine::TypedBlank(layout, i - 1, true, caption) ? 0 : overhang + thin);
        overhang = correction = 0;
        std::int64_t x[2] = {left + s.PartX[0], left + s.PartX[1]};
        std::int64_t corrections[2] = {0, 0};
        for (std::size_t k = i; k <= last; ++k) {
            const TPassLayout::TItem& it = layout.Items[k];
            if (it.IsBar) {
                setPos(k, left, context + bar.Top, left + s.Width);
                box.Include(left, context + bar.Top, left + s.Width, context + bar.Top + bar.Thickness);
                continue;
            }
            const std::int64_t r = shiftOf(it.Node) - context;
            const int part = it.Part == 1 ? 0 : 1;
            x[part] += kernBefore(k) + superscriptStart(k, corrections[part]);
            corrections[part] = correctionOf(k);
            placeRun(k, x[part], context + s.PartBase[part] + r);
            x[part] += it.Advance;
        }
        if (f.Bar != npos) {
            TPassLayout::TItem& b = layout.Items[f.Bar];
            b.Advance = static_cast<std::int32_t>(bar.Thickness);
            b.Offset = b.Length = 0;
        }
        i = last + 1;
        pen = left + s.Width + (fine::TypedBlank(layout, i, false, caption) ? 0 : thin);
    }

    // One underline (and strike-out) per stretch, at the base font's place for it.
    const auto outerFont = [&](std::size_t i) -> std::uint32_t {
        std::int32_t n = layout.Items[i].Node;
        if (n < 0)
            return kNoSlot;
        while (layout.Nodes[static_cast<std::size_t>(n)].Parent >= 0)
            n = layout.Nodes[static_cast<std::size_t>(n)].Parent;
        return layout.Nodes[static_cast<std::size_t>(n)].Font;
    };
    fine::Decorate(layout, placeOf, outerFont, box);
    fine::Settle(layout, placeOf, outerFont, box);
    // The items hold their places now, no longer their ink.
    layout.InkHold = TPassLayout::TInkHold::Table;
    std::vector<std::pair<std::size_t, TRect>>().swap(layout.WideInks);
}

} // namespace tessarel
