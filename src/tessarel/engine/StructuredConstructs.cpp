// The structured reading's constructs, each laid out around its own origin (the left end
// of its base line) once its arguments are read: their rows get their places, the
// construct draws its bars and strokes, and its box is what all of it covers.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "StructuredReader.h"
#include "tessarel/rtl/Math.h"

namespace tessarel::structured {

namespace {

// Around operators, a thin space (1/6 em) as around fractions.
constexpr double kThinSpace = fine::kThinSpace;
// Beside a fraction's bar, for what encloses it: TeX's null delimiter space (0.12 em), less
// the few hundredths of an em every enclosing construct keeps around ink anyway (a bar's
// overhang, a bracket's gap, a vinculum's pad).
constexpr double kNullDelimiter = 0.09;
// Radicals, as TeX sets them in display style: the clearance over what the sign covers a
// rule and a quarter of the x-height, the sign from a few heights (in ems) and as tall as
// it must be beyond them, what it is taller than needed shared above and below what it
// covers; the sign 0.72 em wide at its smallest, 0.9 em when taller. The vinculum spans the
// ink of what it covers (not the space a fraction keeps beside it).
constexpr double kRadicalHeights[] = {1.0, 1.2, 1.8, 2.4, 3.0};
constexpr double kRadicalSign = 0.72;
constexpr double kRadicalSignTall = 0.9;
constexpr double kRadicalPad = 0.04;
// An index: half the size, 5/18 em in from the sign's left, reaching 10/18 em back over
// it, its base line at 0.6 of the sign's height above its bottom.
constexpr double kIndexIn = 5.0 / 18;
constexpr double kIndexBack = 10.0 / 18;
// Accents 0.08 em above the ink of what they stand on.
constexpr double kAccentGap = 0.08;
// Operators with limits, as TeX sets them in display style: a sum's or a product's sign
// 1.4 em tall and 1.3 or 1.28 em wide, an integral's 2.2 em tall (by its ink); an upper
// limit's base line at least 0.2 em above the sign and its ink 0.111 em clear of it, a
// lower limit's base line at least 0.6 em below it and its ink 0.167 em clear. An
// integral's limits at its side, the upper one's base line 0.27 em below the sign's top,
// the lower one's 0.035 em below its bottom.
constexpr double kSumHeight = 1.4;
constexpr double kSumWidth = 1.3, kProductWidth = 1.28;
constexpr double kIntegralHeight = 2.2;
constexpr double kUpperClear = 0.111, kUpperBase = 0.2;
constexpr double kLowerClear = 0.167, kLowerBase = 0.6;
constexpr double kIntegralUpper = 0.27, kIntegralLower = 0.035;
// Growing brackets, as TeX's delimiters: what they enclose reaches d from the axis (by its
// ink); they are at least 0.901 of 2d tall and no more than 0.5 em short of it, centred
// on the axis, and keep the side bearings of the text's bracket.
constexpr double kDelimiterFactor = 0.901;
constexpr double kDelimiterShortfall = 0.5;
// Large brackets drawn: a parenthesis 0.07 em and 0.18 of its height wide, 0.09 em
// heavy in its middle; square brackets 0.35 em wide; the stems of brackets and bars
// 0.05 em.
constexpr double kParenWidth = 0.07, kParenWidthPerHeight = 0.18;
constexpr double kSquareWidth = 0.35;
constexpr double kBracketWeight = 0.09, kBarWeight = 0.05;
// Between a bracket and the ink it encloses, beyond the bracket's own side bearing.
constexpr double kFenceGap = 0.04;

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
    // Each part by its ink: how far it reaches towards the bar.
    const auto extent = [](const TBox& part, std::int64_t reach) {
        fine::TPartExtent e;
        if (part.Inked) {
            e.InkLeft = part.InkLeft;
            e.InkRight = part.InkRight;
            e.Reach = reach;
        }
        e.Advance = part.Width;
        return e;
    };
    // The reader stands where the fraction does: on the line it is set in full.
    const fine::TFractionShape shape =
        fine::ShapeFraction(m, extent(num, num.InkDescent), extent(den, den.InkAscent),
                            reader.InDisplayStyle() ? fine::TFractionStyle::Display : fine::TFractionStyle::Text);
    // A thin space before it, unless the writer typed a blank there (where the fraction
    // stands: in another fraction's part, a blank of that part), clear of the ink of the
    // run before it.
    const TPassLayout& layout = reader.Layout();
    const std::size_t first = layout.Fractions[static_cast<std::size_t>(fraction.Entry)].First;
    const TPass& pass = reader.Pass();
    const bool blank = first > 0 && fine::TypedBlank(layout, first - 1, true, pass.Caption, pass.Fraction, pass.Part);
    const bool afterRun = first > 0 && !layout.Items[first - 1].IsBar && layout.Items[first - 1].Fraction == pass.Fraction &&
                          (pass.Fraction < 0 || layout.Items[first - 1].Part == pass.Part);
    const std::int64_t left = blank ? 0
                                    : (afterRun ? fine::InkOverhang(layout.Ink(first - 1), layout.Items[first - 1].Advance) : 0) +
                                          Share(fine::kThinSpace, m.Em);
    TBox box;
    Put(reader, numerator, left + shape.PartX[0], shape.PartBase[0], box);
    Put(reader, denominator, left + shape.PartX[1], shape.PartBase[1], box);
    reader.AddBar(node, left, shape.BarTop, left + shape.Width, shape.Thickness);
    CoverBand(box, left, shape.BarTop, left + shape.Width, shape.BarTop + shape.Thickness);
    // What encloses it (brackets, a radical, another fraction's bar) keeps a null
    // delimiter's space beside its bar, as TeX's fractions have.
    const std::int64_t side = Share(kNullDelimiter, m.Em);
    CoverInk(box, left - side, -shape.BarTop, left + shape.Width + side, shape.BarTop + shape.Thickness);
    // The thin space after it waits for what follows.
    box.Width = left + shape.Width;
    reader.Node(node).Box = box;
}

void LayRadical(TStructuredReader& reader, std::int32_t node)
{
    const TStyle s = StyleOf(reader, reader.Node(node));
    const std::int32_t index = reader.Node(node).Args[0], radicand = reader.Node(node).Args[1];
    const TBox in = BoxOrEmpty(reader, radicand), idx = BoxOrEmpty(reader, index);
    // What it covers, by its ink (an empty radicand as high as an x).
    const std::int64_t ascent = in.Inked ? std::max<std::int64_t>(0, in.InkAscent) : (in.Empty ? s.XHeight : in.Ascent);
    const std::int64_t descent = in.Inked ? std::max<std::int64_t>(0, in.InkDescent) : std::max<std::int64_t>(in.Descent, 0);
    const std::int64_t t = s.Thickness;
    const std::int64_t clearance = t + s.XHeight / 4;
    const std::int64_t need = ascent + descent + clearance + t;
    std::int64_t height = need;
    for (const double h : kRadicalHeights)
        if (Share(h, s.Em) >= need) {
            height = Share(h, s.Em);
            break;
        }
    const std::int64_t top = -(ascent + clearance + (height - need) / 2 + t); // the vinculum's top
    const std::int64_t bottom = top + height;
    const std::int64_t sign = std::max<std::int64_t>(
        3, height <= Share(kRadicalHeights[0], s.Em) ? Share(kRadicalSign, s.Em) : Share(kRadicalSignTall, s.Em));
    const std::int64_t pad = Share(kRadicalPad, s.Em);
    TBox box;
    std::int64_t x = 0;
    const std::size_t first = reader.Layout().Items.size();
    if (index >= 0 && !idx.Empty) {
        const std::int64_t in0 = Share(kIndexIn, s.Em), back = Share(kIndexBack, s.Em);
        const std::int64_t left = std::max<std::int64_t>(0, back - in0 - idx.Width);
        x = left + in0 + idx.Width - back;
        Put(reader, index, left + in0, bottom - (height * 6 / 10), box);
    }
    // The sign: a short rise, the long stroke down to the bottom, then up to the vinculum.
    const std::int64_t ax = x, ay = top + height * 6 / 10;
    const std::int64_t bx = x + sign * 22 / 100, by = top + height / 2;
    const std::int64_t cx = x + sign * 45 / 100, cy = bottom - t / 2;
    const std::int64_t dx = x + sign, dy = top + t / 2;
    reader.AddStroke(node, ax, ay, bx, by, t);
    reader.AddStroke(node, bx, by, cx, cy, t + (t + 1) / 2);
    reader.AddStroke(node, cx, cy, dx, dy, t);
    const std::int64_t half = (t + (t + 1) / 2 + 1) / 2; // of the heaviest stroke's pen
    CoverBand(box, ax - half, top - half, dx + half, bottom + half);
    const std::int64_t inkLeft = in.Inked ? in.InkLeft : 0, inkRight = in.Inked ? in.InkRight : in.Width;
    const std::int64_t at = dx + pad - inkLeft;
    Put(reader, radicand, at, 0, box);
    const std::int64_t right = dx + pad + (inkRight - inkLeft) + pad;
    reader.AddBar(node, dx, top, right, t);
    CoverBand(box, dx, top, right, top + t);
    box.Width = std::max(right, at + in.Width);
    reader.Node(node).Box = box;
    reader.Mark(node, TConstruct::TKind::Radical, "", first,
                {dx + pad, -in.Ascent, dx + pad + (inkRight - inkLeft), in.Descent}, t);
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
    const std::int64_t lean = in.Italic ? Share(0.06, s.Em) : 0;
    const std::int64_t centre = (inkLeft + inkRight) / 2 + lean;
    const std::int64_t bottom = -(std::max(in.Inked ? in.InkAscent : in.Ascent, s.XHeight) + AtLeast1(Share(kAccentGap, s.Em)));
    const std::int64_t t = s.Thickness;
    const std::int64_t inkWidth = inkRight - inkLeft;
    const std::size_t first = reader.Layout().Items.size();
    const char* name = "";
    switch (variant) {
    case vBar: {
        name = "bar";
        // As wide as the ink it stands on, but moved with the lean it keeps within the
        // leaning letter's top: no wider than the letter.
        const std::int64_t w = std::max(inkWidth - 2 * lean, Share(0.3, s.Em));
        reader.AddBar(node, centre - w / 2, bottom - t, centre - w / 2 + w, t);
        CoverBand(box, centre - w / 2, bottom - t, centre - w / 2 + w, bottom);
        break;
    }
    case vVec: {
        name = "vec";
        const std::int64_t w = std::max(inkWidth, Share(0.55, s.Em));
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
        name = "hat";
        const std::int64_t half = AtLeast1(Share(0.2, s.Em)), rise = AtLeast1(Share(0.15, s.Em));
        reader.AddStroke(node, centre - half, bottom, centre, bottom - rise, t);
        reader.AddStroke(node, centre, bottom - rise, centre + half, bottom, t);
        CoverBand(box, centre - half, bottom - rise - t, centre + half, bottom);
        break;
    }
    case vDot:
    case vDdot: {
        name = variant == vDdot ? "ddot" : "dot";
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
    reader.Mark(node, TConstruct::TKind::Accent, name, first);
}

void OpenOperator(TStructuredReader& reader, std::int32_t node)
{
    // The sign, in a row of its own: an integral as tall as TeX's display one by its ink,
    // "lim" as the text (a sum's and a product's signs are drawn with their limits).
    const std::uint8_t variant = reader.Node(node).Variant;
    const std::int32_t sign = reader.NewNode(TKind::Row, vNone, node);
    reader.Node(node).Args[2] = sign;
    TFont font;
    font.Assign(reader.Layout().Fonts[reader.Node(node).Font]);
    if (variant == vLim) {
        reader.RowRun(sign, "&#108;im", font);
        return;
    }
    if (variant != vInt)
        return;
    const bool utf8 = reader.Pass().Encoding == TTextEncoding::teUtf8;
    if (!utf8)
        font.SetName("Symbol");
    const std::int64_t em = reader.MetricsOf(reader.Node(node).Font).Em;
    const std::int64_t target = Share(kIntegralHeight, em);
    std::int32_t advance = 0;
    const TRect ink = reader.MeasureInk(font, utf8 ? "\xE2\x88\xAB" : "\xF2", advance);
    const std::int64_t inked = ink.Bottom - ink.Top;
    if (inked > 0 && font.Height() != 0)
        font.SetHeight(RangeChecked(static_cast<std::int64_t>(RoundDiv(static_cast<std::int64_t>(font.Height()) * target, inked))));
    else
        font.SetSize(RoundDiv(3LL * font.Size(), 2));
    reader.RowRun(sign, utf8 ? "&#8747;" : "&#242;", font);
}

namespace {

// A sum's or a product's sign in the box from (left, top), w wide and h high, drawn as TeX's
// display signs are shaped: a sigma of a thin top, a heavy upper and a thin lower
// diagonal and a firmer foot, each end turned; a pi of a firm top on two heavy stems with
// feet. t is the face's rule.
void DrawSign(TStructuredReader& reader, std::int32_t node, std::uint8_t variant, std::int64_t left, std::int64_t top,
              std::int64_t w, std::int64_t h, std::int64_t t)
{
    const std::int64_t heavy = std::max<std::int64_t>(t + 1, Share(0.1, h)), firm = std::max<std::int64_t>(t, Share(0.045, h));
    const std::int64_t bottom = top + h;
    if (variant == vSum) {
        const std::int64_t apex = left + w * 47 / 100, middle = top + h / 2, turn = h * 12 / 100;
        reader.AddBar(node, left, top, left + w * 94 / 100, t);
        reader.AddStroke(node, left + w * 94 / 100, top, left + w, top + turn, t);
        reader.AddStroke(node, left + heavy / 2, top + t, apex, middle, heavy);
        reader.AddStroke(node, apex, middle, left + t, bottom - firm, t);
        reader.AddBar(node, left, bottom - firm, left + w * 96 / 100, firm);
        reader.AddStroke(node, left + w * 96 / 100, bottom, left + w, bottom - turn * 3 / 2, t);
        return;
    }
    const std::int64_t inset = w * 14 / 100, foot = w * 10 / 100;
    reader.AddBar(node, left, top, left + w, firm);
    for (const std::int64_t stem : {left + inset, left + w - inset - heavy}) {
        reader.AddBar(node, stem, top + firm, stem + heavy, h - firm - t);
        reader.AddBar(node, stem - foot, bottom - t, stem + heavy + foot, t);
    }
}

} // namespace

void LayOperator(TStructuredReader& reader, std::int32_t node)
{
    const TNode& op = reader.Node(node);
    const TStyle s = StyleOf(reader, op);
    const std::uint8_t variant = op.Variant;
    const std::int32_t lower = op.Args[0], upper = op.Args[1], sign = op.Args[2];
    const TBox lo = BoxOrEmpty(reader, lower), up = BoxOrEmpty(reader, upper);
    TBox sg = BoxOrEmpty(reader, sign);
    const std::int64_t thin = Share(kThinSpace, s.Em);
    const std::int64_t axis = reader.AxisOf(op.Font);
    // A drawn sign: its box centred on the math axis.
    const bool drawn = variant == vSum || variant == vProd;
    const std::int64_t signHeight = Share(kSumHeight, s.Em);
    const std::int64_t signWidth = Share(variant == vSum ? kSumWidth : kProductWidth, s.Em);
    if (drawn) {
        sg = TBox{};
        sg.Width = signWidth;
        sg.Ascent = sg.InkAscent = axis + signHeight / 2;
        sg.Descent = sg.InkDescent = signHeight - sg.Ascent;
        sg.InkRight = signWidth;
        sg.Empty = false;
        sg.Inked = true;
    }
    // A large sign's ink is centred on the math axis.
    const std::int64_t inkAbove = sg.Inked ? sg.InkAscent : sg.Ascent, inkBelow = sg.Inked ? sg.InkDescent : sg.Descent;
    const std::int64_t y = variant == vLim || drawn ? 0 : -axis - (inkBelow - inkAbove) / 2;
    const std::int64_t above = inkAbove - y, below = inkBelow + y;
    TBox box;
    if (variant == vInt) {
        // Limits at the side, the lower one tucked in under the sign's slant.
        Put(reader, sign, thin, y, box);
        const std::int64_t tuck = Share(0.15, s.Em);
        Put(reader, upper, thin + sg.Width, -above + Share(kIntegralUpper, s.Em), box);
        Put(reader, lower, thin + std::max<std::int64_t>(0, sg.Width - tuck), below + Share(kIntegralLower, s.Em), box);
        const std::int64_t right = std::max({sg.Width, sg.Width + (up.Empty ? 0 : up.Width),
                                             std::max<std::int64_t>(0, sg.Width - tuck) + (lo.Empty ? 0 : lo.Width)});
        box.Width = thin + right + thin;
    } else {
        const std::int64_t width = std::max({sg.Width, up.Width, lo.Width});
        if (drawn) {
            const std::int64_t left = thin + (width - signWidth) / 2, top = -above;
            const std::size_t first = reader.Layout().Items.size();
            DrawSign(reader, node, variant, left, top, signWidth, signHeight, s.Thickness);
            CoverBand(box, left, top, left + signWidth, top + signHeight);
            reader.Mark(node, TConstruct::TKind::Operator, variant == vSum ? "sum" : "prod", first);
        } else {
            Put(reader, sign, thin + (width - sg.Width) / 2, y, box);
        }
        if (!up.Empty) {
            const std::int64_t descent = up.Inked ? up.InkDescent : up.Descent;
            Put(reader, upper, thin + (width - up.Width) / 2,
                -above - std::max(Share(kUpperClear, s.Em) + descent, Share(kUpperBase, s.Em)), box);
        }
        if (!lo.Empty) {
            const std::int64_t ascent = lo.Inked ? lo.InkAscent : lo.Ascent;
            Put(reader, lower, thin + (width - lo.Width) / 2,
                below + std::max(Share(kLowerClear, s.Em) + ascent, Share(kLowerBase, s.Em)), box);
        }
        box.Width = thin + width + thin;
    }
    reader.Node(node).Box = box;
}

namespace {

// A large bracket with its ink's box from (left, top), h high; returns its ink's width.
// A parenthesis: an arc, heavy in its middle and as thin as the face's rule t at its
// ends; a square bracket: a stem and two arms as thin as the rule; a bar: one stem.
std::int64_t DrawBracket(TStructuredReader& reader, std::int32_t node, char c, std::int64_t left, std::int64_t top,
                         std::int64_t h, std::int64_t em, std::int64_t t)
{
    const std::int64_t heavy = std::max<std::int64_t>(t + 1, Share(kBracketWeight, em));
    if (c == '|') {
        const std::int64_t w = std::max<std::int64_t>(t, Share(kBarWeight, em));
        reader.AddBar(node, left, top, left + w, h);
        return w;
    }
    if (c == '[' || c == ']') {
        const std::int64_t w = Share(kSquareWidth, em), firm = std::max<std::int64_t>(t, Share(kBarWeight, em));
        const std::int64_t stem = c == '[' ? left : left + w - firm;
        reader.AddBar(node, stem, top, stem + firm, h);
        reader.AddBar(node, left, top, left + w, t);
        reader.AddBar(node, left, top + h - t, left + w, t);
        return w;
    }
    // An arc of an ellipse from -a to a (radians) from its middle, drawn in segments some
    // six pixels long.
    const std::int64_t w = Share(kParenWidth, em) + Share(kParenWidthPerHeight, h);
    const int kSegments = static_cast<int>(std::clamp<std::int64_t>(h / 6, 4, 12));
    constexpr double a = 1.25;
    const double sinA = std::sin(a), cosA = std::cos(a);
    const auto at = [&](int k, std::int64_t& x, std::int64_t& y) {
        const double theta = -a + 2 * a * k / kSegments;
        const double bulge = (std::cos(theta) - cosA) / (1 - cosA); // 0 at the ends, 1 in the middle
        const double across = static_cast<double>(w - heavy / 2) * bulge;
        x = c == '(' ? left + w - heavy / 2 - std::llround(across) : left + heavy / 2 + std::llround(across);
        y = top + std::llround(static_cast<double>(h) * (0.5 + 0.5 * std::sin(theta) / sinA));
    };
    std::int64_t x0 = 0, y0 = 0;
    at(0, x0, y0);
    for (int k = 1; k <= kSegments; ++k) {
        std::int64_t x1 = 0, y1 = 0;
        at(k, x1, y1);
        const double middle = std::cos(-a + a * (2 * k - 1) / kSegments);
        const std::int64_t pen = t + std::llround(static_cast<double>(heavy - t) * middle * middle);
        reader.AddStroke(node, x0, y0, x1, y1, pen);
        x0 = x1;
        y0 = y1;
    }
    return w;
}

} // namespace

void LayFence(TStructuredReader& reader, std::int32_t node)
{
    const TStyle s = StyleOf(reader, reader.Node(node));
    const std::int32_t inside = reader.Node(node).Args[0];
    const TBox in = BoxOrEmpty(reader, inside);
    TPassLayout& layout = reader.Layout();
    // A copy: the font table grows by the brackets' fonts.
    TFont base;
    base.Assign(layout.Fonts[reader.Node(node).Font]);
    // How far what they enclose reaches from the axis, by its ink; how tall they must be.
    const std::int64_t up = in.Inked ? in.InkAscent : in.Ascent, down = in.Inked ? in.InkDescent : in.Descent;
    const std::int64_t axis = reader.AxisOf(reader.Node(node).Font);
    const std::int64_t reach = in.Empty ? 0 : std::max(up - axis, down + axis);
    const std::int64_t need = std::max<std::int64_t>(std::llround(kDelimiterFactor * static_cast<double>(2 * reach)),
                                                 2 * reach - Share(kDelimiterShortfall, s.Em));
    const std::string_view caption = reader.Pass().Caption;
    TBox box;
    std::int64_t x = 0;
    const auto bracket = [&](int side) {
        const std::uint8_t length = reader.Node(node).DelimiterLength[side];
        if (length == 0)
            return;
        const std::string_view text = caption.substr(reader.Node(node).Delimiter[side], length);
        // The text's bracket, and one grown to the height needed by its ink.
        std::int32_t advance0 = 0;
        const TRect ink0 = reader.MeasureInk(base, text, advance0);
        const std::int64_t inked0 = ink0.Bottom - ink0.Top;
        TFont font;
        font.Assign(base);
        const bool grows = inked0 > 0 && need > inked0 && base.Height() != 0;
        const char c = text[0];
        if (grows && (c == '(' || c == ')' || c == '[' || c == ']' || c == '|')) {
            // Drawn, as TeX's large brackets are shaped, between the text bracket's side
            // bearings.
            const std::int64_t bearingLeft = std::max(0, ink0.Left), bearingRight = std::max(0, advance0 - ink0.Right);
            const std::int64_t top = -reader.AxisOf(reader.Node(node).Font) - need / 2;
            const std::size_t first = layout.Items.size();
            const std::int64_t inkWidth = DrawBracket(reader, node, c, x + bearingLeft, top, need, s.Em, s.Thickness);
            reader.Mark(node, TConstruct::TKind::Delimiter, text, first);
            const std::int64_t pen = (s.Thickness + 1) / 2 + 1;
            CoverBand(box, x + bearingLeft - pen, top - pen, x + bearingLeft + inkWidth + pen, top + need + pen);
            x += bearingLeft + inkWidth + bearingRight;
            return;
        }
        if (grows)
            font.SetHeight(RangeChecked(static_cast<std::int64_t>(RoundDiv(static_cast<std::int64_t>(base.Height()) * need, inked0))));
        const std::size_t first = layout.Items.size();
        reader.PushFont(font);
        const std::size_t i = reader.AddRun(node, text, x, 0);
        reader.PopFont();
        const TPassLayout::TItem& item = layout.Items[i];
        const TFontMetrics& bm = layout.Metrics[item.Font];
        const TRect ink = layout.Ink(i);
        const bool inked = ink.Bottom > ink.Top && ink.Right > ink.Left;
        // Its ink centred on the axis (without ink: its cell).
        const std::int64_t middle = inked ? (static_cast<std::int64_t>(ink.Top) + ink.Bottom) / 2
                                          : (static_cast<std::int64_t>(bm.Ascent) + bm.Descent) / 2;
        const std::int64_t top = -reader.AxisOf(reader.Node(node).Font) - middle;
        // A grown bracket keeps the side bearings of the text's one.
        std::int64_t left = x, width = item.Advance;
        if (grows && inked && ink0.Right > ink0.Left) {
            left = x + ink0.Left - ink.Left;
            width = ink0.Left + (ink.Right - ink.Left) + (advance0 - ink0.Right);
        }
        reader.SetRunPlace(i, left, top);
        CoverBand(box, left, top, left + item.Advance, top + bm.Ascent + bm.Descent);
        if (inked)
            CoverBand(box, left + ink.Left, top + ink.Top, left + ink.Right, top + ink.Bottom);
        reader.Mark(node, TConstruct::TKind::Delimiter, text, first);
        x += width;
    };
    // What they enclose by its ink, as the bracket's own bearings space it (a fraction's
    // thin spaces stay outside the brackets).
    const std::int64_t inkLeft = in.Inked ? in.InkLeft : 0, inkRight = in.Inked ? in.InkRight : in.Width;
    const std::int64_t gap = in.Empty ? 0 : Share(kFenceGap, s.Em);
    bracket(0);
    Put(reader, inside, x + gap - inkLeft, 0, box);
    x += gap + (inkRight - inkLeft) + gap;
    bracket(1);
    box.Width = x;
    reader.Node(node).Box = box;
}

} // namespace tessarel::structured
