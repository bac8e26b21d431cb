// How the scanner cuts a caption into runs and tags, and how runs decode character
// references.

#include "tessarel_fixture.h"

using namespace tessarel;

namespace {

// Pins down where the scanner splits a caption and what each run says once its character
// references are decoded. Tables of captions feed two parameterized suites, one for captions that
// draw and one for captions that raise, and both compare the recorded runs with a literal string.
// The single tests after them look at what that string leaves out, such as fonts and the pen
// position after a run.
struct TScanCase {
    const char* caption;
    const char* runs; // "x,y:text | ..." as drawn
};

// GoogleTest prints a parameter through this operator, so a failing case is named by its caption
// instead of by raw bytes.
std::ostream& operator<<(std::ostream& os, const TScanCase& c) { return os << c.caption; }

class ScannerCuts : public TessarelTest, public ::testing::WithParamInterface<TScanCase> {};

TEST_P(ScannerCuts, RunsAndTagsInOrder)
{
    const auto outcome = Draw(GetParam().caption);
    ASSERT_FALSE(outcome.ErrorClass) << outcome.ErrorMessage;
    EXPECT_EQ(Runs(outcome.Canvas), GetParam().runs);
}

// In "a<b<c</d>" the second "<" is the last one before both the first "</" and the first ">", so
// "<c</d>" goes as one tag and "a<b" is left as text. A reference keeps only the low byte of its
// number: 321 - 256 = 65 and -191 + 256 = 65 both give A, and 1040 - 1024 = 16 gives \x10.
INSTANTIATE_TEST_SUITE_P(
    Tessarel, ScannerCuts,
    ::testing::Values(TScanCase{"", ""}, TScanCase{"abc", "0,1:abc"}, TScanCase{"a>b", "0,1:a>b"},
                      TScanCase{"x<y>z", "0,1:x | 6,1:z"}, TScanCase{"<b>c</b>d", "0,1:c | 6,1:d"},
                      TScanCase{"</b>x", "0,1:x"},
                      // only the last "<" in front of both the next ">" and the next "</" begins a tag
                      TScanCase{"x<y<b>z</b>", "0,1:x<y | 18,1:z"}, TScanCase{"a<b<c</d>", "0,1:a<b"},
                      TScanCase{"a<b</i>c", "0,1:a | 6,1:c"}, TScanCase{"x<y and y>z", "0,1:x | 6,1:z"},
                      TScanCase{"<5<b>x</b>", "0,1:x"}, TScanCase{"   ", "0,1:   "},
                      TScanCase{"a\nb", "0,1:a\nb"},
                      // character references
                      TScanCase{"a&#65;b&#66;c", "0,1:aAbBc"}, TScanCase{"a;b&#65;c", "0,1:a;bAc"},
                      TScanCase{"&#321;", "0,1:A"}, TScanCase{"&#-191;", "0,1:A"}, TScanCase{"&#1040;", "0,1:\x10"},
                      TScanCase{"&#$41;", "0,1:A"}, TScanCase{"&#x41;", "0,1:A"}, TScanCase{"&#0X41;", "0,1:A"},
                      TScanCase{"&# 65;", "0,1:A"}, TScanCase{"&#60;b&#62;", "0,1:<b>"},
                      TScanCase{"&&#65;", "0,1:&A"},
                      // a tag that never ends: the rest is one run and the pass ends
                      TScanCase{"<b>></", "0,1:> | 6,1:</"}, TScanCase{"a<b", "0,1:a | 6,1:<b"},
                      TScanCase{"<", "0,1:<"}, TScanCase{"x</", "0,1:x | 6,1:</"},
                      TScanCase{"<b&#65;", "0,1:<bA"}));

TEST_F(TessarelTest, ReferenceToNulByteIsWrittenAsOneByte)
{
    const auto outcome = Draw("a&#256;b");
    ASSERT_EQ(outcome.Canvas.Texts.size(), 1u);
    // The explicit length is needed because a plain literal would end at the NUL. That byte
    // advances the pen like any other: 3 * 6 = 18.
    EXPECT_EQ(outcome.Canvas.Texts[0].Text, std::string("a\0b", 3));
    EXPECT_EQ(outcome.Canvas.Texts[0].End, 18);
}

struct TScanError {
    const char* caption;
    const char* message;
    const char* runsBefore; // what was written before the failing run
};

std::ostream& operator<<(std::ostream& os, const TScanError& c) { return os << c.caption; }

class ScannerErrors : public TessarelTest, public ::testing::WithParamInterface<TScanError> {};

TEST_P(ScannerErrors, RaiseConvertErrorAndWriteNothingOfTheRun)
{
    const auto outcome = Draw(GetParam().caption);
    ASSERT_TRUE(outcome.ErrorClass);
    EXPECT_EQ(*outcome.ErrorClass, "EConvertError");
    EXPECT_EQ(outcome.ErrorMessage, GetParam().message);
    EXPECT_EQ(Runs(outcome.Canvas), GetParam().runsBefore);
}

// A run is decoded whole before it is written, so the valid "&#65;" in front of the bad reference
// leaves no A behind. Without a closing ";" the number counts as empty, hence '' for "&#65". A
// value of 2^32 is refused, not cut to its low byte.
INSTANTIATE_TEST_SUITE_P(
    Tessarel, ScannerErrors,
    ::testing::Values(TScanError{"&#65 ;", "'65 ' is not a valid integer value", ""},
                      TScanError{"&#abc;", "'abc' is not a valid integer value", ""},
                      TScanError{"abc&#", "'' is not a valid integer value", ""},
                      TScanError{"&#65", "'' is not a valid integer value", ""},
                      TScanError{"&#;", "'' is not a valid integer value", ""},
                      TScanError{"&#65;&#4294967296;", "'4294967296' is not a valid integer value", ""},
                      TScanError{"ok<b>x&#z;", "'z' is not a valid integer value", "0,1:ok"}));

TEST_F(TessarelTest, PenAdvanceComesFromTheCanvas)
{
    const auto outcome = Draw("ab<b>cde</b>f");
    // Each run starts where the previous one ended: 2 * 6 = 12, then 12 + 3 * 6 = 30. The last
    // end, 36, is also the label's width.
    EXPECT_EQ(Runs(outcome.Canvas), "0,1:ab | 12,1:cde | 30,1:f");
    EXPECT_EQ(outcome.Canvas.Texts.back().End, 36);
    EXPECT_EQ(Label.Width(), 36);
}

TEST_F(TessarelTest, RunsAreWrittenInTheTopFontOfTheStack)
{
    const auto outcome = Draw("<b>a<i>b</i>c</b>d");
    const auto& t = outcome.Canvas.Texts;
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].Font.Style(), fsBold);
    EXPECT_EQ(t[1].Font.Style(), fsBold | fsItalic);
    // Closing the italic tag uncovers the bold font beneath it, and closing the bold one uncovers
    // the base font.
    EXPECT_EQ(t[2].Font.Style(), fsBold);
    EXPECT_EQ(t[3].Font.Style(), 0);
}

} // namespace
