#pragma once
// The platform label: one caption drawn in the label's font, optionally sizing itself
// to it.
//
// Paint fills the label with Color unless Transparent, clears the brush and calls
// DoDrawText with the client rectangle (first once more with DT_CALCRECT when Layout is
// not top, to place the text vertically). AdjustBounds measures: with AutoSize on, a call
// of DoDrawText with DT_CALCRECT on the measuring canvas, then SetBounds to the rectangle
// it returns. It runs when the caption, the font, WordWrap or AutoSize changes and at the
// end of loading, never while loading.
//
// An error of a drawing pass reaches the user once: after a caption or font state has
// reported an error (a paint event that raised, or a measuring call whose error went to
// the caller), further paint events that raise in that state stay silent. A new caption
// or a font change lets the next error through again.

#include <QString>

#include "Control.h"

namespace tessarel {

enum class TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout : std::uint8_t { tlTop, tlCenter, tlBottom };

class TCustomLabel : public TGraphicControl {
    Q_OBJECT
    // For Designer files (stdset="0"). The caption is converted to the ANSI code page;
    // characters it cannot hold become "?". alignment: 0 left, 1 right, 2 centre;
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
    // Invalidates and, with AutoSize on, measures. Errors of the measuring call reach the caller.
    void SetCaption(std::string_view caption);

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

    void Loaded() override;
    void PaintFailed(std::exception_ptr error) override;

private:
    AnsiString FCaption;
    bool FAutoSize = true;
    bool FWordWrap = false;
    bool FTransparent = false;
    TAlignment FAlignment = TAlignment::taLeftJustify;
    TTextLayout FLayout = TTextLayout::tlTop;
    bool FShowAccelChar = true;
    bool FLoading = false;
    // The current caption and font have had their error reported.
    bool FErrorReported = false;
};

class TLabel : public TCustomLabel {
    Q_OBJECT
public:
    using TCustomLabel::TCustomLabel;
};

} // namespace tessarel
