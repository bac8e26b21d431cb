// The structured reading's constructs, each laid out around its own origin (the left end
// of its base line) once its arguments are read: their rows get their places, the
// construct draws its bars and strokes, and its box is what all of it covers.
#include <algorithm>
#include <cstdlib>

#include "StructuredReader.h"
#include "tessarel/rtl/Math.h"

namespace tessarel::structured {

namespace {

// Around operators, a thin space (1/6 em) as around fractions.
constexpr double kThinSpace = fine::kThinSpace;
// Radicals: the sign half an em wide (wider as it grows), the vinculum 0.08 em above what
// it covers, which starts 0.06 em after the sign and ends as far before the vinculum's end;
// an index's right end over 0.55 of the sign, its bottom at 0.6 of the sign's height.
constexpr double kRadicalSign = 0.5;
constexpr double kRadicalGap = 0.08;
constexpr double kRadicalPad = 0.06;
constexpr double kRadicalDepth = 0.04;
// Accents 0.08 em above the ink of what they stand on.
constexpr double kAccentGap = 0.08;
// Operators with limits: the sign one and a half times the size, limits 0.12 em off it.
constexpr double kLimitGap = 0.12;
// Growing brackets: around more than a line of text, a tenth of an em taller than what
// they enclose.
constexpr double kFenceExtra = 0.10;

struct TStyle {
    std::int64_t Em, Thickness, Axis, XHeight;
};

TStyle StyleOf(TStructuredReader& reader, const TNode& node)
{
    const TFontMetrics& m = reader.MetricsOf(node.Font);
    return {m.Em, std::max(1, m.UnderlineThickness), (m.XHeight + 1) / 2, m.XHeight};
}

std::int64_t AtLeast1(std::int64_t v) { return std::max<std::int64_t>(1, v); }

// A row an argument may leave out is empty.
const TBox& BoxOrEmpty(TStructuredReader& reader, std::int32_t row)
{
    static const TBox kEmpty;
    const TBox* box = reader.BoxOf(row);
    return box ? *box : kEmpty;
}

void Put(TStructuredReader& reader, std::int32_t row, std::int64_t x, std::int64_t y, TBox& into)
{
    if (row < 0)
        return;
    TNode& n = reader.Node(row);
    n.X = x;
    n.Y = y;
    Cover(into, n, x);
}

} // namespace

void LayFraction(TStructuredReader& reader, std::int32_t node)
{
    // Exactly as the fine placement sets a fraction (see fine::ShapeFraction), from the
    // boxes of its parts.
    const TNode& fraction = reader.Node(node);
    const TFontMetrics& m = reader.MetricsOf(fraction.Font);
    const std::int32_t numerator = fraction.Args[0], denominator = fraction.Args[1];
    const TBox num = BoxOrEmpty(reader, numerator), den = BoxOrEmpty(reader, denominator);
    const auto extent = [](const TBox& part, std::int64_t reach) {
        fine::TPartExtent e;
        if (part.Inked) {
            e.InkLeft = part.InkLeft;
            e.InkRight = part.InkRight;
        }
        e.Advance = part.Width;
        e.Reach = std::max<std::int64_t>(0, reach);
        return e;
    };
    const fine::TFractionShape shape = fine::ShapeFraction(m, extent(num, num.Descent), extent(den, den.Ascent));
    // A thin space before it, unless the writer typed a blank there.
    const TPassLayout& layout = reader.Layout();
    const std::size_t first = layout.Fractions[static_cast<std::size_t>(fraction.Entry)].First;
    const bool blank = first > 0 && fine::TypedBlank(layout, first - 1, true, reader.Pass().Caption);
    const std::int64_t left = blank ? 0 : Share(fine::kThinSpace, m.Em);
    TBox box;
    Put(reader, numerator, left + shape.PartX[0], shape.PartBase[0], box);
    Put(reader, denominator, left + shape.PartX[1], shape.PartBase[1], box);
    reader.AddBar(node, left, shape.BarTop, left + shape.Width, shape.Thickness);
    CoverBand(box, left, shape.BarTop, left + shape.Width, shape.BarTop + shape.Thickness);
    // The thin space after it waits for what follows.
    box.Width = left + shape.Width;
    reader.Node(node).Box = box;
}

void LayRadical(TStructuredReader& reader, std::int32_t node)
{
    const TStyle s = StyleOf(reader, reader.Node(node));
    const std::int32_t index = reader.Node(node).Args[0], radicand = reader.Node(node).Args[1];
    const TBox in = BoxOrEmpty(reader, radicand), idx = BoxOrEmpty(reader, index);
    // What it covers is at least as tall as an x.
    const std::int64_t ascent = std::max(in.Ascent, s.XHeight), descent = std::max<std::int64_t>(in.Descent, 0);
    const std::int64_t gap = AtLeast1(Share(kRadicalGap, s.Em));
    const std::int64_t pad = AtLeast1(Share(kRadicalPad, s.Em));
    const std::int64_t top = -(ascent + gap + s.Thickness); // the vinculum's top
    const std::int64_t bottom = descent + AtLeast1(Share(kRadicalDepth, s.Em));
    const std::int64_t height = bottom - top;
    // The sign widens slowly with its height.
    const std::int64_t sign = std::max<std::int64_t>(3, Share(kRadicalSign, s.Em) + std::max<std::int64_t>(0, height - s.Em) / 8);
    TBox box;
    std::int64_t x = 0;
    if (index >= 0 && !idx.Empty) {
        const std::int64_t reach = sign * 55 / 100;
        x = std::max<std::int64_t>(0, idx.Width - reach);
        Put(reader, index, x + reach - idx.Width, bottom - height * 6 / 10 - idx.Descent, box);
    }
    // The sign: a short rise, the long stroke down to the bottom, then up to the vinculum.
    const std::int64_t t = s.Thickness;
    const std::int64_t ax = x, ay = top + height * 6 / 10;
    const std::int64_t bx = x + sign * 22 / 100, by = top + height / 2;
    const std::int64_t cx = x + sign / 2, cy = bottom;
    const std::int64_t dx = x + sign, dy = top + t / 2;
    reader.AddStroke(node, ax, ay, bx, by, t);
    reader.AddStroke(node, bx, by, cx, cy, t + (t + 1) / 2);
    reader.AddStroke(node, cx, cy, dx, dy, t);
    CoverBand(box, ax, top, dx, bottom);
    Put(reader, radicand, dx + pad, 0, box);
    const std::int64_t right = dx + pad + in.Width + pad;
    reader.AddBar(node, dx, top, right, t);
    CoverBand(box, dx, top, right, top + t);
    box.Width = right;
    reader.Node(node).Box = box;
}

void LayAccent(TStructuredReader& reader, std::int32_t node)
{
    const TNode& accent = reader.Node(node);
    const TStyle s = StyleOf(reader, accent);
    const std::uint8_t variant = accent.Variant;
    const std::int32_t base = accent.Args[0];
    const TBox in = BoxOrEmpty(reader, base);
    TBox box;
    Put(reader, base, 0, 0, box);
    box.Width = in.Width;
    // Centred on the ink of what it stands on; over an italic letter a little to the right,
    // as the letter leans.
    const std::int64_t inkLeft = in.Inked ? in.InkLeft : 0, inkRight = in.Inked ? in.InkRight : in.Width;
    std::int64_t centre = (inkLeft + inkRight) / 2;
    if (in.Italic)
        centre += Share(0.06, s.Em);
    const std::int64_t bottom = -(std::max(in.Inked ? in.InkAscent : in.Ascent, s.XHeight) + AtLeast1(Share(kAccentGap, s.Em)));
    const std::int64_t t = s.Thickness;
    const std::int64_t inkWidth = inkRight - inkLeft;
    switch (variant) {
    case vBar: {
        const std::int64_t w = std::max(inkWidth, Share(0.3, s.Em));
        reader.AddBar(node, centre - w / 2, bottom - t, centre - w / 2 + w, t);
        CoverBand(box, centre - w / 2, bottom - t, centre - w / 2 + w, bottom);
        break;
    }
    case vVec: {
        const std::int64_t w = std::max(inkWidth, Share(0.5, s.Em));
        const std::int64_t head = AtLeast1(Share(0.12, s.Em));
        const std::int64_t y = bottom - head; // the shaft's middle
        const std::int64_t left = centre - w / 2, right = left + w;
        reader.AddBar(node, left, y - t / 2, right, t);
        reader.AddStroke(node, right - 2 * head, y - head, right, y, t);
        reader.AddStroke(node, right - 2 * head, y + head, right, y, t);
        CoverBand(box, left, y - head - t, right, bottom);
        break;
    }
    case vHat: {
        const std::int64_t half = AtLeast1(Share(0.2, s.Em)), rise = AtLeast1(Share(0.15, s.Em));
        reader.AddStroke(node, centre - half, bottom, centre, bottom - rise, t);
        reader.AddStroke(node, centre, bottom - rise, centre + half, bottom, t);
        CoverBand(box, centre - half, bottom - rise - t, centre + half, bottom);
        break;
    }
    case vDot:
    case vDdot: {
        const std::int64_t size = std::max(2 * t, Share(0.1, s.Em));
        const std::int64_t apart = variant == vDdot ? Share(0.15, s.Em) : 0;
        for (const std::int64_t c : {centre - apart, centre + apart}) {
            reader.AddBar(node, c - size / 2, bottom - size, c - size / 2 + size, size);
            CoverBand(box, c - size / 2, bottom - size, c - size / 2 + size, bottom);
            if (apart == 0)
                break;
        }
        break;
    }
    default: break;
    }
    reader.Node(node).Box = box;
}

void OpenOperator(TStructuredReader& reader, std::int32_t node)
{
    // The sign, in a row of its own, one and a half times the size (lim: as the text).
    const std::uint8_t variant = reader.Node(node).Variant;
    const std::int32_t sign = reader.NewNode(TKind::Row, vNone, node);
    reader.Node(node).Args[2] = sign;
    TFont font;
    font.Assign(reader.Layout().Fonts[reader.Node(node).Font]);
    if (variant == vLim) {
        reader.RowRun(sign, "&#108;im", font);
        return;
    }
    font.SetSize(RoundDiv(3LL * font.Size(), 2));
    const bool utf8 = reader.Pass().Encoding == TTextEncoding::teUtf8;
    const char* text = nullptr;
    switch (variant) {
    case vSum: text = utf8 ? "&#8721;" : "&#229;"; break;
    case vProd: text = utf8 ? "&#8719;" : "&#213;"; break;
    default: text = utf8 ? "&#8747;" : "&#242;"; break;
    }
    if (!utf8)
        font.SetName("Symbol");
    reader.RowRun(sign, text, font);
}

void LayOperator(TStructuredReader& reader, std::int32_t node)
{
    const TNode& op = reader.Node(node);
    const TStyle s = StyleOf(reader, op);
    const std::uint8_t variant = op.Variant;
    const std::int32_t lower = op.Args[0], upper = op.Args[1], sign = op.Args[2];
    const TBox lo = BoxOrEmpty(reader, lower), up = BoxOrEmpty(reader, upper), sg = BoxOrEmpty(reader, sign);
    const std::int64_t thin = Share(kThinSpace, s.Em);
    const std::int64_t gap = AtLeast1(Share(kLimitGap, s.Em));
    // A large sign's ink is centred on the math axis; limits keep their gap from its ink.
    const std::int64_t inkAbove = sg.Inked ? sg.InkAscent : sg.Ascent, inkBelow = sg.Inked ? sg.InkDescent : sg.Descent;
    const std::int64_t y = variant == vLim ? 0 : -s.Axis - (inkBelow - inkAbove) / 2;
    // Below, the lower limit keeps clear of the sign's cell too: the ink measured of a
    // sign such as U+2211 may stop short of what a fallback face draws.
    const std::int64_t above = inkAbove - y, below = std::max(inkBelow, sg.Descent) + y;
    TBox box;
    if (variant == vInt) {
        // Limits at the side: the upper one's top with the sign's, the lower one's bottom
        // with the sign's, tucked in under its slant.
        Put(reader, sign, thin, y, box);
        const std::int64_t tuck = Share(0.15, s.Em);
        Put(reader, upper, thin + sg.Width, -above + up.Ascent, box);
        Put(reader, lower, thin + std::max<std::int64_t>(0, sg.Width - tuck), below - lo.Descent, box);
        const std::int64_t right = std::max({sg.Width, sg.Width + (up.Empty ? 0 : up.Width),
                                             std::max<std::int64_t>(0, sg.Width - tuck) + (lo.Empty ? 0 : lo.Width)});
        box.Width = thin + right + thin;
    } else {
        const std::int64_t width = std::max({sg.Width, up.Width, lo.Width});
        Put(reader, sign, thin + (width - sg.Width) / 2, y, box);
        if (!up.Empty)
            Put(reader, upper, thin + (width - up.Width) / 2, -above - gap - (up.Inked ? up.InkDescent : up.Descent), box);
        if (!lo.Empty)
            Put(reader, lower, thin + (width - lo.Width) / 2, below + gap + (lo.Inked ? lo.InkAscent : lo.Ascent), box);
        box.Width = thin + width + thin;
    }
    reader.Node(node).Box = box;
}

void LayFence(TStructuredReader& reader, std::int32_t node)
{
    const TStyle s = StyleOf(reader, reader.Node(node));
    const std::int32_t inside = reader.Node(node).Args[0];
    const TBox in = BoxOrEmpty(reader, inside);
    TPassLayout& layout = reader.Layout();
    const TFont& base = layout.Fonts[reader.Node(node).Font];
    const TFontMetrics& m = reader.MetricsOf(reader.Node(node).Font);
    // The brackets' font: the text's, or taller as what they enclose is taller.
    const std::int64_t cell = std::max<std::int64_t>(1, static_cast<std::int64_t>(m.Ascent) + m.Descent);
    const std::int64_t enclosed = in.Ascent + in.Descent;
    const std::int64_t need = enclosed + Share(kFenceExtra, s.Em);
    TFont font;
    font.Assign(base);
    if (enclosed > cell) {
        const std::int64_t h = std::abs(static_cast<std::int64_t>(base.Height()));
        const std::int64_t grown = (h * need + cell - 1) / cell;
        font.SetHeight(RangeChecked(base.Height() < 0 ? -grown : grown));
    }
    // Each bracket's cell centred on the middle of what they enclose.
    const std::int64_t middle = in.Empty ? -s.Axis : (in.Descent - in.Ascent) / 2;
    const std::string_view caption = reader.Pass().Caption;
    TBox box;
    std::int64_t x = 0;
    reader.PushFont(font);
    const auto bracket = [&](int side) {
        const std::uint8_t length = reader.Node(node).DelimiterLength[side];
        if (length == 0)
            return;
        const std::size_t i = reader.AddRun(node, caption.substr(reader.Node(node).Delimiter[side], length), x, 0);
        const TPassLayout::TItem& item = layout.Items[i];
        const TFontMetrics& bm = layout.Metrics[item.Font];
        const std::int64_t top = middle - (static_cast<std::int64_t>(bm.Ascent) + bm.Descent) / 2;
        reader.SetRunTop(i, top);
        CoverBand(box, x, top, x + item.Advance, top + bm.Ascent + bm.Descent);
        x += item.Advance;
    };
    bracket(0);
    Put(reader, inside, x, 0, box);
    x += in.Width;
    bracket(1);
    reader.PopFont();
    box.Width = x;
    reader.Node(node).Box = box;
}

} // namespace tessarel::structured
