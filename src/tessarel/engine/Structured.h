#pragma once
// The structured reading of a caption: braces balance, so constructs nest to any depth, and
// a small set of constructs beyond the fraction (roots, accents, operators with limits,
// growing brackets, stacked scripts, named references). The reader builds a tree of boxes
// as it goes, left to right, once: each run is measured when it is read and each construct
// is laid out when its last argument closes, relative to its own origin. A last step gives
// every item its place on the canvas. Runs and bars are the layout's own items; radicals
// and accents add strokes (bars with a pen width).
//
// Spacing follows the fine placement, so a caption without any of the new constructs is
// set exactly as the fine placement sets it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Engine.h"
#include "Layout.h"
#include "tessarel/rtl/SysUtils.h"

namespace tessarel {

// A caption whose structure cannot be read: an unbalanced brace, an unknown construct, a
// construct without its arguments, nesting too deep. The message says where (a character
// offset from 0).
class EStructureError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EStructureError"; }
};

// Constructs may nest this deep; deeper is an error, never a deep recursion.
constexpr std::size_t kMaxStructureDepth = 200;

// Reads the pass's caption the structured way into the pass's layout, placed as the fine
// placement places (base line at Extents.Baseline). On an error the layout is left empty.
void ReadStructured(TFormulaEngine& engine, TPass& pass);

namespace structured {

// A named character reference ("&alpha;"): the Unicode character, and the byte that draws
// it in an ANSI caption (in the Symbol face, unless the code page has it).
struct TNamedReference {
    std::string_view Name;
    std::uint32_t Unicode;
    std::uint8_t Ansi;
    bool Symbol;
};
const TNamedReference* FindNamedReference(std::string_view name);

enum class TKind : std::uint8_t { Row, Script, Fraction, Radical, Accent, Operator, Fence };

// Accents, operators and radicals come in variants.
enum TVariant : std::uint8_t {
    vNone = 0,
    vSuperscript, vSubscript,
    vSqrt, vRoot,
    vVec, vBar, vHat, vDot, vDdot,
    vSum, vProd, vInt, vLim,
};

// What a box covers around its origin (the left end of its base line): y grows downwards.
// Its extents are what it holds, exactly: a box whose content stays above its base line
// reaches less than nothing below it.
struct TBox {
    std::int64_t Width = 0, Ascent = 0, Descent = 0;
    // The extent of its ink (valid when Inked): left and right, above and below the base
    // line (from 0). A fraction's reaches a null delimiter's space beyond its bar on each
    // side, which what encloses it keeps clear.
    std::int64_t InkLeft = 0, InkRight = 0, InkAscent = 0, InkDescent = 0;
    bool Empty = true;
    bool Inked = false;
    bool Italic = false; // its last run is italic
    // The italic correction of the run that ends it (0 when something else does): where a
    // superscript after it starts beyond its width. A share of a font's em and its ink's
    // overhang: 32 bits hold it.
    std::int32_t Correction = 0;

};

// A caption of constructs makes a node every few bytes, so the fields are ordered to leave
// no padding: 120 bytes (1024 of them, a chunk, stay below the size from which the C
// library maps each block from the system).
struct TNode {
    TKind Kind = TKind::Row;
    std::uint8_t Variant = vNone;
    // A fence: the lengths of its two delimiters in the caption (0: none), at Delimiter.
    std::uint8_t DelimiterLength[2] = {0, 0};
    std::int32_t Parent = -1;
    std::uint32_t Font = 0;    // the font where it stands (a script: the font it follows)
    std::uint32_t At = 0;      // where it begins in the caption
    std::int64_t X = 0, Y = 0; // its origin from its parent's origin
    TBox Box;
    // The rows it takes (a fraction: numerator, denominator; a root: index, radicand; an
    // operator: lower, upper limit and its sign), or a stacked script's partner.
    std::int32_t Args[3] = {-1, -1, -1};
    std::uint32_t Delimiter[2] = {0, 0};
    // A fraction: its entry in the layout's fractions. A script: the layout's first item
    // in it, if it made one (-1 past 32 bits).
    std::int32_t Entry = -1;
};
static_assert(sizeof(TNode) == 120);

} // namespace structured

} // namespace tessarel
