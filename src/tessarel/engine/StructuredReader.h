#pragma once
// The structured reader's state (see Structured.h) and the helpers its constructs use.
// One reader lives for one pass.

#include <cmath>
#include <string_view>
#include <vector>

#include "Structured.h"

namespace tessarel {

class TStructuredReader {
public:
    TStructuredReader(TFormulaEngine& engine, TPass& pass);
    void Read();

    // --- for the constructs (StructuredConstructs.cpp) ---
    structured::TNode& Node(std::int32_t n) { return FNodes[static_cast<std::size_t>(n)]; }
    const structured::TBox* BoxOf(std::int32_t n) const
    {
        return n < 0 ? nullptr : &FNodes[static_cast<std::size_t>(n)].Box;
    }
    // The metrics of a font of the layout, measured on first use.
    const TFontMetrics& MetricsOf(std::uint32_t font);
    // A bar (a filled band) or a stroke (a line with a pen) drawn in a construct, from its
    // origin, in the current font's colour.
    void AddBar(std::int32_t owner, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t height);
    void AddStroke(std::int32_t owner, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                   std::int64_t width);
    // A run of text in the current font owned by a node, its cell's top-left corner at
    // (x, top) from the node's origin; returns its item. Text that is not a piece of the
    // caption must hold a character reference.
    std::size_t AddRun(std::int32_t owner, std::string_view text, std::int64_t x, std::int64_t top);
    // A run at the pen of a row, in the current font or in the given one; the row's box
    // grows by it.
    void RowRun(std::int32_t row, std::string_view text);
    void RowRun(std::int32_t row, std::string_view text, const TFont& font);
    // Names the items drawn since item `first` as one construct of the node (a radical, an
    // accent, a delimiter, a sign) for the canvases that record it; its box is what those
    // items cover, what a radical covers is from the node's origin. A name that is a piece
    // of the caption is kept as its place in it.
    void Mark(std::int32_t owner, TConstruct::TKind kind, std::string_view name, std::size_t first,
              TPassLayout::TBlock covers = {}, std::int64_t thickness = 0);
    std::int32_t NewNode(structured::TKind kind, std::uint8_t variant, std::int32_t parent);
    // Moves a run's cell to another top (from its owner's origin).
    void SetRunTop(std::size_t item, std::int64_t top) { FRel[item].Y = top; }
    // Moves a run's cell to (x, top) from its owner's origin.
    void SetRunPlace(std::size_t item, std::int64_t x, std::int64_t top)
    {
        FRel[item].End += x - FRel[item].X;
        FRel[item].X = x;
        FRel[item].Y = top;
    }
    // The ink of text (bytes as the canvas takes them) in a font, from its cell's top-left
    // corner, and its advance; nothing of it is drawn.
    TRect MeasureInk(const TFont& font, std::string_view text, std::int32_t& advance);
    // The math axis of a font of the layout, above the base line: the middle of the "="
    // sign's ink as the canvas measures it (so that what is centred on the axis by its ink
    // is centred on the "=" beside it), or the metrics' axis where the canvas has no glyphs.
    std::int64_t AxisOf(std::uint32_t font);
    // The row being read stands on the line, or only in radicands, accents and brackets
    // there: not in a script, a limit, an index or a fraction's part (TeX's display style).
    bool InDisplayStyle() const;
    // The current font becomes the given one until PopFont.
    void PushFont(const TFont& font);
    void PopFont();
    TPassLayout& Layout() { return FPass.Layout; }
    TFormulaEngine& Engine() { return FEngine; }
    TPass& Pass() { return FPass; }

private:
    struct TFrame {
        enum TEnd : std::uint8_t { Top, Brace, Tag, Right };
        std::int32_t Row = 0;
        TEnd End = Top;
        std::int32_t Construct = -1; // the construct this row is an argument of
        std::uint8_t Arg = 0;
        std::size_t OpenAt = 0;      // where what opened it is
        std::uint32_t Tags = 0;      // font tags opened in this row and still open
        std::uint32_t Literal = 0;   // braces of its text still open
        std::size_t LiteralAt = 0;   // the outermost of them
        std::size_t FontDepth = 0;   // the font stack's depth when it opened
        // The last script of this row, where its closing tag ended, and the row's box
        // before it (a script directly after it stacks with it).
        std::int32_t LastScript = -1;
        std::size_t LastScriptEnd = std::string_view::npos;
        structured::TBox BeforeScript;
        // What the runs of this row stand in, as the walk tells the runs it draws: the
        // script (an entry of the layout's nodes), the fraction and its part (an entry of
        // the layout's fractions; 1 numerator, 2 denominator). A row inherits them from
        // the row it opens in, unless it is a script or a fraction's part itself.
        std::int32_t Script = -1;
        std::int32_t Fraction = -1;
        std::uint8_t Part = 0;
        // The lowest ink of the fractions standing in this row (below its base line).
        std::int64_t FractionInk = INT64_MIN;
    };

    TFrame& Current() { return FFrames.back(); }
    // How far a script starts beyond the width of the row it follows (see
    // fine::ItalicCorrection): as the fine placement starts a superscript.
    std::int64_t SuperscriptStart(std::int32_t script, const structured::TBox& row);
    void PushFrame(TFrame frame);
    // The current frame is done: the one below becomes current again.
    void PopFrame();
    // A frame for a row opened in the current one, standing in what it stands in.
    TFrame Inherited() const;
    void PopFonts(std::size_t depth);
    // A new item was made: the thin space after a fraction that it follows is decided.
    void SettleThin(std::size_t item);
    // A row that ends with a thin space after a fraction still open keeps it, unless it is
    // a script: what follows the script decides.
    void EndRow(const TFrame& done);

    void Text(std::size_t from, std::size_t to);
    // The '>' of a tag at `at`, or npos when the '<' is text.
    std::size_t TagEnd(std::size_t at) const;
    void Tag(std::size_t at, std::size_t end);
    void OpenScript(std::size_t at, bool raises);
    void CloseScript(std::size_t end);
    // A backslash and a name at `at`; returns where reading goes on.
    std::size_t Construct(std::size_t at);
    std::size_t OpenArgs(std::int32_t node, std::size_t at, std::string_view name, std::size_t nameEnd,
                         std::uint8_t minArgs);
    // fraction: the entry of the layout's fractions the argument's runs stand in.
    void OpenArg(std::int32_t construct, std::uint8_t arg, std::size_t at, std::int32_t fraction);
    // The row being read stands in a fraction's part.
    bool InFractionPart() const;
    // The innermost frame of the row being read that sets its style (not a radicand, an
    // accent's argument or a bracket's inside); nullptr when that is the line.
    const TFrame* StyleFrame() const;
    // A '}' that no brace of the text matches, at `at`; returns where reading goes on.
    std::size_t CloseBrace(std::size_t at);
    std::size_t Right(std::size_t at, std::size_t nameEnd);
    // The named reference at `at` (an '&') and where it ends; nothing when it is none.
    const structured::TNamedReference* NamedAt(std::size_t at, std::size_t& end) const;
    void EmitNamed(const structured::TNamedReference& reference);
    std::size_t Left(std::size_t at, std::size_t nameEnd);
    // The delimiter after \left or \right at `at`: its length in the caption (0 for '.'),
    // and where reading goes on.
    std::size_t Delimiter(std::size_t at, std::size_t construct, std::string_view name, std::uint8_t& length) const;
    // A closed node joins the current row at its pen.
    void Append(std::int32_t node);
    // The construct has all its arguments: it is laid out and joins the current row.
    void Finish(std::int32_t construct);
    void Place();

    // Tells a canvas that reads the structure where a construct begins, where its next
    // argument begins and where it ends (see TStructureStep); a delimiter is a piece of
    // the caption.
    void Step(TStructureStep::TStep step, std::string_view name, std::uint8_t argument = 0,
              std::size_t delimiter = 0, std::uint8_t length = 0);

    [[noreturn]] void Fail(std::string_view what, std::size_t at) const;

    TFormulaEngine& FEngine;
    TPass& FPass;
    std::string_view FText;
    // Held in chunks, as the layout's items are: a caption of many constructs never holds
    // old and new storage at once while they grow.
    TChunked<structured::TNode> FNodes;
    std::vector<TFrame> FFrames;
    // Per item: its position from its owner's origin (a stroke: X, Y its first end, End the
    // X of its second, whose Y is Y + the item's Advance).
    TChunked<TPassLayout::TPos> FRel;
    AnsiString FKey;
    AnsiString FScratch;
    // The thin space after the last fraction, until the next item shows whether the
    // writer typed a blank there: the row it widens, the fraction and part that row stands
    // in (-1 and 0 for none), and how much.
    std::int32_t FThinRow = -1;
    std::int32_t FThinFraction = -1;
    std::uint8_t FThinPart = 0;
    std::int64_t FThin = 0;
    std::vector<std::int64_t> FAxes; // per font of the layout, INT64_MIN: not measured
    std::int32_t FColorEntry = -1;   // the entry of Fractions the last bar took its colour from
    // The row whose run is the last item made, while nothing but an empty script has joined
    // it since: the next run of that row is kerned against that one.
    std::int32_t FKernRow = -1;
    bool FTellsSteps = false;        // the canvas reads the structure: steps are kept
};

namespace structured {

constexpr std::size_t npos = std::string_view::npos;

inline std::int64_t Share(double share, std::int64_t em) { return std::llround(share * static_cast<double>(em)); }

// The box grows by what reaches so far above and below its base line (cells).
void CoverCell(TBox& box, std::int64_t ascent, std::int64_t descent);
// ... and by ink from left to right, so far above and below its base line.
void CoverInk(TBox& box, std::int64_t left, std::int64_t ascent, std::int64_t right, std::int64_t descent);
// The box grows by a child whose origin is at (x, child.Y).
void Cover(TBox& box, const TNode& child, std::int64_t x);
// ... and by a band from top to bottom, from left to right (ink).
void CoverBand(TBox& box, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);

// Each construct: what it draws when it opens (an operator's sign), and its layout once
// its arguments are read (StructuredConstructs.cpp).
void OpenOperator(TStructuredReader& reader, std::int32_t node);
void LayFraction(TStructuredReader& reader, std::int32_t node);
void LayRadical(TStructuredReader& reader, std::int32_t node);
void LayAccent(TStructuredReader& reader, std::int32_t node);
void LayOperator(TStructuredReader& reader, std::int32_t node);
void LayFence(TStructuredReader& reader, std::int32_t node);

} // namespace structured

} // namespace tessarel
