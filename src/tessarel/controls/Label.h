#pragma once
// The platform label: one caption drawn in the label's font, optionally sizing itself
// to it.
//
// Paint fills the label with Color unless Transparent (or unless a Qt host gives it its
// colour and paints the background itself, see TGraphicControl), clears the brush and calls
// DoDrawText with the client rectangle (first once more with DT_CALCRECT when Layout is
// not top, to place the text vertically). AdjustBounds measures: with AutoSize on, a call
// of DoDrawText with DT_CALCRECT on the measuring canvas, then SetBounds to the rectangle
// it returns. It runs when the caption, the font, WordWrap or AutoSize changes and at the
// end of loading, never while loading.
//
// The caption is bytes read by CaptionEncoding: the ANSI code page (the default), or
// UTF-8, which SetUnicodeCaption sets. Both the measuring and the painting canvas are
// told the encoding.
//
// In Qt layouts the label's sizeHint() and minimumSizeHint() are the size its auto-size
// pass gives (with AutoSize off: the size set through SetBounds), and its size policy is
// fixed both ways with AutoSize on, preferred with it off; updateGeometry() follows every
// change of that size.
//
// Errors. SetCaption (and every setter that measures) raises the error of its measuring
// call to the caller. An error of a paint event, or of a measuring call made inside a Qt
// event (a font or palette change), never leaves the event: it reaches the user once per
// caption and font, through the application's handler when one is installed, otherwise
// with qWarning; errorOccurred(message) is emitted either way. With ErrorMode emShow
// nothing is raised or reported through the handler: the label draws the error's message
// in red in its font in place of the caption and, with AutoSize on, takes its size
// (errorOccurred is still emitted).
//
// A label that AutoSize sizes is never left without a size: made empty (a width or height
// of 0 or less, through SetBounds or the widget's geometry, before or after it got its
// parent), it gets no paint that would size it, so it takes its auto-size size again once
// the event loop runs.
//
// Screen readers get the role StaticText and, as the name, the text the label draws
// (AccessibleText), updated when the caption changes.

#include <QSize>
#include <QString>

#include <optional>

#include "Control.h"
#include "tessarel/Global.h"

namespace tessarel {

enum class TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout : std::uint8_t { tlTop, tlCenter, tlBottom };
// What a label does with an error of its drawing pass: raise it (the platform's way,
// the default), or show its message in place of the caption.
enum class TErrorMode : std::uint8_t { emRaise, emShow };

class TESSAREL_EXPORT TCustomLabel : public TGraphicControl {
    Q_OBJECT
    // For Designer files (stdset="0"). The caption is converted to the ANSI code page
    // (characters it cannot hold become "?"), or to UTF-8 on a UTF-8 label. alignment: 0 left, 1 right, 2 centre;
    // layout: 0 top, 1 centre, 2 bottom.
    Q_PROPERTY(QString caption READ CaptionProperty WRITE SetCaptionProperty)
    Q_PROPERTY(bool autoSize READ AutoSize WRITE SetAutoSizeProperty)
    Q_PROPERTY(bool wordWrap READ WordWrap WRITE SetWordWrapProperty)
    Q_PROPERTY(bool transparent READ Transparent WRITE SetTransparentProperty)
    Q_PROPERTY(int alignment READ AlignmentProperty WRITE SetAlignmentProperty)
    Q_PROPERTY(int layout READ LayoutProperty WRITE SetLayoutProperty)
    Q_PROPERTY(bool showAccelChar READ ShowAccelChar WRITE SetShowAccelCharProperty)
public:
    // Width 65, Height 17, AutoSize on.
    explicit TCustomLabel(QWidget* parent = nullptr);
    ~TCustomLabel() override;

    const AnsiString& Caption() const { return FCaption; }
    // The bytes, read by CaptionEncoding. Invalidates and, with AutoSize on, measures.
    // Errors of the measuring call reach the caller (none with ErrorMode emShow).
    void SetCaption(std::string_view caption);

    TTextEncoding CaptionEncoding() const { return FCaptionEncoding; }
    // Reads the same caption bytes the other way: invalidates and measures as SetCaption.
    void SetCaptionEncoding(TTextEncoding encoding);
    // The caption as Unicode text: stored as UTF-8, CaptionEncoding becomes UTF-8; then
    // as SetCaption, errors included.
    void SetUnicodeCaption(const QString& text);
    QString UnicodeCaption() const;

    TErrorMode ErrorMode() const { return FErrorMode; }
    void SetErrorMode(TErrorMode mode);
    // The message shown in place of the caption (ErrorMode emShow); empty when none.
    const AnsiString& ShownError() const { return FShownError; }

    // The caption as a screen reader reads it: the text of the runs the label draws, in
    // drawing order (a built-up fraction as "numerator/denominator"), each as its font
    // shows it; the shown error under emShow. Cached until the caption or font changes.
    QString AccessibleText();

    QSize sizeHint() const override { return FSizeHint; }
    QSize minimumSizeHint() const override { return FSizeHint; }
    void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout value);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool value);

    // The canvas that measuring calls draw on; by default one that measures with the
    // real fonts and paints nothing.
    void SetMeasuringCanvas(std::unique_ptr<TCanvas> canvas);

    // While a form is being read the label does not measure itself.
    void BeginLoading() { FLoading = true; }
    void EndLoading();

    // Designer property accessors.
    QString CaptionProperty() const;
    void SetCaptionProperty(const QString& value);
    void SetAutoSizeProperty(bool value);
    void SetWordWrapProperty(bool value);
    void SetTransparentProperty(bool value);
    int AlignmentProperty() const { return static_cast<int>(FAlignment); }
    void SetAlignmentProperty(int value);
    int LayoutProperty() const { return static_cast<int>(FLayout); }
    void SetLayoutProperty(int value);
    void SetShowAccelCharProperty(bool value);
    // The Unicode caption as a property: errors go to ReportError, never to the writer.
    void SetUnicodeCaptionProperty(const QString& value);

Q_SIGNALS:
    // An error of a drawing pass, once per caption and font, with the platform's message.
    void errorOccurred(const QString& message);

protected:
    // Draws (or, with DT_CALCRECT, measures) the caption on Canvas() within rect.
    virtual void DoDrawText(TRect& rect, std::uint32_t flags);
    // Fills with Color unless transparent, clears the brush, calls DoDrawText
    // (twice when Layout is not top: first to measure).
    void Paint() override;
    // With AutoSize on: a measuring call of DoDrawText on the measuring canvas, then
    // SetBounds to the rectangle it returns.
    void AdjustBounds();
    void FontChanged() override;
    std::uint32_t DrawTextFlags() const;
    // DoDrawText runs for AccessibleText, on a canvas that only collects the text.
    bool CollectingText() const { return FCollectingText; }
    // How the caption is drawn changed, not what it says: the accessible text is
    // collected afresh, and screen readers are told.
    void AccessibleTextChanged();

    void Loaded() override;
    void PaintFailed(std::exception_ptr error) override;
    void ReportError(std::exception_ptr error) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The caption, its encoding or the font changed: errors may be reported again, and
    // the shown error and the accessible text are made afresh.
    void StateChanged();
    void CaptionChanged();
    void SetSizeHint(QSize size);
    QString MessageText(std::string_view message) const;
    // Under emShow: keeps the error's message to show and emits errorOccurred once.
    void ShowError(std::exception_ptr error);
    void SizeToError();
    // With AutoSize on and the label empty: queues the return to the auto-size size.
    void QueueAutoSizeIfEmpty();
    void DrawError(TCanvas& canvas);
    QString CollectText();

    AnsiString FCaption;
    bool FAutoSize = true;
    bool FWordWrap = false;
    bool FTransparent = false;
    TAlignment FAlignment = TAlignment::taLeftJustify;
    TTextLayout FLayout = TTextLayout::tlTop;
    bool FShowAccelChar = true;
    bool FLoading = false;
    TTextEncoding FCaptionEncoding = TTextEncoding::teAnsi;
    TErrorMode FErrorMode = TErrorMode::emRaise;
    // The current caption and font have had their error reported.
    bool FErrorReported = false;
    AnsiString FShownError;
    bool FErrorShown = false;
    std::optional<QString> FAccessibleText;
    bool FCollectingText = false;
    bool FAutoSizeQueued = false;
    bool FAutoSizing = false; // the queued return to the auto-size size runs
    QSize FSizeHint{65, 17};
};

class TESSAREL_EXPORT TLabel : public TCustomLabel {
    Q_OBJECT
public:
    using TCustomLabel::TCustomLabel;
};

} // namespace tessarel
