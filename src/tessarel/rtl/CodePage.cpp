/*
 * Converts between single-byte code pages, UTF-16 and UTF-8 with tables that iconv fills once per
 * code page. CodePageTable serves the way to Unicode by plain indexing, ReverseTable the way back
 * by a hash lookup, and both keep their tables in one store behind one lock. On the way back, the
 * strict form stops at the first character that does not fit, while the other writes a question
 * mark and goes on. The process-wide ANSI code page is a separate number, which callers pass in.
 */
#include "CodePage.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tessarel {

namespace {

// Read by every thread that converts text; set by the program, usually once at start.
std::atomic<int> gAnsiCodePage{1251};

std::string IconvName(int codePage)
{
    switch (codePage) {
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 20866: return "KOI8-R";
    default: return "CP" + std::to_string(codePage);
    }
}

struct TIconv {
    iconv_t handle;
    explicit TIconv(const std::string& to, const std::string& from) : handle(iconv_open(to.c_str(), from.c_str())) {}
    ~TIconv()
    {
        if (ok())
            iconv_close(handle);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool ok() const { return handle != reinterpret_cast<iconv_t>(-1); }
};

// Decodes one UTF-8 character at s[i]; returns its length, 0 when malformed.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& c)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    if (b0 < 0x80) {
        c = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // Indexed by length, the least value that needs that many bytes: C1 81 adds up to 0x41, below
    // 0x80, and is refused as overlong.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return len;
}

// The lock guards the maps, not the tables: a table is not changed once built, and its place
// behind a unique_ptr stays put when the map grows, so references may be used after the lock is
// released.
struct TTables {
    std::mutex lock;
    std::map<int, std::unique_ptr<std::array<char16_t, 256>>> toUnicode;
    std::map<int, std::unique_ptr<std::unordered_map<char32_t, char>>> fromUnicode;
};

TTables& Tables()
{
    static TTables tables;
    return tables;
}

std::unique_ptr<std::array<char16_t, 256>> BuildTable(int codePage)
{
    auto table = std::make_unique<std::array<char16_t, 256>>();
    // The byte order is named so that iconv writes no byte order mark, which would upset the
    // two-byte test below. If the code page is unknown, every byte keeps its own number.
    TIconv cd("UTF-16LE", IconvName(codePage));
    for (int b = 0; b < 256; ++b) {
        char16_t mapped = static_cast<char16_t>(b);
        if (cd.ok()) {
            char in = static_cast<char>(b);
            char out[8];
            char* inp = &in;
            char* outp = out;
            std::size_t inLeft = 1, outLeft = sizeof out;
            // Puts the converter back in its initial state, so that a byte which failed cannot
            // affect the next.
            iconv(cd.handle, nullptr, nullptr, nullptr, nullptr);
            // Takes just results of one UTF-16 unit, which leave 6 of the 8 bytes. For byte 0xC0
            // of 1251 iconv writes 10 04, low byte first, giving 0x0410.
            if (iconv(cd.handle, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) && outLeft == sizeof out - 2)
                mapped = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
        }
        (*table)[b] = mapped;
    }
    return table;
}

const std::unordered_map<char32_t, char>& ReverseTable(int codePage)
{
    auto& t = Tables();
    std::lock_guard guard(t.lock);
    auto& slot = t.fromUnicode[codePage];
    if (!slot) {
        slot = std::make_unique<std::unordered_map<char32_t, char>>();
        TIconv cd("UTF-16LE", IconvName(codePage));
        // Only bytes the code page really defines can be written back.
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            char out[8];
            char* inp = &in;
            char* outp = out;
            std::size_t inLeft = 1, outLeft = sizeof out;
            if (!cd.ok())
                break;
            iconv(cd.handle, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd.handle, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || outLeft != sizeof out - 2)
                continue;
            const char32_t u = static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8);
            // emplace keeps an entry already there, so if two bytes decode to one character the
            // lower byte is the one written back.
            slot->emplace(u, static_cast<char>(b));
        }
        // Without a converter just ASCII can be looked up here, though CodePageTable then maps all
        // 256 bytes to their own numbers; the strict conversion refuses the rest.
        if (!cd.ok())
            for (int b = 0; b < 128; ++b)
                slot->emplace(static_cast<char32_t>(b), static_cast<char>(b));
    }
    return *slot;
}

} // namespace

// Expects a value already checked, as it tests no range. U+0416 takes the second branch: 0x416 >>
// 6 is 0x10, giving D0, and the low six bits, 0x16, give 96.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUnicodeScalar(std::string& out, std::int32_t value, std::string_view text)
{
    // Checked before anything is appended, so out is unchanged when this throws.
    if (value < 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        throw EConvertError::InvalidCharacter(text);
    AppendUtf8(out, static_cast<char32_t>(value));
}

int AnsiCodePage() { return gAnsiCodePage.load(std::memory_order_relaxed); }
void SetAnsiCodePage(int codePage) { gAnsiCodePage.store(codePage, std::memory_order_relaxed); }

bool IsKnownCodePage(int codePage)
{
    if (codePage <= 0)
        return false;
    TIconv cd("UTF-16LE", IconvName(codePage));
    return cd.ok();
}

const std::array<char16_t, 256>& CodePageTable(int codePage)
{
    auto& t = Tables();
    std::lock_guard guard(t.lock);
    auto& slot = t.toUnicode[codePage];
    if (!slot)
        slot = BuildTable(codePage);
    return *slot;
}

std::u16string AnsiToUtf16(std::string_view bytes, int codePage)
{
    const auto& table = CodePageTable(codePage);
    std::u16string out;
    out.reserve(bytes.size());
    for (char b : bytes)
        out += table[static_cast<unsigned char>(b)];
    return out;
}

std::string AnsiToUtf8(std::string_view bytes, int codePage)
{
    const auto& table = CodePageTable(codePage);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes)
        AppendUtf8(out, table[static_cast<unsigned char>(b)]);
    return out;
}

std::optional<AnsiString> Utf8ToAnsiStrict(std::string_view utf8, int codePage, std::string* badChar)
{
    const auto& reverse = ReverseTable(codePage);
    AnsiString out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        const std::size_t len = DecodeUtf8(utf8, i, c);
        // badChar gets one byte of a malformed sequence, but the whole character when the code
        // page lacks it; on success it is left alone.
        if (len == 0) {
            if (badChar)
                *badChar = std::string(utf8.substr(i, 1));
            return std::nullopt;
        }
        const auto it = reverse.find(c);
        if (it == reverse.end()) {
            if (badChar)
                *badChar = std::string(utf8.substr(i, len));
            return std::nullopt;
        }
        out += it->second;
        i += len;
    }
    return out;
}

AnsiString Utf8ToAnsi(std::string_view utf8, int codePage)
{
    // Each of these calls takes and frees the same lock before the next begins; the mutex is not
    // recursive, so neither may be called with it held.
    const auto& reverse = ReverseTable(codePage);
    const auto& table = CodePageTable(codePage);
    AnsiString out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        std::size_t len = DecodeUtf8(utf8, i, c);
        if (len == 0) {
            out += '?';
            ++i;
            continue;
        }
        // With 1251, U+00E9 is not in reverse and table[0xE9] is U+0439, so it becomes a question
        // mark; a character below 0x100 passes as a byte only where the table maps that byte to
        // itself.
        const auto it = reverse.find(c);
        if (it != reverse.end())
            out += it->second;
        else if (c < 0x100 && table[c] == c)
            out += static_cast<char>(c); // a byte the code page leaves undefined, back as it came
        else
            out += '?';
        i += len;
    }
    return out;
}

} // namespace tessarel
