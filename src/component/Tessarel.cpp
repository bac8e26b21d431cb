#include "Tessarel.h"

#include <algorithm>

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

} // namespace

// What one drawing pass keeps while it runs. Nothing of it outlives the pass, and no
// two labels share it.
struct TTessarel::TPass {
    std::int32_t ExtentX = 1;        // largest pen X reached after a run
    std::int32_t ExtentY = 1;        // largest run bottom
    std::vector<std::int32_t> SavedY; // the Y before each open superscript or subscript
};

TTessarel::TTessarel(QWidget* owner) : TLabel(owner) {}

TTessarel::~TTessarel() = default;

TColor TTessarel::ColorAttribute(std::string_view value)
{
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

void TTessarel::DoDrawText(TRect& /*rect*/, std::uint32_t /*flags*/)
{
    // The stack starts from the label's font alone: what unclosed tags of an earlier
    // pass pushed is dropped here.
    if (FFonts.empty())
        FFonts.push_back(std::make_unique<TFont>(Font()));
    else {
        while (FFonts.size() > 1)
            PopFont();
        FFonts[0]->Assign(Font());
    }

    TPass pass;
    CheckParentWindow();
    TCanvas& canvas = Canvas();
    canvas.MoveTo(0, 0);
    std::int32_t X = canvas.PenPos().X;
    std::int32_t Y = CheckedAdd(canvas.PenPos().Y, 1);

    const std::string_view text = Caption();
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
        if (Y == 1)
            Y = CheckedAdd(Y, FractionOffset(CurrentFont()));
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

    if (AutoSize()) {
        SetWidth(pass.ExtentX);
        SetHeight(RoundDiv(3LL * pass.ExtentY, 2));
    }
}

void TTessarel::DrawFraction(TPass& pass, std::string_view numerator, std::string_view denominator,
                             std::int32_t& X, std::int32_t Y)
{
    const std::int32_t D = FractionOffset(CurrentFont());
    std::int32_t fractionX = X;
    std::int32_t partY = CheckedSub(Y, D);
    DrawTaggedText(pass, numerator, fractionX, partY);
    const std::int32_t numeratorEnd = fractionX;

    fractionX = X;
    partY = CheckedAdd(partY, RoundDiv(12LL * D, 5));
    DrawTaggedText(pass, denominator, fractionX, partY);

    const std::int32_t barY = CheckedAdd(Y, D);
    TCanvas& canvas = Canvas();
    canvas.MoveTo(X, barY);
    X = std::max(numeratorEnd, fractionX);
    canvas.Pen().Color = CurrentFont().Color();
    canvas.LineTo(X, barY);
}

void TTessarel::DrawTaggedText(TPass& pass, std::string_view text, std::int32_t& X, std::int32_t& Y)
{
    TForwardFinder lt(text, "<");
    TForwardFinder closing(text, "</");
    TForwardFinder gt(text, ">");

    const auto writeRun = [&](std::string_view run) {
        DrawTextRun(run, X, Y);
        const TPoint pen = Canvas().PenPos();
        X = pen.X;
        Y = pen.Y;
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

void TTessarel::DrawTextRun(std::string_view run, std::int32_t X, std::int32_t Y)
{
    std::string_view written = run;
    std::size_t p = run.find("&#");
    if (p != npos) {
        FDecoded.clear();
        std::size_t from = 0;
        while (p != npos) {
            const std::size_t semicolon = run.find(';', p + 2);
            const std::string_view number =
                semicolon == npos ? std::string_view() : run.substr(p + 2, semicolon - p - 2);
            const std::int32_t code = StrToInt(number);
            FDecoded.append(run.substr(from, p - from));
            if (CaptionEncoding() == TTextEncoding::teUtf8)
                AppendUnicodeScalar(FDecoded, code, number);
            else
                FDecoded += static_cast<char>(static_cast<std::uint32_t>(code) & 0xFFu);
            from = semicolon + 1;
            p = run.find("&#", from);
        }
        FDecoded.append(run.substr(from));
        written = FDecoded;
    }
    TCanvas& canvas = Canvas();
    canvas.Font().Assign(CurrentFont());
    canvas.TextOut(X, Y, written);
}

void TTessarel::PushFont()
{
    if (FSpareFonts.empty()) {
        FFonts.push_back(std::make_unique<TFont>(CurrentFont()));
        return;
    }
    std::unique_ptr<TFont> font = std::move(FSpareFonts.back());
    FSpareFonts.pop_back();
    font->Assign(CurrentFont());
    FFonts.push_back(std::move(font));
}

void TTessarel::PopFont()
{
    // Enough spares for the nesting of any sensible caption; deeper stacks free what they pop.
    constexpr std::size_t kMaxSpareFonts = 64;
    if (FSpareFonts.size() < kMaxSpareFonts)
        FSpareFonts.push_back(std::move(FFonts.back()));
    FFonts.pop_back();
}

void TTessarel::ParseTag(TPass& pass, std::string_view tag, std::int32_t& Y, bool opening)
{
    FKey.assign(tag);
    for (char& c : FKey)
        c = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
    const std::string_view key = FKey;
    if (!opening) {
        if (key == "</sup>" || key == "</sub>") {
            if (!pass.SavedY.empty()) {
                Y = pass.SavedY.back();
                pass.SavedY.pop_back();
            }
        }
        // The base font stays: a stray closing tag cannot empty the stack.
        if (FFonts.size() > 1)
            PopFont();
        return;
    }

    PushFont();
    TFont& font = CurrentFont();

    if (key.find("<font") != npos) {
        std::string_view value;
        if (AttributeValue(key, "size=\"", value))
            font.SetSize(StrToInt(value));
        if (AttributeValue(key, "face=\"", value))
            font.SetName(value);
        if (AttributeValue(key, "color=\"", value))
            font.SetColor(ColorAttribute(value));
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
        pass.SavedY.push_back(Y);
        Y = RangeChecked(static_cast<std::int64_t>(Y) - RoundDiv(-2LL * font.Height(), 5));
    } else if (key == "<sub>") {
        font.SetSize(RoundDiv(2LL * font.Size(), 3));
        pass.SavedY.push_back(Y);
        Y = RangeChecked(static_cast<std::int64_t>(Y) + RoundDiv(4LL * font.Size(), 5));
    }
}

} // namespace tessarel
