#pragma once
// The label as the renderer draws it, without a widget: a caption, a font, a colour, and
// the size a drawing pass gives it, over the formula engine. It draws exactly what a
// TTessarel with the same properties draws on the same canvas, and takes the same size, so
// that the renderer needs no Qt Widgets and may draw on any thread.

#include <cstdint>
#include <string_view>

#include "tessarel/engine/Engine.h"
#include "tessarel/graphics/Canvas.h"
#include "tessarel/graphics/Font.h"

class TRenderLabel {
public:
    tessarel::TFont& Font() { return FFont; }
    void SetCaption(std::string_view caption) { FCaption.assign(caption); }
    void SetCaptionEncoding(tessarel::TTextEncoding encoding) { FEncoding = encoding; }
    void SetFine(bool fine) { FOptions.Fine = fine; }
    // The structured reading, which sets its constructs with the fine placement.
    void SetStructured(bool structured) { FOptions.Structured = structured; }

    tessarel::TColor Color() const { return FColor; }
    void SetColor(tessarel::TColor color) { FColor = color; }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool transparent) { FTransparent = transparent; }

    // Without auto-size the label keeps the size given; with it (the default) every
    // drawing pass sets the size of what it drew.
    void SetFixedSize(std::int32_t width, std::int32_t height);
    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }

    // One painting call: the background (unless transparent), then the caption. Raises
    // the drawing pass's error, as the label does.
    void PaintOn(tessarel::TCanvas& canvas);

private:
    tessarel::TFormulaEngine FEngine;
    tessarel::TFormulaOptions FOptions;
    tessarel::TFont FFont;
    tessarel::AnsiString FCaption;
    tessarel::TTextEncoding FEncoding = tessarel::TTextEncoding::teAnsi;
    tessarel::TColor FColor = tessarel::clBtnFace;
    bool FTransparent = false;
    bool FAutoSize = true;
    std::int32_t FWidth = 65, FHeight = 17;
};
