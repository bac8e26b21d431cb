/*
 * Builds the texts of the platform's errors, passes errors that leave an event to one handler
 * shared by the whole program, and searches, compares and parses byte strings. SetExceptionHandler
 * replaces the handler that HandleException calls. The text functions keep no state; those that
 * ignore case fold both sides through LowerAscii, so bytes above 127 must match exactly. StrToInt
 * only adds the raise to TryStrToInt, which holds the parsing rules.
 */
#include "SysUtils.h"

#include <cstdio>
#include <utility>

namespace tessarel {

EConvertError EConvertError::InvalidInteger(std::string_view text)
{
    AnsiString message = "'";
    message.append(text);
    message += "' is not a valid integer value";
    return EConvertError(std::move(message));
}

EConvertError EConvertError::InvalidCharacter(std::string_view text)
{
    AnsiString message = "'";
    message.append(text);
    message += "' is not a valid Unicode character";
    return EConvertError(std::move(message));
}

EInvalidOperation EInvalidOperation::NoParentWindow(std::string_view controlName)
{
    AnsiString message = "Control '";
    message.append(controlName);
    message += "' has no parent window";
    return EInvalidOperation(std::move(message));
}

EIniFileException EIniFileException::UnableToWrite(std::string_view path)
{
    AnsiString message = "Unable to write to ";
    message.append(path);
    return EIniFileException(std::move(message));
}

namespace {
TExceptionHandler& Handler()
{
    // Built at the first call, so a handler can be set even from another file's static
    // constructor. It starts empty, which HasExceptionHandler reports as false.
    static TExceptionHandler handler;
    return handler;
}
} // namespace

// Setting an empty function removes the handler, and messages go to stderr again.
void SetExceptionHandler(TExceptionHandler handler) { Handler() = std::move(handler); }

bool HasExceptionHandler() { return static_cast<bool>(Handler()); }

AnsiString ExceptionMessage(std::exception_ptr error)
{
    // Rethrowing is how the type behind the pointer is found, so error must not be null. Exception
    // is caught before its base std::exception, and Message() keeps a zero byte that what() would
    // end at.
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

void HandleException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        if (Handler())
            Handler()(e);
        else
            std::fprintf(stderr, "%s\n", e.Message().c_str());
    } catch (const std::exception& e) {
        // The wrapped error lands in the first catch of the second call, so this goes one level
        // deep. What the handler itself throws is not caught here and reaches the caller.
        HandleException(std::make_exception_ptr(Exception(e.what())));
    } catch (...) {
        HandleException(std::make_exception_ptr(Exception("Unknown error")));
    }
}

std::size_t Pos(std::string_view sub, std::string_view s)
{
    if (sub.empty())
        return 0;
    const auto at = s.find(sub);
    // find counts from 0; adding 1 leaves 0 free to mean absent: "b" in "abc" is found at 1 and
    // gives 2.
    return at == std::string_view::npos ? 0 : at + 1;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

std::size_t PosNoCase(std::string_view sub, std::string_view s)
{
    if (sub.empty() || sub.size() > s.size())
        return 0;
    // Safe to read because an empty sub has returned above. Folded once, it rejects most starting
    // places with a single comparison.
    const char first = LowerAscii(sub[0]);
    for (std::size_t i = 0; i + sub.size() <= s.size(); ++i) {
        if (LowerAscii(s[i]) != first)
            continue;
        std::size_t k = 1;
        while (k < sub.size() && LowerAscii(s[i + k]) == LowerAscii(sub[k]))
            ++k;
        if (k == sub.size())
            return i + 1;
    }
    return 0;
}

AnsiString LowerCase(std::string_view s)
{
    AnsiString result(s);
    for (char& c : result)
        c = LowerAscii(c);
    return result;
}

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

AnsiString IntToStr(std::int64_t value) { return std::to_string(value); }

// Writes value only on success, so a caller's default survives a false.
bool TryStrToInt(std::string_view text, std::int32_t& value)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    // The prefix comes after the sign: "-$10" gives -16, while "$-10" fails at the "-".
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Tested after sign and prefix, so "", "-", "$" and "0x" all fail here.
    if (i == n)
        return false; // no digits at all
    std::uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + digit;
        // Checked at each digit: magnitude enters a step at no more than 32 bits, so the 64-bit
        // product cannot overflow however long the text is.
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        // 32 bits of pattern; a sign negates in two's complement.
        std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
        if (negative)
            bits = 0u - bits;
        // "$FFFFFFFF" gives -1, and so does "-$1".
        value = static_cast<std::int32_t>(bits);
        return true;
    }
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not. That is
    // also why the negation below is done in 64 bits.
    if (negative ? magnitude > 2147483648ull : magnitude > 2147483647ull)
        return false;
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                     : static_cast<std::int32_t>(magnitude);
    return true;
}

std::int32_t StrToInt(std::string_view text)
{
    std::int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError::InvalidInteger(text);
    return value;
}

} // namespace tessarel
