#pragma once
// Windowless controls: they draw on their parent's surface through a TCanvas.
//
// A TGraphicControl is a QWidget so that forms (and Qt Designer files) can hold it, but
// everything the system's code reads and writes goes through the platform's own
// properties below. Left, Top, Width and Height are the control's truth: they change at
// once, even inside a paint event, where Qt forbids geometry changes; the widget follows
// right after the paint returns. Geometry set on the widget directly (QWidget::setGeometry,
// as Designer code does) shows in them too.
//
// Owner and parent are two things, as on the platform: the constructor's argument is the
// owner (the Qt parent, which frees the control). On a form (an owner that is, or lies
// inside, a window giving its controls their font and colour: a TParentAttributes) the
// control stays hidden, with Parent() nullptr, until SetParent gives it the window it
// draws on. Any other owner, a plain QWidget of a Qt program, is also its parent: the
// control shows in it at once.
//
// Outside a form the control follows its host instead: with ParentFont on, its font is
// its own QWidget::font() (the Qt parent's unless set on the control or by a style sheet)
// in the palette's WindowText colour, and with ParentColor on its colour is the palette's
// Window colour, which the host paints itself (a label then leaves its background to the
// host: style sheets and pictures show through); both are kept in step through Qt's font
// and palette change events.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

#include "tessarel/graphics/Canvas.h"
#include "tessarel/graphics/Color.h"
#include "tessarel/graphics/Font.h"
#include "tessarel/rtl/SysUtils.h"
#include "tessarel/Global.h"

namespace tessarel {

class TESSAREL_EXPORT TGraphicControl : public QWidget {
    Q_OBJECT
    // For Designer files (stdset="0"): colours are TColor values, font styles TFontStyle bits.
    Q_PROPERTY(int color READ ColorProperty WRITE SetColorProperty)
    Q_PROPERTY(bool parentColor READ ParentColor WRITE SetParentColorProperty)
    Q_PROPERTY(bool parentFont READ ParentFont WRITE SetParentFontProperty)
    Q_PROPERTY(QString fontName READ FontNameProperty WRITE SetFontNameProperty)
    Q_PROPERTY(int fontHeight READ FontHeightProperty WRITE SetFontHeightProperty)
    Q_PROPERTY(int fontSize READ FontSizeProperty WRITE SetFontSizeProperty)
    Q_PROPERTY(int fontCharset READ FontCharsetProperty WRITE SetFontCharsetProperty)
    Q_PROPERTY(int fontStyle READ FontStyleProperty WRITE SetFontStyleProperty)
    Q_PROPERTY(int fontColor READ FontColorProperty WRITE SetFontColorProperty)
public:
    // owner frees the control (it is its Qt parent); it is not the window it draws on.
    explicit TGraphicControl(QWidget* owner = nullptr);
    ~TGraphicControl() override;

    // The control's name; the Qt object name as well (Designer files set that one).
    const AnsiString& Name() const { return FName; }
    void SetName(std::string_view name);

    // The window the control draws on; nullptr when it has none.
    QWidget* Parent() const { return FParent.data(); }
    // Places the control on window (on its ClientWidget() when it offers one), below the
    // window's own windowed controls, and shows it when Visible. nullptr takes it off.
    void SetParent(QWidget* parent);
    // Whether the control lies on a form (see above): then the platform's owner, parent and
    // font rules hold; otherwise the control follows its Qt host.
    bool OnForm() const;
    // EInvalidOperation "Control '%s' has no parent window" when Parent() is nullptr:
    // a drawing pass needs the surface of a parent.
    void CheckParentWindow() const;

    std::int32_t Left() const { return Bounds().Left; }
    std::int32_t Top() const { return Bounds().Top; }
    std::int32_t Width() const { return Bounds().Width(); }
    std::int32_t Height() const { return Bounds().Height(); }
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
    // QWidget's show(), hide() and setVisible() set Visible.
    void setVisible(bool visible) override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);

    // The control's own font. While ParentFont is on it follows the parent's font.
    // Changing it turns ParentFont off.
    TFont& Font() { return *FFont; }
    const TFont& Font() const { return *FFont; }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);

    // Setting Color turns ParentColor off.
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

    // Designer property accessors.
    int ColorProperty() const { return FColor; }
    void SetColorProperty(int value);
    void SetParentColorProperty(bool value);
    void SetParentFontProperty(bool value);
    QString FontNameProperty() const;
    void SetFontNameProperty(const QString& value);
    int FontHeightProperty() const { return FFont->Height(); }
    void SetFontHeightProperty(int value);
    int FontSizeProperty() const;
    void SetFontSizeProperty(int value);
    int FontCharsetProperty() const { return FFont->Charset(); }
    void SetFontCharsetProperty(int value);
    int FontStyleProperty() const { return FFont->Style(); }
    void SetFontStyleProperty(int value);
    int FontColorProperty() const { return FFont->Color(); }
    void SetFontColorProperty(int value);

protected:
    // Draws the control on Canvas().
    virtual void Paint() {}
    // The font changed (by the program or by following the parent).
    virtual void FontChanged() {}
    // Runs fn with Canvas() set to canvas.
    template <typename Fn> void WithCanvas(TCanvas& canvas, Fn&& fn);
    // Runs fn with bounds changes held back from the widget until the next SetBounds
    // outside such a call (or until events are processed): a measuring call that resizes
    // the control and is then undone moves no widget.
    void DeferGeometry(const std::function<void()>& fn);

    // After a Designer file set properties on the control and it then got its parent:
    // the end of reading it (a label measures itself here).
    virtual void Loaded() {}
    // An error of a paint event. It must not leave the event: by default it goes to
    // ReportError.
    virtual void PaintFailed(std::exception_ptr error);
    // An error met inside a Qt event or property write, which must not leave it: by
    // default it goes to the application's handler.
    virtual void ReportError(std::exception_ptr error);

    // The canvas of measuring calls; a measuring canvas unless one was set.
    TCanvas& MeasuringCanvas();
    void SetMeasuringCanvasOf(std::unique_ptr<TCanvas> canvas);

    // Runs a write of a Designer property: errors go to the application's handler (they
    // must not cross Qt's property system), and while the control has no parent yet the
    // write counts as reading a form (Reading() is true; Loaded() follows SetParent).
    void DesignerWrite(const std::function<void()>& write);
    bool Reading() const { return FDesignWrites > 0; }

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend void NotifyParentAttributesChanged(QWidget* window);
    friend void LoadDesignedControls(QWidget* root);

    const TRect& Bounds() const;
    bool PaintInProgress() const;
    void ApplyGeometry();
    void FollowParent();
    void FollowHost();
    void UpdateShown();
    void StackBelowWindowedSiblings();

    AnsiString FName;
    bool FSettingName = false;
    QPointer<QWidget> FOwner;
    QPointer<QWidget> FParent;
    // The bounds, and the widget geometry they were last in step with: a widget geometry
    // that differs from it was set from outside and is taken over.
    mutable TRect FBounds{0, 0, 0, 0};
    mutable QRect FWidgetGeometry;
    bool FVisible = true;
    bool FEnabled = true;
    std::unique_ptr<TFont> FFont;
    bool FParentFont = true;
    bool FFollowingParent = false;
    TColor FColor = clBtnFace;
    bool FParentColor = true;
    TCanvas* FCanvas = nullptr;
    bool FInPaint = false;
    bool FGeometryPending = false;
    bool FGeometryQueued = false; // a call to apply it waits in the event queue
    int FGeometryDeferred = 0;
    bool FSyncingGeometry = false;
    bool FChangingShown = false;
    bool FLoadedPending = false;
    int FDesignWrites = 0;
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

// Ends the reading of a form built from a Designer file: every TGraphicControl inside
// root that has no parent yet gets the widget it was created in as its parent (in
// creation order), and then runs Loaded(). The first error, if any, reaches the caller
// after all controls have been placed.
TESSAREL_EXPORT void LoadDesignedControls(QWidget* root);

} // namespace tessarel
