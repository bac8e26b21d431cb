#pragma once
// A canvas that writes SVG elements: what the Qt canvas paints, as well-formed XML with
// exact coordinates. Runs are <text> in the fonts fontconfig knows (each with a generic
// family after it), or outlines (<path>) that need no font to be seen. A one-pixel bar
// is a rectangle over exactly the pixel row the raster canvas fills.

#include <string>
#include <string_view>

#include "tessarel/graphics/Canvas.h"
#include "tessarel/qt/QtCanvas.h"

class TSvgCanvas : public tessarel::TCanvas {
public:
    explicit TSvgCanvas(bool paths) : FPaths(paths) {}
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

    bool FPaths;
    std::string FBody;
    tessarel::TMeasuringCanvas FMeasure;
};
