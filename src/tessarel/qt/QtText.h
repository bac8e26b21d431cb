#pragma once
// Bytes of the system's text become Unicode here, at the Qt boundary, and nowhere else.
//
// A font decides how its bytes read: the default and the Russian character set use the
// ANSI code page (AnsiCodePage(), 1251 unless set), the other sets their Windows code page,
// and a font whose face is Symbol, or whose set is SYMBOL_CHARSET, reads bytes by the
// Symbol encoding, so that Latin letters come out Greek.

#include <QString>

#include <array>
#include <string_view>

#include "tessarel/graphics/Canvas.h"
#include "tessarel/graphics/Font.h"
#include "tessarel/rtl/SysUtils.h"
#include "tessarel/Global.h"

namespace tessarel {

// The code page that a character set reads bytes by; 0 stands for the Symbol encoding.
// Sets of double-byte code pages (Japanese, Chinese, Korean) read by the ANSI code page,
// since the system's text holds one character per byte.
TESSAREL_EXPORT int CharsetCodePage(TFontCharset charset);
// The code page of the font's bytes; 0 for the Symbol encoding (face Symbol or SYMBOL_CHARSET).
TESSAREL_EXPORT int FontCodePage(const TFont& font);
TESSAREL_EXPORT bool IsSymbolFace(std::string_view faceName);

// The standard Symbol encoding: byte to Unicode character. Undefined bytes map to the
// private-use character U+F000 + byte, as symbol fonts hold them.
TESSAREL_EXPORT const std::array<char16_t, 256>& SymbolEncodingTable();
// The private-use character by which symbol fonts of the Adobe glyph list hold a glyph of
// the Symbol encoding that Unicode has no character of its own for, or had none for when
// the fonts were made (the serif and sans registered, copyright and trademark signs, the
// extenders, the pieces of brackets, braces and integrals); 0 for every other byte.
TESSAREL_EXPORT char16_t SymbolPrivateUseAlias(unsigned char byte);

// The characters that Qt is given for each byte of a code page (0: the Symbol encoding).
// The code page's own table, except that the tab becomes a blank and U+009C (which Qt
// takes for a separator of text variants) the replacement character, so that Qt lays out
// every byte the same wherever it stands and measured and drawn positions agree.
// Built once per code page; the reference stays valid.
TESSAREL_EXPORT const std::array<char16_t, 256>& QtCharTable(int codePage);

// The text of bytes as the font reads them.
TESSAREL_EXPORT QString ToQString(std::string_view bytes, const TFont& font);
// The same into out, reusing its storage.
TESSAREL_EXPORT void ToQString(std::string_view bytes, const std::array<char16_t, 256>& table, QString& out);

// UTF-8 text. Symbol-face fonts still show the ASCII characters by the Symbol encoding
// (Latin letters come out Greek); every other character is itself.
//
// The next character of the text at `at`, moving `at` past it. A byte that begins no
// well-formed sequence (a stray continuation byte, an overlong form, a surrogate, a
// value beyond U+10FFFF, a cut sequence) gives U+FFFD and is passed over alone.
TESSAREL_EXPORT char32_t NextUtf8Char(std::string_view text, std::size_t& at);
// The character Qt is given for a character of UTF-8 text in a font whose bytes read by
// table (QtCharTable): ASCII through the table, U+009C as in the table, the rest as is.
TESSAREL_EXPORT char32_t QtCharOfUnicode(char32_t c, const std::array<char16_t, 256>& table);
// The text of UTF-8 bytes as the font shows it.
TESSAREL_EXPORT QString Utf8ToQString(std::string_view utf8, const TFont& font);
// The same into out, reusing its storage.
TESSAREL_EXPORT void Utf8ToQString(std::string_view utf8, const std::array<char16_t, 256>& table, QString& out);
// A text of the encoding, as the font shows it.
TESSAREL_EXPORT QString TextToQString(std::string_view text, TTextEncoding encoding, const TFont& font);

// ANSI text (AnsiCodePage()) and Qt strings, for texts that carry no font: captions set
// through Qt properties, names, the test program's edit fields. Characters the code page
// cannot hold become "?".
TESSAREL_EXPORT QString AnsiToQString(std::string_view bytes);
TESSAREL_EXPORT AnsiString QStringToAnsi(const QString& text);

} // namespace tessarel
