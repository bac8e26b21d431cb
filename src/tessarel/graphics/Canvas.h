#pragma once
// The drawing surface seen by the system's code. Concrete canvases draw with Qt, only
// measure, or record what they are asked to draw.

#include <cstdint>
#include <string_view>

#include "Color.h"
#include "Font.h"
#include "tessarel/Global.h"

namespace tessarel {

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint& a, const TPoint& b) { return a.X == b.X && a.Y == b.Y; }
    friend bool operator!=(const TPoint& a, const TPoint& b) { return !(a == b); }
};

struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    std::int32_t Width() const { return Right - Left; }
    std::int32_t Height() const { return Bottom - Top; }
    friend bool operator==(const TRect& a, const TRect& b)
    {
        return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
    }
    friend bool operator!=(const TRect& a, const TRect& b) { return !(a == b); }
};

// The vertical metrics of a font as a canvas sets text in it, in pixels: ascent and descent
// of the cell, the x-height, the underline's thickness and the em (the font's pixel size);
// the math axis, the height of the centre of the "=" sign's ink above the base line, the
// underline's top below it and the strike-out's top above it, in 1/64 pixels.
struct TFontMetrics {
    std::int32_t Ascent = 0;
    std::int32_t Descent = 0;
    std::int32_t XHeight = 0;
    std::int32_t UnderlineThickness = 1;
    std::int32_t Em = 0;
    std::int32_t MathAxis64 = 0;
    std::int32_t UnderlinePos64 = 0;
    std::int32_t StrikeOutPos64 = 0;
};

// A construct of the structured reading whose strokes, bars or glyph follow on the canvas:
// a radical (the sign and its vinculum), an accent, a growing delimiter, or the sign of a
// sum or a product. Canvases that
// record name it; the others draw what follows as they draw any stroke, bar or text.
struct TConstruct {
    enum class TKind : std::uint8_t { Radical, Accent, Delimiter, Operator };
    TKind Kind = TKind::Radical;
    // An accent: "vec", "bar", "hat", "dot" or "ddot"; a delimiter: its text as written
    // ("(", "]", "|", "\{").
    std::string_view Name;
    // What its own strokes, bars or glyph cover (a radical: the sign and the vinculum; a
    // delimiter: its glyph's cell and ink).
    TRect Box;
    // A radical: what it covers, from the left to the right of its ink, and from the top
    // to the bottom of its cells and ink.
    TRect Covers;
    // A radical: the vinculum's thickness.
    std::int32_t Thickness = 0;
    TColor Color = clBlack;
};

// Where a construct of the structured reading begins, where its next argument begins and
// where it ends, told to canvases that read a caption aloud (ReadsStructure), between the
// runs in the order they are drawn. The construct's own strokes, bars and glyphs follow
// between BeginConstruct and EndConstruct as usual.
struct TStructureStep {
    enum class TStep : std::uint8_t { Begin, Argument, End };
    TStep Step = TStep::Begin;
    // The construct's name as written, lower case: "frac", "sqrt", "root", "vec", "bar",
    // "hat", "dot", "ddot", "sum", "prod", "int", "lim", or "left" for a pair of growing
    // brackets.
    std::string_view Name;
    // Argument: which one begins (0 the first, as written).
    std::uint8_t Argument = 0;
    // Begin and End of "left": the delimiter as written ("(", "]", "\{"; empty for ".").
    std::string_view Delimiter;
};

enum class TPenStyle : std::uint8_t { psSolid, psDash, psDot, psClear };
enum class TBrushStyle : std::uint8_t { bsSolid, bsClear };

struct TPen {
    TColor Color = clBlack;
    std::int32_t Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

// Flags of the platform's multi-line text drawing (DrawText), as plain labels use them.
enum TTextFlags : std::uint32_t {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
};

// The number of characters of UTF-8 text (every byte that does not continue a sequence).
TESSAREL_EXPORT std::size_t Utf8CharCount(std::string_view text);

class TESSAREL_EXPORT TCanvas {
public:
    virtual ~TCanvas() = default;

    TFont& Font() { return FFont; }
    TPen& Pen() { return FPen; }
    TBrush& Brush() { return FBrush; }

    TPoint PenPos() const { return FPenPos; }
    void MoveTo(std::int32_t x, std::int32_t y) { FPenPos = {x, y}; }
    // Draws a line with the pen from the pen position to (x, y), which becomes the pen position.
    void LineTo(std::int32_t x, std::int32_t y);

    // Writes text with the top-left corner of its cell at (x, y) in the canvas font and
    // leaves the pen at (x + the text's width, y). EIntOverflow when that leaves 32 bits.
    void TextOut(std::int32_t x, std::int32_t y, std::string_view text);
    std::int32_t TextWidth(std::string_view text);
    std::int32_t TextHeight(std::string_view text);

    // Fills the rectangle with the brush (nothing when the brush is clear).
    void FillRect(const TRect& rect);

    // Writes text whose advance the caller has measured on this canvas in the canvas font
    // (TextWidth): what TextOut draws, without measuring again. The pen goes to
    // (x + advance, y).
    void TextOutMeasured(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t advance);
    // A solid bar in the given colour (a fraction bar thicker than a line); brush and pen
    // stay as they are.
    void FillBar(const TRect& rect, TColor color) { DoFillBar(rect, color); }

    // Metrics of the canvas font. Canvases without real fonts give proportions of the
    // text height: ascent 4/5 of it, x-height 1/2, underline 1/14 (at least 1), the axis
    // half the x-height, the underline one pixel below the base line, the strike-out
    // on the axis.
    virtual TFontMetrics FontMetrics();
    // The box of the ink of text in the canvas font, relative to the top-left corner of
    // its cell, given the advance TextWidth measured: sideways from the first glyph's ink to
    // the last one's (inside the cell or, with overhangs, beyond it), above and below from
    // every glyph (accents); an empty rectangle when nothing
    // is inked (blanks). Without real glyphs: the cell.
    virtual TRect InkBounds(std::string_view text, std::int32_t advance);
    // ink, the box InkBounds gave, grown to hold the text's ink however finely it is
    // drawn: hinted to whole pixels, a glyph keeps its ink inside InkBounds only at one
    // device pixel a label pixel, while at two or more its outline shows as it is (a round
    // letter's overshoot below the base line). What a box of the whole label must hold.
    // Without real glyphs: ink.
    virtual TRect InkReach(std::string_view text, std::int32_t advance, const TRect& ink)
    {
        (void)text, (void)advance;
        return ink;
    }
    // Two canvases with the same non-zero key measure every text in every font alike, so
    // that a layout measured on one can be drawn on the other. 0: no such promise.
    virtual std::uint64_t MetricsKey() const { return 0; }
    // False when nothing drawn within the rectangle (label coordinates) can show, so that
    // a caller may leave it out. Canvases that record everything say true.
    virtual bool MayShow(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) const
    {
        (void)left, (void)top, (void)right, (void)bottom;
        return true;
    }
    // A rectangle: the inside filled with the brush, the outline drawn with the pen inside
    // [Left, Right) x [Top, Bottom), a band as wide as the pen. The pen stays where it is.
    virtual void Rectangle(const TRect& rect);

    // Plain-label text: single line or wrapped at word breaks inside rect. With DT_CALCRECT
    // nothing is drawn and rect's right and bottom are set to the extent of the text.
    virtual void DrawText(std::string_view text, TRect& rect, std::uint32_t flags);

    // The strokes, bars or glyph drawn between these two calls are the construct's (they
    // never nest). By default nothing: what follows is drawn as usual.
    virtual void BeginConstruct(const TConstruct& construct) { (void)construct; }
    virtual void EndConstruct() {}
    // A canvas that says true is told the structure of a structured caption (StructureStep)
    // as its runs are drawn; the others are not, and a pass for them keeps nothing of it.
    virtual bool ReadsStructure() const { return false; }
    virtual void StructureStep(const TStructureStep& step) { (void)step; }

    // How the texts given to the canvas read; ANSI unless set.
    TTextEncoding TextEncoding() const { return FTextEncoding; }
    void SetTextEncoding(TTextEncoding encoding) { FTextEncoding = encoding; }

    // Every byte (in UTF-8: every character) this many pixels wide (0: the font decides),
    // so that positions are the same on every machine. Heights stay as the fonts give them.
    void SetFixedAdvance(std::int32_t pixelsPerByte) { FFixedAdvance = pixelsPerByte; }
    std::int32_t FixedAdvance() const { return FFixedAdvance; }

    // Runs measured and drawn as fine typesetting sets them, where the canvas's fonts can
    // (the Qt canvases): with the face's pair kerning, and bold of a face that has one
    // weight as emboldened outlines with the bold advance; off unless set. The fine layout
    // sets it for its passes.
    void SetKerning(bool kerning) { FKerning = kerning; }
    bool Kerning() const { return FKerning; }
    // With Kerning() on: how far the first character of `after` moves from where it
    // would stand after `before` when both stand in one run of the canvas font (negative:
    // closer), by the face's kerning of that pair. 0 with fixed advances, for empty texts
    // and where the canvas or the font does not kern.
    std::int32_t PairKerning(std::string_view before, std::string_view after);

protected:
    // Draws text at (x, y) and returns its advance width in the canvas font.
    virtual std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) = 0;
    virtual std::int32_t DoTextWidth(std::string_view text) = 0;
    virtual std::int32_t DoTextHeight(std::string_view text) = 0;
    virtual void DoLine(TPoint from, TPoint to) = 0;
    virtual void DoFillRect(const TRect& rect) = 0;
    // Draws text of a known advance; by default as DoTextOut does.
    virtual void DoTextOutMeasured(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t advance);
    // By default: DoFillRect with a solid brush of the colour.
    virtual void DoFillBar(const TRect& rect, TColor color);
    // The kerning of the pair, when Kerning() is on and advances are the font's.
    virtual std::int32_t DoPairKerning(std::string_view before, std::string_view after)
    {
        (void)before, (void)after;
        return 0;
    }

private:
    TFont FFont;
    TPen FPen;
    TBrush FBrush;
    TPoint FPenPos;
    std::int32_t FFixedAdvance = 0;
    bool FKerning = false;
    TTextEncoding FTextEncoding = TTextEncoding::teAnsi;

    std::int32_t FixedWidth(std::string_view text) const;
};

} // namespace tessarel
