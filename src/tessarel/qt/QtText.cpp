/*
 * Turns bytes or UTF-8 into the QString given to Qt, by way of a 256-entry table picked by the
 * font. FontCodePage reduces face and character set to a number, QtCharTable returns the cached
 * table for it, and the conversion loops look characters up there. The forms taking a font build
 * on those taking a table, which let a caller keep one table and one output string over many
 * calls. AnsiToQString and QStringToAnsi bypass the font and these adjusted tables.
 */
#include "QtText.h"

#include <map>
#include <memory>
#include <mutex>

#include "tessarel/rtl/CodePage.h"

namespace tessarel {

namespace {

// Symbol encoding from 0x20 to 0xFF; 0 marks a byte the encoding leaves undefined.
// Greek letters are given as Greek (not as the micro, ohm or increment signs), and the
// pieces of large brackets, braces and integrals as the Unicode bracket pieces.
constexpr char16_t kSymbolHigh[224] = {
    // 0x20
    u' ', u'!', u'\u2200', u'#', u'\u2203', u'%', u'&', u'\u220B', u'(', u')', u'\u2217', u'+', u',', u'\u2212', u'.', u'/',
    // 0x30
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    // 0x40
    u'\u2245', u'\u0391', u'\u0392', u'\u03A7', u'\u0394', u'\u0395', u'\u03A6', u'\u0393',
    u'\u0397', u'\u0399', u'\u03D1', u'\u039A', u'\u039B', u'\u039C', u'\u039D', u'\u039F',
    // 0x50
    u'\u03A0', u'\u0398', u'\u03A1', u'\u03A3', u'\u03A4', u'\u03A5', u'\u03C2', u'\u03A9',
    u'\u039E', u'\u03A8', u'\u0396', u'[', u'\u2234', u']', u'\u22A5', u'_',
    // 0x60
    u'\u203E', u'\u03B1', u'\u03B2', u'\u03C7', u'\u03B4', u'\u03B5', u'\u03C6', u'\u03B3',
    u'\u03B7', u'\u03B9', u'\u03D5', u'\u03BA', u'\u03BB', u'\u03BC', u'\u03BD', u'\u03BF',
    // 0x70
    u'\u03C0', u'\u03B8', u'\u03C1', u'\u03C3', u'\u03C4', u'\u03C5', u'\u03D6', u'\u03C9',
    u'\u03BE', u'\u03C8', u'\u03B6', u'{', u'|', u'}', u'\u223C', 0,
    // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    u'\u20AC', u'\u03D2', u'\u2032', u'\u2264', u'\u2044', u'\u221E', u'\u0192', u'\u2663',
    u'\u2666', u'\u2665', u'\u2660', u'\u2194', u'\u2190', u'\u2191', u'\u2192', u'\u2193',
    // 0xB0
    u'\u00B0', u'\u00B1', u'\u2033', u'\u2265', u'\u00D7', u'\u221D', u'\u2202', u'\u2022',
    u'\u00F7', u'\u2260', u'\u2261', u'\u2248', u'\u2026', u'\u23D0', u'\u23AF', u'\u21B5',
    // 0xC0
    u'\u2135', u'\u2111', u'\u211C', u'\u2118', u'\u2297', u'\u2295', u'\u2205', u'\u2229',
    u'\u222A', u'\u2283', u'\u2287', u'\u2284', u'\u2282', u'\u2286', u'\u2208', u'\u2209',
    // 0xD0
    u'\u2220', u'\u2207', u'\u00AE', u'\u00A9', u'\u2122', u'\u220F', u'\u221A', u'\u22C5',
    u'\u00AC', u'\u2227', u'\u2228', u'\u21D4', u'\u21D0', u'\u21D1', u'\u21D2', u'\u21D3',
    // 0xE0
    u'\u25CA', u'\u2329', u'\u00AE', u'\u00A9', u'\u2122', u'\u2211', u'\u239B', u'\u239C',
    u'\u239D', u'\u23A1', u'\u23A2', u'\u23A3', u'\u23A7', u'\u23A8', u'\u23A9', u'\u23AA',
    // 0xF0
    0, u'\u232A', u'\u222B', u'\u2320', u'\u23AE', u'\u2321', u'\u239E', u'\u239F',
    u'\u23A0', u'\u23A4', u'\u23A5', u'\u23A6', u'\u23AB', u'\u23AC', u'\u23AD', 0,
};

std::array<char16_t, 256> BuildSymbolTable()
{
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 0x20; ++b)
        table[b] = static_cast<char16_t>(b);
    // A zero in the literal table becomes U+F000 plus the byte, so 0x80 gives U+F080 and 0xF0
    // gives U+F0F0; bytes below 0x20 stand for themselves.
    for (int b = 0x20; b < 256; ++b) {
        const char16_t c = kSymbolHigh[b - 0x20];
        table[b] = c != 0 ? c : static_cast<char16_t>(0xF000 + b);
    }
    return table;
}

struct TQtTables {
    std::mutex lock;
    std::map<int, std::unique_ptr<std::array<char16_t, 256>>> tables;
};

TQtTables& QtTables()
{
    static TQtTables tables;
    return tables;
}

} // namespace

char16_t SymbolPrivateUseAlias(unsigned char byte)
{
    switch (byte) {
    case 0x60: return u'\uF8E5'; // radicalex
    case 0xBD: return u'\uF8E6'; // arrowvertex
    case 0xBE: return u'\uF8E7'; // arrowhorizex
    case 0xD2: return u'\uF6DA'; // registerserif
    case 0xD3: return u'\uF6D9'; // copyrightserif
    case 0xD4: return u'\uF6DB'; // trademarkserif
    case 0xE2: return u'\uF8E8'; // registersans
    case 0xE3: return u'\uF8E9'; // copyrightsans
    case 0xE4: return u'\uF8EA'; // trademarksans
    case 0xF4: return u'\uF8F5'; // integralex
    default: break;
    }
    // parenlefttp to braceex, and parenrighttp to bracerightbt, in the order of the bytes.
    if (byte >= 0xE6 && byte <= 0xEF)
        return static_cast<char16_t>(0xF8EB + (byte - 0xE6));
    // The two runs leave a gap that the switch fills: 0xEF ends the first at U+F8F4, 0xF4 is
    // U+F8F5, and 0xF6 starts the second at U+F8F6, which ends with 0xFE at U+F8FE.
    if (byte >= 0xF6 && byte <= 0xFE)
        return static_cast<char16_t>(0xF8F6 + (byte - 0xF6));
    return 0;
}

bool IsSymbolFace(std::string_view faceName) { return SameText(faceName, "Symbol"); }

int CharsetCodePage(TFontCharset charset)
{
    switch (charset) {
    case ANSI_CHARSET: return 1252;
    case SYMBOL_CHARSET: return 0;
    case GREEK_CHARSET: return 1253;
    case TURKISH_CHARSET: return 1254;
    case HEBREW_CHARSET: return 1255;
    case ARABIC_CHARSET: return 1256;
    case BALTIC_CHARSET: return 1257;
    case 163: return 1258; // VIETNAMESE_CHARSET
    case THAI_CHARSET: return 874;
    case EASTEUROPE_CHARSET: return 1250;
    case OEM_CHARSET: return 866;
    case 77: return 10000; // MAC_CHARSET
    default: return AnsiCodePage(); // DEFAULT, RUSSIAN, and the double-byte sets
    }
}

int FontCodePage(const TFont& font)
{
    // The face is asked first and overrides the character set: a font named Symbol with
    // GREEK_CHARSET gives 0, not 1253.
    if (IsSymbolFace(font.Name()))
        return 0;
    return CharsetCodePage(font.Charset());
}

const std::array<char16_t, 256>& SymbolEncodingTable()
{
    static const std::array<char16_t, 256> table = BuildSymbolTable();
    return table;
}

const std::array<char16_t, 256>& QtCharTable(int codePage)
{
    auto& t = QtTables();
    std::lock_guard guard(t.lock);
    // For a new code page operator[] makes a null pointer, which marks a table not built yet. The
    // lock is held during the build, and CodePageTable takes its own lock inside it; that function
    // does not call back here, so the two locks are taken in one order.
    auto& slot = t.tables[codePage];
    if (!slot) {
        slot = std::make_unique<std::array<char16_t, 256>>(codePage == 0 ? SymbolEncodingTable() : CodePageTable(codePage));
        // The changes go into this copy; CodePageTable's array is shared with the ANSI
        // conversions, which must still see the tab and U+009C.
        for (auto& c : *slot) {
            if (c == u'\t')
                c = u' ';
            else if (c == u'\u009C')
                c = u'\uFFFD';
        }
    }
    return *slot;
}

void ToQString(std::string_view bytes, const std::array<char16_t, 256>& table, QString& out)
{
    // One unit per byte, as each table entry is a single char16_t. The cast to unsigned char below
    // keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    out.resize(static_cast<qsizetype>(bytes.size()));
    QChar* data = out.data();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        data[i] = QChar(table[static_cast<unsigned char>(bytes[i])]);
}

QString ToQString(std::string_view bytes, const TFont& font)
{
    QString out;
    ToQString(bytes, QtCharTable(FontCodePage(font)), out);
    return out;
}

// Reads the byte at `at` before any check, so `at` must be below text.size(). For the bytes E2 82
// AC the lead leaves 2, the next byte makes 0x82, the last makes 0x20AC, and `at` moves by three.
char32_t NextUtf8Char(std::string_view text, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0, least = 0;
    // C0 and C1 could only start overlong two-byte forms, and F5 and above begin no character, so
    // these leads, like stray continuation bytes, leave length at 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
        least = 0x10000;
    }
    if (length == 0 || text.size() - at < length) {
        ++at;
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(at + i);
        // Moving by one byte, not past the bad one, lets that byte be read anew: E2 41 gives
        // U+FFFD and then the letter A.
        if ((b & 0xC0u) != 0x80u) {
            ++at;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3Fu);
    }
    // The lead ranges still let through some overlong forms, surrogates and values that are too
    // large, so the finished value is tested: E0 80 80 adds up to 0, below 0x800, and ED A0 80 to
    // 0xD800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++at;
        return 0xFFFD;
    }
    at += length;
    return c;
}

char32_t QtCharOfUnicode(char32_t c, const std::array<char16_t, 256>& table)
{
    if (c < 0x80)
        return table[c];
    if (c == 0x9C) // Qt takes it for a separator of text variants
        return 0xFFFD;
    return c;
}

void Utf8ToQString(std::string_view utf8, const std::array<char16_t, 256>& table, QString& out)
{
    out.resize(static_cast<qsizetype>(utf8.size())); // never more UTF-16 units than bytes
    QChar* data = out.data();
    qsizetype n = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t c = QtCharOfUnicode(NextUtf8Char(utf8, at), table);
        // A four-byte sequence fills two units here, and a shorter one or a lone bad byte fills
        // one, so n stays within the size set above.
        if (c > 0xFFFF) {
            data[n++] = QChar(QChar::highSurrogate(c));
            data[n++] = QChar(QChar::lowSurrogate(c));
        } else {
            data[n++] = QChar(static_cast<char16_t>(c));
        }
    }
    out.resize(n);
}

QString Utf8ToQString(std::string_view utf8, const TFont& font)
{
    QString out;
    Utf8ToQString(utf8, QtCharTable(FontCodePage(font)), out);
    return out;
}

QString TextToQString(std::string_view text, TTextEncoding encoding, const TFont& font)
{
    return encoding == TTextEncoding::teUtf8 ? Utf8ToQString(text, font) : ToQString(text, font);
}

QString AnsiToQString(std::string_view bytes)
{
    // Takes the plain code page table and not QtCharTable, so that a tab stays a tab and U+009C is
    // not replaced in text that may go back through QStringToAnsi.
    const auto& table = CodePageTable(AnsiCodePage());
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* data = out.data();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        data[i] = QChar(table[static_cast<unsigned char>(bytes[i])]);
    return out;
}

AnsiString QStringToAnsi(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToAnsi(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), AnsiCodePage());
}

} // namespace tessarel
