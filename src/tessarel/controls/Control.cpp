/*
 * Keeps a windowless control's own state (bounds, visibility, font, colour, parent) and brings the
 * underlying QWidget into step with it. SetParent is the hub: it moves the widget into its host,
 * stacks and shows it, then takes over font and colour, from the nearest TParentAttributes or else
 * from the Qt host. SetBounds changes the kept bounds at once and leaves the widget to
 * ApplyGeometry, which waits while a paint or a measuring call runs. Flags raised by TFlagGuard
 * tell the control's own calls from outside ones, since both come back through the same Qt
 * signals, events and overrides. Errors in paint events and property writes end in ReportError.
 */
#include "Control.h"

#include <QEvent>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "WinControl.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/qt/QtColor.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/qt/QtText.h"
#include "tessarel/rtl/Math.h"

namespace tessarel {

namespace {

// Sets a flag for the lifetime of the guard, also when an error leaves the scope.
class TFlagGuard {
public:
    // Remembers the earlier value instead of assuming false, so an inner guard on the same flag
    // does not clear it for the outer one.
    explicit TFlagGuard(bool& flag) : FFlag(flag), FSaved(flag) { FFlag = true; }
    ~TFlagGuard() { FFlag = FSaved; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
    bool FSaved;
};

// The search starts at the given widget itself, then climbs; a null start gives nullptr.
TParentAttributes* NearestParentAttributes(QWidget* from)
{
    for (QWidget* w = from; w; w = w->parentWidget())
        if (auto* attributes = dynamic_cast<TParentAttributes*>(w))
            return attributes;
    return nullptr;
}

} // namespace

TGraphicControl::TGraphicControl(QWidget* owner) : QWidget(owner), FOwner(owner), FFont(std::make_unique<TFont>())
{
    {
        // Hidden until it has a parent; an explicit hide, so that the owner's show()
        // does not show it.
        TFlagGuard guard(FChangingShown);
        // The qualified call goes past the override below, so FVisible stays true and the control
        // appears once it gets a parent.
        QWidget::setVisible(false);
    }
    // Every change of the font arrives here. One made by the program ends ParentFont; one made
    // while following the parent has FFollowingParent raised and leaves it on.
    FFont->OnChange = [this] {
        if (!FFollowingParent)
            FParentFont = false;
        Invalidate();
        FontChanged();
    };
    // Takes over names set through Qt. SetName raises FSettingName, so the bytes it was given are
    // not replaced by their trip through QString and back.
    connect(this, &QObject::objectNameChanged, this, [this](const QString& name) {
        if (!FSettingName)
            FName = QStringToAnsi(name);
    });
    // A new QWidget has a default size of its own; this brings it to the empty FBounds, so that
    // Bounds() does not take that size for one set from outside.
    ApplyGeometry();
    // In a Qt program the owner is the widget the control is meant to show in.
    if (owner && !NearestParentAttributes(owner))
        SetParent(owner);
}

TGraphicControl::~TGraphicControl()
{
    // Nothing may reach back into a half-destroyed control through its font.
    FFont->OnChange = nullptr;
}

void TGraphicControl::SetName(std::string_view name)
{
    FName = AnsiString(name);
    TFlagGuard guard(FSettingName);
    setObjectName(AnsiToQString(name));
}

// ---- Parent -----------------------------------------------------------------------------

void TGraphicControl::SetParent(QWidget* parent)
{
    if (parent == FParent.data())
        return;
    QWidget* host = parent;
    if (auto* attributes = dynamic_cast<TParentAttributes*>(parent))
        if (QWidget* client = attributes->ClientWidget())
            host = client;
    // Without a parent the widget goes back under its owner, which can then still free it;
    // UpdateShown hides it because FParent is null.
    if (!host)
        host = FOwner.data();
    {
        // Qt hides a widget when it is reparented. The guard keeps such a hide from being taken as
        // the program's wish and clearing FVisible.
        TFlagGuard guard(FChangingShown);
        if (host != parentWidget()) {
            QWidget::setParent(host);
            ApplyGeometry(); // the same numbers, now in the new parent
        }
        // The window asked for is kept, not its client widget, so Parent() returns what the caller
        // passed and the comparison at the top works.
        FParent = parent;
        if (FParent)
            StackBelowWindowedSiblings();
        UpdateShown();
    }
    FollowParent();
    // Comes after FollowParent, so that Loaded() already sees the parent's font. The flag is
    // cleared first: Loaded() runs once, even if it raises or sets the parent again.
    if (FLoadedPending && FParent) {
        FLoadedPending = false;
        Loaded();
    }
}

bool TGraphicControl::OnForm() const
{
    // Before SetParent the owner decides, so a control just created on a form already counts as
    // lying on it.
    return NearestParentAttributes(FParent ? FParent.data() : FOwner.data()) != nullptr;
}

void TGraphicControl::CheckParentWindow() const
{
    if (!Parent())
        throw EInvalidOperation::NoParentWindow(Name());
}

// Windowless controls lie on their parent's surface, under every windowed control of it,
// and among themselves in the order they were placed.
void TGraphicControl::StackBelowWindowedSiblings()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    // Qt lists children from bottom to top, so the first windowed sibling is the lowest. With
    // children A (windowless), B (a button) and this one, the order becomes A, this, B: above
    // earlier windowless controls, below every windowed one.
    for (QObject* child : host->children()) {
        auto* sibling = qobject_cast<QWidget*>(child);
        if (sibling && sibling != this && !qobject_cast<TGraphicControl*>(sibling) && !sibling->isWindow()) {
            stackUnder(sibling);
            return;
        }
    }
    raise();
}

void TGraphicControl::FollowParent()
{
    if (!FParentFont && !FParentColor)
        return;
    const TParentAttributes* attributes = NearestParentAttributes(FParent.data());
    if (!attributes) {
        FollowHost();
        return;
    }
    // FColor is written directly, because SetColor would turn ParentColor off.
    if (FParentColor && FColor != attributes->ControlColor()) {
        FColor = attributes->ControlColor();
        Invalidate();
    }
    // The comparison spares a FontChanged() call, and whatever measuring hangs on it, when the
    // font is already the same.
    if (FParentFont && !FFont->SameAs(attributes->ControlFont())) {
        TFlagGuard guard(FFollowingParent);
        FFont->Assign(attributes->ControlFont());
    }
}

void TGraphicControl::FollowHost()
{
    if (!FParent)
        return;
    if (FParentColor) {
        const TColor background = FromQColor(palette().color(QPalette::Window));
        if (background != FColor) {
            FColor = background;
            Invalidate();
        }
    }
    if (!FParentFont)
        return;
    TFont host = FromQFont(font(), logicalDpiY());
    host.SetColor(FromQColor(palette().color(QPalette::WindowText)));
    if (FFont->SameAs(host))
        return;
    TFlagGuard guard(FFollowingParent);
    FFont->Assign(host);
}

// Makes all graphic controls below the window, at any depth, follow again. An error in one does
// not keep the others from following; the first is raised again at the end.
void NotifyParentAttributesChanged(QWidget* window)
{
    if (!window)
        return;
    std::exception_ptr first;
    for (TGraphicControl* control : window->findChildren<TGraphicControl*>()) {
        try {
            control->FollowParent();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void LoadDesignedControls(QWidget* root)
{
    if (!root)
        return;
    std::exception_ptr first;
    for (TGraphicControl* control : root->findChildren<TGraphicControl*>()) {
        // Controls already placed keep their parent, so a second call on the same root does not
        // move them.
        if (control->Parent() || !control->parentWidget())
            continue;
        try {
            control->SetParent(control->parentWidget());
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

// ---- Geometry ---------------------------------------------------------------------------

const TRect& TGraphicControl::Bounds() const
{
    // While a change is held back or being applied, FBounds is ahead of the widget, and reading
    // the widget would bring the old numbers back.
    if (!FGeometryPending && !FSyncingGeometry) {
        const QRect g = geometry();
        // Compared with the geometry last in step, not with FBounds, since the two may rightly
        // differ: a width of -5 is kept in FBounds while the widget gets 0.
        if (g != FWidgetGeometry) {
            FWidgetGeometry = g;
            FBounds = {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        }
    }
    return FBounds;
}

// All four setters go through the virtual SetBounds, so a subclass that overrides it sees these
// changes too.
void TGraphicControl::SetLeft(std::int32_t value) { SetBounds(value, Top(), Width(), Height()); }
void TGraphicControl::SetTop(std::int32_t value) { SetBounds(Left(), value, Width(), Height()); }
void TGraphicControl::SetWidth(std::int32_t value) { SetBounds(Left(), Top(), value, Height()); }
void TGraphicControl::SetHeight(std::int32_t value) { SetBounds(Left(), Top(), Width(), value); }

void TGraphicControl::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    // Worked out before anything is stored, so an error raised here leaves the bounds as they
    // were.
    const TRect bounds{left, top, CheckedAdd(left, width), CheckedAdd(top, height)};
    const bool applyNow = !PaintInProgress() && FGeometryDeferred == 0;
    if (bounds == Bounds()) {
        if (FGeometryPending && applyNow) // what a measuring call held back
            ApplyGeometry();
        return;
    }
    FBounds = bounds;
    if (applyNow) {
        ApplyGeometry();
        return;
    }
    // Qt forbids geometry changes inside a paint event: the widget follows right after it.
    // One queued call at most: without an event loop (an off-screen renderer) the queue is
    // never run, and a call per held-back change would pile up there.
    FGeometryPending = true;
    if (!FGeometryQueued) {
        FGeometryQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before applying, so that a change held back from then on can queue a new
                // call. FGeometryPending may be false by now, when a later SetBounds has already
                // applied the bounds.
                FGeometryQueued = false;
                if (FGeometryPending)
                    ApplyGeometry();
            },
            Qt::QueuedConnection);
    }
}

// The control's own paint event, or one of a window it lies on (a form's paint handler
// that moves controls).
bool TGraphicControl::PaintInProgress() const
{
    if (FInPaint)
        return true;
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->testAttribute(Qt::WA_WState_InPaintEvent) || w->paintingActive())
            return true;
    return false;
}

void TGraphicControl::ApplyGeometry()
{
    FGeometryPending = false;
    const QRect target(FBounds.Left, FBounds.Top, std::max(0, FBounds.Width()), std::max(0, FBounds.Height()));
    if (target == geometry()) {
        FWidgetGeometry = target;
        return;
    }
    {
        // setGeometry can send move and resize events before it returns; a handler that reads
        // Left() or Width() then gets the new FBounds.
        TFlagGuard guard(FSyncingGeometry);
        setGeometry(target);
    }
    // Read back instead of copied from target, because Qt keeps the size within the widget's
    // minimum and maximum. With a minimum width of 50 and 20 asked for, the widget has 50 and
    // FBounds stays 20, without this counting as a change from outside.
    FWidgetGeometry = geometry();
    update();
}

void TGraphicControl::DeferGeometry(const std::function<void()>& fn)
{
    // A count, not a flag, so that the end of a nested call does not release the changes the outer
    // one still holds back.
    ++FGeometryDeferred;
    try {
        fn();
    } catch (...) {
        --FGeometryDeferred;
        throw;
    }
    --FGeometryDeferred;
}

void TGraphicControl::moveEvent(QMoveEvent* event) { QWidget::moveEvent(event); }

void TGraphicControl::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

// ---- Visible, Enabled ----------------------------------------------------------------------

void TGraphicControl::SetVisible(bool value)
{
    if (value == FVisible)
        return;
    FVisible = value;
    UpdateShown();
}

// Calls from Qt or the program become a change of Visible; those the control makes itself, with
// FChangingShown raised, go straight to the widget.
void TGraphicControl::setVisible(bool visible)
{
    if (FChangingShown) {
        QWidget::setVisible(visible);
        return;
    }
    SetVisible(visible);
}

void TGraphicControl::UpdateShown()
{
    TFlagGuard guard(FChangingShown);
    QWidget::setVisible(FVisible && FParent);
}

void TGraphicControl::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    // Stored before the call to Qt, which sends EnabledChange: changeEvent then finds the value
    // already equal and does nothing more.
    FEnabled = value;
    QWidget::setEnabled(value);
    Invalidate();
}

void TGraphicControl::changeEvent(QEvent* event)
{
    // On a form the font and colour come from the TParentAttributes window, so Qt's own font and
    // palette changes do not count there.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) && FParent && !OnForm()) {
        try {
            FollowHost();
        } catch (...) {
            // A label measures itself on a font change; its error must not leave the event.
            try {
                ReportError(std::current_exception());
            } catch (...) {
            }
        }
    }
    if (event->type() == QEvent::EnabledChange) {
        // Only the control's own setting counts, not a disabled ancestor.
        const bool own = !testAttribute(Qt::WA_ForceDisabled);
        // Qt sets WA_ForceDisabled on a widget disabled by itself, not on one that is disabled
        // through its ancestor.
        if (own != FEnabled) {
            FEnabled = own;
            Invalidate();
        }
    }
    QWidget::changeEvent(event);
}

// ---- Font, Color ----------------------------------------------------------------------

void TGraphicControl::SetParentFont(bool value)
{
    if (value == FParentFont)
        return;
    FParentFont = value;
    // Switching it on takes the parent's font at once; switching it off leaves the font as it
    // stands.
    FollowParent();
}

void TGraphicControl::SetColor(TColor value)
{
    if (value == FColor)
        return;
    FColor = value;
    FParentColor = false;
    Invalidate();
}

void TGraphicControl::SetParentColor(bool value)
{
    if (value == FParentColor)
        return;
    FParentColor = value;
    FollowParent();
}

// ---- Drawing --------------------------------------------------------------------------

TCanvas& TGraphicControl::MeasuringCanvas()
{
    if (!FMeasuringCanvas)
        FMeasuringCanvas = std::make_unique<TMeasuringCanvas>();
    return *FMeasuringCanvas;
}

// Given a null pointer, the next MeasuringCanvas() call makes the default one again.
void TGraphicControl::SetMeasuringCanvasOf(std::unique_ptr<TCanvas> canvas) { FMeasuringCanvas = std::move(canvas); }

TCanvas& TGraphicControl::Canvas() { return FCanvas ? *FCanvas : MeasuringCanvas(); }

void TGraphicControl::Invalidate() { update(); }

void TGraphicControl::PaintOn(TCanvas& canvas)
{
    // The drawing starts from the control's font, whatever font the canvas had before.
    canvas.Font().Assign(Font());
    WithCanvas(canvas, [this] { Paint(); });
}

void TGraphicControl::paintEvent(QPaintEvent* event)
{
    TFlagGuard inPaint(FInPaint);
    try {
        QPainter painter(this);
        // Declared after the painter and so destroyed before it. Both are gone when an error
        // reaches PaintFailed, while FInPaint is still raised and keeps geometry changes waiting.
        TQtCanvas canvas(painter, event->region());
        PaintOn(canvas);
    } catch (...) {
        // Nothing may leave a Qt event, not even a failing handler.
        try {
            PaintFailed(std::current_exception());
        } catch (...) {
        }
    }
}

void TGraphicControl::PaintFailed(std::exception_ptr error) { ReportError(error); }

void TGraphicControl::ReportError(std::exception_ptr error) { HandleException(error); }

// ---- Designer properties --------------------------------------------------------------------

void TGraphicControl::DesignerWrite(const std::function<void()>& write)
{
    // Kept in a local, since the write itself may change the parent, and the count must go down
    // exactly when it went up.
    const bool reading = !FParent;
    if (reading) {
        FLoadedPending = true;
        ++FDesignWrites;
    }
    try {
        write();
    } catch (...) {
        // An error of the handler is dropped, so the count below is always taken back.
        try {
            ReportError(std::current_exception());
        } catch (...) {
        }
    }
    if (reading)
        --FDesignWrites;
}

void TGraphicControl::SetColorProperty(int value)
{
    DesignerWrite([&] { SetColor(value); });
}

void TGraphicControl::SetParentColorProperty(bool value)
{
    DesignerWrite([&] { SetParentColor(value); });
}

void TGraphicControl::SetParentFontProperty(bool value)
{
    DesignerWrite([&] { SetParentFont(value); });
}

QString TGraphicControl::FontNameProperty() const { return FaceNameToQString(*FFont); }

void TGraphicControl::SetFontNameProperty(const QString& value)
{
    DesignerWrite([&] { SetFaceName(*FFont, value); });
}

void TGraphicControl::SetFontHeightProperty(int value)
{
    DesignerWrite([&] { FFont->SetHeight(value); });
}

int TGraphicControl::FontSizeProperty() const
{
    // Qt's property system calls this getter, so an error in working out the size must not leave
    // it; 0 is returned instead.
    try {
        return FFont->Size();
    } catch (const Exception&) {
        return 0;
    }
}

void TGraphicControl::SetFontSizeProperty(int value)
{
    DesignerWrite([&] { FFont->SetSize(value); });
}

void TGraphicControl::SetFontCharsetProperty(int value)
{
    // Only the low byte is kept: 257 becomes 1 and -1 becomes 255.
    DesignerWrite([&] { FFont->SetCharset(static_cast<TFontCharset>(value & 0xFF)); });
}

void TGraphicControl::SetFontStyleProperty(int value)
{
    // Bits other than the four styles are dropped, so -1 sets exactly these four.
    DesignerWrite([&] { FFont->SetStyle(static_cast<TFontStyles>(value & (fsBold | fsItalic | fsUnderline | fsStrikeOut))); });
}

void TGraphicControl::SetFontColorProperty(int value)
{
    DesignerWrite([&] { FFont->SetColor(value); });
}

} // namespace tessarel
