/*
 * Holds a font's attributes and reports their changes. Each setter compares first and returns when
 * nothing would differ, so OnChange runs only after a real change, with the new value already
 * stored. Size has no field of its own: it is converted to and from the height, and so depends on
 * the pixels per inch at that moment.
 */
#include "Font.h"

#include <algorithm>
#include <atomic>

#include "tessarel/rtl/Math.h"

namespace tessarel {

namespace {
// Relaxed order is enough, as no other data is published through this number.
std::atomic<int> gDefaultPixelsPerInch{96};
}

int DefaultPixelsPerInch() { return gDefaultPixelsPerInch.load(std::memory_order_relaxed); }
void SetDefaultPixelsPerInch(int pixelsPerInch) { gDefaultPixelsPerInch.store(pixelsPerInch, std::memory_order_relaxed); }

// The height is fixed, not scaled: -11 is 8 points at 96 pixels per inch, but 4 at 192.
TFont::TFont() : FName("MS Sans Serif"), FHeight(-11), FPixelsPerInch(DefaultPixelsPerInch()), FColor(clWindowText) {}

// OnChange is left out, so a copy doesn't call its source's handler. A new attribute has to be
// added here, in SameAs and in Assign.
TFont::TFont(const TFont& other)
    : FName(other.FName), FNameEncoding(other.FNameEncoding), FHeight(other.FHeight), FPixelsPerInch(other.FPixelsPerInch), FColor(other.FColor),
      FStyle(other.FStyle), FCharset(other.FCharset), FPitch(other.FPitch)
{
}

TFont& TFont::operator=(const TFont& other)
{
    Assign(other);
    return *this;
}

bool TFont::SameAs(const TFont& other) const
{
    // The numbers first: fonts of a pass mostly differ in them, and they are cheaper than the name.
    return FHeight == other.FHeight && FStyle == other.FStyle && FColor == other.FColor &&
           FPixelsPerInch == other.FPixelsPerInch && FCharset == other.FCharset && FPitch == other.FPitch &&
           FName == other.FName && FNameEncoding == other.FNameEncoding;
}

void TFont::Assign(const TFont& source)
{
    if (this == &source || SameAs(source))
        return;
    FName = source.FName;
    FNameEncoding = source.FNameEncoding;
    FHeight = source.FHeight;
    FPixelsPerInch = source.FPixelsPerInch;
    FColor = source.FColor;
    FStyle = source.FStyle;
    FCharset = source.FCharset;
    FPitch = source.FPitch;
    // One call after the last field, so the handler never sees a half-copied font.
    Changed();
}

void TFont::Changed()
{
    // Calling an empty std::function would throw.
    if (OnChange)
        OnChange();
}

void TFont::SetName(std::string_view name, TTextEncoding encoding)
{
    if (name.empty())
        return;
    // An ASCII name reads alike either way: one font, whichever it was set as.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        encoding = TTextEncoding::teAnsi;
    if (name == FName && encoding == FNameEncoding)
        return;
    FName = AnsiString(name);
    FNameEncoding = encoding;
    Changed();
}

void TFont::SetHeight(std::int32_t height)
{
    if (height == FHeight)
        return;
    FHeight = height;
    Changed();
}

// Widened before the negation, since the lowest 32-bit value has no positive counterpart. A
// positive height gives a negative size.
std::int32_t TFont::Size() const { return RangeChecked(-static_cast<std::int64_t>(MulDiv(FHeight, 72, FPixelsPerInch))); }

void TFont::SetSize(std::int32_t size)
{
    // 12 points at 96 pixels per inch give 12 * 96 / 72 = 16, so the height becomes -16.
    SetHeight(RangeChecked(-static_cast<std::int64_t>(MulDiv(size, FPixelsPerInch, 72))));
}

void TFont::SetPixelsPerInch(int pixelsPerInch)
{
    if (pixelsPerInch == FPixelsPerInch)
        return;
    // The height stays, so the size in points shifts: -16 is 12 points at 96, but 6 at 192.
    FPixelsPerInch = pixelsPerInch;
    Changed();
}

void TFont::SetColor(TColor color)
{
    if (color == FColor)
        return;
    FColor = color;
    Changed();
}

void TFont::SetStyle(TFontStyles style)
{
    if (style == FStyle)
        return;
    FStyle = style;
    Changed();
}

void TFont::SetCharset(TFontCharset charset)
{
    if (charset == FCharset)
        return;
    FCharset = charset;
    Changed();
}

void TFont::SetPitch(TFontPitch pitch)
{
    if (pitch == FPitch)
        return;
    FPitch = pitch;
    Changed();
}

} // namespace tessarel
