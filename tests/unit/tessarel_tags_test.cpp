// The tag vocabulary: what each opening tag does to the new top font and to Y, what
// closing tags undo, and the errors of font attributes.

#include "tessarel_fixture.h"

using namespace tessarel;

namespace {

struct TFontCase {
    const char* caption; // the last run is the one looked at
    std::int32_t height;
    TFontStyles style;
    const char* name;
    TColor color;
};

std::ostream& operator<<(std::ostream& os, const TFontCase& c) { return os << c.caption; }

class TagFonts : public TessarelTest, public ::testing::WithParamInterface<TFontCase> {};

TEST_P(TagFonts, LastRunFont)
{
    const auto outcome = Draw(GetParam().caption);
    ASSERT_FALSE(outcome.ErrorClass) << outcome.ErrorMessage;
    ASSERT_FALSE(outcome.Canvas.Texts.empty());
    const TFont& f = outcome.Canvas.Texts.back().Font;
    EXPECT_EQ(f.Height(), GetParam().height);
    EXPECT_EQ(f.Style(), GetParam().style);
    EXPECT_EQ(f.Name(), GetParam().name);
    EXPECT_EQ(f.Color(), GetParam().color);
}

constexpr const char* kSans = "MS Sans Serif";

INSTANTIATE_TEST_SUITE_P(
    Tessarel, TagFonts,
    ::testing::Values(
        TFontCase{"<b>x", -11, fsBold, kSans, clWindowText}, TFontCase{"<B>x", -11, fsBold, kSans, clWindowText},
        TFontCase{"<i>x", -11, fsItalic, kSans, clWindowText},
        TFontCase{"<u>x", -11, fsUnderline, kSans, clWindowText},
        TFontCase{"<b><i>x", -11, fsBold | fsItalic, kSans, clWindowText},
        TFontCase{"<b><i>x</i></b>y", -11, 0, kSans, clWindowText},
        TFontCase{"<b>x</i>y", -11, 0, kSans, clWindowText},
        // unknown tags push an unchanged copy
        TFontCase{"<b >x", -11, 0, kSans, clWindowText}, TFontCase{"<b/>x", -11, 0, kSans, clWindowText},
        TFontCase{"<strong>x", -11, 0, kSans, clWindowText}, TFontCase{"<br>x", -11, 0, kSans, clWindowText},
        TFontCase{"<b><strong>x</strong>y", -11, fsBold, kSans, clWindowText},
        // superscript and subscript: two thirds of the size
        TFontCase{"<sup>x", -7, 0, kSans, clWindowText}, TFontCase{"<SUB>x", -7, 0, kSans, clWindowText},
        TFontCase{"<sup><sup>x", -4, 0, kSans, clWindowText},
        // font tags
        TFontCase{"<font>x", -11, 0, kSans, clWindowText}, TFontCase{"<fontx>x", -11, 0, kSans, clWindowText},
        TFontCase{"<font size=\"12\">x", -16, 0, kSans, clWindowText},
        TFontCase{"<FONT SIZE=\"12\">x", -16, 0, kSans, clWindowText},
        TFontCase{"<font size=\"+3\">x", -4, 0, kSans, clWindowText},
        TFontCase{"<font size=\"-2\">x", 3, 0, kSans, clWindowText},
        TFontCase{"<font size=\" 0x0C\">x", -16, 0, kSans, clWindowText},
        TFontCase{"<font size=12>x", -11, 0, kSans, clWindowText},
        TFontCase{"<font size = \"12\">x", -11, 0, kSans, clWindowText},
        TFontCase{"<font size='12'>x", -11, 0, kSans, clWindowText},
        TFontCase{"<font face=\"Times New Roman\">x", -11, 0, "times new roman", clWindowText},
        TFontCase{"<font face=\"\">x", -11, 0, kSans, clWindowText},
        TFontCase{"<font color=\"#0000FF\">x", -11, 0, kSans, clRed},
        TFontCase{"<font color=\"#FF0000\">x", -11, 0, kSans, clBlue},
        TFontCase{"<font color=\"#00ff00\">x", -11, 0, kSans, clLime},
        TFontCase{"<font color=\"red\">x", -11, 0, kSans, clRed},
        TFontCase{"<font color=\"RED\">x", -11, 0, kSans, clRed},
        TFontCase{"<font color=\"btnface\">x", -11, 0, kSans, clBtnFace},
        TFontCase{"<font color=\"none\">x", -11, 0, kSans, clNone},
        // attributes apply size, face, colour whatever their order; the first of each counts
        TFontCase{"<font color=\"red\" face=\"Arial\" size=\"12\">x", -16, 0, "arial", clRed},
        TFontCase{"<font size=\"12\" size=\"20\">x", -16, 0, kSans, clWindowText},
        TFontCase{"<font fontsize=\"12\">x", -16, 0, kSans, clWindowText},
        // styles, sizes and colours add up through nesting
        TFontCase{"<font color=\"blue\"><b><font size=\"10\">x", -13, fsBold, kSans, clBlue},
        TFontCase{"<font color=\"blue\">a</font>x", -11, 0, kSans, clWindowText}));

struct TTagError {
    const char* caption;
    const char* errorClass;
    const char* message;
};

std::ostream& operator<<(std::ostream& os, const TTagError& c) { return os << c.caption; }

class TagErrors : public TessarelTest, public ::testing::WithParamInterface<TTagError> {};

TEST_P(TagErrors, RaiseWithTheirMessage)
{
    const auto outcome = Draw(GetParam().caption);
    ASSERT_TRUE(outcome.ErrorClass);
    EXPECT_EQ(*outcome.ErrorClass, GetParam().errorClass);
    EXPECT_EQ(outcome.ErrorMessage, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Tessarel, TagErrors,
    ::testing::Values(
        TTagError{"<font size=\"12pt\">x", "EConvertError", "'12pt' is not a valid integer value"},
        TTagError{"<font size=\"1 2\">x", "EConvertError", "'1 2' is not a valid integer value"},
        TTagError{"<font size=\"\">x", "EConvertError", "'' is not a valid integer value"},
        TTagError{"<font size=\"12PT\">x", "EConvertError", "'12pt' is not a valid integer value"},
        TTagError{"<font color=\"#\">x", "EConvertError", "'$' is not a valid integer value"},
        TTagError{"<font color=\"#12g\">x", "EConvertError", "'$12g' is not a valid integer value"},
        TTagError{"<font color=\"clRed\">x", "EConvertError", "'clclred' is not a valid integer value"},
        TTagError{"<font color=\"255\">x", "EConvertError", "'cl255' is not a valid integer value"},
        TTagError{"<font color=\"\">x", "EConvertError", "'cl' is not a valid integer value"},
        // a ">" inside a value ends the tag before the closing quote
        TTagError{"<font size=\"1>2\">x", "ERangeError", "Range check error"},
        TTagError{"<font face=\"x>", "ERangeError", "Range check error"},
        // sizes whose height leaves 32 bits
        TTagError{"<font size=\"2147483647\">x", "ERangeError", "Range check error"},
        TTagError{"<font size=\"-2147483648\">x", "ERangeError", "Range check error"},
        TTagError{"<font size=\"1700000000\">x", "ERangeError", "Range check error"}));

// Y of each run: superscripts rise by 0.4 of the new character height, subscripts drop
// by 0.8 of the new size, closing tags restore the Y saved by their opening tag.
TEST_F(TessarelTest, SuperscriptAndSubscriptPositions)
{
    struct {
        const char* caption;
        const char* runs;
    } cases[] = {
        {"a<sup>b</sup>c", "0,1:a | 6,-2:b | 12,1:c"},
        {"a<sub>b</sub>c", "0,1:a | 6,5:b | 12,1:c"},
        {"<font size=\"12\">a<sup>b</sup><sub>c</sub>", "0,1:a | 6,-3:b | 12,7:c"},
        // nested: every level comes back
        {"a<sup>b<sup>c</sup>d</sup>e", "0,1:a | 6,-2:b | 12,-4:c | 18,-2:d | 24,1:e"},
        {"a<sub>b<sup>c</sup>d</sub>e", "0,1:a | 6,5:b | 12,3:c | 18,5:d | 24,1:e"},
        // a closing sub ends a sup all the same; a closing b does not move Y
        {"a<sup>x</sub>y", "0,1:a | 6,-2:x | 12,1:y"},
        {"a<sup>x</b>y", "0,1:a | 6,-2:x | 12,-2:y"},
        // nothing saved: Y stays
        {"</sup>x", "0,1:x"},
        {"a</sub><sup>b</sup></sup>c", "0,1:a | 6,-2:b | 12,1:c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Runs(Draw(c.caption).Canvas), c.runs) << c.caption;
}

TEST_F(TessarelTest, RaisedRunAfterClosingBoldIsInTheFontBeforeTheSup)
{
    const auto outcome = Draw("a<sup>x</b>y");
    EXPECT_EQ(outcome.Canvas.Texts.back().Font.Height(), -11);
}

TEST_F(TessarelTest, CellHeightFontsTurnTheOffsetsRound)
{
    // A positive height is a cell height: Size is negative, so a superscript moves down.
    Label.Font().SetHeight(16);
    EXPECT_EQ(Runs(Draw("a<sup>b</sup><sub>c</sub>").Canvas), "0,1:a | 6,5:b | 12,-5:c");
}

TEST(TessarelColorAttribute, ValuesAsTheTagWritesThem)
{
    EXPECT_EQ(TTessarel::ColorAttribute("#0000ff"), clRed);
    EXPECT_EQ(TTessarel::ColorAttribute("#ff000000"), static_cast<TColor>(0xFF000000u));
    EXPECT_EQ(TTessarel::ColorAttribute("windowtext"), clWindowText);
    EXPECT_EQ(TTessarel::ColorAttribute("moneygreen"), clMoneyGreen);
    EXPECT_THROW(TTessarel::ColorAttribute("#"), EConvertError);
}

} // namespace
