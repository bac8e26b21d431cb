/*
 * Draws a caption and sizes the label to it by running one drawing pass, DoDrawText, on different
 * canvases: the painting one, a measuring one and one that only collects text for screen readers.
 * AdjustBounds stores the measured size as the size hint and then applies it through SetBounds. A
 * failed pass leaves its outcome in FErrorReported and FErrorShown, which later paints and
 * measuring calls read. A change of caption, encoding, font or error mode clears both through
 * StateChanged before the label is measured again.
 */
#include "Label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QtGlobal>

#include <climits>
#include <vector>

#include "tessarel/qt/QtText.h"
#include "tessarel/qt/TextCollector.h"
#include "tessarel/rtl/Math.h"

namespace tessarel {

namespace {

// "&x" shows as "x" (the platform underlines it; this layer does not), "&&" as "&".
AnsiString StripAccelerators(std::string_view text)
{
    AnsiString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone "&" at the end has nothing to mark and is kept: "a&" stays "a&", while "&&&x"
        // gives "&x".
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

TRect Offset(const TRect& r, std::int32_t dx, std::int32_t dy)
{
    return {CheckedAdd(r.Left, dx), CheckedAdd(r.Top, dy), CheckedAdd(r.Right, dx), CheckedAdd(r.Bottom, dy)};
}

// Sets a flag for the lifetime of the guard, also when an error leaves the scope.
class TFlagSet {
public:
    explicit TFlagSet(bool& flag) : FFlag(flag), FSaved(flag) { FFlag = true; }
    // Puts back the saved value rather than false, so that a guard inside another on the same flag
    // does not end the outer one early.
    ~TFlagSet() { FFlag = FSaved; }
    TFlagSet(const TFlagSet&) = delete;
    TFlagSet& operator=(const TFlagSet&) = delete;

private:
    bool& FFlag;
    bool FSaved;
};

class TLabelAccessible : public QAccessibleWidget {
public:
    explicit TLabelAccessible(TCustomLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        // A name the application has set on the widget wins; only without one is the drawn text
        // used. The cast holds because LabelAccessibleFactory makes this interface for
        // TCustomLabel objects only.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<TCustomLabel*>(widget())->AccessibleText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* LabelAccessibleFactory(const QString&, QObject* object)
{
    if (auto* label = qobject_cast<TCustomLabel*>(object))
        return new TLabelAccessible(label);
    // Null tells Qt that this factory does not handle the object, so others are asked.
    return nullptr;
}

} // namespace

TCustomLabel::TCustomLabel(QWidget* parent) : TGraphicControl(parent)
{
    // A static local runs its initializer once, so the factory is installed with the first label
    // only. The comma expression supplies the value, as installFactory returns none.
    static const bool factoryInstalled = (QAccessible::installFactory(LabelAccessibleFactory), true);
    (void)factoryInstalled;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // AutoSize is already on here, so SetBounds leaves the size hint alone; the hint's initial 65
    // by 17 matches this size.
    SetBounds(0, 0, 65, 17);
}

TCustomLabel::~TCustomLabel() = default;

void TCustomLabel::SetCaption(std::string_view caption)
{
    // Setting the same bytes again does not measure, and so does not raise the caption's error a
    // second time.
    if (caption == FCaption)
        return;
    // Swapped in, not assigned: a short caption assigned over a long one would keep the
    // long one's storage.
    AnsiString(caption).swap(FCaption);
    CaptionChanged();
}

void TCustomLabel::CaptionChanged()
{
    StateChanged();
    Invalidate();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    // Last, because measuring may throw: by then the repaint is requested and screen readers are
    // told, and the new caption stays set.
    AdjustBounds();
}

void TCustomLabel::StateChanged()
{
    // With FErrorShown cleared, the next pass tries the caption again instead of repeating the old
    // message.
    FErrorReported = false;
    FErrorShown = false;
    FShownError.clear();
    FAccessibleText.reset();
}

void TCustomLabel::SetCaptionEncoding(TTextEncoding encoding)
{
    if (encoding == FCaptionEncoding)
        return;
    FCaptionEncoding = encoding;
    CaptionChanged();
}

void TCustomLabel::SetUnicodeCaption(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // With equal bytes SetCaption would return at once, so the change of encoding has to do the
    // update. The bytes C3 A9, for example, are two characters in code page 1252 but one "é" in
    // UTF-8.
    if (FCaptionEncoding != TTextEncoding::teUtf8 && bytes == FCaption) {
        SetCaptionEncoding(TTextEncoding::teUtf8);
        return;
    }
    // Set directly, since SetCaptionEncoding would first measure the old caption's bytes as UTF-8.
    FCaptionEncoding = TTextEncoding::teUtf8;
    SetCaption(bytes);
}

QString TCustomLabel::UnicodeCaption() const { return MessageText(FCaption); }

QString TCustomLabel::MessageText(std::string_view message) const
{
    if (FCaptionEncoding == TTextEncoding::teUtf8)
        return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    return AnsiToQString(message);
}

void TCustomLabel::SetErrorMode(TErrorMode mode)
{
    if (mode == FErrorMode)
        return;
    FErrorMode = mode;
    // Drops a message shown under the old mode, so that AdjustBounds measures the caption again
    // under the new one.
    StateChanged();
    Invalidate();
    AdjustBounds();
}

void TCustomLabel::SetAutoSize(bool value)
{
    if (value == FAutoSize)
        return;
    FAutoSize = value;
    if (value)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    else {
        // Without auto-sizing the current size becomes the hint, clamped at 0 because a negative
        // QSize would count as invalid.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        SetSizeHint(QSize(std::max(0, Width()), std::max(0, Height())));
    }
    AdjustBounds();
}

void TCustomLabel::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    TGraphicControl::SetBounds(left, top, width, height);
    // With AutoSize on, the hint belongs to the measuring pass; a size forced on the label from
    // outside must not replace it.
    if (!FAutoSize)
        SetSizeHint(QSize(std::max(0, width), std::max(0, height)));
    QueueAutoSizeIfEmpty();
}

void TCustomLabel::resizeEvent(QResizeEvent* event)
{
    TGraphicControl::resizeEvent(event);
    // Catches geometry set directly on the widget, which does not pass through SetBounds.
    QueueAutoSizeIfEmpty();
}

// The passes that size the label are what paints run; a label without a size gets no
// paint. A measuring pass then gives the auto-size size (the size hint), as a paint would.
void TCustomLabel::QueueAutoSizeIfEmpty()
{
    // FAutoSizeQueued keeps a single call pending. FAutoSizing stops a pass whose result is itself
    // empty from queueing another without end. While text is being collected the size is only
    // temporary, and CollectText puts it back.
    if (!FAutoSize || FAutoSizeQueued || FAutoSizing || FCollectingText || (Width() > 0 && Height() > 0))
        return;
    FAutoSizeQueued = true;
    // With the label as context object, Qt drops the pending call if the label is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the early return, or a label emptied later could never queue again.
            // The conditions are then tested anew, as they may have changed while the call waited.
            FAutoSizeQueued = false;
            // Without a parent window there is nothing to show and no pass to run.
            if (!FAutoSize || FLoading || Reading() || !Parent() || (Width() > 0 && Height() > 0))
                return;
            TFlagSet sizing(FAutoSizing);
            try {
                AdjustBounds();
                // When the pass sized the label itself, the hint holds that size, which can differ
                // from the rectangle AdjustBounds applied last.
                SetBounds(Left(), Top(), FSizeHint.width(), FSizeHint.height());
            } catch (...) {
                // As for a paint: nothing leaves the event.
                try {
                    // The application's handler runs in here and may throw too.
                    PaintFailed(std::current_exception());
                } catch (...) {
                }
            }
        },
        Qt::QueuedConnection);
}

void TCustomLabel::SetSizeHint(QSize size)
{
    // Passes that give the same size again must not start another round of layout.
    if (size == FSizeHint)
        return;
    FSizeHint = size;
    updateGeometry();
}

void TCustomLabel::SetWordWrap(bool value)
{
    if (value == FWordWrap)
        return;
    FWordWrap = value;
    Invalidate();
    AdjustBounds();
}

void TCustomLabel::SetTransparent(bool value)
{
    if (value == FTransparent)
        return;
    FTransparent = value;
    Invalidate();
}

void TCustomLabel::SetAlignment(TAlignment value)
{
    if (value == FAlignment)
        return;
    FAlignment = value;
    Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout value)
{
    if (value == FLayout)
        return;
    FLayout = value;
    Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool value)
{
    if (value == FShowAccelChar)
        return;
    FShowAccelChar = value;
    Invalidate();
}

void TCustomLabel::SetMeasuringCanvas(std::unique_ptr<TCanvas> canvas) { SetMeasuringCanvasOf(std::move(canvas)); }

void TCustomLabel::EndLoading()
{
    // Cleared first, as AdjustBounds returns at once while it is set.
    FLoading = false;
    AdjustBounds();
}

void TCustomLabel::Loaded()
{
    if (!FLoading)
        AdjustBounds();
}

void TCustomLabel::FontChanged()
{
    StateChanged();
    AdjustBounds();
}

std::uint32_t TCustomLabel::DrawTextFlags() const
{
    // The vertical layout is not among the flags; Paint handles it by moving the rectangle. A
    // wrapping, centred label that shows accelerators gets DT_EXPANDTABS, DT_WORDBREAK and
    // DT_CENTER.
    std::uint32_t flags = DT_EXPANDTABS;
    if (FWordWrap)
        flags |= DT_WORDBREAK;
    switch (FAlignment) {
    case TAlignment::taLeftJustify: flags |= DT_LEFT; break;
    case TAlignment::taRightJustify: flags |= DT_RIGHT; break;
    case TAlignment::taCenter: flags |= DT_CENTER; break;
    }
    if (!FShowAccelChar)
        flags |= DT_NOPREFIX;
    return flags;
}

void TCustomLabel::Paint()
{
    TCanvas& canvas = Canvas();
    canvas.SetTextEncoding(FCaptionEncoding);
    // On a Qt host that gives the label its colour, the host has painted the background.
    const bool opaque = !FTransparent && !(ParentColor() && !OnForm());
    const auto fill = [&] {
        if (opaque) {
            canvas.Brush().Color = Color();
            canvas.Brush().Style = TBrushStyle::bsSolid;
            canvas.FillRect(ClientRect());
        }
        canvas.Brush().Style = TBrushStyle::bsClear;
    };
    fill();
    // Once an error is shown, the caption is not tried again until StateChanged runs.
    if (FErrorShown) {
        DrawError(canvas);
        return;
    }
    const std::int32_t width = Width(), height = Height();
    try {
        TRect rect = ClientRect();
        const std::uint32_t flags = DrawTextFlags();
        if (FLayout != TTextLayout::tlTop) {
            // Measured on a copy, because the pass writes its result into the rectangle and rect
            // must remain the client area.
            TRect measured = rect;
            DoDrawText(measured, flags | DT_CALCRECT);
            // With a height of 40 and text 16 high, room is 24: the text moves down 24 for bottom
            // and 12 for centre. Text taller than the label gives a negative room and starts above
            // the top edge.
            const std::int32_t room = CheckedSub(Height(), measured.Bottom);
            rect = Offset(rect, 0, FLayout == TTextLayout::tlBottom ? room : room / 2);
        }
        DoDrawText(rect, flags);
    } catch (...) {
        if (FErrorMode != TErrorMode::emShow)
            throw;
        ShowError(std::current_exception());
        if (FAutoSize)
            SizeToError();
        if (!opaque) {
            Invalidate(); // what the pass drew goes; the next paint shows the message alone
            return;
        }
        // The failed pass may have drawn part of the caption; a second fill covers it before the
        // message is drawn.
        fill();
        DrawError(canvas);
        return;
    }
    // A pass that sizes the label itself (as a formatted-text label does) tells the
    // layout here too.
    if (FAutoSize && (Width() != width || Height() != height))
        SetSizeHint(QSize(std::max(0, Width()), std::max(0, Height())));
}

void TCustomLabel::AdjustBounds()
{
    if (!FAutoSize || FLoading || Reading())
        return;
    if (FErrorShown) {
        SizeToError();
        return;
    }
    TRect rect = ClientRect();
    // Kept to find out afterwards whether DoDrawText changed the label's size itself.
    const std::int32_t width = Width(), height = Height();
    TCanvas& canvas = MeasuringCanvas();
    canvas.Font().Assign(Font());
    canvas.SetTextEncoding(FCaptionEncoding);
    try {
        DeferGeometry([&] {
            WithCanvas(canvas, [&] { DoDrawText(rect, DT_EXPANDTABS | DT_CALCRECT | (FWordWrap ? std::uint32_t{DT_WORDBREAK} : 0u)); });
        });
    } catch (...) {
        if (FErrorMode == TErrorMode::emShow) {
            ShowError(std::current_exception());
            SizeToError();
            return;
        }
        // The caller reports it; the paints that follow in this state stay silent.
        FErrorReported = true;
        throw;
    }
    // The size of this pass: the one it set itself (a pass that sizes the label), or else
    // the rectangle it measured.
    const bool passSized = Width() != width || Height() != height;
    // Stored before SetBounds, which leaves the hint alone under AutoSize. Right and Bottom serve
    // as width and height, which relies on a rectangle starting at 0, 0: a result of 0, 0, 80, 16
    // gives a hint of 80 by 16.
    SetSizeHint(passSized ? QSize(std::max(0, Width()), std::max(0, Height())) : QSize(std::max(0, rect.Right), std::max(0, rect.Bottom)));
    SetBounds(Left(), Top(), rect.Right, rect.Bottom);
}

void TCustomLabel::PaintFailed(std::exception_ptr error)
{
    if (FErrorReported)
        return;
    // Set before reporting, so that a repaint set off by the handler, such as from a message box,
    // does not report the same error again.
    FErrorReported = true;
    ReportError(error);
}

void TCustomLabel::ReportError(std::exception_ptr error)
{
    const QString message = MessageText(ExceptionMessage(error));
    // The warning passes the message through "%s", so a percent sign in it is not read as a
    // format.
    if (HasExceptionHandler())
        HandleException(error);
    else
        qWarning("%s", qUtf8Printable(message));
    emit errorOccurred(message);
}

void TCustomLabel::ShowError(std::exception_ptr error)
{
    FShownError = ExceptionMessage(error);
    FErrorShown = true;
    // The cached text may still be the caption's, while AccessibleText must now return the
    // message.
    FAccessibleText.reset();
    if (!FErrorReported) {
        FErrorReported = true;
        emit errorOccurred(MessageText(FShownError));
    }
}

// Measures the message as DrawError writes it, in the same font and as one piece; WordWrap plays
// no part.
void TCustomLabel::SizeToError()
{
    TCanvas& canvas = MeasuringCanvas();
    canvas.Font().Assign(Font());
    canvas.SetTextEncoding(FCaptionEncoding);
    const QSize size(canvas.TextWidth(FShownError), canvas.TextHeight(FShownError));
    SetSizeHint(size);
    SetBounds(Left(), Top(), size.width(), size.height());
}

void TCustomLabel::DrawError(TCanvas& canvas)
{
    canvas.Font().Assign(Font());
    // After Assign, which would otherwise overwrite the red with the label's own colour.
    canvas.Font().SetColor(clRed);
    canvas.TextOut(0, 0, FShownError);
}

QString TCustomLabel::AccessibleText()
{
    // An unset optional means not collected yet; an empty string is a valid cached result, as for
    // an empty caption.
    if (!FAccessibleText)
        FAccessibleText = FErrorShown ? MessageText(FShownError) : CollectText();
    return *FAccessibleText;
}

void TCustomLabel::AccessibleTextChanged()
{
    FAccessibleText.reset();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString TCustomLabel::CollectText()
{
    TTextCollector collector;
    collector.SetTextEncoding(FCaptionEncoding);
    collector.Font().Assign(Font());
    const std::int32_t left = Left(), top = Top(), width = Width(), height = Height();
    // Besides holding back the auto-size queue, the flag makes DoDrawText skip the highlight of a
    // disabled label, which would put the text into the collector twice.
    TFlagSet collecting(FCollectingText);
    try {
        DeferGeometry([&] {
            WithCanvas(collector, [&] {
                TRect rect = ClientRect();
                DoDrawText(rect, DrawTextFlags());
            });
        });
    } catch (...) {
        // What the pass wrote before its error is what the label shows.
    }
    // The pass sized the label for one-pixel characters: put it back.
    try {
        // Calls the base directly: the label's own SetBounds would also touch the size hint and
        // the auto-size queue.
        TGraphicControl::SetBounds(left, top, width, height);
    } catch (...) {
    }
    return collector.Text();
}

void TCustomLabel::DoDrawText(TRect& rect, std::uint32_t flags)
{
    CheckParentWindow();
    const bool measuring = (flags & DT_CALCRECT) != 0;
    AnsiString text = FCaption;
    // An empty caption still measures one line high.
    if (measuring && (text.empty() || (FShowAccelChar && text == "&")))
        text += ' ';
    // Runs after the space is added: a caption of "&" was made "& " and becomes " " here, so it
    // still measures one line.
    if (FShowAccelChar && (flags & DT_NOPREFIX) == 0)
        text = StripAccelerators(text);
    TCanvas& canvas = Canvas();
    canvas.Font().Assign(Font());
    if (!Enabled() && !measuring && !FCollectingText) {
        // Disabled: engraved, a highlight below right of the shadow-coloured text.
        TRect shifted = Offset(rect, 1, 1);
        // The highlight goes first so that the shadow-coloured text lies over it. For a rect of 0,
        // 0, 65, 17 it is drawn in 1, 1, 66, 18, while rect itself stays unmoved.
        canvas.Font().SetColor(clBtnHighlight);
        canvas.DrawText(text, shifted, flags);
        canvas.Font().SetColor(clBtnShadow);
    }
    canvas.DrawText(text, rect, flags);
}

// ---- Designer properties --------------------------------------------------------------------

QString TCustomLabel::CaptionProperty() const { return UnicodeCaption(); }

void TCustomLabel::SetCaptionProperty(const QString& value)
{
    DesignerWrite([&] {
        if (FCaptionEncoding == TTextEncoding::teUtf8)
            SetUnicodeCaption(value);
        else
            SetCaption(QStringToAnsi(value));
    });
}

void TCustomLabel::SetUnicodeCaptionProperty(const QString& value)
{
    DesignerWrite([&] { SetUnicodeCaption(value); });
}

void TCustomLabel::SetAutoSizeProperty(bool value)
{
    DesignerWrite([&] { SetAutoSize(value); });
}

void TCustomLabel::SetWordWrapProperty(bool value)
{
    DesignerWrite([&] { SetWordWrap(value); });
}

void TCustomLabel::SetTransparentProperty(bool value)
{
    DesignerWrite([&] { SetTransparent(value); });
}

void TCustomLabel::SetAlignmentProperty(int value)
{
    DesignerWrite([&] {
        // Checked before the cast, since a value such as 3 would match no case in DrawTextFlags
        // and leave the text without an alignment flag. Thrown inside DesignerWrite, it takes the
        // same way as an error of the setter.
        if (value < 0 || value > 2)
            throw ERangeError();
        SetAlignment(static_cast<TAlignment>(value));
    });
}

void TCustomLabel::SetLayoutProperty(int value)
{
    DesignerWrite([&] {
        // Unchecked, a 3 would pass for centre in Paint, which tests only for top and bottom.
        if (value < 0 || value > 2)
            throw ERangeError();
        SetLayout(static_cast<TTextLayout>(value));
    });
}

void TCustomLabel::SetShowAccelCharProperty(bool value)
{
    DesignerWrite([&] { SetShowAccelChar(value); });
}

} // namespace tessarel
