// What one drawing pass leaves for the next, labels side by side, and the platform
// label's behaviour around the pass.

#include "tessarel_fixture.h"

#include <QImage>

using namespace tessarel;

namespace {

// Checks that one drawing pass leaves nothing behind that alters the next, and that labels keep
// their pass state apart. Most tests draw a caption through the fixture, change a property or
// paint again, and compare the recorded runs, written as x,y:text, with expected positions. The
// last ones cover the parent a label needs before it can measure, and compare pixels of a real
// widget.
TEST_F(TessarelTest, UnclosedTagsDoNotReachTheNextPass)
{
    Draw("<b>x");
    const auto outcome = Draw("y");
    ASSERT_EQ(outcome.Canvas.Texts.size(), 1u);
    EXPECT_EQ(outcome.Canvas.Texts[0].Font.Style(), 0);
}

TEST_F(TessarelTest, RepaintingTheSameCaptionDrawsTheSame)
{
    // Both tags are still open when the caption ends. If a second walk began with the fonts left
    // by the first, y would shrink again, to -4 instead of -7.
    const auto first = Draw("<b>x<sup>y");
    const auto second = PaintAgain();
    EXPECT_EQ(Runs(first.Canvas), Runs(second.Canvas));
    ASSERT_EQ(second.Canvas.Texts.size(), 2u);
    EXPECT_EQ(second.Canvas.Texts[1].Font.Height(), -7);
}

TEST_F(TessarelTest, StrayClosingTagsKeepTheBaseFont)
{
    const auto stray = Draw("</b></b>x");
    ASSERT_FALSE(stray.ErrorClass) << stray.ErrorMessage;
    EXPECT_EQ(Runs(stray.Canvas), "0,1:x");
    const auto later = Draw("\\frac{{1}{2}}");
    ASSERT_FALSE(later.ErrorClass) << later.ErrorMessage;
    EXPECT_EQ(Runs(later.Canvas), "0,1:1 | 0,20:2");
}

TEST_F(TessarelTest, FontChangeShowsInTheNextPass)
{
    Draw("x");
    Label.Font().SetStyle(fsItalic);
    Label.Font().SetName("Arial");
    const auto outcome = PaintAgain();
    ASSERT_EQ(outcome.Canvas.Texts.size(), 1u);
    EXPECT_EQ(outcome.Canvas.Texts[0].Font.Style(), fsItalic);
    EXPECT_EQ(outcome.Canvas.Texts[0].Font.Name(), "Arial");
}

TEST_F(TessarelTest, OpenSuperscriptDoesNotMoveAnotherLabel)
{
    TTessarel other(&Parent);
    other.SetParent(&Parent);
    other.SetMeasuringCanvas(std::make_unique<TRecordingCanvas>(6));
    Draw("a<sup>b");
    // If saved positions were shared, this tag would close the superscript still open in the first
    // label. Kept apart, there is nothing to restore and c stays at Y 1.
    other.SetCaption("</sup>c");
    TRecordingCanvas canvas(6);
    other.PaintOn(canvas);
    EXPECT_EQ(Runs(canvas), "0,1:c");
}

TEST_F(TessarelTest, LayoutOtherThanTopDrawsTwiceAtTheSamePlace)
{
    Label.SetLayout(TTextLayout::tlCenter);
    const auto outcome = Draw("a\\frac{{1}{2}}");
    EXPECT_EQ(Runs(outcome.Canvas), "0,9:a | 6,1:1 | 6,20:2 | 0,9:a | 6,1:1 | 6,20:2");
}

TEST_F(TessarelTest, AlignmentWordWrapAndEnabledChangeNothing)
{
    const std::string expected = Runs(Draw("ab cd ef").Canvas);
    Label.SetAlignment(TAlignment::taRightJustify);
    Label.SetWordWrap(true);
    Label.SetEnabled(false);
    Label.SetAutoSize(false);
    // Eight characters at 6 pixels each need 48, so this box would force a wrap or a shift if the
    // pass heeded it.
    Label.SetBounds(0, 0, 10, 10);
    EXPECT_EQ(Runs(PaintAgain().Canvas), expected);
}

TEST_F(TessarelTest, OpaqueLabelIsFilledFirstTransparentOneIsNot)
{
    const auto opaque = Draw("x");
    ASSERT_FALSE(opaque.Canvas.Log.empty());
    EXPECT_EQ(opaque.Canvas.Log.front().rfind("fill", 0), 0u);
    Label.SetTransparent(true);
    const auto transparent = PaintAgain();
    EXPECT_TRUE(transparent.Canvas.Fills.empty());
    EXPECT_EQ(Runs(transparent.Canvas), "0,1:x");
}

TEST(TessarelParent, PassWithoutParentRaisesNamingTheLabel)
{
    TTessarel label;
    try {
        // Setting a caption already measures it, so the missing parent is raised here, before any
        // painting.
        label.SetCaption("abc");
        FAIL() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "Control '' has no parent window");
    }
    label.SetName("Tessarel1");
    TRecordingCanvas canvas;
    try {
        label.PaintOn(canvas);
        FAIL() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "Control 'Tessarel1' has no parent window");
    }
    EXPECT_TRUE(canvas.Texts.empty());
}

TEST(TessarelParent, FormOwnerAloneIsNoParent)
{
    TFormHost owner;
    TTessarel label(&owner);
    // The constructor argument makes the form the owner only; SetParent must follow before a
    // caption can be measured.
    EXPECT_THROW(label.SetCaption("x"), EInvalidOperation);
    label.SetParent(&owner);
    EXPECT_NO_THROW(label.SetCaption("y"));
}

// A hidden label measures on the measuring canvas and never writes on its parent.
TEST(TessarelQt, HiddenLabelLeavesItsParentUntouched)
{
    QWidget parent;
    parent.resize(200, 60);
    TTessarel label(&parent);
    label.SetParent(&parent);
    label.SetVisible(false);
    // The label is hidden before this first grab, so the two images can differ only if measuring
    // wrote on the parent.
    const QImage before = parent.grab().toImage();
    label.SetCaption("<b>Hidden</b> \\frac{{1}{2}}");
    const QImage after = parent.grab().toImage();
    EXPECT_EQ(before, after);
}

} // namespace
