/*
 * Paints a rectangle over the client area with a stored brush and pen. The setters for a single
 * attribute combine the new value with the stored others and hand the whole to SetBrush or SetPen,
 * which ask for a repaint only when something differs. The property setters reach them through
 * DesignerWrite.
 */
#include "Shape.h"

namespace tessarel {

TShape::TShape(QWidget* owner) : TGraphicControl(owner) { SetBounds(0, 0, 65, 65); }

void TShape::SetBrush(const TBrush& brush)
{
    if (brush.Color == FBrush.Color && brush.Style == FBrush.Style)
        return;
    FBrush = brush;
    Invalidate();
}

void TShape::SetBrushColor(TColor color) { SetBrush({color, FBrush.Style}); }
void TShape::SetBrushStyle(TBrushStyle style) { SetBrush({FBrush.Color, style}); }

void TShape::SetPen(const TPen& pen)
{
    if (pen.Color == FPen.Color && pen.Width == FPen.Width && pen.Style == FPen.Style)
        return;
    FPen = pen;
    Invalidate();
}

void TShape::SetPenColor(TColor color) { SetPen({color, FPen.Width, FPen.Style}); }
void TShape::SetPenWidth(std::int32_t width) { SetPen({FPen.Color, width, FPen.Style}); }
void TShape::SetPenStyle(TPenStyle style) { SetPen({FPen.Color, FPen.Width, style}); }

void TShape::Paint()
{
    TCanvas& canvas = Canvas();
    canvas.Brush() = FBrush;
    canvas.Pen() = FPen;
    canvas.Rectangle(ClientRect());
}

void TShape::SetBrushColorProperty(int value)
{
    DesignerWrite([&] { SetBrushColor(value); });
}

void TShape::SetBrushStyleProperty(int value)
{
    // Only 1 selects clear; any other number, 0 and 7 alike, gives solid, so no value is refused.
    DesignerWrite([&] { SetBrushStyle(value == 1 ? TBrushStyle::bsClear : TBrushStyle::bsSolid); });
}

void TShape::SetPenColorProperty(int value)
{
    DesignerWrite([&] { SetPenColor(value); });
}

void TShape::SetPenWidthProperty(int value)
{
    DesignerWrite([&] { SetPenWidth(value); });
}

} // namespace tessarel
