#pragma once
// Windowless controls: they draw on their parent's surface through a TCanvas.
//
// A TGraphicControl is a QWidget so that forms (and Qt Designer files) can hold it, but
// everything the system's code reads and writes goes through the platform's own
// properties below. Left, Top, Width and Height are the control's truth: they change at
// once, even inside a paint event, where Qt forbids geometry changes; the widget follows
// right after the paint returns.

#include <QWidget>

#include <memory>

#include "graphics/Canvas.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "rtl/SysUtils.h"

class TGraphicControl : public QWidget {
    Q_OBJECT
public:
    explicit TGraphicControl(QWidget* parent = nullptr);
    ~TGraphicControl() override;

    const AnsiString& Name() const { return FName; }
    void SetName(std::string_view name);

    // The window the control draws on; nullptr when it has none.
    QWidget* Parent() const { return parentWidget(); }
    void SetParent(QWidget* parent);

    std::int32_t Left() const { return FBounds.Left; }
    std::int32_t Top() const { return FBounds.Top; }
    std::int32_t Width() const { return FBounds.Width(); }
    std::int32_t Height() const { return FBounds.Height(); }
    void SetLeft(std::int32_t value);
    void SetTop(std::int32_t value);
    void SetWidth(std::int32_t value);
    void SetHeight(std::int32_t value);
    // Does nothing when the bounds are unchanged; otherwise moves the control and
    // repaints the parent where it was and where it is.
    virtual void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    TRect ClientRect() const { return {0, 0, Width(), Height()}; }

    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);

    // The control's own font. While ParentFont is on it follows the parent's font.
    TFont& Font() { return *FFont; }
    const TFont& Font() const { return *FFont; }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);

    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);

    // The canvas of the drawing in progress (a paint, or a measuring call of a label).
    // Outside one: the measuring canvas.
    TCanvas& Canvas();

    // Schedules a repaint of the control.
    void Invalidate();

    // One painting call on the given canvas, as a paint event makes it on the Qt canvas.
    // Errors go to the caller. For tests and off-screen rendering.
    void PaintOn(TCanvas& canvas);

protected:
    // Draws the control on Canvas().
    virtual void Paint() {}
    // The font changed (by the program or by following the parent).
    virtual void FontChanged() {}
    // Runs fn with Canvas() set to canvas.
    template <typename Fn> void WithCanvas(TCanvas& canvas, Fn&& fn);

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyGeometry();
    void FollowParent();

    AnsiString FName;
    TRect FBounds{0, 0, 0, 0};
    bool FVisible = true;
    bool FEnabled = true;
    std::unique_ptr<TFont> FFont;
    bool FParentFont = true;
    TColor FColor = clBtnFace;
    bool FParentColor = true;
    TCanvas* FCanvas = nullptr;
    bool FInPaint = false;
    bool FGeometryPending = false;
    bool FSyncingGeometry = false;
    std::unique_ptr<TCanvas> FMeasuringCanvas;
};

template <typename Fn> void TGraphicControl::WithCanvas(TCanvas& canvas, Fn&& fn)
{
    TCanvas* saved = FCanvas;
    FCanvas = &canvas;
    try {
        fn();
    } catch (...) {
        FCanvas = saved;
        throw;
    }
    FCanvas = saved;
}
