// StrToInt and TryStrToInt: every accepted form with its value, every refused form with
// the exact message, which quotes the whole text as it was given.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tessarel/rtl/SysUtils.h"

using namespace tessarel;

namespace {

struct TAccepted {
    std::string_view text;
    std::int32_t value;
};

constexpr TAccepted kAccepted[] = {
    // decimal
    {"0", 0},
    {"7", 7},
    {"-7", -7},
    {"+7", 7},
    {"-0", 0},
    {"007", 7},
    {"00000000000000000000042", 42},
    {"2147483647", 2147483647},
    {"+2147483647", 2147483647},
    {"-2147483648", INT32_MIN},
    // leading blanks, before or after nothing else
    {" 12", 12},
    {"     12", 12},
    {"  -12", -12},
    // hexadecimal after each of the five prefixes, digits in either case
    {"$41", 65},
    {"x41", 65},
    {"X41", 65},
    {"0x41", 65},
    {"0X41", 65},
    {"$ff", 255},
    {"$Ff", 255},
    {"0xABCDEF", 0xABCDEF},
    {"$0", 0},
    {"$000000010", 16},
    // a sign before the prefix; hexadecimal holds 32 bits of pattern
    {"-$10", -16},
    {"+$10", 16},
    {"-0x1", -1},
    {" $7FFFFFFF", 2147483647},
    {"$80000000", INT32_MIN},
    {"$FFFFFFFF", -1},
    {"-$FFFFFFFF", 1},
    {"-$80000000", INT32_MIN},
    {"0x0000ff", 255},
};

TEST(StrToInt, AcceptsEveryFormWithItsValue)
{
    for (const auto& c : kAccepted) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(StrToInt(c.text), c.value);
        std::int32_t value = 12345;
        EXPECT_TRUE(TryStrToInt(c.text, value));
        EXPECT_EQ(value, c.value);
    }
}

constexpr std::string_view kRefused[] = {
    "",
    " ",
    "   ",
    "+",
    "-",
    " -",
    "+-1",
    "--1",
    "- 1",  // blanks only in front of the sign
    "1 ",   // nothing may follow
    "12pt",
    "1 2",
    "1.5",
    "1e3",
    "\t1",  // only blanks are skipped
    "\n1",
    "1\n",
    "abc",
    "2147483648",
    "-2147483649",
    "99999999999999999999",
    "$",
    "x",
    "X",
    "0x",
    "0X",
    "-$",
    "$-10",
    "$ 10",
    "0x-1",
    "$G",
    "$12g",
    "$100000000",   // 33 bits
    "$FFFFFFFFF",
    "0x1FFFFFFFF",
    "$0x10",
    "0$10",
    "#10",
    "clred",
    "cl255",
    "&#65",
};

TEST(StrToInt, RefusesWithTheWholeTextInTheMessage)
{
    for (const auto text : kRefused) {
        SCOPED_TRACE("text <" + std::string(text) + ">");
        std::int32_t value = 12345;
        EXPECT_FALSE(TryStrToInt(text, value));
        try {
            StrToInt(text);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
            EXPECT_STREQ(e.ClassName(), "EConvertError");
        }
    }
}

TEST(StrToInt, MessageKeepsBytesOutsideAscii)
{
    // cp1251 "12пт": the message quotes the bytes unchanged.
    const std::string text = "12\xEF\xF2";
    try {
        StrToInt(text);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12\xEF\xF2' is not a valid integer value");
    }
}

TEST(StrToInt, RefusalLeavesTheOutputAlone)
{
    std::int32_t value = 99;
    EXPECT_FALSE(TryStrToInt("2147483648", value));
    EXPECT_EQ(value, 99);
}

TEST(StrToInt, EmbeddedNulIsNotTheEnd)
{
    // A counted string: a NUL byte is a character like any other, not a terminator.
    const std::string text("12\0", 3);
    std::int32_t value = 0;
    EXPECT_FALSE(TryStrToInt(text, value));
    try {
        StrToInt(text);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'" + text + "' is not a valid integer value");
        EXPECT_EQ(e.Message().size(), text.size() + 31);
    }
}

TEST(IntToStr, WritesDecimalWithMinusOnly)
{
    const struct {
        std::int64_t value;
        std::string_view text;
    } cases[] = {
        {0, "0"},
        {42, "42"},
        {-42, "-42"},
        {2147483647, "2147483647"},
        {INT32_MIN, "-2147483648"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntToStr(c.value), c.text);
        if (c.value >= INT32_MIN && c.value <= INT32_MAX) {
            EXPECT_EQ(StrToInt(IntToStr(c.value)), c.value);
        }
    }
}

} // namespace
