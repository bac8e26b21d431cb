#pragma once
// Strings, conversions and the run-time errors of the platform.
//
// Text is AnsiString: bytes of the ANSI code page (1251 unless set otherwise), with
// positions counted from 1 where a function says so. Letters are compared without
// regard to case only for the ASCII letters A to Z.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "tessarel/Global.h"

namespace tessarel {

using AnsiString = std::string;

// ---- Errors ---------------------------------------------------------------------------

// The base of every platform error. Message() holds ANSI bytes.
class TESSAREL_EXPORT Exception : public std::exception {
public:
    explicit Exception(AnsiString message) : FMessage(std::move(message)) {}
    const AnsiString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    AnsiString FMessage;
};

// "'%s' is not a valid integer value", "'%s' is not a valid Unicode character"
class TESSAREL_EXPORT EConvertError : public Exception {
public:
    using Exception::Exception;
    static EConvertError InvalidInteger(std::string_view text);
    static EConvertError InvalidCharacter(std::string_view text);
    const char* ClassName() const noexcept override { return "EConvertError"; }
};

// "Range check error": an index outside a string or array, a rounded value outside 32 bits.
class TESSAREL_EXPORT ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
    const char* ClassName() const noexcept override { return "ERangeError"; }
};

// "Integer overflow": checked arithmetic on positions and sizes.
class TESSAREL_EXPORT EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Integer overflow") {}
    const char* ClassName() const noexcept override { return "EIntOverflow"; }
};

// "Control '%s' has no parent window" and other misuse of a control.
class TESSAREL_EXPORT EInvalidOperation : public Exception {
public:
    using Exception::Exception;
    static EInvalidOperation NoParentWindow(std::string_view controlName);
    const char* ClassName() const noexcept override { return "EInvalidOperation"; }
};

// "Unable to write to %s"
class TESSAREL_EXPORT EIniFileException : public Exception {
public:
    using Exception::Exception;
    static EIniFileException UnableToWrite(std::string_view path);
    const char* ClassName() const noexcept override { return "EIniFileException"; }
};

// Where errors that leave an event go. The application installs its handler (a message
// box after the event has returned); until then the message is written to stderr.
using TExceptionHandler = std::function<void(const Exception&)>;
TESSAREL_EXPORT void SetExceptionHandler(TExceptionHandler handler);
// Whether a handler is installed (an application object is running).
TESSAREL_EXPORT bool HasExceptionHandler();
// Hands the error in flight (call inside a catch block) to the handler. A foreign
// exception is wrapped into an Exception with its what() text.
TESSAREL_EXPORT void HandleException(std::exception_ptr error);
// The message of an error (an Exception's own, a foreign exception's what()), for showing.
TESSAREL_EXPORT AnsiString ExceptionMessage(std::exception_ptr error);

// ---- Strings --------------------------------------------------------------------------

// Position (from 1) of the first occurrence of sub in s, 0 when absent.
TESSAREL_EXPORT std::size_t Pos(std::string_view sub, std::string_view s);
// Same, with the ASCII letters A to Z compared without regard to case.
TESSAREL_EXPORT std::size_t PosNoCase(std::string_view sub, std::string_view s);
// Only A to Z become a to z; every other byte stays.
TESSAREL_EXPORT AnsiString LowerCase(std::string_view s);
TESSAREL_EXPORT char LowerAscii(char c);
TESSAREL_EXPORT bool SameText(std::string_view a, std::string_view b);

TESSAREL_EXPORT AnsiString IntToStr(std::int64_t value);

// Leading blanks, one optional sign, then decimal digits within the signed 32-bit range,
// or hexadecimal digits after "$", "x", "X", "0x" or "0X" within 32 bits; nothing after.
// Anything else raises EConvertError "'%s' is not a valid integer value".
TESSAREL_EXPORT std::int32_t StrToInt(std::string_view text);
// The same forms; false where StrToInt would raise.
TESSAREL_EXPORT bool TryStrToInt(std::string_view text, std::int32_t& value);

} // namespace tessarel
