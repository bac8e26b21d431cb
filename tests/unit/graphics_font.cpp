// TFont: Size and Height through MulDiv and PixelsPerInch, the empty name, Assign as a
// full copy, and OnChange only for real changes.

#include <gtest/gtest.h>

#include <string>

#include "tessarel/graphics/Font.h"
#include "tessarel/rtl/Math.h"

using namespace tessarel;

namespace {

// Restores the pixels per inch that new fonts take.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override { FSavedPpi = DefaultPixelsPerInch(); }
    void TearDown() override { SetDefaultPixelsPerInch(FSavedPpi); }

private:
    int FSavedPpi = 96;
};

TEST_F(FontTest, DefaultsToEightPointsAtNinetySixPixelsPerInch)
{
    EXPECT_EQ(DefaultPixelsPerInch(), 96);
    TFont font;
    EXPECT_EQ(font.Name(), "MS Sans Serif");
    EXPECT_EQ(font.Height(), -11);
    EXPECT_EQ(font.Size(), 8);
    EXPECT_EQ(font.PixelsPerInch(), 96);
    EXPECT_EQ(font.Color(), clWindowText);
    EXPECT_EQ(font.Style(), 0);
    EXPECT_EQ(font.Charset(), DEFAULT_CHARSET);
    EXPECT_EQ(font.Pitch(), TFontPitch::fpDefault);
}

TEST_F(FontTest, HeightGivesSize)
{
    const struct {
        std::int32_t height;
        std::int32_t size;
    } cases[] = {
        {-11, 8},  // 8.25
        {-16, 12},
        {-7, 5},   // 5.25
        {-13, 10}, // 9.75
        {-14, 11}, // 10.5: away from zero
        {-10, 8},  // 7.5: away from zero
        {-2, 2},   // 1.5
        {-1, 1},   // 0.75
        {0, 0},
        {3, -2},   // a cell height: the size comes out negative
        {11, -8},
        {-2147483647, 1610612735},
    };
    for (const auto& c : cases) {
        TFont font;
        font.SetHeight(c.height);
        EXPECT_EQ(font.Size(), c.size) << "Height " << c.height;
    }
}

TEST_F(FontTest, SizeGivesHeight)
{
    const struct {
        std::int32_t size;
        std::int32_t height;
    } cases[] = {
        {12, -16}, {8, -11}, {5, -7}, {10, -13}, {9, -12}, {3, -4}, {1, -1}, {0, 0},
        {-2, 3},   // a negative size gives a positive (cell) height
        {-8, 11},
        {72, -96},
    };
    for (const auto& c : cases) {
        TFont font;
        font.SetSize(c.size);
        EXPECT_EQ(font.Height(), c.height) << "Size " << c.size;
    }
}

TEST_F(FontTest, SizeAndHeightFollowPixelsPerInch)
{
    TFont font;
    font.SetPixelsPerInch(120);
    font.SetSize(8);
    EXPECT_EQ(font.Height(), -13); // 13.33
    EXPECT_EQ(font.Size(), 8);     // 7.8
    font.SetPixelsPerInch(144);
    EXPECT_EQ(font.Height(), -13); // the height stays; the size is read through the new ppi
    EXPECT_EQ(font.Size(), 7);     // 6.5: away from zero

    SetDefaultPixelsPerInch(120);
    TFont later;
    EXPECT_EQ(later.PixelsPerInch(), 120);
    EXPECT_EQ(later.Height(), -11);
    EXPECT_EQ(later.Size(), 7); // 6.6
}

TEST_F(FontTest, OverflowingSizesRaiseRangeErrors)
{
    TFont font;
    EXPECT_THROW(font.SetSize(2147483647), ERangeError);
    EXPECT_EQ(font.Height(), -11); // unchanged after the error
    font.SetPixelsPerInch(0);
    EXPECT_THROW(font.Size(), ERangeError); // MulDiv by zero
    // At 1 pixel per inch the product of -2^31 pixels and 72 leaves 32 bits.
    TFont big;
    big.SetPixelsPerInch(1);
    big.SetHeight(INT32_MIN);
    EXPECT_THROW(big.Size(), ERangeError);
}

TEST_F(FontTest, EmptyNameIsIgnored)
{
    TFont font;
    int changes = 0;
    font.OnChange = [&] { ++changes; };
    font.SetName("");
    EXPECT_EQ(font.Name(), "MS Sans Serif");
    EXPECT_EQ(changes, 0);
    font.SetName("times new roman");
    EXPECT_EQ(font.Name(), "times new roman");
    EXPECT_EQ(changes, 1);
    font.SetName("times new roman");
    EXPECT_EQ(changes, 1);
}

TEST_F(FontTest, AssignCopiesEverythingButTheHandler)
{
    TFont source;
    source.SetName("Arial");
    source.SetPixelsPerInch(120);
    source.SetHeight(-20);
    source.SetColor(clRed);
    source.SetStyle(fsBold | fsUnderline);
    source.SetCharset(RUSSIAN_CHARSET);
    source.SetPitch(TFontPitch::fpFixed);
    int sourceChanges = 0;
    source.OnChange = [&] { ++sourceChanges; };

    TFont target;
    int changes = 0;
    target.OnChange = [&] { ++changes; };
    target.Assign(source);
    EXPECT_EQ(changes, 1); // one notification for the whole copy
    EXPECT_TRUE(target.SameAs(source));
    EXPECT_EQ(target.Name(), "Arial");
    EXPECT_EQ(target.Height(), -20);
    EXPECT_EQ(target.PixelsPerInch(), 120);
    EXPECT_EQ(target.Size(), 12);
    EXPECT_EQ(target.Color(), clRed);
    EXPECT_EQ(target.Style(), fsBold | fsUnderline);
    EXPECT_EQ(target.Charset(), RUSSIAN_CHARSET);
    EXPECT_EQ(target.Pitch(), TFontPitch::fpFixed);

    target.Assign(source); // nothing changes, nothing is announced
    EXPECT_EQ(changes, 1);
    target.Assign(target);
    EXPECT_EQ(changes, 1);

    // The copies are independent objects; the handler stays with its own font.
    target.SetStyle(fsItalic);
    EXPECT_EQ(source.Style(), fsBold | fsUnderline);
    EXPECT_EQ(sourceChanges, 0);
    TFont copy(source);
    EXPECT_FALSE(copy.OnChange);
    copy = target;
    EXPECT_FALSE(copy.OnChange);
    EXPECT_EQ(copy.Style(), fsItalic);
}

TEST_F(FontTest, OnChangeOnlyForRealChanges)
{
    TFont font;
    int changes = 0;
    font.OnChange = [&] { ++changes; };
    font.SetHeight(-11);
    font.SetSize(8);
    font.SetColor(clWindowText);
    font.SetStyle(0);
    font.SetCharset(DEFAULT_CHARSET);
    font.SetPitch(TFontPitch::fpDefault);
    font.SetPixelsPerInch(96);
    EXPECT_EQ(changes, 0);

    font.SetSize(12);
    font.SetColor(clBlue);
    font.SetStyle(fsStrikeOut);
    font.SetCharset(SYMBOL_CHARSET);
    font.SetPitch(TFontPitch::fpVariable);
    font.SetPixelsPerInch(120);
    font.SetHeight(-30);
    EXPECT_EQ(changes, 7);
}

TEST_F(FontTest, StyleBitsAreThoseOfTheSet)
{
    EXPECT_EQ(fsBold, 1);
    EXPECT_EQ(fsItalic, 2);
    EXPECT_EQ(fsUnderline, 4);
    EXPECT_EQ(fsStrikeOut, 8);
}

} // namespace
