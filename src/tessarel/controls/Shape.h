#pragma once
// A rectangle filled with a brush and outlined with a pen.

#include "Control.h"
#include "tessarel/Global.h"

namespace tessarel {

class TESSAREL_EXPORT TShape : public TGraphicControl {
    Q_OBJECT
    // For Designer files (stdset="0"): TColor values; brushStyle 0 solid, 1 clear.
    Q_PROPERTY(int brushColor READ BrushColorProperty WRITE SetBrushColorProperty)
    Q_PROPERTY(int brushStyle READ BrushStyleProperty WRITE SetBrushStyleProperty)
    Q_PROPERTY(int penColor READ PenColorProperty WRITE SetPenColorProperty)
    Q_PROPERTY(int penWidth READ PenWidthProperty WRITE SetPenWidthProperty)
public:
    // Width 65, Height 65; a white solid brush and a black solid pen one pixel wide.
    explicit TShape(QWidget* owner = nullptr);

    const TBrush& Brush() const { return FBrush; }
    void SetBrush(const TBrush& brush);
    void SetBrushColor(TColor color);
    void SetBrushStyle(TBrushStyle style);
    const TPen& Pen() const { return FPen; }
    void SetPen(const TPen& pen);
    void SetPenColor(TColor color);
    void SetPenWidth(std::int32_t width);
    void SetPenStyle(TPenStyle style);

    int BrushColorProperty() const { return FBrush.Color; }
    void SetBrushColorProperty(int value);
    int BrushStyleProperty() const { return static_cast<int>(FBrush.Style); }
    void SetBrushStyleProperty(int value);
    int PenColorProperty() const { return FPen.Color; }
    void SetPenColorProperty(int value);
    int PenWidthProperty() const { return FPen.Width; }
    void SetPenWidthProperty(int value);

protected:
    void Paint() override;

private:
    TBrush FBrush{clWhite, TBrushStyle::bsSolid};
    TPen FPen{clBlack, 1, TPenStyle::psSolid};
};

} // namespace tessarel
