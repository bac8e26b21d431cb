// Code-page conversion: Russian text through cp1251 and back, the lossy and the strict
// way from UTF-8, and the ANSI code page setting.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

namespace {

// "Формула: Ёё №" in UTF-8 and in cp1251.
const std::string kRussianUtf8 = "\xD0\xA4\xD0\xBE\xD1\x80\xD0\xBC\xD1\x83\xD0\xBB\xD0\xB0: "
                                 "\xD0\x81\xD1\x91 \xE2\x84\x96";
const std::string kRussianCp1251 = "\xD4\xEE\xF0\xEC\xF3\xEB\xE0: \xA8\xB8 \xB9";

TEST(CodePage, RussianRoundTripThroughCp1251)
{
    EXPECT_EQ(Utf8ToAnsi(kRussianUtf8, 1251), kRussianCp1251);
    EXPECT_EQ(AnsiToUtf8(kRussianCp1251, 1251), kRussianUtf8);
    const auto strict = Utf8ToAnsiStrict(kRussianUtf8, 1251);
    ASSERT_TRUE(strict.has_value());
    EXPECT_EQ(*strict, kRussianCp1251);

    // А to я are U+0410 to U+044F and the bytes C0 to FF.
    std::string alphabetUtf8, alphabetCp1251;
    for (char32_t c = 0x410; c <= 0x44F; ++c) {
        alphabetUtf8 += static_cast<char>(0xC0 | (c >> 6));
        alphabetUtf8 += static_cast<char>(0x80 | (c & 0x3F));
        alphabetCp1251 += static_cast<char>(0xC0 + (c - 0x410));
    }
    EXPECT_EQ(Utf8ToAnsi(alphabetUtf8, 1251), alphabetCp1251);
    EXPECT_EQ(AnsiToUtf8(alphabetCp1251, 1251), alphabetUtf8);
}

TEST(CodePage, EveryDefinedCp1251ByteComesBack)
{
    // cp1251 leaves only 0x98 undefined.
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = AnsiToUtf8(byte, 1251);
        const auto back = Utf8ToAnsiStrict(utf8, 1251);
        if (b == 0x98) {
            EXPECT_FALSE(back.has_value());
            continue;
        }
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, byte) << b;
    }
}

TEST(CodePage, TableHoldsTheCyrillicLetters)
{
    const auto& table = CodePageTable(1251);
    EXPECT_EQ(table[0x41], u'A');
    EXPECT_EQ(table[0xC0], u'\u0410'); // А
    EXPECT_EQ(table[0xFF], u'\u044F'); // я
    EXPECT_EQ(table[0xA8], u'\u0401'); // Ё
    EXPECT_EQ(table[0x88], u'\u20AC'); // €
    EXPECT_EQ(table[0x98], u'\u0098'); // undefined: the byte's own number
    EXPECT_EQ(AnsiToUtf16("\xC0\xFF", 1251), u"\u0410\u044F");
}

TEST(CodePage, LossyConversionWritesQuestionMarks)
{
    const struct {
        std::string utf8;
        std::string ansi;
    } cases[] = {
        {"abc", "abc"},
        {"", ""},
        {"\xCE\xB1", "?"},                        // Greek alpha
        {"a\xCE\xB1" "b", "a?b"},
        {"\xE4\xB8\xAD\xD0\x96", "?\xC6"},        // a CJK character, then Ж
        {"\xF0\x9F\x98\x80!", "?!"},              // outside the BMP
        {"\xFF" "a", "?a"},                       // malformed byte
        {"\xD0", "?"},                            // truncated sequence
        {"\xC0\x80", "??"},                       // overlong NUL
        {"\xED\xA0\x80", "???"},                  // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToAnsi(c.utf8, 1251), c.ansi);
    }
}

TEST(CodePage, StrictConversionNamesTheFirstCharacterWithoutAByte)
{
    const struct {
        std::string utf8;
        std::string bad;
    } cases[] = {
        {"E=mc\xCE\xB1", "\xCE\xB1"},                     // α
        {"\xD0\x96\xE2\x88\x9A\xCE\xB1", "\xE2\x88\x9A"}, // Ж, then √ first
        {"x\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},        // an emoji, whole
        {"ok\xFF", "\xFF"},                               // malformed byte
        {"\xC2\x98", "\xC2\x98"},                         // U+0098, cp1251 has no byte for it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string bad = "unchanged";
        EXPECT_FALSE(Utf8ToAnsiStrict(c.utf8, 1251, &bad).has_value());
        EXPECT_EQ(bad, c.bad);
        EXPECT_FALSE(Utf8ToAnsiStrict(c.utf8, 1251).has_value()); // no place for the character
    }
}

TEST(CodePage, OtherCodePagesHaveTheirOwnTables)
{
    // Latin-1 holds é but not Ж; cp1252 holds € at 0x80.
    EXPECT_EQ(Utf8ToAnsiStrict("\xC3\xA9", 1252), std::optional<std::string>("\xE9"));
    EXPECT_FALSE(Utf8ToAnsiStrict("\xD0\x96", 1252).has_value());
    EXPECT_EQ(AnsiToUtf8("\x80", 1252), "\xE2\x82\xAC");
    EXPECT_EQ(AnsiToUtf8("\xC6", 1251), "\xD0\x96");
    EXPECT_EQ(AnsiToUtf8("\xC6", 1252), "\xC3\x86");
    EXPECT_TRUE(IsKnownCodePage(1251));
    EXPECT_TRUE(IsKnownCodePage(1252));
    EXPECT_FALSE(IsKnownCodePage(0));
    EXPECT_FALSE(IsKnownCodePage(-5));
    EXPECT_FALSE(IsKnownCodePage(99999));
}

TEST(CodePage, AnsiCodePageIs1251UnlessSet)
{
    EXPECT_EQ(AnsiCodePage(), 1251);
    SetAnsiCodePage(1252);
    EXPECT_EQ(AnsiCodePage(), 1252);
    SetAnsiCodePage(1251);
    EXPECT_EQ(AnsiCodePage(), 1251);
}

} // namespace
