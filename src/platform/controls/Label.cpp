/*
 * Holds the label's caption and layout settings, and sends both drawing and measuring through
 * DoDrawText, which tells the two apart by DT_CALCRECT. Setters return early on an unchanged
 * value, then store the new one before they invalidate or measure. AdjustBounds, PaintFailed and
 * the setters share FErrorReported, which decides whether a failing paint is still reported. The
 * Designer accessors wrap the same setters in DesignerWrite, so both routes end in the same state
 * changes.
 */
#include "Label.h"

#include "tessarel/qt/QtText.h"
#include "tessarel/rtl/Math.h"

namespace tessarel {

namespace {

// "&x" shows as "x" (the platform underlines it; this layer does not), "&&" as "&".
AnsiString StripAccelerators(std::string_view text)
{
    AnsiString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips the marker and copies what follows unexamined, so "a&&b" gives "a&b". An "&" at
        // the very end has nothing to mark and is kept.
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

} // namespace

// Fixed bounds, not measured ones: a DoDrawText call made during construction would not reach a
// derived class's override.
TCustomLabel::TCustomLabel(QWidget* parent) : TGraphicControl(parent) { SetBounds(0, 0, 65, 17); }

TCustomLabel::~TCustomLabel() = default;

void TCustomLabel::SetCaption(std::string_view caption)
{
    if (caption == FCaption)
        return;
    FCaption = AnsiString(caption);
    // Cleared before AdjustBounds, which sets it again if measuring the new caption fails. The
    // repaint is requested first too, because that failure leaves this method as an exception with
    // the caption already stored.
    FErrorReported = false;
    Invalidate();
    AdjustBounds();
}

void TCustomLabel::SetAutoSize(bool value)
{
    if (value == FAutoSize)
        return;
    FAutoSize = value;
    AdjustBounds();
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
    // Must come before AdjustBounds, which returns at once while FLoading is set.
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
    FErrorReported = false;
    AdjustBounds();
}

std::uint32_t TCustomLabel::DrawTextFlags() const
{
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
    if (!FTransparent) {
        canvas.Brush().Color = Color();
        canvas.Brush().Style = TBrushStyle::bsSolid;
        canvas.FillRect(ClientRect());
    }
    canvas.Brush().Style = TBrushStyle::bsClear;
    TRect rect = ClientRect();
    const std::uint32_t flags = DrawTextFlags();
    if (FLayout != TTextLayout::tlTop) {
        // A copy, since measuring overwrites the rectangle and the final draw still needs the full
        // client width.
        TRect measured = rect;
        DoDrawText(measured, flags | DT_CALCRECT);
        const std::int32_t room = CheckedSub(Height(), measured.Bottom);
        // With Height 40 and text 16 high, room is 24: bottom layout shifts by 24, centre by 12.
        // Text taller than the label gives a negative room and starts above the top edge.
        rect = Offset(rect, 0, FLayout == TTextLayout::tlBottom ? room : room / 2);
    }
    DoDrawText(rect, flags);
}

void TCustomLabel::AdjustBounds()
{
    if (!FAutoSize || FLoading || Reading())
        return;
    // Starts from the present size, so with WordWrap on the lines break at the current Width.
    TRect rect = ClientRect();
    TCanvas& canvas = MeasuringCanvas();
    canvas.Font().Assign(Font());
    try {
        DeferGeometry([&] {
            WithCanvas(canvas, [&] { DoDrawText(rect, DT_EXPANDTABS | DT_CALCRECT | (FWordWrap ? std::uint32_t{DT_WORDBREAK} : 0u)); });
        });
    } catch (...) {
        // The caller reports it; the paints that follow in this state stay silent.
        FErrorReported = true;
        throw;
    }
    // The rectangle began at 0, 0, so its right and bottom are the new width and height. A failed
    // measurement never gets here and leaves the bounds alone.
    SetBounds(Left(), Top(), rect.Right, rect.Bottom);
}

void TCustomLabel::PaintFailed(std::exception_ptr error)
{
    if (FErrorReported)
        return;
    // Set before reporting, so that a paint failing while HandleException runs stays silent.
    FErrorReported = true;
    HandleException(error);
}

void TCustomLabel::DoDrawText(TRect& rect, std::uint32_t flags)
{
    CheckParentWindow();
    const bool measuring = (flags & DT_CALCRECT) != 0;
    AnsiString text = FCaption;
    // An empty caption still measures one line high.
    if (measuring && (text.empty() || (FShowAccelChar && text == "&")))
        text += ' ';
    // A lone "&" being measured is "& " by now and strips to a single space.
    if (FShowAccelChar && (flags & DT_NOPREFIX) == 0)
        text = StripAccelerators(text);
    TCanvas& canvas = Canvas();
    canvas.Font().Assign(Font());
    // The highlight goes first so that the shadow-coloured text lies on top of it. Measuring skips
    // this pass, so the one-pixel shift never adds to the size.
    if (!Enabled() && !measuring) {
        // Disabled: engraved, a highlight below right of the shadow-coloured text.
        TRect shifted = Offset(rect, 1, 1);
        canvas.Font().SetColor(clBtnHighlight);
        canvas.DrawText(text, shifted, flags);
        canvas.Font().SetColor(clBtnShadow);
    }
    canvas.DrawText(text, rect, flags);
}

// ---- Designer properties --------------------------------------------------------------------

QString TCustomLabel::CaptionProperty() const { return AnsiToQString(FCaption); }

void TCustomLabel::SetCaptionProperty(const QString& value)
{
    DesignerWrite([&] { SetCaption(QStringToAnsi(value)); });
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
        // Checked before the cast: a 3 would match no case in DrawTextFlags and set no alignment
        // flag.
        if (value < 0 || value > 2)
            throw ERangeError();
        SetAlignment(static_cast<TAlignment>(value));
    });
}

void TCustomLabel::SetLayoutProperty(int value)
{
    DesignerWrite([&] {
        // Unchecked, a 3 would act as centre, as Paint compares only with tlTop and tlBottom.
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
