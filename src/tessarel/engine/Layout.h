#pragma once
// The layout a drawing pass leaves (runs and bars in the order the walk made them, their
// fonts and what the walk knew about them) and what one walk keeps while it runs.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "Chunked.h"
#include "Engine.h"
#include "tessarel/graphics/Canvas.h"

namespace tessarel {

constexpr std::uint32_t kNoSlot = UINT32_MAX;

// Items drawn from one block are left out together when the canvas cannot show the block.
constexpr std::size_t kBlockItems = 64;

inline std::int32_t Saturated(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The metrics of the canvas font, with an em of at least 1. A font the canvas cannot
// measure (only ever a size far beyond anything drawn) is set with the proportions of its
// height: placement raises no error of its own.
TESSAREL_EXPORT TFontMetrics Measured(TCanvas& canvas);

// Fine: the size of a script's font from the font it follows (a TFont Height) at a script
// level (1: a script of the line; 2: a script of a script, or a fraction in a script).
std::int32_t ScriptHeight(std::int32_t follows, int level);

// What a pass leaves. Kept by the engine for the next pass with the same inputs.
struct TPassLayout {
    // Kept small: a caption of short runs has one item every few bytes.
    struct TItem {
        // Run: the top-left corner of its cell and the X after it. Bar: its left and right
        // ends at height Y (classic: a line; fine: the top of a band Advance high).
        std::int32_t X = 0, Y = 0, End = 0;
        std::int32_t Advance = 0;
        std::uint32_t Font : 27 = 0;  // run: entry of Fonts
        // 1 numerator, 2 denominator; a bar with kStroke is a line from (X, Y) to
        // (End, Y + Advance) with a pen Length wide.
        std::uint32_t Part : 2 = 0;
        std::uint32_t IsBar : 1 = 0;
        std::uint32_t IsDecoded : 1 = 0; // text in Decoded rather than in the caption
        // The canvas raises an error when this run is written (its end leaves 32 bits).
        std::uint32_t Fails : 1 = 0;
        std::int32_t Node = -1;  // run: the script it stands in, -1 for none
        std::int32_t Fraction = -1; // the fraction it belongs to, -1 for the line
        // Where its text is (a caption is held to 32 bits of length).
        std::uint32_t Offset = 0, Length = 0;
    };
    static_assert(sizeof(TItem) == 36);
    static constexpr std::uint32_t kStroke = 3;
    // More fonts than an item can name make the pass fail.
    static constexpr std::size_t kMaxFonts = (std::size_t{1} << 27) - 1;
    struct TFraction {
        std::size_t Bar = std::string_view::npos;
        std::uint32_t Font = 0; // the current font where the construct stands
        std::int32_t Node = -1;
        std::uint32_t First = 0;  // its first item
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
        TRect Narrowed() const { return {Saturated(Left), Saturated(Top), Saturated(Right), Saturated(Bottom)}; }
    };
    // Fine: an underline or strike-out drawn across a stretch of runs.
    struct TDecoration {
        TColor Color = clBlack;
        TRect Rect; // in the label
    };
    struct TPos {
        std::int64_t X, Y, End;
    };
    // Structured: a construct named to the canvas (a radical, an accent, a delimiter, a
    // sign) and the items that draw it. Box: what those items cover, found as they are
    // placed; Covers (a radical's) from its node's origin while reading. Once the pass is
    // placed both are in the label, each side within 32 bits (a caption of constructs
    // makes a mark every few dozen bytes: they keep no second copy).
    struct TMark {
        std::uint32_t First = 0, Count = 0;
        TConstruct::TKind Kind = TConstruct::TKind::Radical;
        std::int32_t Node = -1;
        std::int32_t Thickness = 0;
        TColor Color = clBlack;
        std::string_view Name; // a literal, or a piece of the caption (Offset, Length)
        std::uint32_t Offset = 0, Length = 0;
        TBlock Box{}, Covers{};
    };
    // Structured, for a canvas that reads the structure: a step told before item Item is
    // drawn (after the last item when Item is the count). The delimiter of a bracket pair
    // is a piece of the caption (Offset, Length).
    struct TStep {
        std::uint32_t Item = 0;
        TStructureStep::TStep Step = TStructureStep::TStep::Begin;
        std::uint8_t Argument = 0;
        std::uint8_t Length = 0;
        std::uint32_t Offset = 0;
        std::string_view Name;
    };
    struct TSaved {
        std::int32_t Y;
        std::int32_t Node;
    };

    static std::size_t FontHash(const TFont& font);
    // Enters font i into the first free slot of its probes, if any.
    void IndexFont(std::size_t i);
    // A long caption's layout is kept at its size: the storage a vector grows into may
    // be twice what it holds. Small layouts keep their storage for the next pass.
    void Trim();
    void Clear();
    // The heap the layout holds, roughly.
    std::size_t KeptBytes() const;

    std::string_view Text(const TItem& item, std::string_view caption) const
    {
        return (item.IsDecoded ? std::string_view(Decoded) : caption).substr(item.Offset, item.Length);
    }

    // The ink of item i relative to its cell, as the canvas measured it (an empty
    // rectangle for a bar, for a run whose ink was not measured and in classic placement,
    // which keeps only InkBox). Read and written through these alone: where it is held
    // depends on the pass.
    TRect Ink(std::size_t i) const;
    // Records the ink of item i, the last item (or, for a bar, an empty one).
    void SetInk(std::size_t i, const TRect& ink);

    // What grows with the caption is held in chunks (see TChunked).
    TChunked<TItem> Items;
    // Where the inks are while a pass runs.
    //  Table: per item in InkTable, 16 bits a side (the structured reading, which places
    //    as it reads); an ink that does not fit is in WideInks and its left is kWideSide.
    //  Items: the fine placement does not use the walk's own positions of the runs, so
    //    until they are placed a run's X and End hold its ink's left and right, and Y its
    //    top and bottom in 16 bits each; an ink that does not fit is in WideInks (by item,
    //    in order) and Y holds kWideInk.
    //  Box: classic placement keeps the walk's positions, so each ink joins InkBox, the
    //    box of all ink, as it is measured, and is not kept.
    enum class TInkHold : std::uint8_t { Table, Items, Box };
    TInkHold InkHold = TInkHold::Table;
    struct TSmallInk {
        std::int16_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    };
    static constexpr std::int16_t kWideSide = INT16_MIN;
    TChunked<TSmallInk> InkTable;
    static constexpr std::uint32_t kWideInk = 0x80008000u;
    std::vector<std::pair<std::size_t, TRect>> WideInks;
    TFormulaBox InkBox{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    // The fonts of the runs; entries beyond FontCount are storage kept for the next pass.
    std::vector<TFont> Fonts;
    std::size_t FontCount = 0;
    std::vector<std::uint32_t> FontSlots; // hash table of Fonts, made once a pass has many
    std::vector<TFontMetrics> Metrics; // fine (or ink measured): per font
    TChunked<TFraction> Fractions;
    TChunked<TNode> Nodes;
    std::vector<std::int64_t> NodeShift; // fine: base-line offset of each script
    // Fine: positions from the base line in 64 bits, used only when one of them leaves
    // 32 bits (the placement keeps them in the items otherwise).
    std::vector<TPos> Placed;
    std::vector<TBlock> Blocks;
    TChunked<TDecoration> Decorations;
    TChunked<TMark> Marks; // structured: in item order
    std::vector<TStep> Steps; // structured, read aloud: in item order
    AnsiString Decoded;
    TChunked<TSaved> SavedY; // the Y (and script) before each open superscript or subscript
    bool Fine = false;
    TFormulaExtents Extents;
    TFormulaBox Box;

    // What the layout was made from; it stands for a pass only while Valid.
    bool Valid = false;
    AnsiString Caption;
    TFont BaseFont;
    std::uint64_t MetricsKey = 0;
    TFormulaOptions Options;
    // The same bytes read as UTF-8 are other runs, with other advances.
    TTextEncoding Encoding = TTextEncoding::teAnsi;

    bool Holds(std::string_view caption, TTextEncoding encoding, const TFont& font, std::uint64_t metrics,
               const TFormulaOptions& options) const
    {
        return Valid && metrics != 0 && metrics == MetricsKey && options == Options && encoding == Encoding &&
               caption == Caption && font.SameAs(BaseFont);
    }
};

// What one walk keeps while it runs. Nothing of it outlives the pass, and no two engines
// share it.
struct TPass {
    TPassLayout& Layout;
    TCanvas& Canvas;
    std::string_view Caption;
    TTextEncoding Encoding;
    TFormulaOptions Options;
    bool Fine;
    // Metrics and ink of every run are measured.
    bool Measure;
    std::int32_t ExtentX = 1; // largest pen X reached after a run
    std::int32_t ExtentY = 1; // largest run bottom
    std::int32_t Node = -1;   // the script the next run stands in
    std::int32_t Fraction = -1;
    std::uint8_t Part = 0;
};

// The rules of fine typesetting, as the fine placement applies them to the walk's layout
// and the structured reader to its boxes, so that both set the same mark-up alike.
namespace fine {

constexpr std::size_t npos = std::string_view::npos;

// Shares of the em of the font a script follows or a fraction is set in: a superscript's
// base line 0.40 em up, a subscript's 0.15 em down (about TeX's values for a first-level
// script); a fraction's bar reaching 0.03 em beyond the wider part's ink on each side; a
// thin space (1/6 em) before and after a fraction where the writer typed no blank.
constexpr double kSuperscriptRaise = 0.40;
constexpr double kSubscriptDrop = 0.15;
constexpr double kBarOverhang = 0.03;
constexpr double kThinSpace = 1.0 / 6;

inline std::int64_t Share(double share, std::int64_t em) { return std::llround(share * static_cast<double>(em)); }

// A script's base line from the base line of the font it follows (y grows downwards).
inline std::int64_t ScriptShift(bool raises, const TFontMetrics& follows)
{
    return raises ? -Share(kSuperscriptRaise, follows.Em) : Share(kSubscriptDrop, follows.Em);
}

// The level of a script opened in the given one (an entry of the layout's nodes, -1 for
// the line): 1 on the line, one more in a script, at most 3.
inline std::uint8_t ScriptLevel(const TPassLayout& layout, std::int32_t parent)
{
    return parent < 0 ? 1
                      : static_cast<std::uint8_t>(std::min(3, layout.Nodes[static_cast<std::size_t>(parent)].Level + 1));
}

// What one part of a fraction measures from its own origin: its ink sideways (left above
// right when nothing of it is inked), its advance, and how far its ink reaches towards the
// bar: below its base line for a numerator, above it for a denominator (negative when it
// stays on the other side; 0 when nothing is inked).
struct TPartExtent {
    std::int64_t InkLeft = INT64_MAX, InkRight = INT64_MIN;
    std::int64_t Advance = 0;
    std::int64_t Reach = 0;
};

// How a fraction is set: on the line its parts are at full size and stand well apart
// from the bar (TeX's display style); in a script, or in another fraction's part, its
// parts are already smaller and stand closer (TeX's text and script styles).
enum class TFractionStyle : std::uint8_t { Display, Text };

// A fraction bar's thickness and top from the base line of the fraction's context: its
// centre on the font's math axis.
struct TBar {
    std::int64_t Thickness = 1, Top = 0;
};
TBar BarOf(const TFontMetrics& metrics);

// A fraction's shape, from its parts and the metrics of the font it is set in, around
// the bar's left end on the base line of the fraction's context: the bar's top and
// thickness, its width, and each part's origin (x from the bar's left end, the base line).
// Each part's base line is at least its style's share of the em from the fraction's base
// line, and further out where its ink would come closer to the bar than the clearance
// (three bars on the line, one in the smaller style).
struct TFractionShape {
    std::int64_t Thickness = 1, Clearance = 1, Width = 0, BarTop = 0;
    std::int64_t PartX[2] = {0, 0};
    std::int64_t PartBase[2] = {0, 0};
};
TFractionShape ShapeFraction(const TFontMetrics& metrics, const TPartExtent& numerator,
                             const TPartExtent& denominator, TFractionStyle style);

// How much higher than its share a superscript that holds a fraction is set, so that the
// fraction's lowest ink (depth: below the superscript's own base line, as placed at its
// share `shift` from the base line it follows) stays a quarter of the x-height above the
// base line it follows; 0 when it already does.
std::int64_t SuperscriptLift(std::int64_t shift, std::int64_t depth, const TFontMetrics& follows);

// Whether item i is a run whose text begins (atEnd: ends) with a blank, standing where the
// fraction beside it stands (fraction and part: the entry of the layout's fractions and the
// part of it, -1 and 0 for the line): a blank the writer typed beside a fraction stands
// for its thin space.
bool TypedBlank(const TPassLayout& layout, std::size_t i, bool atEnd, std::string_view caption,
                std::int32_t fraction = -1, std::uint8_t part = 0);

// How far a run's ink reaches beyond its advance (an italic letter's overhang), 0 when it
// does not: a fraction after it keeps its thin space clear of that ink, as TeX keeps a
// letter's italic correction.
inline std::int64_t InkOverhang(const TRect& ink, std::int64_t advance)
{
    return ink.Right > ink.Left && ink.Bottom > ink.Top ? std::max<std::int64_t>(0, ink.Right - advance) : 0;
}

// An italic letter's correction: how far a superscript after it starts beyond its advance
// so that it clears the letter's lean. The ink it overhangs its advance and a clearance of
// kItalicClearance em (the text italic corrections of Computer Modern are their letters'
// ink overhang and about 0.065 em, one letter like the next); nothing after an upright run.
// A subscript tucks in under the lean and starts at the advance.
constexpr double kItalicClearance = 0.065;
inline std::int64_t ItalicCorrection(const TRect& ink, std::int64_t advance, bool italic, std::int64_t em)
{
    return italic ? InkOverhang(ink, advance) + Share(kItalicClearance, em) : 0;
}

// Two neighbouring runs of one face (only a colour or a decoration changes between them)
// stand as they would in one run: how far the face's kerning of the pair moves run i
// from run i - 1. 0 when kerning is off, for a bar, a run that failed, or runs in other
// scripts, fractions or parts; a change of face (italic, bold, size, family) ends the
// kerning, as a run ends a shaped item. The canvas is left in run i's font.
std::int64_t KernBefore(TCanvas& canvas, const TPassLayout& layout, std::size_t i, std::string_view caption);

// What run i, whose measured ink is ink, may ink drawn at any device pixel ratio (see
// TCanvas::InkReach), relative to its cell: the box of a label holds that. The canvas is
// left in run i's font.
TRect ReachOf(TCanvas& canvas, const TPassLayout& layout, std::size_t i, std::string_view caption, const TRect& ink);

// The box of everything placed, grown by what is included.
struct TExtentBox {
    std::int64_t Left = INT64_MAX, Top = INT64_MAX, Right = INT64_MIN, Bottom = INT64_MIN;
    void Include(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b)
    {
        Left = std::min(Left, l);
        Top = std::min(Top, t);
        Right = std::max(Right, r);
        Bottom = std::max(Bottom, b);
    }
};

// Where item i is placed from the base line (wherever a placement keeps it).
using TPlaceOf = std::function<TPassLayout::TPos(std::size_t)>;

// Underline and strike-out: one line per stretch of decorated runs outside fractions, at
// the place the stretch's base font has for it. outerFont(i) is kNoSlot for a run on the
// line itself, else the font that the outermost script (or construct) it stands in
// follows. The lines are found twice rather than kept while the box grows: here each
// joins the box; Settle finds them again in the settled box.
using TOuterFont = std::function<std::uint32_t(std::size_t)>;
void Decorate(const TPassLayout& layout, const TPlaceOf& pos, const TOuterFont& outerFont, TExtentBox& box);

// Gives every item its place in the label from its place from the base line, the box's
// top-left corner at 0, 0, records the decorations (see Decorate) in the label, draws the
// decorated runs without their own, and sets the extents (box and base line). pos(i) is
// read before item i is written and never after. Returns the box as placed (1 by 1 at
// 0, 0 when nothing was drawn).
TExtentBox Settle(TPassLayout& layout, const TPlaceOf& pos, const TOuterFont& outerFont, TExtentBox box);

} // namespace fine

} // namespace tessarel
