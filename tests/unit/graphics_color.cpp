// Colour identifiers and StringToColor: the 52 names in any case, the integer fallback,
// and the conversion error with the text as given.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tessarel/graphics/Color.h"

using namespace tessarel;

namespace {

// Checks the colour name lookups, the helpers for system colours and RGB, and the parsing of
// colour text. One table of names and values drives the lookup test in both directions: each name
// is tried in three spellings, and its value must lead back to the spelling in the table. The
// other tests hold literal cases for near misses, bit layout, integers and text that must raise an
// error. No test changes shared state, so they can run in any order.
struct TIdent {
    std::string_view name;
    std::uint32_t value;
};

// Values in hex with red in the low byte; system colours are FF000000 plus their index.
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
// Adding or dropping an entry stops the build here, so the table and the count in the test's name
// can't drift apart unnoticed.
static_assert(std::size(kIdents) == 52);

// Shifts ASCII letters only, independent of the locale; digits stay, so cl3DLight becomes
// CL3DLIGHT.
std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

TEST(ColorIdents, AllFiftyTwoInAnyCase)
{
    for (const auto& c : kIdents) {
        SCOPED_TRACE(std::string(c.name));
        const auto value = static_cast<TColor>(c.value);
        for (const auto& spelling : {std::string(c.name), Lower(c.name), Upper(c.name)}) {
            // Must be an ASSERT: the next line dereferences the optional, which is undefined when
            // it is empty.
            ASSERT_TRUE(IdentToColor(spelling).has_value()) << spelling;
            EXPECT_EQ(*IdentToColor(spelling), value) << spelling;
            EXPECT_EQ(StringToColor(spelling), value) << spelling;
        }
        ASSERT_TRUE(ColorToIdent(value).has_value());
        // The reverse lookup has to give the mixed case of the table, whichever spelling came
        // before. This also needs every value in the table to be distinct.
        EXPECT_EQ(*ColorToIdent(value), c.name);
    }
}

TEST(ColorIdents, IndexTwentyFiveHasNoName)
{
    // The table steps from 0xFF000018 (clInfoBk) to 0xFF00001A (clHotLight), so 0xFF000019 has no
    // identifier.
    EXPECT_FALSE(ColorToIdent(SystemColor(25)).has_value());
    EXPECT_FALSE(ColorToIdent(0x123456).has_value());
    // Only a whole name matches: one letter short, one too many, a missing prefix or a leading
    // space each give no value.
    EXPECT_FALSE(IdentToColor("clBtnFac").has_value());
    EXPECT_FALSE(IdentToColor("clBtnFacee").has_value());
    EXPECT_FALSE(IdentToColor("BtnFace").has_value());
    EXPECT_FALSE(IdentToColor("").has_value());
    EXPECT_FALSE(IdentToColor(" clRed").has_value());
}

TEST(ColorHelpers, SystemColorsAndRgb)
{
    EXPECT_EQ(static_cast<std::uint32_t>(SystemColor(15)), 0xFF00000Fu);
    EXPECT_TRUE(IsSystemColor(clBtnFace));
    EXPECT_FALSE(IsSystemColor(clWhite));
    // A set high bit pattern is not enough: clNone starts with the byte 0x1F and clDefault with
    // 0x20, while system colours start with 0xFF.
    EXPECT_FALSE(IsSystemColor(clNone));
    EXPECT_FALSE(IsSystemColor(clDefault));
    EXPECT_EQ(SystemColorIndex(clWindowText), 8);
    // The index is the low part of the value: 0xFF00001E gives 0x1E, which is 30.
    EXPECT_EQ(SystemColorIndex(clMenuBar), 30);
    EXPECT_EQ(RGB(0xFF, 0, 0), clRed);
    EXPECT_EQ(RGB(0, 0, 0xFF), clBlue);
    // Red goes into the low byte and blue into the third, so A6, CA, F0 are stored as 0xF0CAA6.
    EXPECT_EQ(RGB(0xA6, 0xCA, 0xF0), clSkyBlue);
}

TEST(StringToColor, FallsBackToAnInteger)
{
    const struct {
        std::string_view text;
        std::uint32_t value;
    } cases[] = {
        {"255", 0x0000FF},
        {"$0000ff", 0x0000FF},   // what a font tag's "#0000ff" becomes: pure red
        {"$ff0000", 0xFF0000},   // pure blue
        {"$00FF00", 0x00FF00},
        {"$FF00000F", 0xFF00000F},
        {"$1FFFFFFF", 0x1FFFFFFF},
        {"-1", 0xFFFFFFFF},
        {" 16", 16},
        {"0x10", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // The cast brings the unsigned table value to TColor, so "-1" is compared as the 32-bit
        // pattern 0xFFFFFFFF. The leading space in " 16" is accepted here, though a name with one
        // is not.
        EXPECT_EQ(StringToColor(c.text), static_cast<TColor>(c.value));
    }
}

TEST(StringToColor, FailureQuotesTheTextAsGiven)
{
    // Each text must fail both as a name and as an integer. "$fffffffff" has nine hex digits, 36
    // bits, too many for a 32-bit value; "clRed " fails through its trailing space.
    const std::string_view cases[] = {
        "cl",        // an empty colour attribute
        "clclred",   // "clRed" written in a colour attribute
        "cl255",
        "$",         // a lone "#"
        "$00ff0g",
        "$fffffffff",
        "red",
        "",
        "clRed ",
        "#0000ff",
    };
    for (const auto text : cases) {
        SCOPED_TRACE(std::string(text));
        try {
            StringToColor(text);
            // Reached only when nothing was thrown; the failure is not fatal, so the remaining
            // texts are still tried.
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            // The message quotes the whole input, prefix included: "clclred" must appear as
            // 'clclred', not cut down or changed in case.
            EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

} // namespace
