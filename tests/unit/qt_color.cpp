// TColor to QColor: plain colours, system colours from the palette, none and default.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include "tessarel/qt/QtColor.h"

using namespace tessarel;

// Each colour makes the trip both ways. 0x00123456 becomes red 0x56, green 0x34, blue 0x12, and
// must come back as 0x123456.
TEST(QtColor, PlainColoursHaveRedInTheLowByte)
{
    const struct {
        TColor color;
        int r, g, b;
    } cases[] = {
        {clBlack, 0, 0, 0},       {clRed, 255, 0, 0},  {clLime, 0, 255, 0},       {clBlue, 0, 0, 255},
        {clMaroon, 128, 0, 0},    {clNavy, 0, 0, 128}, {clSkyBlue, 166, 202, 240}, {0x00123456, 0x56, 0x34, 0x12},
        {RGB(1, 2, 3), 1, 2, 3},
    };
    for (const auto& c : cases) {
        const QColor q = ToQColor(c.color);
        EXPECT_EQ(q, QColor(c.r, c.g, c.b)) << std::hex << c.color;
        // Only the expected side is masked, so FromQColor itself has to return a zero top byte.
        EXPECT_EQ(FromQColor(q), c.color & 0xFFFFFF);
    }
}

TEST(QtColor, SystemColoursComeFromThePalette)
{
    const QPalette palette = QGuiApplication::palette();
    // The role is not always the like-named one: clWindowText takes Text, clBtnFace takes Window,
    // and clGrayText takes Text from the Disabled group.
    const struct {
        TColor color;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    } cases[] = {
        {clWindowText, QPalette::Active, QPalette::Text},
        {clBtnText, QPalette::Active, QPalette::ButtonText},
        {clBtnFace, QPalette::Active, QPalette::Window},
        {clWindow, QPalette::Active, QPalette::Base},
        {clHighlight, QPalette::Active, QPalette::Highlight},
        {clHighlightText, QPalette::Active, QPalette::HighlightedText},
        {clGrayText, QPalette::Disabled, QPalette::Text},
        {clInfoBk, QPalette::Active, QPalette::ToolTipBase},
        {clInfoText, QPalette::Active, QPalette::ToolTipText},
        {clBtnShadow, QPalette::Active, QPalette::Dark},
        {clBtnHighlight, QPalette::Active, QPalette::Light},
    };
    for (const auto& c : cases) {
        QColor expected = palette.color(c.group, c.role);
        // QColor equality compares alpha too, and a palette entry may be translucent while
        // ToQColor must give an opaque colour.
        expected.setAlpha(255);
        EXPECT_EQ(ToQColor(c.color), expected) << *ColorToIdent(c.color);
    }
    // Text on faces is dark, faces are light, in the default scheme.
    EXPECT_LT(ToQColor(clWindowText).lightness(), 80);
    // Lightness runs from 0 to 255. Unlike the comparisons above, these two bounds depend on the
    // palette being a light one.
    EXPECT_GT(ToQColor(clBtnFace).lightness(), 150);
}

TEST(QtColor, EveryIndexIsOpaqueAndUnknownOnesAreBlack)
{
    for (int i = 0; i <= 30; ++i)
        EXPECT_EQ(ToQColor(SystemColor(i)).alpha(), 255) << i;
    // 31 is the first index past the loop's range; the expected black is opaque, as QColor's alpha
    // defaults to 255.
    EXPECT_EQ(ToQColor(SystemColor(31)), QColor(0, 0, 0));
    EXPECT_EQ(ToQColor(SystemColor(200)), QColor(0, 0, 0));
}

TEST(QtColor, NoneIsTransparentDefaultIsWindowText)
{
    // Only alpha is pinned down here; the colour channels of clNone are left open.
    EXPECT_EQ(ToQColor(clNone).alpha(), 0);
    EXPECT_EQ(ToQColor(clDefault), ToQColor(clWindowText));
}
