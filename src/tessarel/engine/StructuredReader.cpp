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

// How the fine placement sets scripts (shares of the em of the font a script follows),
// and the least gap between a stacked superscript and subscript.
constexpr double kSuperscriptRaise = 0.40;
constexpr double kSubscriptDrop = 0.15;
constexpr double kStackGap = 0.16;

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

void Cover(TBox& box, const TNode& child, std::int64_t x)
{
    const TBox& c = child.Box;
    if (c.Empty)
        return;
    box.Ascent = std::max(box.Ascent, c.Ascent - child.Y);
    box.Descent = std::max(box.Descent, c.Descent + child.Y);
    box.Empty = false;
    box.Italic = c.Italic;
    if (c.Inked) {
        box.InkAscent = std::max(box.InkAscent, c.InkAscent - child.Y);
        box.InkDescent = std::max(box.InkDescent, c.InkDescent + child.Y);
        box.InkLeft = box.Inked ? std::min(box.InkLeft, x + c.InkLeft) : x + c.InkLeft;
        box.InkRight = box.Inked ? std::max(box.InkRight, x + c.InkRight) : x + c.InkRight;
        box.Inked = true;
    }
}

void CoverBand(TBox& box, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    box.Ascent = std::max(box.Ascent, -top);
    box.Descent = std::max(box.Descent, bottom);
    box.Empty = false;
    box.InkAscent = std::max(box.InkAscent, -top);
    box.InkDescent = std::max(box.InkDescent, bottom);
    box.InkLeft = box.Inked ? std::min(box.InkLeft, left) : left;
    box.InkRight = box.Inked ? std::max(box.InkRight, right) : right;
    box.Inked = true;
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
        pass.Layout.Extents.BoxWidth = pass.Layout.Extents.BoxHeight = 1;
        pass.Layout.Extents.Baseline = 0;
        throw;
    }
}

TStructuredReader::TStructuredReader(TFormulaEngine& engine, TPass& pass)
    : FEngine(engine), FPass(pass), FText(pass.Caption)
{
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
    while (cur < n) {
        const char c = FText[cur];
        if (c == '<') {
            const std::size_t end = TagEnd(cur);
            if (end != npos) {
                Text(run, cur);
                Tag(cur, end);
                cur = run = end + 1;
                continue;
            }
        } else if (c == '\\' && cur + 1 < n && IsLetter(FText[cur + 1])) {
            Text(run, cur);
            cur = run = Construct(cur);
            continue;
        } else if (c == '&') {
            std::size_t end = 0;
            if (const TNamedReference* reference = NamedAt(cur, end)) {
                Text(run, cur);
                EmitNamed(*reference);
                cur = run = end;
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
    return i;
}

void TStructuredReader::RowRun(std::int32_t row, std::string_view text)
{
    const std::int64_t pen = Node(row).Box.Width;
    TPassLayout& layout = FPass.Layout;
    const std::size_t i = AddRun(row, text, pen, 0);
    const TPassLayout::TItem& item = layout.Items[i];
    const TFontMetrics& m = layout.Metrics[item.Font];
    FRel[i].Y = -m.Ascent;
    // Above and below the base line, ink included, as the fine placement measures a run.
    TRect ink = layout.Ink(i);
    const bool inked = ink.Right > ink.Left && ink.Bottom > ink.Top;
    const std::int64_t above = inked ? std::max<std::int64_t>(m.Ascent, static_cast<std::int64_t>(m.Ascent) - ink.Top) : m.Ascent;
    const std::int64_t below = inked ? std::max<std::int64_t>(m.Descent, static_cast<std::int64_t>(ink.Bottom) - m.Ascent) : m.Descent;
    TBox& box = Node(row).Box;
    box.Ascent = std::max(box.Ascent, above);
    box.Descent = std::max(box.Descent, below);
    box.Empty = false;
    box.Italic = (layout.Fonts[item.Font].Style() & fsItalic) != 0;
    if (inked) {
        box.InkAscent = std::max<std::int64_t>(box.InkAscent, static_cast<std::int64_t>(m.Ascent) - ink.Top);
        box.InkDescent = std::max<std::int64_t>(box.InkDescent, static_cast<std::int64_t>(ink.Bottom) - m.Ascent);
        box.InkLeft = box.Inked ? std::min(box.InkLeft, pen + ink.Left) : pen + ink.Left;
        box.InkRight = box.Inked ? std::max(box.InkRight, pen + ink.Right) : pen + ink.Right;
        box.Inked = true;
    }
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
    const auto fraction = static_cast<std::int32_t>(layout.Fractions.size());
    layout.Fractions.push_back({layout.Items.size(), 0, -1, static_cast<std::uint32_t>(layout.Items.size()),
                                FEngine.CurrentFont().Color()});
    TPassLayout::TItem bar;
    bar.IsBar = true;
    bar.Fraction = fraction;
    bar.Node = owner;
    bar.Advance = Saturated(std::max<std::int64_t>(1, height));
    layout.Items.push_back(bar);
    layout.SetInk(layout.Items.size() - 1, TRect{});
    FRel.push_back({left, top, right});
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
            font.SetName(value);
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
    const TFrame& row = Current();
    // Directly after a script of the other kind: the two stack.
    if (row.LastScript >= 0 && row.LastScriptEnd == at && Node(row.LastScript).Variant != variant &&
        Node(row.LastScript).Args[0] < 0)
        Node(node).Args[0] = row.LastScript;
    TFrame frame;
    frame.Row = node;
    frame.End = TFrame::Tag;
    frame.OpenAt = at;
    frame.FontDepth = FEngine.FFontStack.size();
    PushFrame(frame);
    FEngine.PushFont();
    TFont& font = FEngine.CurrentFont();
    font.SetSize(RoundDiv(2LL * font.Size(), 3));
}

void TStructuredReader::CloseScript(std::size_t end)
{
    const TFrame done = Current();
    if (done.Literal > 0)
        Fail("Unbalanced '{'", done.LiteralAt);
    PopFonts(done.FontDepth);
    FFrames.pop_back();
    TNode& script = Node(done.Row);
    const std::int64_t em = MetricsOf(script.Font).Em;
    const bool raises = script.Variant == vSuperscript;
    script.Y = raises ? -Share(kSuperscriptRaise, em) : Share(kSubscriptDrop, em);

    TFrame& parent = Current();
    TBox& row = Node(parent.Row).Box;
    const std::int32_t partner = script.Args[0];
    if (partner >= 0 && partner == parent.LastScript) {
        // One above the other, both from the partner's x, the subscript moved down as far
        // as the gap between them needs.
        TNode& other = Node(partner);
        TNode& sup = raises ? script : other;
        TNode& sub = raises ? other : script;
        if (!sup.Box.Empty && !sub.Box.Empty) {
            const std::int64_t gap = std::max<std::int64_t>(1, Share(kStackGap, em));
            const std::int64_t between = (sub.Y - sub.Box.Ascent) - (sup.Y + sup.Box.Descent);
            if (between < gap)
                sub.Y += gap - between;
        }
        const std::int64_t x = other.X;
        script.X = x;
        row = parent.BeforeScript;
        Cover(row, other, x);
        Cover(row, script, x);
        row.Width = x + std::max(other.Box.Width, script.Box.Width);
        parent.LastScript = -1;
        parent.LastScriptEnd = npos;
        return;
    }
    parent.BeforeScript = row;
    Append(done.Row);
    parent.LastScript = done.Row;
    parent.LastScriptEnd = end;
}

void TStructuredReader::Append(std::int32_t node)
{
    TNode& child = Node(node);
    TBox& row = Node(Current().Row).Box;
    child.X = row.Width;
    Cover(row, child, child.X);
    row.Width += child.Box.Width;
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
            if (entry->Kind == TKind::Operator)
                OpenOperator(*this, node);
            if (FText.substr(nameEnd, 2) == "{{") {
                OpenArg(node, 0, nameEnd);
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

void TStructuredReader::OpenArg(std::int32_t construct, std::uint8_t arg, std::size_t at)
{
    const TNode& node = Node(construct);
    const std::uint8_t slot = node.Kind == TKind::Radical && node.Variant == vSqrt ? 1 : arg;
    // A root's index and an operator's limits are set small, as scripts are.
    const bool small = (node.Kind == TKind::Radical && node.Variant == vRoot && arg == 0) || node.Kind == TKind::Operator;
    const std::int32_t row = NewNode(TKind::Row, vNone, construct);
    Node(construct).Args[slot] = row;
    TFrame frame;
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
    }
}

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
    PopFonts(done.FontDepth);
    FFrames.pop_back();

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
        OpenArg(construct, next, done.OpenAt);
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
    switch (Node(construct).Kind) {
    case TKind::Fraction: LayFraction(*this, construct); break;
    case TKind::Radical: LayRadical(*this, construct); break;
    case TKind::Accent: LayAccent(*this, construct); break;
    case TKind::Operator: LayOperator(*this, construct); break;
    case TKind::Fence: LayFence(*this, construct); break;
    default: break;
    }
    Append(construct);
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
    const std::int32_t row = NewNode(TKind::Row, vNone, node);
    Node(node).Args[0] = row;
    TFrame frame;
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
    PopFonts(done.FontDepth);
    FFrames.pop_back();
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
    // Origins on the canvas: a node is made after its parent.
    std::vector<std::pair<std::int64_t, std::int64_t>> origin(FNodes.size());
    for (std::size_t n = 0; n < FNodes.size(); ++n) {
        const TNode& node = FNodes[n];
        origin[n] = {node.X, node.Y};
        if (node.Parent >= 0) {
            origin[n].first += origin[static_cast<std::size_t>(node.Parent)].first;
            origin[n].second += origin[static_cast<std::size_t>(node.Parent)].second;
        }
    }
    std::int64_t boxLeft = INT64_MAX, boxTop = INT64_MAX, boxRight = INT64_MIN, boxBottom = INT64_MIN;
    const auto include = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
        boxLeft = std::min(boxLeft, l);
        boxTop = std::min(boxTop, t);
        boxRight = std::max(boxRight, r);
        boxBottom = std::max(boxBottom, b);
    };
    const std::size_t count = layout.Items.size();
    for (std::size_t i = 0; i < count; ++i) {
        TPassLayout::TItem& it = layout.Items[i];
        const auto& o = origin[static_cast<std::size_t>(it.Node)];
        TPassLayout::TPos& p = FRel[i];
        p.X += o.first;
        p.Y += o.second;
        p.End += o.first;
        if (it.IsBar) {
            if (it.Part == TPassLayout::kStroke) {
                const std::int64_t half = (static_cast<std::int64_t>(it.Length) + 1) / 2;
                const std::int64_t y2 = p.Y + it.Advance;
                include(std::min(p.X, p.End) - half, std::min(p.Y, y2) - half, std::max(p.X, p.End) + half,
                        std::max(p.Y, y2) + half);
            } else {
                include(p.X, p.Y, p.End, p.Y + it.Advance);
            }
            continue;
        }
        const TFontMetrics& m = layout.Metrics[it.Font];
        include(p.X, p.Y, p.End, p.Y + m.Ascent + m.Descent);
        const TRect ink = layout.Ink(i);
        if (ink.Right > ink.Left && ink.Bottom > ink.Top)
            include(p.X + ink.Left, p.Y + ink.Top, p.X + ink.Right, p.Y + ink.Bottom);
    }
    if (boxLeft > boxRight) {
        boxLeft = boxTop = 0;
        boxRight = boxBottom = 1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        TPassLayout::TItem& it = layout.Items[i];
        it.X = Saturated(FRel[i].X - boxLeft);
        it.Y = Saturated(FRel[i].Y - boxTop);
        it.End = Saturated(FRel[i].End - boxLeft);
        it.Node = -1;
    }
    TFormulaExtents& extents = layout.Extents;
    extents.BoxWidth = Saturated(std::max<std::int64_t>(1, boxRight - boxLeft));
    extents.BoxHeight = Saturated(std::max<std::int64_t>(1, boxBottom - boxTop));
    extents.Baseline = Saturated(-boxTop);
    FPass.ExtentX = extents.BoxWidth;
    FPass.ExtentY = extents.BoxHeight;
}

} // namespace tessarel
