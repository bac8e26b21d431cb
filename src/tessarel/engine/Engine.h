#pragma once
// TFormulaEngine: the drawing pass of a formula caption, apart from any widget. It walks
// the mark-up on a canvas, keeps what the walk found as a layout (runs with their fonts
// and positions, bars), places it (classic or fine) and replays it. The same caption,
// base font, options and canvas metrics replay the kept layout without walking again.
//
// An error of the walk (a bad number, a range error, ...) is raised after what the walk
// reached has been drawn, exactly as the label raises it. Nothing here is shared between
// engines: separate engines may run on separate threads.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "tessarel/graphics/Canvas.h"

namespace tessarel {

struct TPassLayout;
struct TPass;

struct TFormulaOptions {
    // Fine placement: one base line, scripts and fractions placed by shares of the em.
    bool Fine = false;
    // color="#rrggbb" and "#rgb" read red first (as HTML reads them) instead of with red
    // in the low byte.
    bool HtmlColors = false;
    // Measures metrics and ink of every run in classic placement too (the fine placement
    // always does), so that the box of everything drawn is known.
    bool Ink = false;
    // The structured reading: braces balance and constructs nest (roots, accents, limits,
    // growing brackets, stacked scripts, named references); placed as Fine places.
    bool Structured = false;

    friend bool operator==(const TFormulaOptions&, const TFormulaOptions&) = default;
};

// What the last pass that succeeded drew, in canvas coordinates.
struct TFormulaExtents {
    // Classic: the largest pen X reached after a run and the largest run bottom.
    std::int32_t ExtentX = 1, ExtentY = 1;
    // Classic: the top of the line's cell (below 1 when a fraction moved the line down).
    std::int32_t LineTop = 1;
    // Fine: the box of everything drawn (it starts at 0, 0) and its base line.
    std::int32_t BoxWidth = 1, BoxHeight = 1;
    std::int32_t Baseline = 0;
};

// The box of everything a layout draws, ink included (canvas coordinates, 64 bits).
struct TFormulaBox {
    std::int64_t Left = 0, Top = 0, Right = 1, Bottom = 1;
};

// The colour of a font tag's color attribute value (already lower-cased): "#" and
// hexadecimal digits with red in the low byte (with html: "#rrggbb" and "#rgb" red
// first), or a colour identifier without its "cl". EConvertError otherwise.
TESSAREL_EXPORT TColor ColorAttribute(std::string_view value, bool html = false);

class TESSAREL_EXPORT TFormulaEngine {
public:
    TFormulaEngine();
    ~TFormulaEngine();
    // A copy holds the same kept layout; nothing is shared.
    TFormulaEngine(const TFormulaEngine& other);
    TFormulaEngine& operator=(const TFormulaEngine& other);

    // One drawing pass: walks the caption (unless the kept layout holds it) and draws the
    // layout onto the canvas. Raises the walk's error after drawing what it reached.
    void Draw(TCanvas& canvas, std::string_view caption, TTextEncoding encoding, const TFont& font,
              const TFormulaOptions& options);

    // True when the kept layout stands for these inputs on a canvas with this metrics key.
    bool Holds(std::string_view caption, TTextEncoding encoding, const TFont& font, std::uint64_t metrics,
               const TFormulaOptions& options) const;
    // Draws the kept layout (which must hold) onto the canvas again.
    void Replay(TCanvas& canvas);

    const TFormulaExtents& Extents() const;
    // The box of everything the kept layout draws, cells, bars and (with ink measured)
    // ink included.
    TFormulaBox Box() const;
    // Lets go of the kept layout and of all storage a long caption made.
    void Release();

    // How many walks have run (a replay does not walk): for tests of the kept layout.
    std::uint64_t Walks() const { return FWalks; }

private:
    friend class TStructuredReader;
    void Walk(TPass& pass);
    void DrawFraction(TPass& pass, std::string_view numerator, std::string_view denominator, std::int32_t& X,
                      std::int32_t Y);
    void DrawTaggedText(TPass& pass, std::string_view text, std::int32_t& X, std::int32_t& Y);
    // Records one run at (X, Y) and returns the X after it.
    std::int32_t DrawTextRun(TPass& pass, std::string_view run, std::int32_t X, std::int32_t Y);
    void ParseTag(TPass& pass, std::string_view tag, std::int32_t& Y, bool opening);
    // Fine placement of a complete (or, after an error, partial) layout.
    void Place(TCanvas& canvas, std::string_view caption);
    // Draws the layout onto the canvas in the order the walk made it.
    void Replay(TCanvas& canvas, std::string_view caption, bool whole);
    // Draws item i of the layout (canvasFont: the font entry the canvas has).
    void DrawItem(TCanvas& canvas, std::string_view caption, std::size_t i, std::int64_t& canvasFont);

    TFont& CurrentFont() { return FFont; }
    // Pushes a copy of the current font; pops the current font.
    void PushFont();
    void PopFont();
    // The current font's entry in the layout's font table, added when new.
    std::uint32_t CurrentFontIndex();

    // The font stack: the font of the next run, and below it the fonts the open tags
    // will return to, as entries of the layout's font table (the base font at the bottom).
    TFont FFont;
    std::vector<std::uint32_t> FFontStack;
    // The lower-cased tag being interpreted; kept to spare an allocation per tag.
    AnsiString FKey;
    // The last pass's layout; its storage is reused by the next pass.
    std::unique_ptr<TPassLayout> FPassLayout;
    // The current font's table entry (-1: not looked up since the stack last changed) and
    // the entry the canvas font was last given.
    std::int64_t FCurrentFontIndex = -1;
    std::int64_t FCanvasFontIndex = -1;
    std::uint64_t FWalks = 0;
};

} // namespace tessarel
