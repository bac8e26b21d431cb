#pragma once
// TFont to QFont, with the metrics the canvases need, cached by the font's attributes.
//
// Height < 0 is the character height in pixels (QFont::setPixelSize(-Height)); Height > 0
// the cell height (the pixel size whose ascent plus descent comes closest to it without
// exceeding it); 0 a default size. Face names are matched without regard to case, and
// the faces of Windows that Linux lacks are drawn with metric-compatible substitutes.
//
// ANSI text is laid out as the platform's TextOut does: no kerning and no ligatures, so that
// the width of a text is the sum of the widths of its characters. That makes measuring a
// table lookup per byte, and it is what lets a long run be measured in 64 bits.
//
// UTF-8 text is shaped as Qt's text layout shapes it (still without kerning): combining
// marks sit on their base, right-to-left runs come in the order of the bidirectional
// algorithm, Arabic letters join, and the advance and the ink are those of the glyphs.

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRawFont>
#include <QString>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tessarel/graphics/Font.h"
#include "tessarel/rtl/SysUtils.h"
#include "tessarel/Global.h"

namespace tessarel {

// A UTF-8 run as Qt's text layout shapes it, at the font's drawn size: its glyphs in visual
// order, placed from the run's origin on the base line.
struct TShapedRun {
    struct TPiece {
        QGlyphRun Glyphs;
        double Left = 0, Right = 0; // the horizontal extent of the piece's glyphs and ink
    };
    // A piece of the text shaped by itself: its bytes, where it starts on the line and the
    // horizontal extent of its glyphs and ink.
    struct TChunk {
        std::size_t From = 0, To = 0;
        double X = 0, Left = 0, Right = 0;
    };
    // Every glyph of a short run; a long run keeps only its chunks, shaped again where drawn.
    std::vector<TPiece> Pieces;
    std::vector<TChunk> Chunks;
    std::int64_t Advance64 = 0; // in 1/64 pixel
    QRectF Ink;                 // the box of every glyph's ink; empty when nothing is inked
};

// One grapheme cluster of a run that Qt's text layout sets (a character with the marks
// that follow it), with the glyphs that show it, at the font's drawn size.
struct TGlyphCluster {
    qsizetype From = 0, To = 0; // its characters in the run's text, in UTF-16 units
    // Its glyphs, a run per face, placed from the run's origin on the base line; none for
    // characters that draw nothing.
    QList<QGlyphRun> Glyphs;
};

// Qt's font engines draw glyphs only up to a limited pixel size (larger requests fail
// with empty metrics). A font larger than this is drawn at this size, while its metrics
// (advances, ascent, descent) are scaled linearly to the requested size, so that the
// layout keeps the requested font's proportions. Widths that then leave the 32-bit range
// raise ERangeError.
constexpr int kMaxDrawPixelSize = 16384;
// The pixel size of a font whose Height is 0 (8 points at 96 pixels per inch).
constexpr int kDefaultPixelSize = 11;

// The face Qt is asked for in place of a face name ("Arial" -> "Liberation Sans", ...);
// the name itself when it has no substitute.
TESSAREL_EXPORT QString SubstituteFace(std::string_view faceName);

class TESSAREL_EXPORT TQtFont {
public:
    ~TQtFont();

    // Unique per cache entry, so that a canvas can tell whether its painter already holds
    // this font without keeping a reference to it.
    std::uint64_t Id() const { return FId; }

    // The font as Qt draws it (at DrawPixelSize()).
    const QFont& Font() const { return FFont; }
    const QFontMetrics& Metrics() const { return FMetrics; }

    // The pixel size the font asks for, and the one it is drawn at (smaller only beyond
    // kMaxDrawPixelSize).
    std::int64_t PixelSize() const { return FPixelSize; }
    int DrawPixelSize() const { return FDrawPixelSize; }

    // Metrics at the requested size; ERangeError when one leaves 32 bits.
    std::int32_t Ascent() const;
    std::int32_t Descent() const;
    // The cell height: ascent plus descent, what the platform's text height is.
    std::int32_t CellHeight() const;
    // The same in 64 bits, for drawing, which does not fail on them.
    std::int64_t Ascent64() const { return FAscent; }
    std::int64_t CellHeight64() const { return FAscent + FDescent; }

    // The characters of each byte in this font.
    const std::array<char16_t, 256>& Chars() const { return *FChars; }
    void Convert(std::string_view bytes, QString& out) const;

    // The advance width of the bytes at the requested size. ERangeError beyond 32 bits.
    std::int32_t Advance(std::string_view bytes) const;
    // The advance of the bytes at the drawn size, in 1/64 pixel.
    std::int64_t DrawnAdvance64(std::string_view bytes) const;
    // The drawn advance of one byte, in 1/64 pixel.
    std::int64_t ByteAdvance64(unsigned char byte) const;
    // Drawn 1/64 pixels to pixels at the requested size.
    std::int32_t ToRequested(std::int64_t drawn64) const;

    // UTF-8 text (see QtText.h), shaped as a whole (see above).
    void ConvertUtf8(std::string_view utf8, QString& out) const;
    std::int32_t AdvanceUtf8(std::string_view utf8) const;
    std::int64_t DrawnAdvanceUtf8_64(std::string_view utf8) const;
    // The run shaped; the reference stays valid until the next call for this font. Text is
    // shaped in chunks of at most kShapeChunk characters (fewer in very large fonts), ending
    // where a character ends with its marks, one after the other: bidirectional reordering
    // stays within a chunk. A run of more than kLongRun bytes keeps only its chunks.
    const TShapedRun& ShapeUtf8(std::string_view utf8) const;
    // The glyphs of one chunk of a long run (utf8 is the whole run).
    void ShapeChunk(std::string_view utf8, const TShapedRun::TChunk& chunk, TShapedRun& out) const;
    static constexpr std::size_t kShapeChunk = 4096, kLongRun = 4096;
    // The shaped runs a font keeps (see ShapeUtf8): at most this many, of at most this many
    // bytes with their glyphs.
    static constexpr std::size_t kMaxKeptRuns = 2048, kMaxKeptShapeBytes = 512 * 1024;

    // The run as glyphs of one face, placed at the byte advances above: what
    // QPainter::drawText draws for it, without its text layout. Fills the glyph indexes
    // and their offsets from the run's start, and returns the face; nullptr when the run
    // has to go through drawText: a byte Qt draws from a fallback face or not at all, bytes
    // of different faces, a decorated (underlined, struck-out) or scaled font. The face
    // stays at its address while the font lives (with Id() it tells faces apart).
    const QRawFont* Glyphs(std::string_view bytes, std::vector<quint32>& glyphs, std::vector<QPointF>& offsets) const;

    // The Symbol face: a byte whose character the face lacks, or that Qt would read
    // through the face's own byte encoding, is drawn and measured in the fallback font
    // (the substitute's second family, with Qt's font fallback behind it).
    bool UsesFallback(unsigned char byte) const { return FFromFallback[byte]; }
    // The font for a byte: Font(), or the fallback font where UsesFallback.
    const QFont& FontFor(unsigned char byte) const { return UsesFallback(byte) ? *FFallback : FFont; }
    bool HasFallback() const { return FFallback != nullptr; }
    const QFont* FallbackFont() const { return FFallback.get(); }
    // A byte the Symbol face draws by the glyph of its private-use alias, which Qt's text
    // layout does not draw: the glyph (0 for any other byte), drawn from SymbolFace().
    quint32 AliasGlyph(unsigned char byte) const { return FAliasGlyph[byte]; }
    const QRawFont& SymbolFace() const { return FSymbolFace; }
    // Kerning (canvases with Kerning() on, the fine layout's): a run of a face that draws
    // every byte itself, at its own size and weight, measured and drawn as Qt's shaping
    // sets the string with the face's pair kerning. KernedX64 gives the drawn x of each
    // character from the run's start (one more entry: the run's advance), in 1/64 pixel.
    bool Kerns(std::string_view text) const;
    const QFont& KernedFont() const;
    std::int64_t KernedAdvance64(std::string_view text, bool utf8) const;
    void KernedX64(std::string_view text, std::vector<std::int64_t>& x64) const;
    // The ink of a kerned UTF-8 run, as drawn (ShapeUtf8's ink is the unkerned run's).
    QRectF KernedInkUtf8(std::string_view utf8) const;
    // The kerned UTF-8 run shaped, its glyphs placed as drawn.
    TShapedRun KernedRunUtf8(std::string_view utf8) const;

    // Whether the canvases set the run with Qt's text layout rather than byte by byte:
    // kerned runs, UTF-8 runs and code pages of scripts that Qt shapes.
    bool LaysOut(std::string_view text, bool utf8, bool kerned) const { return kerned || utf8 || !FAdditive; }
    // Such a run as the canvases set it (the same fonts, chunks and direction), its text
    // and its clusters in the order of the text. The font it is set in is LayoutFont.
    void LayOutClusters(std::string_view text, bool utf8, bool kerned, QString& string,
                        std::vector<TGlyphCluster>& clusters) const;
    const QFont& LayoutFont(bool utf8, bool kerned) const;

    // Bold asked of a face that has one weight: the canvas draws it emboldened by
    // overstriking, offset by this many pixels (0: the face itself is bold enough).
    double SyntheticBoldOffset() const { return FBoldOffset; }

    // Fine runs (canvases with Kerning() on) of the fonts Kerns() leaves out: the Symbol
    // face, a font drawn smaller than asked, and bold of the one-weight Symbol face.
    // Each byte is placed by its advance, the face's kerning of each pair inside the run
    // (pairs of one face: the Symbol face's own glyphs, or its fallback font's) and, for
    // such a bold, an advance grown by the emboldening. Fills the drawn x of each byte
    // from the run's start (one more entry: the run's advance), in 1/64 pixel, and says
    // whether that differs from the byte advances at all.
    bool FineX64(std::string_view bytes, std::vector<std::int64_t>& x64) const;
    // The advance a fine run takes (kerned, emboldened), in drawn 1/64 pixel; false when
    // it is the run's plain advance.
    bool FineAdvance64(std::string_view text, bool utf8, std::int64_t& advance64) const;
    // The face's kerning of the last character of `before` and the first of `after`, in
    // drawn 1/64 pixel: what a fine run of both would move the second by. 0 where a fine
    // run is not kerned (UTF-8 in the Symbol face, scripts Qt shapes as whole strings)
    // and between characters of two faces (the Symbol face and its fallback font).
    std::int64_t PairKern64(std::string_view before, std::string_view after, bool utf8) const;
    // Bold of the one-weight Symbol face in fine runs: the outline of the byte's glyph
    // grown by EmboldenStrength() pixels sideways and upwards, as FreeType emboldens a
    // glyph, its left side and base line kept; the byte's advance grows with it. Not
    // for the bytes of the fallback font, which has a bold of its own. In drawn pixels,
    // the origin on the base line.
    double EmboldenStrength() const { return FBoldOffset > 0 ? FDrawPixelSize / 24.0 : 0; }
    // The advance an emboldened glyph gains, in drawn 1/64 pixel: the strength rounded up
    // to whole pixels, as a hinted bold's advance is whole. So the letters keep at least
    // the face's gap between them, whatever the size.
    std::int64_t EmboldenAdvance64() const
    {
        return FBoldOffset > 0 ? 64 * static_cast<std::int64_t>(std::ceil(EmboldenStrength())) : 0;
    }
    bool Emboldens(unsigned char byte) const { return FBoldOffset > 0 && !UsesFallback(byte); }
    const QPainterPath& EmboldenedGlyph(unsigned char byte) const;
    // Its ink box, in whole drawn pixels.
    QRect EmboldenedBox(unsigned char byte) const;
    // The same for a glyph of the Symbol face by its index.
    const QPainterPath& EmboldenedGlyphIndex(quint32 glyph) const;
    // UTF-8 fine runs of that bold (up to kLongRun bytes): the glyphs of the shaped run,
    // those of the Symbol face emboldened, each glyph pushed right by the growth of the
    // emboldened ones before it. Returns the run's advance (drawn 1/64 pixel) and, when
    // asked, every glyph with its place from the run's origin on the base line.
    struct TFineGlyph {
        QRawFont Face;
        quint32 Glyph = 0;
        QPointF At;
        bool Emboldened = false;
    };
    bool EmboldensUtf8(std::string_view utf8) const { return FBoldOffset > 0 && !utf8.empty() && utf8.size() <= kLongRun; }
    std::int64_t FineGlyphsUtf8(std::string_view utf8, std::vector<TFineGlyph>* glyphs) const;

private:
    friend class TQtFontCache;
    TQtFont(std::uint64_t id, const QFont& font, std::int64_t pixelSize, int drawPixelSize,
            const std::array<char16_t, 256>& chars, bool additive);

    std::uint64_t FId;
    QFont FFont;
    mutable std::unique_ptr<QFont> FShapingFont; // FFont with Qt's shaping of every script, made on first use
    QFontMetrics FMetrics;
    QFontMetricsF FMetricsF;
    std::int64_t FPixelSize;
    int FDrawPixelSize;
    std::int64_t FAscent = 0;
    std::int64_t FDescent = 0;
    const std::array<char16_t, 256>* FChars;
    // Code pages of scripts that Qt shapes (Hebrew, Arabic, Thai, Vietnamese) are measured
    // as whole strings; every other one byte by byte.
    bool FAdditive;
    mutable std::array<std::int32_t, 256> FAdvance64; // -1: not measured yet
    mutable QString FScratch;
    // Glyphs: the face (index into FFaces) and glyph of each byte as Qt lays it out by
    // itself; kGlyphUnknown until looked up, kGlyphNone for a byte drawText must draw.
    static constexpr std::int16_t kGlyphUnknown = -2, kGlyphNone = -1;
    static constexpr std::size_t kMaxFaces = 8;
    void LookUpGlyph(unsigned char byte) const;
    void LookUpPrimaryGlyphs() const;
    // Whether the Symbol face kerns any pair of its own glyphs (looked up once).
    bool SymbolFaceKerns() const;
    // FineX64's walk; x64 may be null, when only the advance is wanted.
    bool FineWalk(std::string_view bytes, std::vector<std::int64_t>* x64, std::int64_t& advance64) const;
    // The face (or kGlyphNone) and glyph of a character, found as LookUpGlyph finds them.
    std::int16_t FindGlyph(char32_t c, quint32& glyph, const QFont& font) const;
    // Shapes the text on one line with its origin at originX, adding its glyphs and ink to
    // out; returns its advance at the drawn size.
    double ShapeText(std::string_view utf8, double originX, TShapedRun& out) const;
    // Runs shaped lately (a pass measures, inks and draws each run in turn), bounded.
    struct TTextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    mutable std::unordered_map<std::string, std::unique_ptr<TShapedRun>, TTextHash, std::equal_to<>> FShaped;
    mutable std::size_t FShapedBytes = 0;
    mutable std::unique_ptr<TShapedRun> FLastLongRun;
    mutable std::string FLastLongKey;
    bool FGlyphRuns;
    mutable bool FPrimaryLookedUp = false;
    mutable std::array<std::int16_t, 256> FGlyphFace;
    mutable std::array<quint32, 256> FGlyphIndex;
    mutable std::vector<QRawFont> FFaces;
    // Only for the Symbol face: the face itself, the glyphs it holds under a private-use
    // alias (0: none), and the font of the bytes it lacks.
    QRawFont FSymbolFace;
    std::array<quint32, 256> FAliasGlyph{};
    std::unique_ptr<QFont> FFallback;
    std::unique_ptr<QFontMetricsF> FFallbackMetricsF;
    std::array<bool, 256> FFromFallback{};
    bool FHasFallbackBytes = false;
    mutable std::int8_t FSymbolKerns = -1;
    double FBoldOffset = 0;
    mutable std::unique_ptr<QFont> FKerned;
    mutable std::unique_ptr<QFont> FKernedFallback;
    // Pairs measured for PairKern64 (by their two characters, bytes or code points).
    mutable std::unordered_map<std::uint64_t, std::int32_t> FPairKerns;
    struct TEmboldened;
    mutable std::unique_ptr<TEmboldened> FEmboldened;
};

// The Qt font of a TFont. The reference stays valid until the next call (the cache is
// small and may drop entries); keep Id() rather than the reference. Every thread has fonts
// of its own: a reference is for the thread that asked for it.
TESSAREL_EXPORT const TQtFont& QtFont(const TFont& font);

// The face name of a font as Unicode, and a Unicode face name into a font (as ANSI bytes
// where the code page holds it, else as UTF-8).
TESSAREL_EXPORT QString FaceNameToQString(const TFont& font);
TESSAREL_EXPORT void SetFaceName(TFont& font, const QString& name);

// The QFont that draws a TFont (at most kMaxDrawPixelSize pixels).
TESSAREL_EXPORT QFont ToQFont(const TFont& font);

// A Qt font (a host widget's) as a TFont: its first family, its pixel size (a size in
// points at logicalDpi pixels per inch) as the character height, bold from demi-bold
// on, italic, underline and strike-out; character set and colour stay the default.
TESSAREL_EXPORT TFont FromQFont(const QFont& font, int logicalDpi);

// Drops every cached font (after the font set of the system changed; in tests): the calling
// thread's now, every other thread's at its next use of a font.
TESSAREL_EXPORT void ClearQtFontCache();
// Counts the calls of ClearQtFontCache: metrics measured before a change of it may differ.
TESSAREL_EXPORT std::uint64_t QtFontGeneration();

// Counts the fonts Qt has matched to find the pixel size of a cell height (Height > 0),
// in every thread: each costs milliseconds, so a new cell height may cost one at most.
TESSAREL_EXPORT std::uint64_t QtFontsMatchedForCells();

// Counts, in every thread, the glyph runs LayOutClusters has asked Qt for: one a piece of
// text it lays out, where it can read which characters each glyph shows, else one a
// cluster (each of which walks the whole piece).
TESSAREL_EXPORT std::uint64_t QtClusterGlyphQueries();

// Counts, in every thread, the pieces of text Qt's text layout has shaped into glyphs for a
// run (UTF-8 runs, kerned UTF-8 runs): a run a font still keeps shaped counts nothing.
TESSAREL_EXPORT std::uint64_t QtRunsShaped();

} // namespace tessarel
