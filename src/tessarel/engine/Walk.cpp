// The walk: reads the caption once, from left to right, and records every run of text
// with its font and position and every fraction bar in the layout, measuring on the
// canvas as it goes. Tags change the font stack; \frac{{...}{...}} draws its parts.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <optional>

#include "Engine.h"
#include "Layout.h"
#include "tessarel/rtl/CodePage.h"
#include "tessarel/rtl/Math.h"
#include "tessarel/rtl/SysUtils.h"

namespace tessarel {

namespace {

constexpr std::string_view kFractionOpener = "\\frac{{";
constexpr std::size_t npos = std::string_view::npos;

// The first occurrence of a needle at or after a position that only moves forward.
// A drawing pass asks "where is the next '<'?" once per run or tag; remembering the
// answer until the pass has walked past it keeps the whole pass linear in the text.
class TForwardFinder {
public:
    TForwardFinder(std::string_view text, std::string_view needle, bool ignoreCase = false)
        : FText(text), FNeedle(needle), FIgnoreCase(ignoreCase)
    {
    }

    std::size_t From(std::size_t from)
    {
        if (FFound != npos && FFound >= from)
            return FFound;
        if (FExhausted)
            return npos;
        FFound = FIgnoreCase ? FindNoCase(from) : FText.find(FNeedle, from);
        FExhausted = FFound == npos;
        return FFound;
    }

private:
    // A needle that starts with no letter (the fraction opener) is looked for with memchr
    // on its first character; the rest is compared without regard to ASCII case.
    std::size_t FindNoCase(std::size_t from) const
    {
        const char first = FNeedle[0];
        if (LowerAscii(first) != first || (first >= 'a' && first <= 'z')) {
            const std::size_t at = PosNoCase(FNeedle, FText.substr(std::min(from, FText.size())));
            return at == 0 ? npos : from + at - 1;
        }
        for (std::size_t at = FText.find(first, from); at != npos; at = FText.find(first, at + 1)) {
            if (FText.size() - at < FNeedle.size())
                return npos;
            if (SameText(FText.substr(at, FNeedle.size()), FNeedle))
                return at;
        }
        return npos;
    }

    std::string_view FText;
    std::string_view FNeedle;
    bool FIgnoreCase;
    std::size_t FFound = npos;
    bool FExhausted = false;
};

// D: three quarters of the character height, the distance of numerator and bar from the line.
std::int32_t FractionOffset(const TFont& font) { return RoundDiv(-3LL * font.Height(), 4); }

// The value of attribute name="..." in a lower-cased font tag; nothing when the tag does
// not hold the opener. A value without its closing quote inside the tag is a range error.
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

// "#rrggbb" or "#rgb" as HTML reads them, red first; nothing for any other value.
std::optional<TColor> HtmlHexColor(std::string_view value)
{
    if (value.size() != 4 && value.size() != 7)
        return std::nullopt;
    if (value[0] != '#')
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    int channel[3];
    const bool shortForm = value.size() == 4;
    for (int k = 0; k < 3; ++k) {
        const int high = digit(value[shortForm ? 1 + k : 1 + 2 * k]);
        const int low = shortForm ? high : digit(value[2 + 2 * k]);
        if (high < 0 || low < 0)
            return std::nullopt;
        channel[k] = high * 16 + low;
    }
    return RGB(channel[0], channel[1], channel[2]);
}

} // namespace

TColor ColorAttribute(std::string_view value, bool html)
{
    if (html) {
        if (const std::optional<TColor> color = HtmlHexColor(value))
            return *color;
    }
    AnsiString text;
    if (value.find('#') != npos) {
        text = "$";
        text.append(value.substr(std::min<std::size_t>(1, value.size())));
    } else {
        text = "cl";
        text.append(value);
    }
    return StringToColor(text);
}

void TFormulaEngine::Walk(TPass& pass)
{
    // Items locate their text in 32 bits.
    if (pass.Caption.size() > UINT32_MAX)
        throw ERangeError();
    TCanvas& canvas = pass.Canvas;
    canvas.MoveTo(0, 0);
    std::int32_t X = canvas.PenPos().X;
    std::int32_t Y = CheckedAdd(canvas.PenPos().Y, 1);

    const std::string_view text = pass.Caption;
    TForwardFinder opener(text, kFractionOpener, true);
    TForwardFinder middle(text, "}{");
    TForwardFinder end(text, "}}");
    TForwardFinder nextOpener(text, kFractionOpener, true);

    std::size_t cur = 0;
    while (cur < text.size()) {
        const std::size_t p = opener.From(cur);
        if (p == npos) {
            DrawTaggedText(pass, text.substr(cur), X, Y);
            break;
        }
        // The first construct moves the line down so that its numerator starts at the top.
        if (Y == 1) {
            Y = CheckedAdd(Y, FractionOffset(CurrentFont()));
            pass.Layout.Extents.LineTop = Y;
        }
        if (p > cur) {
            DrawTaggedText(pass, text.substr(cur, p - cur), X, Y);
            cur = p;
        }
        // Positions from 1 within the remaining text, which now begins with the opener; 0: absent.
        const std::size_t m = middle.From(cur);
        const std::size_t e = end.From(cur);
        const std::size_t M = m == npos ? 0 : m - cur + 1;
        const std::size_t E = e == npos ? 0 : e - cur + 1;
        // Where the remaining text resumes after the construct.
        const std::size_t resume = cur + E + 1;
        std::string_view numerator, denominator;
        if (M > 8) {
            std::size_t numeratorEnd = m;
            // A numerator that reaches past the construct's end ("}}" missing, or before
            // the "}{") holds text that is drawn again after the construct. It stops in
            // front of the next opener there, so that a row of such constructs does not
            // draw the rest of the caption once per opener.
            if (numeratorEnd > resume) {
                const std::size_t stop = nextOpener.From(std::max(resume, cur + 7));
                if (stop != npos)
                    numeratorEnd = std::min(numeratorEnd, stop);
            }
            numerator = text.substr(cur + 7, numeratorEnd - (cur + 7));
        }
        if (E > M + 2)
            denominator = text.substr(cur + M + 1, E - M - 2);
        DrawFraction(pass, numerator, denominator, X, Y);
        // Through the closing "}}"; without one only the backslash goes, and the rest of
        // the construct is drawn as ordinary mark-up.
        cur = resume;
    }
}

void TFormulaEngine::DrawFraction(TPass& pass, std::string_view numerator, std::string_view denominator,
                             std::int32_t& X, std::int32_t Y)
{
    TPassLayout& layout = pass.Layout;
    const std::int32_t D = FractionOffset(CurrentFont());
    const auto fraction = static_cast<std::int32_t>(layout.Fractions.size());
    layout.Fractions.push_back(
        {npos, pass.Fine ? CurrentFontIndex() : 0, pass.Node, static_cast<std::uint32_t>(layout.Items.size())});
    pass.Fraction = fraction;

    std::int32_t fractionX = X;
    std::int32_t partY = CheckedSub(Y, D);
    pass.Part = 1;
    DrawTaggedText(pass, numerator, fractionX, partY);
    const std::int32_t numeratorEnd = fractionX;

    fractionX = X;
    partY = CheckedAdd(partY, RoundDiv(12LL * D, 5));
    pass.Part = 2;
    DrawTaggedText(pass, denominator, fractionX, partY);
    pass.Part = 0;
    pass.Fraction = -1;

    const std::int32_t barY = CheckedAdd(Y, D);
    const std::int32_t left = X;
    X = std::max(numeratorEnd, fractionX);
    TPassLayout::TItem bar;
    bar.IsBar = true;
    bar.X = left;
    bar.Y = barY;
    bar.End = X;
    bar.Fraction = fraction;
    layout.Fractions[static_cast<std::size_t>(fraction)].BarColor = CurrentFont().Color();
    layout.Fractions[static_cast<std::size_t>(fraction)].Bar = layout.Items.size();
    layout.Items.push_back(bar);
    if (pass.Measure)
        layout.SetInk(layout.Items.size() - 1, TRect{});
}

void TFormulaEngine::DrawTaggedText(TPass& pass, std::string_view text, std::int32_t& X, std::int32_t& Y)
{
    TForwardFinder lt(text, "<");
    TForwardFinder closing(text, "</");
    TForwardFinder gt(text, ">");

    const auto writeRun = [&](std::string_view run) {
        X = DrawTextRun(pass, run, X, Y);
        pass.ExtentX = std::max(pass.ExtentX, X);
        pass.ExtentY = std::max(pass.ExtentY, CheckedSub(Y, CurrentFont().Height()));
    };

    std::size_t cur = 0;
    while (cur < text.size()) {
        std::size_t L = lt.From(cur);
        const std::size_t K = closing.From(cur);
        if (L == K)
            L = npos; // the first "<" begins a closing tag, or there is none
        // Of several "<" in front of both the next ">" and the next "</", only the last
        // begins a tag; the others are text.
        if (L != npos && L > cur && K != npos) {
            for (std::size_t j = L + 1; j < K; ++j) {
                if (text[j] == '>')
                    break;
                if (text[j] == '<')
                    L = j;
            }
        }
        if (L == cur || K == cur) {
            const std::size_t close = gt.From(cur);
            if (close == npos) {
                // A tag that never ends: the rest is text, and the scan of this piece ends.
                writeRun(text.substr(cur));
                return;
            }
            ParseTag(pass, text.substr(cur, close - cur + 1), Y, L == cur);
            cur = close + 1;
            continue;
        }
        const std::size_t runEnd = L != npos ? L : (K != npos ? K : text.size());
        writeRun(text.substr(cur, runEnd - cur));
        cur = runEnd;
    }
}

std::int32_t TFormulaEngine::DrawTextRun(TPass& pass, std::string_view run, std::int32_t X, std::int32_t Y)
{
    TPassLayout& layout = pass.Layout;
    TPassLayout::TItem item;
    item.X = X;
    item.Y = Y;
    item.Node = pass.Node;
    item.Fraction = pass.Fraction;
    item.Part = pass.Part;
    std::string_view written = run;
    std::size_t p = run.find("&#");
    if (p != npos) {
        const std::size_t start = layout.Decoded.size();
        std::size_t from = 0;
        while (p != npos) {
            const std::size_t semicolon = run.find(';', p + 2);
            const std::string_view number =
                semicolon == npos ? std::string_view() : run.substr(p + 2, semicolon - p - 2);
            const std::int32_t code = StrToInt(number);
            layout.Decoded.append(run.substr(from, p - from));
            if (pass.Encoding == TTextEncoding::teUtf8)
                AppendUnicodeScalar(layout.Decoded, code, number);
            else
                layout.Decoded += static_cast<char>(static_cast<std::uint32_t>(code) & 0xFFu);
            from = semicolon + 1;
            p = run.find("&#", from);
        }
        layout.Decoded.append(run.substr(from));
        if (layout.Decoded.size() > UINT32_MAX)
            throw ERangeError();
        item.IsDecoded = true;
        item.Offset = static_cast<std::uint32_t>(start);
        item.Length = static_cast<std::uint32_t>(layout.Decoded.size() - start);
        written = std::string_view(layout.Decoded).substr(start);
    } else {
        item.Offset = static_cast<std::uint32_t>(run.data() - pass.Caption.data());
        item.Length = static_cast<std::uint32_t>(run.size());
    }

    TCanvas& canvas = pass.Canvas;
    // Fine: the parts of a fraction in a first-level script are set a level smaller.
    bool shrunk = false;
    if (pass.Fine && pass.Fraction >= 0) {
        const std::int32_t node = layout.Fractions[static_cast<std::size_t>(pass.Fraction)].Node;
        if (node >= 0 && layout.Nodes[static_cast<std::size_t>(node)].Level == 1) {
            PushFont();
            CurrentFont().SetHeight(ScriptHeight(CurrentFont().Height(), 2));
            shrunk = true;
        }
    }
    item.Font = CurrentFontIndex();
    if (shrunk)
        PopFont();
    if (static_cast<std::int64_t>(item.Font) != FCanvasFontIndex) {
        canvas.Font().Assign(layout.Fonts[item.Font]);
        FCanvasFontIndex = item.Font;
    }
    // The advance as TextOut takes it. A measurement that fails does so before anything
    // is written; an end beyond 32 bits fails after the run has been written.
    const std::int64_t fixed = canvas.FixedAdvance();
    const std::int64_t advance =
        fixed > 0 ? fixed * static_cast<std::int64_t>(canvas.TextEncoding() == TTextEncoding::teUtf8
                                                             ? Utf8CharCount(written)
                                                             : written.size())
                  : canvas.TextWidth(written);
    // Fine: the run's fields hold its ink until it is placed; none until it is measured.
    if (layout.InkHold == TPassLayout::TInkHold::Items)
        item.X = item.Y = 0;
    item.Fails = true;
    layout.Items.push_back(item);
    TPassLayout::TItem& recorded = layout.Items.back();
    recorded.Advance = RangeChecked(advance);
    const std::int32_t end = CheckedAdd(X, recorded.Advance);
    if (layout.InkHold != TPassLayout::TInkHold::Items)
        recorded.End = end;
    recorded.Fails = false;
    if (pass.Measure) {
        layout.SetInk(layout.Items.size() - 1, canvas.InkBounds(written, recorded.Advance));
        // Metrics now, while the canvas holds the run's font.
        TFontMetrics& metrics = layout.Metrics[recorded.Font];
        if (metrics.Em == 0)
            metrics = Measured(canvas);
    }
    return end;
}

std::uint32_t TFormulaEngine::CurrentFontIndex()
{
    if (FCurrentFontIndex >= 0)
        return static_cast<std::uint32_t>(FCurrentFontIndex);
    TPassLayout& layout = *FPassLayout;
    const TFont& font = CurrentFont();
    const auto found = [&](std::size_t i) {
        FCurrentFontIndex = static_cast<std::int64_t>(i);
        return static_cast<std::uint32_t>(i);
    };
    // A few fonts are looked through; beyond that an open-addressed table of the fonts'
    // hashes finds them (a table that is full only lets a font in twice).
    constexpr std::size_t kFew = 8, kSlots = 1024, kProbes = 8;
    std::size_t slot = kSlots;
    if (layout.FontCount <= kFew) {
        for (std::size_t i = 0; i < layout.FontCount; ++i)
            if (layout.Fonts[i].SameAs(font))
                return found(i);
    } else {
        if (layout.FontSlots.empty()) {
            layout.FontSlots.assign(kSlots, kNoSlot);
            for (std::size_t i = 0; i < layout.FontCount; ++i)
                layout.IndexFont(i);
        }
        const std::size_t hash = TPassLayout::FontHash(font);
        for (std::size_t probe = 0; probe < kProbes; ++probe) {
            const std::size_t at = (hash + probe) % kSlots;
            const std::uint32_t entry = layout.FontSlots[at];
            if (entry == kNoSlot) {
                slot = at;
                break;
            }
            if (layout.Fonts[entry].SameAs(font))
                return found(entry);
        }
    }
    if (layout.FontCount >= TPassLayout::kMaxFonts)
        throw ERangeError();
    if (layout.FontCount < layout.Fonts.size())
        layout.Fonts[layout.FontCount].Assign(font);
    else
        layout.Fonts.push_back(font);
    if (layout.Metrics.size() <= layout.FontCount)
        layout.Metrics.resize(layout.FontCount + 1);
    layout.Metrics[layout.FontCount] = TFontMetrics{}; // Em 0: not measured yet
    if (slot < kSlots)
        layout.FontSlots[slot] = static_cast<std::uint32_t>(layout.FontCount);
    return found(layout.FontCount++);
}

void TFormulaEngine::PushFont()
{
    // The font below is kept as its entry in the layout's font table: an open tag costs
    // an index, not a font.
    FFontStack.push_back(CurrentFontIndex());
    FCurrentFontIndex = -1;
}

void TFormulaEngine::PopFont()
{
    const std::uint32_t below = FFontStack.back();
    FFontStack.pop_back();
    FFont.Assign(FPassLayout->Fonts[below]);
    FCurrentFontIndex = below;
}

void TFormulaEngine::ParseTag(TPass& pass, std::string_view tag, std::int32_t& Y, bool opening)
{
    FKey.assign(tag);
    for (char& c : FKey)
        c = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
    const std::string_view key = FKey;
    auto& saved = pass.Layout.SavedY;
    if (!opening) {
        if (key == "</sup>" || key == "</sub>") {
            if (!saved.empty()) {
                Y = saved.back().Y;
                pass.Node = saved.back().Node;
                saved.pop_back();
            }
        }
        // The base font stays: a stray closing tag cannot empty the stack.
        if (!FFontStack.empty())
            PopFont();
        return;
    }

    const bool script = key == "<sup>" || key == "<sub>";
    // The font a script follows, for its fine offset.
    const std::uint32_t follows = pass.Fine && script ? CurrentFontIndex() : 0;
    PushFont();
    TFont& font = CurrentFont();

    if (key.find("<font") != npos) {
        std::string_view value;
        if (AttributeValue(key, "size=\"", value))
            font.SetSize(StrToInt(value));
        if (AttributeValue(key, "face=\"", value))
            font.SetName(value, pass.Encoding);
        if (AttributeValue(key, "color=\"", value))
            font.SetColor(ColorAttribute(value, pass.Options.HtmlColors));
        return;
    }

    if (key == "<b>")
        font.SetStyle(font.Style() | fsBold);
    else if (key == "<i>")
        font.SetStyle(font.Style() | fsItalic);
    else if (key == "<u>")
        font.SetStyle(font.Style() | fsUnderline);
    else if (key == "<sup>") {
        font.SetSize(RoundDiv(2LL * font.Size(), 3));
        saved.push_back({Y, pass.Node});
        Y = RangeChecked(static_cast<std::int64_t>(Y) - RoundDiv(-2LL * font.Height(), 5));
    } else if (key == "<sub>") {
        font.SetSize(RoundDiv(2LL * font.Size(), 3));
        saved.push_back({Y, pass.Node});
        Y = RangeChecked(static_cast<std::int64_t>(Y) + RoundDiv(4LL * font.Size(), 5));
    }
    if (pass.Fine && script) {
        const std::uint8_t level = fine::ScriptLevel(pass.Layout, pass.Node);
        // The size is that of the font it follows, not the classic two thirds.
        font.SetHeight(ScriptHeight(pass.Layout.Fonts[follows].Height(), level));
        pass.Layout.Nodes.push_back({pass.Node, follows, key == "<sup>", level});
        pass.Node = static_cast<std::int32_t>(pass.Layout.Nodes.size() - 1);
    }
}

} // namespace tessarel
