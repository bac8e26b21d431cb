// Searches and case folding on code-page bytes: only A to Z have a case; Cyrillic and
// other bytes above 127 compare exactly and never change.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tessarel/rtl/SysUtils.h"

using namespace tessarel;

namespace {

struct TPosCase {
    std::string_view sub;
    std::string_view s;
    std::size_t pos;
    std::size_t posNoCase;
};

constexpr TPosCase kPosCases[] = {
    {"b", "abc", 2, 2},
    {"a", "abc", 1, 1},
    {"c", "abc", 3, 3},
    {"abc", "abc", 1, 1},
    {"abcd", "abc", 0, 0},
    {"x", "abc", 0, 0},
    {"", "abc", 0, 0}, // an empty text is found nowhere
    {"", "", 0, 0},
    {"a", "", 0, 0},
    {"</", "a<b</i>c</d>", 4, 4},
    {"}}", "\\frac{{1}{2}}", 12, 12},
    {"\\frac{{", "x\\FRAC{{1}{2}}", 0, 2},
    {"\\frac{{", "x\\Frac{{1}{2}}", 0, 2},
    {"<FONT", "<b><font size=\"1\">", 0, 4},
    {"aab", "aaab", 2, 2},   // a partial match does not hide the next start
    {"AAB", "aaab", 0, 2},
    {"\xC0", "x\xE0\xC0", 3, 3}, // cp1251 "А" is not the capital of "а" here
    {"\xE0", "x\xC0", 0, 0},
    {"{", "\\frac{{", 6, 6},
};

TEST(Pos, FindsTheFirstOccurrenceFromOne)
{
    for (const auto& c : kPosCases) {
        SCOPED_TRACE("<" + std::string(c.sub) + "> in <" + std::string(c.s) + ">");
        EXPECT_EQ(Pos(c.sub, c.s), c.pos);
        EXPECT_EQ(PosNoCase(c.sub, c.s), c.posNoCase);
    }
}

TEST(Pos, ComparesPastEmbeddedNul)
{
    const std::string s("a\0b<", 4);
    EXPECT_EQ(Pos("<", s), 4u);
    EXPECT_EQ(Pos(std::string_view("\0b", 2), s), 2u);
}

TEST(LowerCase, ChangesOnlyAsciiCapitals)
{
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"", ""},
        {"<SUP>", "<sup>"},
        {"<Font Face=\"Times New Roman\">", "<font face=\"times new roman\">"},
        {"AZaz@[`{09", "azaz@[`{09"}, // the neighbours of A..Z and a..z stay
        {"\xC0\xC1\xDF\xA8", "\xC0\xC1\xDF\xA8"}, // cp1251 capitals А Б Я Ё stay
        {"\xD0\xA0", "\xD0\xA0"},                 // UTF-8 bytes stay
        {std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LowerCase(c.in), c.out);
    }
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char expected = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : c;
        EXPECT_EQ(LowerAscii(c), expected) << b;
    }
}

TEST(SameText, IgnoresAsciiCaseOnly)
{
    EXPECT_TRUE(SameText("clBtnFace", "CLBTNFACE"));
    EXPECT_TRUE(SameText("clbtnface", "clBtnFace"));
    EXPECT_TRUE(SameText("", ""));
    EXPECT_FALSE(SameText("clRed", "clRe"));
    EXPECT_FALSE(SameText("clRed", "clRedd"));
    EXPECT_FALSE(SameText("\xC0", "\xE0")); // А and а of cp1251 differ
    EXPECT_FALSE(SameText("a", "\x81"));   // 'a' + 32 is not a case pair
    EXPECT_FALSE(SameText("@", "`"));
}

} // namespace
