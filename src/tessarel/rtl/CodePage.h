#pragma once
// Conversion between the single-byte code pages of mark-up text and Unicode, over iconv.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "SysUtils.h"
#include "tessarel/Global.h"

namespace tessarel {

// The ANSI code page of the system: 1251 unless set otherwise.
TESSAREL_EXPORT int AnsiCodePage();
TESSAREL_EXPORT void SetAnsiCodePage(int codePage);

// True when iconv knows the code page "CP<n>" (or, for 20127 and 28591.., its alias).
TESSAREL_EXPORT bool IsKnownCodePage(int codePage);

// The Unicode character of each byte of the code page. A byte the code page leaves
// undefined maps to the code point of the same number, so nothing is lost.
TESSAREL_EXPORT const std::array<char16_t, 256>& CodePageTable(int codePage);

TESSAREL_EXPORT std::string AnsiToUtf8(std::string_view bytes, int codePage);
// Appends the UTF-8 form of one code point.
TESSAREL_EXPORT void AppendUtf8(std::string& out, char32_t c);
// Appends the UTF-8 form of value, which must be a Unicode scalar value (0 to 10FFFF
// hex, no surrogate); otherwise EConvertError "'%s' is not a valid Unicode character"
// with text (the value as it was written) in place of %s.
TESSAREL_EXPORT void AppendUnicodeScalar(std::string& out, std::int32_t value, std::string_view text);
TESSAREL_EXPORT std::u16string AnsiToUtf16(std::string_view bytes, int codePage);

// UTF-8 to the code page. Characters the code page cannot hold become "?", as the
// platform's own conversion does; the code point that AnsiToUtf8 gives an undefined byte
// turns back into that byte, so that text read in and written back stays as it was.
TESSAREL_EXPORT AnsiString Utf8ToAnsi(std::string_view utf8, int codePage);

// UTF-8 to the code page, refusing a character that has no byte there: returns nothing
// and, when given, stores that character (as UTF-8) in badChar. Malformed UTF-8 is
// refused the same way, with the offending bytes in badChar.
TESSAREL_EXPORT std::optional<AnsiString> Utf8ToAnsiStrict(std::string_view utf8, int codePage, std::string* badChar = nullptr);

} // namespace tessarel
