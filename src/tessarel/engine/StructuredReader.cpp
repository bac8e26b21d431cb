// The structured reader: one pass over the caption, left to right. Open rows (the caption,
// an argument, a script, the inside of \left ... \right) are frames on an explicit stack,
// so nesting costs no recursion and its depth is bounded. Every run is measured as it is
// read; a construct is laid out as soon as its last argument closes.
#include "StructuredReader.h"

#include <algorithm>
#include <climits>
#include <string>

#include "tessarel/rtl/Math.h"
#include "tessarel/rtl/SysUtils.h"

namespace tessarel {

using namespace structured;

namespace {

// How the fine placement sets scripts is the fine placement's own (Layout.h); here, for a
// superscript and subscript stacked, the subscript's drop and the least gap between their
// ink.
constexpr double kStackGap = 0.16;
constexpr double kStackedSubscriptDrop = 0.247;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct TConstructEntry {
    std::string_view Name;
    TKind Kind;
    std::uint8_t Variant;
    std::uint8_t MinArgs, MaxArgs;
};

// The constructs that take arguments, "\name{{first}{second}}".
constexpr TConstructEntry kConstructs[] = {
    {"frac", TKind::Fraction, vNone, 2, 2},  {"sqrt", TKind::Radical, vSqrt, 1, 1},
    {"root", TKind::Radical, vRoot, 2, 2},   {"vec", TKind::Accent, vVec, 1, 1},
    {"bar", TKind::Accent, vBar, 1, 1},      {"hat", TKind::Accent, vHat, 1, 1},
    {"dot", TKind::Accent, vDot, 1, 1},      {"ddot", TKind::Accent, vDdot, 1, 1},
    {"sum", TKind::Operator, vSum, 0, 2},    {"prod", TKind::Operator, vProd, 0, 2},
    {"int", TKind::Operator, vInt, 0, 2},    {"lim", TKind::Operator, vLim, 0, 1},
};

const TConstructEntry* FindConstruct(std::string_view lowerName)
{
    for (const TConstructEntry& e : kConstructs)
        if (e.Name == lowerName)
            return &e;
    return nullptr;
}

const TConstructEntry& EntryOf(const TNode& node)
{
    for (const TConstructEntry& e : kConstructs)
        if (e.Kind == node.Kind && e.Variant == node.Variant)
            return e;
    return kConstructs[0];
}

// The attribute value name="..." of a lower-cased font tag, as the classic reading takes it.
bool AttributeValue(std::string_view key, std::string_view opener, std::string_view& value)
{
    const std::size_t at = key.find(opener);
    if (at == npos)
        return false;
    const std::size_t start = at + opener.size();
    const std::size_t end = key.find('"', start);
    if (end == npos)
        throw ERangeError();
    value = key.substr(start, end - start);
    return true;
}

} // namespace

namespace structured {

void CoverInk(TBox& box, std::int64_t left, std::int64_t ascent, std::int64_t right, std::int64_t descent)
{
    // The ink is what is inked, even where it stays clear of the base line (a degree sign).
    box.InkLeft = box.Inked ? std::min(box.InkLeft, left) : left;
    box.InkRight = box.Inked ? std::max(box.InkRight, right) : right;
    box.InkAscent = box.Inked ? std::max(box.InkAscent, ascent) : ascent;
    box.InkDescent = box.Inked ? std::max(box.InkDescent, descent) : descent;
    box.Inked = true;
}

void CoverCell(TBox& box, std::int64_t ascent, std::int64_t descent)
{
    // What a box holds may stay clear of its base line (a row of nothing but a
    // superscript): its extent says so, as the fine placement measures runs one by one.
    box.Ascent = box.Empty ? ascent : std::max(box.Ascent, ascent);
    box.Descent = box.Empty ? descent : std::max(box.Descent, descent);
    box.Empty = false;
}

void Cover(TBox& box, const TNode& child, std::int64_t x)
{
    const TBox& c = child.Box;
    if (c.Empty)
        return;
    CoverCell(box, c.Ascent - child.Y, c.Descent + child.Y);
    box.Italic = c.Italic;
    if (c.Inked)
        CoverInk(box, x + c.InkLeft, c.InkAscent - child.Y, x + c.InkRight, c.InkDescent + child.Y);
}

void CoverBand(TBox& box, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    CoverCell(box, -top, bottom);
    CoverInk(box, left, -top, right, bottom);
}

} // namespace structured

void ReadStructured(TFormulaEngine& engine, TPass& pass)
{
    TStructuredReader reader(engine, pass);
    try {
        reader.Read();
    } catch (...) {
        // A structure read in part has no places: nothing of it is drawn.
        pass.Layout.Items.clear();
        pass.Layout.InkTable.clear();
        pass.Layout.Steps.clear();
        pass.Layout.Extents.BoxWidth = pass.Layout.Extents.BoxHeight = 1;
        pass.Layout.Extents.Baseline = 0;
        throw;
    }
}

TStructuredReader::TStructuredReader(TFormulaEngine& engine, TPass& pass)
    : FEngine(engine), FPass(pass), FText(pass.Caption), FTellsSteps(pass.Canvas.ReadsStructure())
{
}

void TStructuredReader::Step(TStructureStep::TStep step, std::string_view name, std::uint8_t argument,
                             std::size_t delimiter, std::uint8_t length)
{
    if (!FTellsSteps)
        return;
    TPassLayout& layout = FPass.Layout;
    TPassLayout::TStep s;
    s.Item = static_cast<std::uint32_t>(layout.Items.size());
    s.Step = step;
    s.Argument = argument;
    s.Name = name;
    s.Offset = static_cast<std::uint32_t>(delimiter);
    s.Length = length;
    layout.Steps.push_back(s);
}

void TStructuredReader::Fail(std::string_view what, std::size_t at) const
{
    std::size_t offset = at;
    if (FPass.Encoding == TTextEncoding::teUtf8)
        offset = Utf8CharCount(FText.substr(0, std::min(at, FText.size())));
    AnsiString message(what);
    message += " at ";
    message += std::to_string(offset);
    throw EStructureError(std::move(message));
}

std::int32_t TStructuredReader::NewNode(TKind kind, std::uint8_t variant, std::int32_t parent)
{
    TNode node;
    node.Kind = kind;
    node.Variant = variant;
    node.Parent = parent;
    FNodes.push_back(node);
    return static_cast<std::int32_t>(FNodes.size() - 1);
}

void TStructuredReader::PushFrame(TFrame frame)
{
    if (FFrames.size() >= kMaxStructureDepth)
        Fail("Nesting deeper than " + std::to_string(kMaxStructureDepth), frame.OpenAt);
    FFrames.push_back(frame);
    FPass.Node = frame.Script;
    FPass.Fraction = frame.Fraction;
    FPass.Part = frame.Part;
}

void TStructuredReader::PopFrame()
{
    FFrames.pop_back();
    const TFrame& f = Current();
    FPass.Node = f.Script;
    FPass.Fraction = f.Fraction;
    FPass.Part = f.Part;
}

TStructuredReader::TFrame TStructuredReader::Inherited() const
{
    TFrame frame;
    const TFrame& f = FFrames.back();
    frame.Script = f.Script;
    frame.Fraction = f.Fraction;
    frame.Part = f.Part;
    return frame;
}

void TStructuredReader::SettleThin(std::size_t item)
{
    if (FThinRow < 0)
        return;
    if (!fine::TypedBlank(FPass.Layout, item, false, FPass.Caption, FThinFraction, FThinPart))
        Node(FThinRow).Box.Width += FThin;
    FThinRow = -1;
}

void TStructuredReader::EndRow(const TFrame& done)
{
    if (FThinRow != done.Row)
        return;
    if (done.End == TFrame::Tag && FFrames.size() > 1) {
        FThinRow = FFrames[FFrames.size() - 2].Row;
        return;
    }
    Node(done.Row).Box.Width += FThin;
    FThinRow = -1;
}

void TStructuredReader::PopFonts(std::size_t depth)
{
    while (FEngine.FFontStack.size() > depth)
        FEngine.PopFont();
}

const TFontMetrics& TStructuredReader::MetricsOf(std::uint32_t font)
{
    TPassLayout& layout = FPass.Layout;
    if (layout.Metrics[font].Em == 0) {
        FPass.Canvas.Font().Assign(layout.Fonts[font]);
        FEngine.FCanvasFontIndex = -1;
        layout.Metrics[font] = Measured(FPass.Canvas);
    }
    return layout.Metrics[font];
}

TRect TStructuredReader::MeasureInk(const TFont& font, std::string_view text, std::int32_t& advance)
{
    TCanvas& canvas = FPass.Canvas;
    canvas.Font().Assign(font);
    FEngine.FCanvasFontIndex = -1;
    advance = canvas.TextWidth(text);
    return canvas.InkBounds(text, advance);
}

std::int64_t TStructuredReader::AxisOf(std::uint32_t font)
{
    if (FAxes.size() <= font)
        FAxes.resize(font + 1, INT64_MIN);
    if (FAxes[font] != INT64_MIN)
        return FAxes[font];
    const TFontMetrics m = MetricsOf(font);
    TFont f;
    f.Assign(FPass.Layout.Fonts[font]);
    std::int32_t advance = 0;
    const TRect ink = MeasureInk(f, "=", advance);
    const bool glyph = ink.Bottom > ink.Top && !(ink.Top == 0 && ink.Bottom == m.Ascent + m.Descent);
    const std::int64_t axis = glyph ? m.Ascent - (static_cast<std::int64_t>(ink.Top) + ink.Bottom) / 2
                                    : (m.MathAxis64 > 0 ? RoundDiv(m.MathAxis64, 64) : (m.XHeight + 1) / 2);
    FAxes[font] = axis;
    return axis;
}

void TStructuredReader::Read()
{
    if (FText.size() > UINT32_MAX)
        throw ERangeError();
    const std::int32_t root = NewNode(TKind::Row, vNone, -1);
    TFrame top;
    top.Row = root;
    PushFrame(top);

    const std::size_t n = FText.size();
    std::size_t cur = 0, run = 0;
    // A '<' that no '>' follows before a brace or the end begins text to the end of the
    // stretch, as the classic reading has it: the first one cuts the run.
    std::size_t stop = 0;
    bool strayCut = false;
    while (cur < n) {
        const char c = FText[cur];
        if (c == '<') {
            const std::size_t end = TagEnd(cur);
            if (end != npos) {
                Text(run, cur);
                Tag(cur, end);
                cur = run = end + 1;
                strayCut = false;
                continue;
            }
            if (!strayCut) {
                if (stop != npos && stop <= cur)
                    stop = FText.find_first_of(">{}", cur + 1);
                if (stop == npos || FText[stop] != '>') {
                    Text(run, cur);
                    run = cur;
                    strayCut = true;
                }
            }
        } else if (c == '\\' && cur + 1 < n && IsLetter(FText[cur + 1])) {
            Text(run, cur);
            cur = run = Construct(cur);
            strayCut = false;
            continue;
        } else if (c == '&') {
            std::size_t end = 0;
            if (const TNamedReference* reference = NamedAt(cur, end)) {
                Text(run, cur);
                EmitNamed(*reference);
                cur = run = end;
                strayCut = false;
                continue;
            }
        } else if (c == '{') {
            TFrame& f = Current();
            if (f.Literal++ == 0)
                f.LiteralAt = cur;
        } else if (c == '}') {
            if (Current().Literal > 0) {
                --Current().Literal;
            } else {
                Text(run, cur);
                cur = run = CloseBrace(cur);
                strayCut = false;
                continue;
            }
        }
        ++cur;
    }
    Text(run, n);

    // What the end of the caption leaves open: scripts end with it, nothing else may.
    while (true) {
        const TFrame& f = Current();
        if (f.Literal > 0)
            Fail("Unbalanced '{'", f.LiteralAt);
        if (f.End == TFrame::Top)
            break;
        if (f.End == TFrame::Tag)
            CloseScript(npos);
        else if (f.End == TFrame::Brace)
            Fail("Unbalanced '{{'", f.OpenAt);
        else
            Fail("Unbalanced '\\left'", f.OpenAt);
    }
    Place();
}

void TStructuredReader::Text(std::size_t from, std::size_t to)
{
    if (to > from)
        RowRun(Current().Row, FText.substr(from, to - from));
}

std::size_t TStructuredReader::AddRun(std::int32_t owner, std::string_view text, std::int64_t x, std::int64_t top)
{
    TPassLayout& layout = FPass.Layout;
    const std::size_t i = layout.Items.size();
    FEngine.DrawTextRun(FPass, text, 0, 0);
    TPassLayout::TItem& item = layout.Items[i];
    item.Node = owner;
    FRel.push_back({x, top, x + item.Advance});
    SettleThin(i);
    return i;
}

void TStructuredReader::RowRun(std::int32_t row, std::string_view text)
{
    TPassLayout& layout = FPass.Layout;
    const std::size_t i = AddRun(row, text, 0, 0);
    // The pen after the run is made: a thin space it decides may come before it. A run
    // straight after the row's last one is kerned against it as the fine placement kerns.
    std::int64_t kern = 0;
    if (FKernRow == row) {
        kern = fine::KernBefore(FPass.Canvas, layout, i, FPass.Caption);
        FEngine.FCanvasFontIndex = -1;
    }
    FKernRow = row;
    const std::int64_t pen = Node(row).Box.Width + kern;
    const TPassLayout::TItem& item = layout.Items[i];
    const TFontMetrics& m = layout.Metrics[item.Font];
    FRel[i] = {pen, -m.Ascent, pen + item.Advance};
    // Above and below the base line, ink included, as the fine placement measures a run.
    TRect ink = layout.Ink(i);
    const bool inked = ink.Right > ink.Left && ink.Bottom > ink.Top;
    const std::int64_t above = inked ? std::max<std::int64_t>(m.Ascent, static_cast<std::int64_t>(m.Ascent) - ink.Top) : m.Ascent;
    const std::int64_t below = inked ? std::max<std::int64_t>(m.Descent, static_cast<std::int64_t>(ink.Bottom) - m.Ascent) : m.Descent;
    TBox& box = Node(row).Box;
    CoverCell(box, above, below);
    box.Italic = (layout.Fonts[item.Font].Style() & fsItalic) != 0;
    box.Correction = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(fine::ItalicCorrection(ink, item.Advance, box.Italic, m.Em), 0, INT32_MAX));
    if (inked)
        CoverInk(box, pen + ink.Left, static_cast<std::int64_t>(m.Ascent) - ink.Top, pen + ink.Right,
                 static_cast<std::int64_t>(ink.Bottom) - m.Ascent);
    box.Width = pen + item.Advance;
}

void TStructuredReader::PushFont(const TFont& font)
{
    FEngine.PushFont();
    FEngine.CurrentFont().Assign(font);
}

void TStructuredReader::PopFont() { FEngine.PopFont(); }

void TStructuredReader::RowRun(std::int32_t row, std::string_view text, const TFont& font)
{
    PushFont(font);
    RowRun(row, text);
    PopFont();
}

void TStructuredReader::AddBar(std::int32_t owner, std::int64_t left, std::int64_t top, std::int64_t right,
                               std::int64_t height)
{
    TPassLayout& layout = FPass.Layout;
    // The entry that holds a bar's colour, shared by the bars and strokes drawn one after
    // another in one colour (a radical's, a sign's, a bracket's).
    const TColor color = FEngine.CurrentFont().Color();
    if (FColorEntry < 0 || layout.Fractions[static_cast<std::size_t>(FColorEntry)].BarColor != color) {
        FColorEntry = static_cast<std::int32_t>(layout.Fractions.size());
        layout.Fractions.push_back({layout.Items.size(), 0, -1, static_cast<std::uint32_t>(layout.Items.size()), color});
    }
    const std::int32_t fraction = FColorEntry;
    TPassLayout::TItem bar;
    bar.IsBar = true;
    bar.Fraction = fraction;
    bar.Node = owner;
    bar.Advance = Saturated(std::max<std::int64_t>(1, height));
    layout.Items.push_back(bar);
    layout.SetInk(layout.Items.size() - 1, TRect{});
    FRel.push_back({left, top, right});
    SettleThin(layout.Items.size() - 1);
}

void TStructuredReader::AddStroke(std::int32_t owner, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                                  std::int64_t y2, std::int64_t width)
{
    AddBar(owner, x1, y1, x2, 1);
    TPassLayout& layout = FPass.Layout;
    TPassLayout::TItem& stroke = layout.Items.back();
    stroke.Advance = Saturated(y2 - y1);
    stroke.Part = TPassLayout::kStroke;
    stroke.Length = static_cast<std::uint32_t>(std::clamp<std::int64_t>(width, 1, INT32_MAX));
}

void TStructuredReader::Mark(std::int32_t owner, TConstruct::TKind kind, std::string_view name, std::size_t first,
                             TPassLayout::TBlock covers, std::int64_t thickness)
{
    TPassLayout& layout = FPass.Layout;
    if (layout.Items.size() <= first)
        return;
    TPassLayout::TMark mark;
    mark.First = static_cast<std::uint32_t>(first);
    mark.Count = static_cast<std::uint32_t>(layout.Items.size() - first);
    mark.Kind = kind;
    mark.Node = owner;
    mark.Thickness = Saturated(thickness);
    mark.Color = FEngine.CurrentFont().Color();
    if (!name.empty() && name.data() >= FText.data() && name.data() < FText.data() + FText.size()) {
        mark.Offset = static_cast<std::uint32_t>(name.data() - FText.data());
        mark.Length = static_cast<std::uint32_t>(name.size());
    } else {
        mark.Name = name;
    }
    mark.Covers = covers;
    layout.Marks.push_back(mark);
}

std::size_t TStructuredReader::TagEnd(std::size_t at) const
{
    // A tag ends at the first '>'; a '<' with another '<' or a brace before it is text.
    for (std::size_t j = at + 1; j < FText.size(); ++j) {
        const char c = FText[j];
        if (c == '>')
            return j;
        if (c == '<' || c == '{' || c == '}')
            return npos;
    }
    return npos;
}

void TStructuredReader::Tag(std::size_t at, std::size_t end)
{
    FKey.assign(FText.substr(at, end - at + 1));
    for (char& c : FKey)
        c = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
    const std::string_view key = FKey;
    if (key.size() > 1 && key[1] == '/') {
        // Any closing tag ends the innermost tag open in this row; a script ends with its
        // own. A row's closing tags never reach the tags around it.
        TFrame& f = Current();
        if (f.Tags > 0) {
            FEngine.PopFont();
            --f.Tags;
        } else if (f.End == TFrame::Tag) {
            CloseScript(end + 1);
        }
        return;
    }
    if (key == "<sup>" || key == "<sub>") {
        OpenScript(at, key == "<sup>");
        return;
    }
    FEngine.PushFont();
    ++Current().Tags;
    TFont& font = FEngine.CurrentFont();
    if (key.find("<font") != npos) {
        std::string_view value;
        if (AttributeValue(key, "size=\"", value))
            font.SetSize(StrToInt(value));
        if (AttributeValue(key, "face=\"", value))
            font.SetName(value, FPass.Encoding);
        if (AttributeValue(key, "color=\"", value))
            font.SetColor(ColorAttribute(value, FPass.Options.HtmlColors));
    } else if (key == "<b>") {
        font.SetStyle(font.Style() | fsBold);
    } else if (key == "<i>") {
        font.SetStyle(font.Style() | fsItalic);
    } else if (key == "<u>") {
        font.SetStyle(font.Style() | fsUnderline);
    }
}

void TStructuredReader::OpenScript(std::size_t at, bool raises)
{
    const std::uint32_t follows = FEngine.CurrentFontIndex();
    const std::uint8_t variant = raises ? vSuperscript : vSubscript;
    const std::int32_t node = NewNode(TKind::Script, variant, Current().Row);
    Node(node).Font = follows;
    Node(node).At = static_cast<std::uint32_t>(at);
    const std::size_t firstItem = FPass.Layout.Items.size();
    Node(node).Entry = firstItem <= INT32_MAX ? static_cast<std::int32_t>(firstItem) : -1;
    const TFrame& row = Current();
    // Directly after a script of the other kind: the two stack.
    if (row.LastScript >= 0 && row.LastScriptEnd == at && Node(row.LastScript).Variant != variant &&
        Node(row.LastScript).Args[0] < 0)
        Node(node).Args[0] = row.LastScript;
    // The script as the walk records it, so that its runs are sized as the fine placement
    // sizes them (a fraction's parts in a first-level script a level smaller).
    TPassLayout& layout = FPass.Layout;
    const std::uint8_t level = fine::ScriptLevel(layout, row.Script);
    layout.Nodes.push_back({row.Script, follows, raises, level});
    TFrame frame = Inherited();
    frame.Row = node;
    frame.End = TFrame::Tag;
    frame.OpenAt = at;
    frame.FontDepth = FEngine.FFontStack.size();
    frame.Script = static_cast<std::int32_t>(layout.Nodes.size() - 1);
    PushFrame(frame);
    FEngine.PushFont();
    TFont& font = FEngine.CurrentFont();
    font.SetHeight(ScriptHeight(layout.Fonts[follows].Height(), level));
}

void TStructuredReader::CloseScript(std::size_t end)
{
    const TFrame done = Current();
    if (done.Literal > 0)
        Fail("Unbalanced '{'", done.LiteralAt);
    EndRow(done);
    PopFonts(done.FontDepth);
    PopFrame();
    TNode& script = Node(done.Row);
    const TFontMetrics& follows = MetricsOf(script.Font);
    const std::int64_t em = follows.Em;
    const bool raises = script.Variant == vSuperscript;
    script.Y = fine::ScriptShift(raises, follows);
    // A superscript that holds a fraction goes up until the fraction clears the base line.
    if (raises && done.FractionInk != INT64_MIN)
        script.Y -= fine::SuperscriptLift(script.Y, done.FractionInk, follows);

    TFrame& parent = Current();
    TBox& row = Node(parent.Row).Box;
    const std::int32_t partner = script.Args[0];
    if (partner >= 0 && partner == parent.LastScript) {
        // One above the other after the base, the subscript moved down as far as the gap
        // between them needs. The subscript starts at the base's width, the superscript
        // beyond the italic correction of the run the base ends with (as alone), so that
        // after an upright base the two are left-aligned.
        TNode& other = Node(partner);
        TNode& sup = raises ? script : other;
        TNode& sub = raises ? other : script;
        if (!sup.Box.Empty && !sub.Box.Empty) {
            // Lowered further beside a superscript, as TeX does, and their ink kept apart.
            sub.Y = std::max(sub.Y, Share(kStackedSubscriptDrop, em));
            const std::int64_t gap = std::max<std::int64_t>(1, Share(kStackGap, em));
            const std::int64_t subTop = sub.Box.Inked ? sub.Box.InkAscent : sub.Box.Ascent;
            const std::int64_t supBottom = sup.Box.Inked ? sup.Box.InkDescent : sup.Box.Descent;
            const std::int64_t between = (sub.Y - subTop) - (sup.Y + supBottom);
            if (between < gap)
                sub.Y += gap - between;
        }
        row = parent.BeforeScript;
        sub.X = row.Width;
        sup.X = row.Width + SuperscriptStart(raises ? done.Row : partner, row);
        Cover(row, other, other.X);
        Cover(row, script, script.X);
        row.Width = std::max(sub.X + sub.Box.Width, sup.X + sup.Box.Width);
        row.Correction = 0;
        parent.LastScript = -1;
        parent.LastScriptEnd = npos;
        return;
    }
    parent.BeforeScript = row;
    Append(done.Row);
    parent.LastScript = done.Row;
    parent.LastScriptEnd = end;
}

std::int64_t TStructuredReader::SuperscriptStart(std::int32_t node, const TBox& row)
{
    // Beyond the correction of the run the row ends with, when a run of its own begins the
    // script (a fraction that begins it keeps its own space, clear of the run's ink).
    const TNode& script = Node(node);
    const auto& items = FPass.Layout.Items;
    if (script.Variant != vSuperscript || row.Correction == 0 || script.Entry <= 0 ||
        static_cast<std::size_t>(script.Entry) >= items.size())
        return 0;
    const auto first = static_cast<std::size_t>(script.Entry);
    const TPassLayout::TItem &it = items[first], &before = items[first - 1];
    return !it.IsBar && it.Node == node && it.Fraction == before.Fraction && it.Part == before.Part ? row.Correction
                                                                                                      : 0;
}

void TStructuredReader::Append(std::int32_t node)
{
    TNode& child = Node(node);
    // Kerning never reaches across a construct. A script ends it by its runs (an empty one
    // leaves the runs around it neighbours, as in the fine placement).
    if (child.Kind != TKind::Script)
        FKernRow = -1;
    TBox& row = Node(Current().Row).Box;
    // A superscript clears the lean of an italic run it follows.
    child.X = row.Width + (child.Kind == TKind::Script ? SuperscriptStart(node, row) : 0);
    Cover(row, child, child.X);
    row.Width = child.X + child.Box.Width;
    row.Correction = 0;
}

std::size_t TStructuredReader::Construct(std::size_t at)
{
    std::size_t nameEnd = at + 1;
    while (nameEnd < FText.size() && IsLetter(FText[nameEnd]))
        ++nameEnd;
    const std::string_view name = FText.substr(at + 1, nameEnd - at - 1);
    AnsiString lower(name.substr(0, 8));
    for (char& c : lower)
        c = static_cast<char>(c + (c >= 'A' && c <= 'Z' ? 'a' - 'A' : 0));
    if (name.size() <= 8) {
        if (lower == "left")
            return Left(at, nameEnd);
        if (lower == "right")
            return Right(at, nameEnd);
        if (lower == "to") {
            EmitNamed(*FindNamedReference("rarr"));
            return nameEnd;
        }
        if (const TConstructEntry* entry = FindConstruct(lower)) {
            const std::int32_t node = NewNode(entry->Kind, entry->Variant, Current().Row);
            Node(node).Font = FEngine.CurrentFontIndex();
            Node(node).At = static_cast<std::uint32_t>(at);
            Step(TStructureStep::TStep::Begin, entry->Name);
            std::int32_t fraction = Current().Fraction;
            if (entry->Kind == TKind::Fraction) {
                // Its parts' runs stand in it, as the walk records a fraction, and in a
                // first-level script are set a level smaller, as the walk sets them; a
                // fraction in a part has its parts' size already (see OpenArg).
                TPassLayout& layout = FPass.Layout;
                fraction = static_cast<std::int32_t>(layout.Fractions.size());
                layout.Fractions.push_back({npos, Node(node).Font, InFractionPart() ? -1 : Current().Script,
                                            static_cast<std::uint32_t>(layout.Items.size()),
                                            FEngine.CurrentFont().Color()});
                Node(node).Entry = fraction;
            }
            if (entry->Kind == TKind::Operator)
                OpenOperator(*this, node);
            if (FText.substr(nameEnd, 2) == "{{") {
                OpenArg(node, 0, nameEnd, fraction);
                return nameEnd + 2;
            }
            if (entry->MinArgs > 0)
                Fail("Missing arguments of '\\" + AnsiString(name) + "'", at);
            Finish(node);
            return nameEnd;
        }
    }
    Fail("Unknown construct '\\" + AnsiString(name.substr(0, 32)) + "'", at);
}

void TStructuredReader::OpenArg(std::int32_t construct, std::uint8_t arg, std::size_t at, std::int32_t fraction)
{
    const TNode& node = Node(construct);
    Step(TStructureStep::TStep::Argument, EntryOf(node).Name, arg);
    const std::uint8_t slot = node.Kind == TKind::Radical && node.Variant == vSqrt ? 1 : arg;
    // An operator's limits are set small, as scripts are; a root's index smaller still.
    const bool index = node.Kind == TKind::Radical && node.Variant == vRoot && arg == 0;
    const bool small = index || node.Kind == TKind::Operator;
    const bool nested = node.Kind == TKind::Fraction && InFractionPart();
    const std::int32_t row = NewNode(TKind::Row, vNone, construct);
    Node(construct).Args[slot] = row;
    TFrame frame = Inherited();
    frame.Fraction = fraction;
    if (Node(construct).Kind == TKind::Fraction)
        frame.Part = static_cast<std::uint8_t>(arg + 1);
    frame.Row = row;
    frame.End = TFrame::Brace;
    frame.Construct = construct;
    frame.Arg = arg;
    frame.OpenAt = at;
    frame.FontDepth = FEngine.FFontStack.size();
    PushFrame(frame);
    if (small) {
        FEngine.PushFont();
        TFont& font = FEngine.CurrentFont();
        font.SetSize(RoundDiv(2LL * font.Size(), 3));
        if (index && font.Height() != 0)
            font.SetHeight(ScriptHeight(font.Height(), 2));
    } else if (nested && FEngine.CurrentFont().Height() != 0) {
        // A fraction in a fraction's part has its parts a script's size, as TeX sets a
        // fraction in text style.
        FEngine.PushFont();
        TFont& font = FEngine.CurrentFont();
        font.SetHeight(ScriptHeight(font.Height(), 1));
    }
}

const TStructuredReader::TFrame* TStructuredReader::StyleFrame() const
{
    // Radicands, accents' arguments and brackets keep the style they stand in.
    for (std::size_t k = FFrames.size(); k-- > 1;) {
        const TFrame& f = FFrames[k];
        if (f.End == TFrame::Right)
            continue;
        if (f.End == TFrame::Brace) {
            const TNode& owner = FNodes[static_cast<std::size_t>(f.Construct)];
            if (owner.Kind == TKind::Accent || (owner.Kind == TKind::Radical && f.Arg == (owner.Variant == vSqrt ? 0 : 1)))
                continue;
        }
        return &f;
    }
    return nullptr;
}

bool TStructuredReader::InFractionPart() const
{
    const TFrame* f = StyleFrame();
    return f && f->End == TFrame::Brace && FNodes[static_cast<std::size_t>(f->Construct)].Kind == TKind::Fraction;
}

bool TStructuredReader::InDisplayStyle() const { return StyleFrame() == nullptr; }

std::size_t TStructuredReader::CloseBrace(std::size_t at)
{
    // Scripts opened in an argument end with it.
    while (Current().End == TFrame::Tag)
        CloseScript(npos);
    const TFrame done = Current();
    if (done.End == TFrame::Top)
        Fail("Unbalanced '}'", at);
    if (done.End == TFrame::Right)
        Fail("Unbalanced '\\left'", done.OpenAt);
    EndRow(done);
    PopFonts(done.FontDepth);
    PopFrame();

    const std::int32_t construct = done.Construct;
    const TNode& node = Node(construct);
    const TConstructEntry& entry = EntryOf(node);
    const std::uint8_t next = static_cast<std::uint8_t>(done.Arg + 1);
    const char after = at + 1 < FText.size() ? FText[at + 1] : '\0';
    std::size_t nameEnd = node.At + 1;
    while (nameEnd < FText.size() && IsLetter(FText[nameEnd]))
        ++nameEnd;
    const std::string_view name = FText.substr(node.At + 1, nameEnd - node.At - 1);
    if (after == '{' && next < entry.MaxArgs) {
        OpenArg(construct, next, done.OpenAt, done.Fraction);
        return at + 2;
    }
    if (next < entry.MinArgs)
        Fail("Missing arguments of '\\" + AnsiString(name) + "'", node.At);
    if (after == '}') {
        Finish(construct);
        return at + 2;
    }
    if (after == '{')
        Fail("Too many arguments of '\\" + AnsiString(name) + "'", node.At);
    Fail("Unbalanced '{{'", done.OpenAt);
}

void TStructuredReader::Finish(std::int32_t construct)
{
    if (FTellsSteps) {
        const TNode& node = Node(construct);
        if (node.Kind == TKind::Fence)
            Step(TStructureStep::TStep::End, "left", 0, node.Delimiter[1], node.DelimiterLength[1]);
        else
            Step(TStructureStep::TStep::End, EntryOf(node).Name);
    }
    switch (Node(construct).Kind) {
    case TKind::Fraction: LayFraction(*this, construct); break;
    case TKind::Radical: LayRadical(*this, construct); break;
    case TKind::Accent: LayAccent(*this, construct); break;
    case TKind::Operator: LayOperator(*this, construct); break;
    case TKind::Fence: LayFence(*this, construct); break;
    default: break;
    }
    Append(construct);
    if (Node(construct).Kind == TKind::Fraction) {
        // What comes next decides the thin space after it; a superscript it stands in
        // keeps its ink clear of the base line.
        const TNode& fraction = Node(construct);
        FThinRow = Current().Row;
        FThinFraction = Current().Fraction;
        FThinPart = Current().Part;
        FThin = fine::Share(fine::kThinSpace, MetricsOf(fraction.Font).Em);
        if (fraction.Box.Inked)
            Current().FractionInk = std::max(Current().FractionInk, fraction.Box.InkDescent);
    }
}

std::size_t TStructuredReader::Delimiter(std::size_t at, std::size_t construct, std::string_view name,
                                         std::uint8_t& length) const
{
    const char c = at < FText.size() ? FText[at] : '\0';
    if (c == '(' || c == ')' || c == '[' || c == ']' || c == '|') {
        length = 1;
        return at + 1;
    }
    if (c == '.') {
        length = 0;
        return at + 1;
    }
    if (c == '\\' && at + 1 < FText.size() && (FText[at + 1] == '{' || FText[at + 1] == '}')) {
        length = 1;
        return at + 2;
    }
    Fail("Missing delimiter after '\\" + AnsiString(name) + "'", construct);
}

std::size_t TStructuredReader::Left(std::size_t at, std::size_t nameEnd)
{
    std::uint8_t length = 0;
    const std::size_t next = Delimiter(nameEnd, at, "left", length);
    const std::int32_t node = NewNode(TKind::Fence, vNone, Current().Row);
    TNode& fence = Node(node);
    fence.Font = FEngine.CurrentFontIndex();
    fence.At = static_cast<std::uint32_t>(at);
    fence.Delimiter[0] = static_cast<std::uint32_t>(next - length);
    fence.DelimiterLength[0] = length;
    Step(TStructureStep::TStep::Begin, "left", 0, next - length, length);
    const std::int32_t row = NewNode(TKind::Row, vNone, node);
    Node(node).Args[0] = row;
    TFrame frame = Inherited();
    frame.Row = row;
    frame.End = TFrame::Right;
    frame.Construct = node;
    frame.OpenAt = at;
    frame.FontDepth = FEngine.FFontStack.size();
    PushFrame(frame);
    return next;
}

std::size_t TStructuredReader::Right(std::size_t at, std::size_t nameEnd)
{
    std::uint8_t length = 0;
    const std::size_t next = Delimiter(nameEnd, at, "right", length);
    while (Current().End == TFrame::Tag)
        CloseScript(npos);
    const TFrame done = Current();
    if (done.End != TFrame::Right)
        Fail("Unbalanced '\\right'", at);
    if (done.Literal > 0)
        Fail("Unbalanced '{'", done.LiteralAt);
    EndRow(done);
    PopFonts(done.FontDepth);
    PopFrame();
    TNode& fence = Node(done.Construct);
    fence.Delimiter[1] = static_cast<std::uint32_t>(next - length);
    fence.DelimiterLength[1] = length;
    Finish(done.Construct);
    return next;
}

const TNamedReference* TStructuredReader::NamedAt(std::size_t at, std::size_t& end) const
{
    constexpr std::size_t kLongestName = 8;
    const std::size_t semicolon = FText.substr(at + 1, kLongestName + 1).find(';');
    if (semicolon == npos || semicolon == 0)
        return nullptr;
    const TNamedReference* reference = FindNamedReference(FText.substr(at + 1, semicolon));
    end = at + 1 + semicolon + 1;
    return reference;
}

void TStructuredReader::EmitNamed(const TNamedReference& reference)
{
    // As a character reference, which the run decodes.
    const bool utf8 = FPass.Encoding == TTextEncoding::teUtf8;
    FScratch = "&#" + std::to_string(utf8 ? reference.Unicode : reference.Ansi) + ";";
    if (utf8 || !reference.Symbol) {
        RowRun(Current().Row, FScratch);
        return;
    }
    TFont symbol;
    symbol.Assign(FEngine.CurrentFont());
    symbol.SetName("Symbol");
    RowRun(Current().Row, FScratch, symbol);
}

void TStructuredReader::Place()
{
    TPassLayout& layout = FPass.Layout;
    // Origins on the canvas, in the nodes' own X and Y from here on: a node is made after
    // its parent.
    const auto origin = [&](std::size_t n) { return std::pair<std::int64_t, std::int64_t>{FNodes[n].X, FNodes[n].Y}; };
    // Whether a node stands in a radical, an accent, an operator or brackets.
    std::vector<bool> inConstruct(FNodes.size(), false);
    for (std::size_t n = 0; n < FNodes.size(); ++n) {
        TNode& node = FNodes[n];
        if (node.Parent >= 0) {
            const auto parent = static_cast<std::size_t>(node.Parent);
            node.X += FNodes[parent].X;
            node.Y += FNodes[parent].Y;
            const TKind kind = FNodes[parent].Kind;
            inConstruct[n] = inConstruct[parent] ||
                             (kind != TKind::Row && kind != TKind::Script && kind != TKind::Fraction);
        }
    }
    fine::TExtentBox box;
    // A named construct's box is what its own items cover (marks are in item order).
    std::size_t mark = 0;
    bool inMark = false;
    // Whether item i draws a named construct.
    const auto markCover = [&](std::size_t i, std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
        while (mark < layout.Marks.size() && i >= static_cast<std::size_t>(layout.Marks[mark].First) + layout.Marks[mark].Count) {
            ++mark;
            inMark = false;
        }
        if (mark >= layout.Marks.size() || i < layout.Marks[mark].First)
            return false;
        TPassLayout::TBlock& markBox = layout.Marks[mark].Box;
        markBox = inMark ? TPassLayout::TBlock{std::min(markBox.Left, l), std::min(markBox.Top, t), std::max(markBox.Right, r),
                                               std::max(markBox.Bottom, b)}
                         : TPassLayout::TBlock{l, t, r, b};
        inMark = true;
        return true;
    };
    const auto cover = [&](std::size_t i, std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
        box.Include(l, t, r, b);
        markCover(i, l, t, r, b);
    };
    const std::size_t count = layout.Items.size();
    for (std::size_t i = 0; i < count; ++i) {
        TPassLayout::TItem& it = layout.Items[i];
        const auto o = origin(static_cast<std::size_t>(it.Node));
        TPassLayout::TPos& p = FRel[i];
        p.X += o.first;
        p.Y += o.second;
        p.End += o.first;
        if (it.IsBar) {
            if (it.Part == TPassLayout::kStroke) {
                const std::int64_t half = (static_cast<std::int64_t>(it.Length) + 1) / 2;
                const std::int64_t y2 = p.Y + it.Advance;
                cover(i, std::min(p.X, p.End) - half, std::min(p.Y, y2) - half, std::max(p.X, p.End) + half,
                      std::max(p.Y, y2) + half);
            } else {
                cover(i, p.X, p.Y, p.End, p.Y + it.Advance);
            }
            continue;
        }
        // As the fine placement has it: the line's own runs keep their cells, the text of
        // scripts and fractions adds only its ink. What stands in the other constructs,
        // and their own glyphs (a sign, a bracket, which the canvas may draw grown), keep
        // their cells.
        const TFontMetrics& m = layout.Metrics[it.Font];
        const bool drawsConstruct = markCover(i, p.X, p.Y, p.End, p.Y + m.Ascent + m.Descent);
        if (it.Node == 0 || drawsConstruct || inConstruct[static_cast<std::size_t>(it.Node)] ||
            FNodes[static_cast<std::size_t>(it.Node)].Kind == TKind::Operator ||
            FNodes[static_cast<std::size_t>(it.Node)].Kind == TKind::Fence)
            box.Include(p.X, p.Y, p.End, p.Y + m.Ascent + m.Descent);
        const TRect ink = layout.Ink(i);
        if (ink.Right > ink.Left && ink.Bottom > ink.Top) {
            // As far as the ink reaches at any device pixel ratio.
            const TRect reach = fine::ReachOf(FPass.Canvas, layout, i, FPass.Caption, ink);
            FEngine.FCanvasFontIndex = -1;
            box.Include(p.X + reach.Left, p.Y + reach.Top, p.X + reach.Right, p.Y + reach.Bottom);
        }
    }
    // One underline per stretch, at the place of the font where the stretch stands: the
    // line's, or the one the outermost construct or script of its first run follows.
    const auto placeOf = [&](std::size_t i) { return FRel[i]; };
    const auto outerFont = [&](std::size_t i) -> std::uint32_t {
        std::int32_t n = layout.Items[i].Node;
        if (n == 0)
            return kNoSlot;
        while (FNodes[static_cast<std::size_t>(n)].Parent > 0)
            n = FNodes[static_cast<std::size_t>(n)].Parent;
        return FNodes[static_cast<std::size_t>(n)].Font;
    };
    fine::Decorate(layout, placeOf, outerFont, box);
    const fine::TExtentBox placed = fine::Settle(layout, placeOf, outerFont, box);
    for (std::size_t i = 0; i < count; ++i)
        layout.Items[i].Node = -1;
    for (TPassLayout::TMark& m : layout.Marks) {
        const auto o = origin(static_cast<std::size_t>(m.Node));
        m.Box = {Saturated(m.Box.Left - placed.Left), Saturated(m.Box.Top - placed.Top),
                 Saturated(m.Box.Right - placed.Left), Saturated(m.Box.Bottom - placed.Top)};
        m.Covers = {Saturated(m.Covers.Left + o.first - placed.Left), Saturated(m.Covers.Top + o.second - placed.Top),
                    Saturated(m.Covers.Right + o.first - placed.Left), Saturated(m.Covers.Bottom + o.second - placed.Top)};
        m.Node = -1;
    }
    FPass.ExtentX = layout.Extents.BoxWidth;
    FPass.ExtentY = layout.Extents.BoxHeight;
}

} // namespace tessarel
