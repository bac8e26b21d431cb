// StrToInt and StringToColor against a model small enough to check by eye. The model
// works on the digits as text (no arithmetic that could overflow): a number is in range
// when its digits, leading zeros dropped, are no longer and no greater than the limit's.
// The two must agree on the value, or on failing with the same class and message.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tessarel/graphics/Color.h"
#include "tessarel/rtl/SysUtils.h"

using namespace tessarel;

namespace model {

bool IsDec(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that IsHex has accepted: whatever is neither a decimal digit nor a to f is
// taken as A to F, so 'G' would come out as 16.
int DigitValue(char c)
{
    if (IsDec(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}
// Folds ASCII letters only, whatever the locale; bytes from 0x80 up come back unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Digits without leading zeros ("0" stays "0").
std::string_view Significant(std::string_view digits)
{
    // Stopping at one character keeps a zero a digit: "000" becomes "0", "007" becomes "7".
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove_prefix(1);
    return digits;
}

// Compares digit strings of one base as numbers (both without leading zeros).
bool NotGreater(std::string_view digits, std::string_view limit)
{
    // With no leading zeros the longer number is the greater one, so "99" is below "100" although
    // its first digit is higher.
    if (digits.size() != limit.size())
        return digits.size() < limit.size();
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Compares digit values, not characters, so "ff" and "FF" count as equal.
        const int a = DigitValue(digits[i]), b = DigitValue(limit[i]);
        if (a != b)
            return a < b;
    }
    return true;
}

// Takes the text apart from the left: spaces, one sign, a hex prefix, then digits to the end. Only
// leading spaces are skipped; a tab, a trailing space or a second sign reaches the digit check and
// gives nullopt.
std::optional<std::int32_t> StrToInt(std::string_view s)
{
    while (!s.empty() && s[0] == ' ')
        s.remove_prefix(1);
    bool minus = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        minus = s[0] == '-';
        s.remove_prefix(1);
    }
    bool hex = false;
    // The two-character prefix needs its own test: "0x1F" starts with a decimal digit, so the
    // one-character test below would leave it to fail as decimal at the 'x'.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        hex = true;
        s.remove_prefix(2);
    } else if (!s.empty() && (s[0] == '$' || s[0] == 'x' || s[0] == 'X')) {
        hex = true;
        s.remove_prefix(1);
    }
    // Comes after the sign and prefix are removed, so "-", "$" and "0x" are refused like the empty
    // string; the loops below would otherwise turn them into 0.
    if (s.empty())
        return std::nullopt;
    for (char c : s)
        if (!(hex ? IsHex(c) : IsDec(c)))
            return std::nullopt;
    const std::string_view digits = Significant(s);
    if (hex) {
        // Hex digits may fill all 32 bits, with or without a sign: "$FFFFFFFF" is accepted and
        // gives -1, while nine significant digits are refused.
        if (!NotGreater(digits, "FFFFFFFF"))
            return std::nullopt;
        std::uint32_t bits = 0;
        for (char c : digits)
            bits = bits * 16 + static_cast<std::uint32_t>(DigitValue(c));
        // Unsigned arithmetic wraps, so every bit pattern can be negated: "-$1" gives 0xFFFFFFFF,
        // which is -1, and "-$FFFFFFFF" gives 1.
        if (minus)
            bits = ~bits + 1; // two's complement
        return static_cast<std::int32_t>(bits);
    }
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not.
    if (!NotGreater(digits, minus ? "2147483648" : "2147483647"))
        return std::nullopt;
    // 64 bits wide because the sign is applied last, and 2147483648 does not fit in 32 signed bits
    // before it is negated.
    std::int64_t value = 0;
    for (char c : digits)
        value = value * 10 + DigitValue(c);
    return static_cast<std::int32_t>(minus ? -value : value);
}

struct TIdent {
    const char* name;
    // Unsigned, since entries such as 0xFF000000 exceed the signed range; StringToColor casts on
    // return, which makes that one -16777216.
    std::uint32_t value;
};

// The colour identifiers, written out once more from the list of the mark-up's colours.
constexpr TIdent kIdents[] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
    {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
    {"clScrollBar", 0xFF000000}, {"clBackground", 0xFF000001}, {"clActiveCaption", 0xFF000002},
    {"clInactiveCaption", 0xFF000003}, {"clMenu", 0xFF000004}, {"clWindow", 0xFF000005},
    {"clWindowFrame", 0xFF000006}, {"clMenuText", 0xFF000007}, {"clWindowText", 0xFF000008},
    {"clCaptionText", 0xFF000009}, {"clActiveBorder", 0xFF00000A}, {"clInactiveBorder", 0xFF00000B},
    {"clAppWorkSpace", 0xFF00000C}, {"clHighlight", 0xFF00000D}, {"clHighlightText", 0xFF00000E},
    {"clBtnFace", 0xFF00000F}, {"clBtnShadow", 0xFF000010}, {"clGrayText", 0xFF000011},
    {"clBtnText", 0xFF000012}, {"clInactiveCaptionText", 0xFF000013}, {"clBtnHighlight", 0xFF000014},
    {"cl3DDkShadow", 0xFF000015}, {"cl3DLight", 0xFF000016}, {"clInfoText", 0xFF000017},
    {"clInfoBk", 0xFF000018}, {"clHotLight", 0xFF00001A}, {"clGradientActiveCaption", 0xFF00001B},
    {"clGradientInactiveCaption", 0xFF00001C}, {"clMenuHighlight", 0xFF00001D}, {"clMenuBar", 0xFF00001E},
    {"clNone", 0x1FFFFFFF}, {"clDefault", 0x20000000},
};

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// A name must match in full, in either letter case: "CLRED" gives 255, but " clRed" matches no
// entry and fails as a number, whereas " 255" is accepted because StrToInt skips the space.
std::optional<std::int32_t> StringToColor(std::string_view s)
{
    for (const TIdent& ident : kIdents)
        if (SameText(ident.name, s))
            return static_cast<std::int32_t>(ident.value);
    return StrToInt(s);
}

} // namespace model

namespace {

// Ends the process instead of throwing, so calls inside Check's try block cannot land in its own
// handler. Because it never returns, Check may dereference expected after testing it.
[[noreturn]] void Disagree(const char* what, std::string_view input, const std::string& detail)
{
    std::fprintf(stderr, "%s disagrees with its model on \"", what);
    // The unsigned type matters for "%02x": a negative char would be widened and printed as
    // ffffffe9 instead of e9.
    for (unsigned char c : input)
        std::fprintf(stderr, (c >= 32 && c < 127 && c != '"' && c != '\\') ? "%c" : "\\x%02x", c);
    std::fprintf(stderr, "\": %s\n", detail.c_str());
    std::abort();
}

// Runs fn on the input and holds its outcome against expected, where nullopt means that fn must
// throw EConvertError. An exception of another type is not caught here.
template <typename Fn>
void Check(const char* what, std::string_view input, std::optional<std::int32_t> expected, Fn&& fn)
{
    try {
        const std::int32_t value = fn(input);
        if (!expected)
            Disagree(what, input, "accepted as " + std::to_string(value) + ", the model refuses it");
        if (*expected != value)
            Disagree(what, input, std::to_string(value) + ", the model says " + std::to_string(*expected));
    } catch (const EConvertError& e) {
        if (expected)
            Disagree(what, input, "refused (" + e.Message() + "), the model says " + std::to_string(*expected));
        // The message must quote the input whole, with its leading spaces, sign and prefix.
        // StringToColor is held to the same wording, so an unknown colour name is also reported as
        // an invalid integer.
        const std::string message = "'" + std::string(input) + "' is not a valid integer value";
        if (e.Message() != message)
            Disagree(what, input, "message \"" + e.Message() + "\"");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The length comes from size, as the bytes have no terminator and may include zeros.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto expected = model::StrToInt(input);
    Check("StrToInt", input, expected, [](std::string_view s) { return StrToInt(s); });
    std::int32_t tried = 0;
    // On failure only the returned false is compared; what is left in tried is not looked at.
    if (TryStrToInt(input, tried) != expected.has_value() || (expected && tried != *expected))
        Disagree("TryStrToInt", input, "differs from the model");
    Check("StringToColor", input, model::StringToColor(input), [](std::string_view s) { return StringToColor(s); });
    return 0;
}
