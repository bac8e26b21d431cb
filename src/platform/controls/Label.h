#pragma once
// The platform label: one caption drawn in the label's font, optionally sizing itself
// to it.

#include "Control.h"

enum class TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout : std::uint8_t { tlTop, tlCenter, tlBottom };

class TCustomLabel : public TGraphicControl {
    Q_OBJECT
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

private:
    AnsiString FCaption;
    bool FAutoSize = true;
    bool FWordWrap = false;
    bool FTransparent = false;
    TAlignment FAlignment = TAlignment::taLeftJustify;
    TTextLayout FLayout = TTextLayout::tlTop;
    bool FShowAccelChar = true;
    bool FLoading = false;
    std::unique_ptr<TCanvas> FMeasuringCanvas;
};

class TLabel : public TCustomLabel {
    Q_OBJECT
public:
    using TCustomLabel::TCustomLabel;
};
