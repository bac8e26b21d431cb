#pragma once
// The platform's font: a face name, a height in pixels, a style, a character set, a pitch
// and a colour. Size in points is derived from Height through PixelsPerInch.

#include <cstdint>
#include <functional>

#include "Color.h"
#include "tessarel/rtl/SysUtils.h"
#include "tessarel/Global.h"

namespace tessarel {

enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t; // a set of TFontStyle bits

enum class TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };

// How the bytes of a text read: ANSI code-page bytes, turned into characters by the
// font's character set, or UTF-8, one to four bytes a character.
enum class TTextEncoding : std::uint8_t { teAnsi, teUtf8 };

using TFontCharset = std::uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, SHIFTJIS_CHARSET = 128,
                       HANGEUL_CHARSET = 129, GB2312_CHARSET = 134, CHINESEBIG5_CHARSET = 136,
                       GREEK_CHARSET = 161, TURKISH_CHARSET = 162, HEBREW_CHARSET = 177,
                       ARABIC_CHARSET = 178, BALTIC_CHARSET = 186, RUSSIAN_CHARSET = 204,
                       THAI_CHARSET = 222, EASTEUROPE_CHARSET = 238, OEM_CHARSET = 255;

// Pixels per inch that new fonts take: 96 unless set.
TESSAREL_EXPORT int DefaultPixelsPerInch();
TESSAREL_EXPORT void SetDefaultPixelsPerInch(int pixelsPerInch);

class TESSAREL_EXPORT TFont {
public:
    TFont();
    TFont(const TFont& other);
    TFont& operator=(const TFont& other);

    // Copies name (with its encoding), height, pixels per inch, style, character set, pitch and colour.
    void Assign(const TFont& source);

    // The face name, in bytes of the ANSI code page or, for a name the code page cannot
    // hold (Chinese, Japanese, Korean, Greek letters...), of UTF-8: NameEncoding says which.
    const AnsiString& Name() const { return FName; }
    TTextEncoding NameEncoding() const { return FNameEncoding; }
    void SetName(std::string_view name, TTextEncoding encoding = TTextEncoding::teAnsi); // an empty name is ignored

    // Negative: the character height in pixels (how a size in points is held);
    // positive: the cell height.
    std::int32_t Height() const { return FHeight; }
    void SetHeight(std::int32_t height);

    // -MulDiv(Height, 72, PixelsPerInch); writing sets Height to -MulDiv(size, PixelsPerInch, 72).
    std::int32_t Size() const;
    void SetSize(std::int32_t size);

    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int pixelsPerInch);

    TColor Color() const { return FColor; }
    void SetColor(TColor color);

    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles style);

    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset charset);

    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch pitch);

    // True when everything Assign copies is equal.
    bool SameAs(const TFont& other) const;

    // Called after any attribute has changed.
    std::function<void()> OnChange;

private:
    void Changed();

    AnsiString FName;
    TTextEncoding FNameEncoding = TTextEncoding::teAnsi;
    std::int32_t FHeight;
    int FPixelsPerInch;
    TColor FColor;
    TFontStyles FStyle = 0;
    TFontCharset FCharset = DEFAULT_CHARSET;
    TFontPitch FPitch = TFontPitch::fpDefault;
};

} // namespace tessarel
