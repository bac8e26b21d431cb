#pragma once
// A canvas that writes SVG elements: what the Qt canvas paints, as well-formed XML with
// exact coordinates. A run is text or outlines (<path>, which need no font to be seen).
//
// Text is placed glyph by glyph, each character (or cluster: a character with its marks)
// in a <tspan> of its own at the x where the PNG draws it, so that a viewer's advances,
// kerning and bidirectional layout cannot move it; the characters stay in the order of
// the text. Each is named in the face the PNG draws it from, first in a family list that
// ends in a generic family. A cluster a viewer cannot set by itself as the run sets it (a
// ligature, a letter joined to its neighbours, a glyph with no character of its own) is
// written as outlines, its characters as invisible text over them. Lines (bars,
// underline, strike-out) are rectangles over exactly the pixel rows the raster canvas
// fills.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QPainterPath>
#include <QString>

#include "tessarel/graphics/Canvas.h"
#include "tessarel/qt/QtCanvas.h"

namespace tessarel {
class TQtFont;
}

class TSvgCanvas : public tessarel::TCanvas {
public:
    // deviceScale: the device pixels a label pixel takes where the picture is shown (its
    // lines fill whole device pixel rows, as the raster canvas's do).
    // deviceScale: the device pixels a label pixel takes where the picture is shown (the
    // raster canvas draws text decoration otherwise at 1x than under a scale).
    explicit TSvgCanvas(bool paths, double deviceScale = 1) : FPaths(paths), FDeviceScale(deviceScale) {}
    // The elements written so far.
    const std::string& Body() const { return FBody; }

    // A number as SVG writes it: no exponent, integers without a point, else as many
    // decimals as it takes (up to 6).
    static std::string Number(double value);
    // Text for element content or attribute values; characters XML 1.0 cannot carry
    // are left out.
    static void AppendEscaped(std::string& out, std::u16string_view text);

    // The metrics of the fine layout, as the Qt canvas measures them.
    tessarel::TFontMetrics FontMetrics() override;
    tessarel::TRect InkBounds(std::string_view text, std::int32_t advance) override;
    tessarel::TRect InkReach(std::string_view text, std::int32_t advance, const tessarel::TRect& ink) override;

    // One piece of a run: characters at the origin of their first glyph, or outlines.
    struct TPiece {
        QString Text;            // what it shows (for outlines: the invisible text; may be empty)
        double X = 0;            // in label pixels
        std::string Family;      // the font-family list, escaped for an attribute
        bool Bold = false;       // font-weight bold
        bool Overstrike = false; // drawn again a little to the right (bold of a one-weight face)
        bool AsOutline = false;
        QPainterPath Outline;    // placed in label pixels
    };

protected:
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override;
    std::int32_t DoTextWidth(std::string_view text) override;
    std::int32_t DoTextHeight(std::string_view text) override;
    void DoLine(tessarel::TPoint from, tessarel::TPoint to) override;
    void DoFillRect(const tessarel::TRect& rect) override;
    std::int32_t DoPairKerning(std::string_view before, std::string_view after) override;

private:
    // The measuring canvas as this one stands: its font, encoding and fine runs.
    tessarel::TMeasuringCanvas& Measure();
    void Rect(double left, double top, double width, double height, const std::string& fill);
    void BytePieces(const tessarel::TQtFont& font, std::int32_t x, double baseline, std::string_view text, bool fineRun,
                    std::vector<TPiece>& pieces);
    void EmboldenedPiecesUtf8(const tessarel::TQtFont& font, std::int32_t x, double baseline, std::string_view text,
                              std::vector<TPiece>& pieces);
    void LaidOutPieces(const tessarel::TQtFont& font, std::int32_t x, double baseline, std::string_view text, bool utf8,
                       bool kerned, std::vector<TPiece>& pieces);
    // Where a viewer that sets the cluster's characters by themselves puts their first
    // glyph's origin relative to the run's, at the drawn size; false when it would draw
    // other glyphs or place them otherwise than the run does.
    bool SetAlone(const QFont& font, const QString& text, const QList<QGlyphRun>& glyphs, double& origin);
    void WritePieces(const std::vector<TPiece>& pieces, const tessarel::TQtFont& font, double baseline,
                     const std::string& fill);
    void WriteLines(const tessarel::TQtFont& font, double x, double baseline, double width, bool byQt, const std::string& fill);

    bool FPaths;
    double FDeviceScale;
    std::string FBody;
    int FNextId = 1;
    tessarel::TMeasuringCanvas FMeasure;
    // SetAlone's answers, by font and characters.
    struct TAlone {
        bool Same = false;
        double Origin = 0;
        QGlyphRun Glyphs;
    };
    std::unordered_map<std::u16string, TAlone> FAlone;
};
