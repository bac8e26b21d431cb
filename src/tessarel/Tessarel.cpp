#include "Tessarel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>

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

// Fine typesetting, as shares of the em of the font a script follows or a fraction is
// set in: a superscript's base line 0.40 em up, a subscript's 0.20 em down (about TeX's
// values for a first-level script); the parts 0.10 em off the bar, which reaches 0.08 em
// beyond the wider part on each side; a thin space (1/6 em) before and after a fraction.
constexpr double kSuperscriptRaise = 0.40;
constexpr double kSubscriptDrop = 0.15;
constexpr double kFractionGap = 0.10;
constexpr double kBarOverhang = 0.08;
constexpr double kThinSpace = 1.0 / 6;

// The size of a script's font, from the font it follows (Height: the em in pixels when
// negative, the cell when positive): 0.7 of the line's size at the first level, half of it
// at the second (and in a fraction inside a script), never below a legible 6 pixels a
// em (7 a cell), nor above the size it follows.
constexpr double kScriptShare = 0.7;
constexpr double kScriptScriptShare = 0.5 / 0.7;

std::int32_t ScriptHeight(std::int32_t follows, int level)
{
    if (follows == 0 || level > 2)
        return follows;
    const std::int64_t magnitude = std::abs(static_cast<std::int64_t>(follows));
    const std::int64_t floor = follows < 0 ? 6 : 7;
    const double share = level == 1 ? kScriptShare : kScriptScriptShare;
    const std::int64_t scaled =
        std::min(magnitude, std::max<std::int64_t>(floor, std::llround(share * static_cast<double>(magnitude))));
    return static_cast<std::int32_t>(follows < 0 ? -scaled : scaled);
}

std::int64_t Share(double share, std::int64_t em) { return std::llround(share * static_cast<double>(em)); }

std::int32_t Saturated(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The metrics of the canvas font, with an em of at least 1. A font the canvas cannot
// measure (only ever a size far beyond anything drawn) is set with the proportions of its
// height: placement raises no error of its own.
TFontMetrics Measured(TCanvas& canvas)
{
    TFontMetrics m;
    try {
        m = canvas.FontMetrics();
    } catch (const Exception&) {
        const std::int64_t h = std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(canvas.Font().Height())), INT32_MAX);
        m = {Saturated(h * 4 / 5), Saturated(h / 5), Saturated(h / 2), 1, Saturated(h)};
    }
    m.Em = std::max(1, m.Em);
    return m;
}

constexpr std::uint32_t kNoSlot = UINT32_MAX;

// Items drawn from one block are left out together when the canvas cannot show the block.
constexpr std::size_t kBlockItems = 64;

} // namespace

// What a pass leaves: runs and bars in the order the walk made them, and what the walk
// knew about them. Kept by the label for the next pass with the same inputs.
struct TTessarel::TPassLayout {
    struct TItem {
        // Run: the top-left corner of its cell and the X after it. Bar: its left and right
        // ends at height Y (classic: a line; fine: the top of a band Advance high).
        std::int32_t X = 0, Y = 0, End = 0;
        std::int32_t Advance = 0;
        std::uint32_t Font = 0;  // run: entry of Fonts
        std::int32_t Node = -1;  // run: the script it stands in, -1 for none
        std::int32_t Fraction = -1; // the fraction it belongs to, -1 for the line
        std::uint8_t Part = 0;   // 1 numerator, 2 denominator
        bool IsBar = false;
        bool IsDecoded = false; // text in Decoded rather than in the caption
        // The canvas raises an error when this run is written (its end leaves 32 bits).
        bool Fails = false;
        std::size_t Offset = 0, Length = 0;
    };
    struct TFraction {
        std::uint32_t Font = 0; // the current font where the construct stands
        std::int32_t Node = -1;
        std::size_t First = 0;  // its first item
        std::size_t Bar = std::string_view::npos;
        TColor BarColor = clBlack; // the current font's colour after the parts
    };
    // A superscript or subscript, inside the one it stands in (Parent).
    struct TNode {
        std::int32_t Parent = -1;
        std::uint32_t Font = 0; // the font it follows
        bool Raises = false;
        std::uint8_t Level = 1; // 1: a script of the line, 2: a script of a script, ...
    };
    struct TBlock {
        std::int64_t Left, Top, Right, Bottom;
    };
    // Fine: an underline or strike-out drawn across a stretch of runs.
    struct TDecoration {
        TBlock Box; // from the base line, while placing
        TColor Color = clBlack;
        TRect Rect; // in the label
    };
    struct TPos {
        std::int64_t X, Y, End;
    };
    struct TSaved {
        std::int32_t Y;
        std::int32_t Node;
    };

    static std::size_t FontHash(const TFont& font)
    {
        std::size_t h = std::hash<std::string_view>()(font.Name());
        for (const std::size_t part :
             {static_cast<std::size_t>(static_cast<std::uint32_t>(font.Height())), static_cast<std::size_t>(font.Style()),
              static_cast<std::size_t>(font.Color()), static_cast<std::size_t>(font.PixelsPerInch()),
              static_cast<std::size_t>(font.Charset()), static_cast<std::size_t>(font.Pitch())})
            h = h * 1000003u ^ part;
        return h;
    }

    // Enters font i into the first free slot of its probes, if any.
    void IndexFont(std::size_t i)
    {
        const std::size_t hash = FontHash(Fonts[i]);
        for (std::size_t probe = 0; probe < 8; ++probe) {
            std::uint32_t& entry = FontSlots[(hash + probe) % FontSlots.size()];
            if (entry == kNoSlot) {
                entry = static_cast<std::uint32_t>(i);
                return;
            }
        }
    }

    // A long caption's layout is kept at its size: the storage a vector grows into may
    // be twice what it holds. Small layouts keep their storage for the next pass.
    void Trim()
    {
        const auto trim = [](auto& v) {
            constexpr std::size_t kLarge = 1 << 20; // bytes
            if (v.capacity() * sizeof(v[0]) > kLarge && v.capacity() - v.size() > v.size() / 4)
                v.shrink_to_fit();
        };
        trim(Items);
        trim(Inks);
        trim(Decoded);
        // Scratch of the fine placement: not kept for a long caption at all.
        if (Placed.capacity() * sizeof(TPos) > (1 << 20))
            std::vector<TPos>().swap(Placed);
    }

    void Clear()
    {
        Valid = false;
        FontSlots.clear(); // made again, with its storage, when the pass has many fonts
        Items.clear();
        Inks.clear();
        FontCount = 0;
        Fractions.clear();
        Nodes.clear();
        Blocks.clear();
        Decorations.clear();
        Decoded.clear();
        SavedY.clear();
    }

    std::string_view Text(const TItem& item, std::string_view caption) const
    {
        return (item.IsDecoded ? std::string_view(Decoded) : caption).substr(item.Offset, item.Length);
    }

    std::vector<TItem> Items;
    std::vector<TRect> Inks; // fine: per item, the ink of a run relative to its cell
    // The fonts of the runs; entries beyond FontCount are storage kept for the next pass.
    std::vector<TFont> Fonts;
    std::size_t FontCount = 0;
    std::vector<std::uint32_t> FontSlots; // hash table of Fonts, made once a pass has many
    std::vector<TFontMetrics> Metrics; // fine: per font
    std::vector<TFraction> Fractions;
    std::vector<TNode> Nodes;
    std::vector<std::int64_t> NodeShift; // fine: base-line offset of each script
    std::vector<TPos> Placed;            // fine: positions from the base line, in 64 bits
    std::vector<TBlock> Blocks;
    std::vector<TDecoration> Decorations;
    AnsiString Decoded;
    std::vector<TSaved> SavedY; // the Y (and script) before each open superscript or subscript
    bool Fine = false;
    std::int32_t ExtentX = 1, ExtentY = 1; // classic auto-size
    std::int32_t BoxWidth = 1, BoxHeight = 1; // fine auto-size

    // What the layout was made from; it stands for a pass only while Valid.
    bool Valid = false;
    AnsiString Caption;
    TFont BaseFont;
    std::uint64_t MetricsKey = 0;
    // The same bytes read as UTF-8 are other runs, with other advances.
    TTextEncoding Encoding = TTextEncoding::teAnsi;

    bool Holds(std::string_view caption, TTextEncoding encoding, const TFont& font, std::uint64_t metrics,
               bool fine) const
    {
        return Valid && metrics != 0 && metrics == MetricsKey && fine == Fine && encoding == Encoding &&
               caption == Caption && font.SameAs(BaseFont);
    }
};

// What one walk keeps while it runs. Nothing of it outlives the pass, and no two labels
// share it.
struct TTessarel::TPass {
    TPassLayout& Layout;
    TCanvas& Canvas;
    std::string_view Caption;
    bool Fine;
    std::int32_t ExtentX = 1; // largest pen X reached after a run
    std::int32_t ExtentY = 1; // largest run bottom
    std::int32_t Node = -1;   // the script the next run stands in
    std::int32_t Fraction = -1;
    std::uint8_t Part = 0;
};

TTessarel::TTessarel(QWidget* owner) : TLabel(owner), FPassLayout(std::make_unique<TPassLayout>()) {}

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

void TTessarel::SetTypesetting(TTypesetting value)
{
    if (value == FTypesetting)
        return;
    FTypesetting = value;
    Invalidate();
    AdjustBounds();
}

void TTessarel::SetTypesettingProperty(int value)
{
    DesignerWrite([&] {
        if (value < 0 || value > 1)
            throw ERangeError();
        SetTypesetting(static_cast<TTypesetting>(value));
    });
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

    CheckParentWindow();
    TCanvas& canvas = Canvas();
    TPassLayout& layout = *FPassLayout;
    const bool fine = FTypesetting == TTypesetting::tsFine;
    const std::uint64_t metrics = canvas.MetricsKey();

    if (!layout.Holds(Caption(), CaptionEncoding(), Font(), metrics, fine)) {
        layout.Clear();
        layout.Fine = fine;
        FCurrentFontIndex = -1;
        FCanvasFontIndex = -1;
        TPass pass{layout, canvas, Caption(), fine};
        std::exception_ptr error;
        try {
            Walk(pass);
        } catch (...) {
            error = std::current_exception();
        }
        if (fine)
            Place(canvas);
        if (error) {
            // What the walk reached is drawn, then the pass fails where the walk did.
            Replay(canvas, true);
            std::rethrow_exception(error);
        }
        layout.Trim();
        layout.ExtentX = pass.ExtentX;
        layout.ExtentY = pass.ExtentY;
        layout.Caption.assign(Caption());
        layout.BaseFont.Assign(Font());
        layout.MetricsKey = metrics;
        layout.Encoding = CaptionEncoding();
        layout.Valid = true;
    }
    Replay(canvas, false);

    if (AutoSize()) {
        if (fine) {
            SetWidth(layout.BoxWidth);
            // Both layouts raise the same errors: a caption whose classic height leaves 32
            // bits fails here too, with the width set, as the classic layout does.
            (void)RoundDiv(3LL * layout.ExtentY, 2);
            SetHeight(layout.BoxHeight);
        } else {
            SetWidth(layout.ExtentX);
            SetHeight(RoundDiv(3LL * layout.ExtentY, 2));
        }
    }
}

void TTessarel::Walk(TPass& pass)
{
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
}

void TTessarel::DrawFraction(TPass& pass, std::string_view numerator, std::string_view denominator,
                             std::int32_t& X, std::int32_t Y)
{
    TPassLayout& layout = pass.Layout;
    const std::int32_t D = FractionOffset(CurrentFont());
    const auto fraction = static_cast<std::int32_t>(layout.Fractions.size());
    layout.Fractions.push_back({pass.Fine ? CurrentFontIndex() : 0, pass.Node, layout.Items.size()});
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
    if (pass.Fine)
        layout.Inks.emplace_back();
}

void TTessarel::DrawTaggedText(TPass& pass, std::string_view text, std::int32_t& X, std::int32_t& Y)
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

std::int32_t TTessarel::DrawTextRun(TPass& pass, std::string_view run, std::int32_t X, std::int32_t Y)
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
            if (CaptionEncoding() == TTextEncoding::teUtf8)
                AppendUnicodeScalar(layout.Decoded, code, number);
            else
                layout.Decoded += static_cast<char>(static_cast<std::uint32_t>(code) & 0xFFu);
            from = semicolon + 1;
            p = run.find("&#", from);
        }
        layout.Decoded.append(run.substr(from));
        item.IsDecoded = true;
        item.Offset = start;
        item.Length = layout.Decoded.size() - start;
        written = std::string_view(layout.Decoded).substr(start);
    } else {
        item.Offset = static_cast<std::size_t>(run.data() - pass.Caption.data());
        item.Length = run.size();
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
    item.Fails = true;
    layout.Items.push_back(item);
    TPassLayout::TItem& recorded = layout.Items.back();
    recorded.Advance = RangeChecked(advance);
    recorded.End = CheckedAdd(X, recorded.Advance);
    recorded.Fails = false;
    if (pass.Fine) {
        layout.Inks.push_back(canvas.InkBounds(written, recorded.Advance));
        // Metrics now, while the canvas holds the run's font.
        TFontMetrics& metrics = layout.Metrics[recorded.Font];
        if (metrics.Em == 0)
            metrics = Measured(canvas);
    }
    return recorded.End;
}

std::uint32_t TTessarel::CurrentFontIndex()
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

void TTessarel::PushFont()
{
    FCurrentFontIndex = -1;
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
    FCurrentFontIndex = -1;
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
        if (FFonts.size() > 1)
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
        saved.push_back({Y, pass.Node});
        Y = RangeChecked(static_cast<std::int64_t>(Y) - RoundDiv(-2LL * font.Height(), 5));
    } else if (key == "<sub>") {
        font.SetSize(RoundDiv(2LL * font.Size(), 3));
        saved.push_back({Y, pass.Node});
        Y = RangeChecked(static_cast<std::int64_t>(Y) + RoundDiv(4LL * font.Size(), 5));
    }
    if (pass.Fine && script) {
        const std::uint8_t level =
            pass.Node < 0 ? 1 : static_cast<std::uint8_t>(std::min(3, pass.Layout.Nodes[static_cast<std::size_t>(pass.Node)].Level + 1));
        // The size is that of the font it follows, not the classic two thirds.
        font.SetHeight(pass.Layout.Fonts[follows].Height());
        font.SetHeight(ScriptHeight(font.Height(), level));
        pass.Layout.Nodes.push_back({pass.Node, follows, key == "<sup>", level});
        pass.Node = static_cast<std::int32_t>(pass.Layout.Nodes.size() - 1);
    }
}

void TTessarel::Place(TCanvas& canvas)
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
    const std::string_view caption = Caption();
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

    // Positions relative to the base line at 0, in 64 bits; the box of the ink and bars.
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
    layout.BoxWidth = Saturated(std::max<std::int64_t>(1, boxRight - boxLeft));
    layout.BoxHeight = Saturated(std::max<std::int64_t>(1, boxBottom - boxTop));
}

void TTessarel::Replay(TCanvas& canvas, bool whole)
{
    TPassLayout& layout = *FPassLayout;
    const std::string_view caption = Caption();
    if (!whole && layout.Blocks.empty() && !layout.Items.empty()) {
        // Boxes that hold whatever the items of a block can ink: runs get two ems around
        // their cell, as glyphs may reach beyond it.
        for (std::size_t first = 0; first < layout.Items.size(); first += kBlockItems) {
            TPassLayout::TBlock b{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
            const std::size_t last = std::min(layout.Items.size(), first + kBlockItems);
            for (std::size_t i = first; i < last; ++i) {
                const TPassLayout::TItem& it = layout.Items[i];
                std::int64_t margin = 2, height = std::max(1, it.Advance);
                if (!it.IsBar) {
                    const std::int64_t em =
                        std::max<std::int64_t>(16, std::abs(static_cast<std::int64_t>(layout.Fonts[it.Font].Height())));
                    margin = 2 * em + 2;
                    height = 2 * em;
                }
                b.Left = std::min<std::int64_t>(b.Left, static_cast<std::int64_t>(it.X) - margin);
                b.Top = std::min<std::int64_t>(b.Top, static_cast<std::int64_t>(it.Y) - margin);
                b.Right = std::max<std::int64_t>(b.Right, static_cast<std::int64_t>(it.End) + margin);
                b.Bottom = std::max<std::int64_t>(b.Bottom, static_cast<std::int64_t>(it.Y) + height + margin);
            }
            layout.Blocks.push_back(b);
        }
    }

    canvas.MoveTo(0, 0);
    std::int64_t canvasFont = -1;
    const std::size_t count = layout.Items.size();
    for (std::size_t first = 0; first < count; first += kBlockItems) {
        const std::size_t last = std::min(count, first + kBlockItems);
        if (!whole) {
            const TPassLayout::TBlock& b = layout.Blocks[first / kBlockItems];
            if (!canvas.MayShow(b.Left, b.Top, b.Right, b.Bottom))
                continue;
        }
        for (std::size_t i = first; i < last; ++i) {
            const TPassLayout::TItem& it = layout.Items[i];
            if (it.IsBar) {
                if (layout.Fine) {
                    canvas.FillBar({it.X, it.Y, it.End, Saturated(static_cast<std::int64_t>(it.Y) + it.Advance)},
                                   layout.Fractions[static_cast<std::size_t>(it.Fraction)].BarColor);
                } else {
                    canvas.MoveTo(it.X, it.Y);
                    canvas.Pen().Color = layout.Fractions[static_cast<std::size_t>(it.Fraction)].BarColor;
                    canvas.LineTo(it.End, it.Y);
                }
                continue;
            }
            if (static_cast<std::int64_t>(it.Font) != canvasFont) {
                canvas.Font().Assign(layout.Fonts[it.Font]);
                canvasFont = it.Font;
            }
            const std::string_view text = layout.Text(it, caption);
            if (it.Fails) {
                // The run the pass failed on: written as the canvas writes it, and the
                // pass's own error follows.
                try {
                    canvas.TextOut(it.X, it.Y, text);
                } catch (const Exception&) {
                }
                continue;
            }
            canvas.TextOutMeasured(it.X, it.Y, text, it.Advance);
        }
    }
    for (const auto& d : layout.Decorations)
        if (whole || canvas.MayShow(d.Rect.Left, d.Rect.Top, d.Rect.Right, d.Rect.Bottom))
            canvas.FillBar(d.Rect, d.Color);
    FCanvasFontIndex = -1;
}

} // namespace tessarel
