#include "RenderLabel.h"

#include "tessarel/rtl/Math.h"

using namespace tessarel;

void TRenderLabel::SetFixedSize(std::int32_t width, std::int32_t height)
{
    FAutoSize = false;
    // The label's bounds are a rectangle from (0, 0): its right and bottom must exist.
    (void)CheckedAdd(0, width);
    (void)CheckedAdd(0, height);
    FWidth = width;
    FHeight = height;
}

void TRenderLabel::PaintOn(TCanvas& canvas)
{
    canvas.Font().Assign(FFont);
    canvas.SetTextEncoding(FEncoding);
    if (!FTransparent) {
        canvas.Brush().Color = FColor;
        canvas.Brush().Style = TBrushStyle::bsSolid;
        canvas.FillRect({0, 0, FWidth, FHeight});
    }
    canvas.Brush().Style = TBrushStyle::bsClear;
    TFormulaOptions options = FOptions;
    options.Fine = FOptions.Fine || FOptions.Structured;
    FEngine.Draw(canvas, FCaption, FEncoding, FFont, options);
    if (!FAutoSize)
        return;
    // The sizes a formatted-text label takes after a pass, errors included.
    const TFormulaExtents& extents = FEngine.Extents();
    if (options.Fine) {
        FWidth = extents.BoxWidth;
        (void)RoundDiv(3LL * extents.ExtentY, 2);
        FHeight = extents.BoxHeight;
    } else {
        FWidth = extents.ExtentX;
        FHeight = RoundDiv(3LL * extents.ExtentY, 2);
    }
}
