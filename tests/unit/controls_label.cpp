// The platform label around DoDrawText: the paint sequence, measuring (AdjustBounds),
// the missing parent, errors reported once, and the plain label's own text.

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "RecordingCanvas.h"
#include "controls_fixture.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/qt/QtText.h"

using namespace tessarel;

namespace {

// Gives each test a label that has a parent and an empty record of calls. The window is declared
// before the label, so the label is destroyed first and has left the window by the time that goes.
class LabelTest : public ::testing::Test {
protected:
    LabelTest()
    {
        Label.SetParent(&Window); // takes the window's font, and measures with it
        // Getting a parent already measures, because AutoSize is on by default. Clearing the
        // record lets the tests count from zero.
        Label.Calls.clear();
    }

    TTestWindow Window;
    TProbeLabel Label{&Window};
};

} // namespace

TEST(LabelDefaults, SizeAndAutoSizeOfANewLabel)
{
    // Has neither owner nor parent, so these values come from the constructor alone.
    TLabel label;
    EXPECT_EQ(label.Width(), 65);
    EXPECT_EQ(label.Height(), 17);
    EXPECT_EQ(label.Left(), 0);
    EXPECT_EQ(label.Top(), 0);
    EXPECT_TRUE(label.AutoSize());
    EXPECT_FALSE(label.Transparent());
    EXPECT_FALSE(label.WordWrap());
    EXPECT_EQ(label.Parent(), nullptr);
}

// ---- Paint ------------------------------------------------------------------------------

struct TPaintCase {
    bool transparent;
    TTextLayout layout;
    std::int32_t expectedTop; // of the rectangle of the last call; the measured text is 7 high
};

// Every case runs with a new label at its default size of 65 by 17, on which the expected tops
// depend.
class LabelPaint : public LabelTest, public ::testing::WithParamInterface<TPaintCase> {};

TEST_P(LabelPaint, FillsClearsTheBrushAndDrawsOnceOrTwice)
{
    const TPaintCase c = GetParam();
    // Keeps the setters below from measuring, so the record holds only the calls made by PaintOn.
    Label.SetAutoSize(false);
    Label.SetTransparent(c.transparent);
    Label.SetLayout(c.layout);
    Label.SetColor(clYellow);
    // Plays the part of the text measurement: the measuring call reports 7 pixels of height, and
    // the drawing call changes nothing.
    Label.Action = [](TProbeLabel&, TRect& rect, std::uint32_t flags) {
        if (flags & DT_CALCRECT)
            rect.Bottom = rect.Top + 7;
    };
    TRecordingCanvas canvas;
    Label.PaintOn(canvas);

    if (c.transparent) {
        EXPECT_TRUE(canvas.Fills.empty());
    } else {
        ASSERT_EQ(canvas.Fills.size(), 1u);
        EXPECT_EQ(canvas.Fills[0], Label.ClientRect());
        EXPECT_EQ(canvas.Brush().Color, clYellow);
    }
    // Text at the top needs no height. For the centre and the bottom the label measures first, to
    // know how far down to start.
    const bool twice = c.layout != TTextLayout::tlTop;
    ASSERT_EQ(Label.Calls.size(), twice ? 2u : 1u);
    for (const auto& call : Label.Calls) {
        EXPECT_EQ(call.Brush, TBrushStyle::bsClear) << "runs need no background box";
        EXPECT_EQ(call.Canvas, &canvas);
    }
    if (twice) {
        EXPECT_NE(Label.Calls[0].Flags & DT_CALCRECT, 0u);
        EXPECT_EQ(Label.Calls[0].Rect, Label.ClientRect());
    }
    const auto& last = Label.Calls.back();
    EXPECT_EQ(last.Flags & DT_CALCRECT, 0u);
    // The spare height is 17 - 7 = 10: centred text starts at 10 / 2 = 5, bottom text at 10. The
    // rectangle is shifted as a whole and keeps its height of 17, so its bottom goes past the
    // label's.
    EXPECT_EQ(last.Rect, (TRect{0, c.expectedTop, 65, c.expectedTop + 17}));
}

INSTANTIATE_TEST_SUITE_P(Label, LabelPaint,
                         ::testing::Values(TPaintCase{false, TTextLayout::tlTop, 0},
                                           TPaintCase{true, TTextLayout::tlTop, 0},
                                           TPaintCase{false, TTextLayout::tlCenter, 5},
                                           TPaintCase{true, TTextLayout::tlBottom, 10}));

TEST_F(LabelTest, DrawingFlagsComeFromAlignmentAndWordWrap)
{
    // The flags are compared as a whole, so a stray bit fails as well. The layout stays at the
    // top, which makes the one recorded call the drawing one.
    const struct {
        TAlignment alignment;
        bool wordWrap;
        std::uint32_t flags;
    } cases[] = {
        {TAlignment::taLeftJustify, false, DT_EXPANDTABS | DT_LEFT},
        {TAlignment::taRightJustify, false, DT_EXPANDTABS | DT_RIGHT},
        {TAlignment::taCenter, true, DT_EXPANDTABS | DT_CENTER | DT_WORDBREAK},
    };
    Label.SetAutoSize(false);
    for (const auto& c : cases) {
        Label.SetAlignment(c.alignment);
        Label.SetWordWrap(c.wordWrap);
        // Drops the paint of the round before, so that exactly one call is left to check.
        Label.Calls.clear();
        TRecordingCanvas canvas;
        Label.PaintOn(canvas);
        ASSERT_EQ(Label.Calls.size(), 1u);
        EXPECT_EQ(Label.Calls[0].Flags, c.flags);
    }
}

// ---- AdjustBounds ---------------------------------------------------------------------

TEST_F(LabelTest, MeasuringCallSizesTheLabelFromTheRectangle)
{
    auto measuring = std::make_unique<TRecordingCanvas>();
    // The label takes over the canvas below; this plain pointer is kept only to recognise it in
    // the recorded call.
    TCanvas* measuringCanvas = measuring.get();
    Label.SetMeasuringCanvas(std::move(measuring));
    // Sets a place other than the origin, to show that measuring changes the size and leaves Left
    // and Top alone.
    Label.SetBounds(10, 20, 65, 17);
    // Answers the measuring call with a text of 40 by 13, which the label must take as its new
    // width and height.
    Label.Action = [](TProbeLabel&, TRect& rect, std::uint32_t flags) {
        if (flags & DT_CALCRECT) {
            rect.Right = 40;
            rect.Bottom = 13;
        }
    };
    Label.SetCaption("abc");
    ASSERT_EQ(Label.Calls.size(), 1u);
    EXPECT_EQ(Label.Calls[0].Rect, (TRect{0, 0, 65, 17})) << "starts from the client rectangle";
    EXPECT_EQ(Label.Calls[0].Flags, DT_EXPANDTABS | DT_CALCRECT);
    EXPECT_EQ(Label.Calls[0].Canvas, measuringCanvas);
    EXPECT_EQ(Label.Calls[0].Caption, "abc");
    EXPECT_EQ(Label.Left(), 10);
    EXPECT_EQ(Label.Top(), 20);
    EXPECT_EQ(Label.Width(), 40);
    EXPECT_EQ(Label.Height(), 13);
}

TEST_F(LabelTest, MeasuringCallThatLeavesTheRectangleRestoresTheSize)
{
    // A pass that sizes the label itself and never touches the rectangle, as TTessarel's
    // does: the label ends at the size it had before.
    Label.Action = [](TProbeLabel& self, TRect&, std::uint32_t) {
        // Both sizes are set directly while the rectangle still says 65 by 17. The label applies
        // the rectangle when the call returns, and that undoes 99 and 44.
        self.SetWidth(99);
        self.SetHeight(44);
    };
    Label.SetCaption("abc");
    EXPECT_EQ(Label.Measures(), 1);
    EXPECT_EQ(Label.Width(), 65);
    EXPECT_EQ(Label.Height(), 17);
}

TEST_F(LabelTest, WhatMeasures)
{
    Label.SetCaption("a");
    EXPECT_EQ(Label.Measures(), 1);
    Label.SetCaption("a"); // unchanged: nothing
    EXPECT_EQ(Label.Measures(), 1);
    // The font tells the label of the change, so writing through the reference is enough to
    // measure again.
    Label.Font().SetHeight(-20);
    EXPECT_EQ(Label.Measures(), 2);
    Label.SetWordWrap(true);
    EXPECT_EQ(Label.Measures(), 3);
    EXPECT_NE(Label.Calls.back().Flags & DT_WORDBREAK, 0u);
    Label.SetTransparent(true); // draws differently, measures the same
    Label.SetAlignment(TAlignment::taCenter);
    Label.SetLayout(TTextLayout::tlBottom);
    EXPECT_EQ(Label.Measures(), 3);
    // Switching AutoSize off does not measure; the label simply keeps the size it has.
    Label.SetAutoSize(false);
    EXPECT_EQ(Label.Measures(), 3);
    Label.SetCaption("b");
    Label.Font().SetHeight(-22);
    EXPECT_EQ(Label.Measures(), 3) << "nothing with AutoSize off";
    // Switching it on makes up for the caption and font changes missed meanwhile, with one call
    // for both.
    Label.SetAutoSize(true);
    EXPECT_EQ(Label.Measures(), 4);
}

TEST_F(LabelTest, NothingMeasuresWhileLoading)
{
    // Each of the three changes that follow would measure by itself outside of loading.
    Label.BeginLoading();
    Label.SetCaption("a");
    Label.Font().SetHeight(-20);
    Label.SetWordWrap(true);
    EXPECT_EQ(Label.Measures(), 0);
    Label.EndLoading();
    // One call at the end covers all three changes and already sees the final caption.
    EXPECT_EQ(Label.Measures(), 1);
    EXPECT_EQ(Label.Calls.back().Caption, "a");
}

TEST_F(LabelTest, CaptionChangeInvalidates)
{
    Window.show();
    // Gets the first paint out of the way, so that the repaint seen later is due to the caption.
    QCoreApplication::processEvents();
    RunQueued();
    Label.SetCaption("x");
    // A pending update shows as an UpdateRequest posted to the window.
    bool repainted = false;
    // Set only after SetCaption, and counts calls without DT_CALCRECT, so that measuring is not
    // taken for a repaint.
    Label.Action = [&](TProbeLabel&, TRect&, std::uint32_t flags) { repainted |= (flags & DT_CALCRECT) == 0; };
    QCoreApplication::processEvents();
    EXPECT_TRUE(repainted);
}

// ---- No parent ------------------------------------------------------------------------

TEST(LabelParent, PassWithoutAParentRaisesWithTheName)
{
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"", "Control '' has no parent window"},
        {"Tessarel1", "Control 'Tessarel1' has no parent window"},
    };
    for (const auto& c : cases) {
        TLabel label;
        label.SetName(c.name);
        try {
            // AutoSize is on, so the new caption measures at once, and that pass needs a parent.
            // ADD_FAILURE is reached only if nothing was thrown.
            label.SetCaption("abc");
            ADD_FAILURE() << "no error for " << c.name;
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        TRecordingCanvas canvas;
        // PaintOn is called directly here, not through a paint event, so the error reaches the
        // test. It comes before any text is drawn.
        EXPECT_THROW(label.PaintOn(canvas), EInvalidOperation);
        EXPECT_TRUE(canvas.Texts.empty());
    }
}

TEST(LabelParent, NameFromTheQtObjectName)
{
    TLabel label;
    // Name and Qt's object name are one value: it is written here on the Qt side, and further down
    // through SetName.
    label.setObjectName("Label3");
    EXPECT_EQ(label.Name(), "Label3");
    try {
        label.CheckParentWindow();
        ADD_FAILURE();
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "Control 'Label3' has no parent window");
    }
    label.SetName("Other");
    EXPECT_EQ(label.objectName(), QStringLiteral("Other"));
}

// ---- Errors reported once -------------------------------------------------------------------

namespace {
// A pass that fails for captions beginning with "bad".
class TFailingLabel : public TProbeLabel {
public:
    using TProbeLabel::TProbeLabel;

protected:
    // Records the call before it fails, so passes that end in an error are counted too. The test
    // with rfind at position 0 accepts only captions that start with "bad".
    void DoDrawText(TRect& rect, std::uint32_t flags) override
    {
        TProbeLabel::DoDrawText(rect, flags);
        if (Caption().rfind("bad", 0) == 0)
            throw ERangeError();
    }
};
} // namespace

TEST(LabelReportOnce, PaintsOfTheSameStateStaySilent)
{
    TTestWindow window;
    TFailingLabel label(&window);
    label.SetParent(&window);
    // With AutoSize on, SetCaption would measure and throw at the caller. Off, the error first
    // appears in a paint.
    label.SetAutoSize(false);
    TErrorCatcher errors;

    label.SetCaption("bad");
    RenderWidget(label);
    RenderWidget(label);
    // Two paints, one message: the second finds the same caption and font as the one already
    // reported.
    EXPECT_EQ(errors.Messages, std::vector<std::string>{"Range check error"});

    label.SetCaption("bad again"); // a new caption may report again
    RenderWidget(label);
    RenderWidget(label);
    EXPECT_EQ(errors.Messages.size(), 2u);

    label.Font().SetStyle(fsBold); // so may a font change
    RenderWidget(label);
    EXPECT_EQ(errors.Messages.size(), 3u);

    // A pass that succeeds adds nothing, so the count stays at three.
    label.SetCaption("good");
    RenderWidget(label);
    EXPECT_EQ(errors.Messages.size(), 3u);
}

TEST(LabelReportOnce, MeasuringErrorGoesToTheCallerAndThePaintStaysSilent)
{
    TTestWindow window;
    TFailingLabel label(&window);
    label.SetParent(&window);
    label.Calls.clear();
    TErrorCatcher errors;
    // AutoSize is on here, so the measuring pass runs inside SetCaption and its error goes
    // straight to the caller. The caption is kept nevertheless.
    EXPECT_THROW(label.SetCaption("bad"), ERangeError);
    EXPECT_EQ(label.Caption(), "bad");
    RenderWidget(label);
    // The caller has had this error already, so the paint that meets it again does not report it
    // to the handler.
    EXPECT_TRUE(errors.Messages.empty());
    // One call from measuring and one from the paint: staying silent does not mean skipping the
    // pass.
    EXPECT_EQ(label.Calls.size(), 2u) << "the paint ran its pass";
}

TEST(LabelReportOnce, NothingLeavesThePaintEvent)
{
    TTestWindow window;
    TFailingLabel label(&window);
    label.SetParent(&window);
    label.SetAutoSize(false);
    label.SetCaption("bad");
    // Even a handler that throws is kept inside the event.
    SetExceptionHandler([](const Exception&) { throw std::runtime_error("handler failed"); });
    // Sends a real paint event. Qt does not support exceptions passing through its event handling,
    // so they have to stop inside the label.
    EXPECT_NO_THROW(RenderWidget(label));
    // The handler is shared by the whole program and would otherwise still throw in later tests.
    SetExceptionHandler(nullptr);
}

// ---- The plain label's text --------------------------------------------------------------

TEST_F(LabelTest, PlainLabelMeasuresItsCaptionWithTheRealFont)
{
    // A plain TLabel is needed: the fixture's Label replaces DoDrawText and draws no text of its
    // own.
    TLabel label(&Window);
    label.SetParent(&Window);
    label.Font().SetName("Arial");
    label.Font().SetHeight(-13);
    label.SetCaption("Hello, world");
    // The expected sizes come from the same font conversion, not from fixed numbers, as the font
    // actually found differs between systems.
    const QFontMetrics m(ToQFont(label.Font()));
    EXPECT_EQ(label.Width(), m.horizontalAdvance(QStringLiteral("Hello, world")));
    EXPECT_EQ(label.Height(), m.ascent() + m.descent());
    // An empty caption is one line high and a blank wide.
    label.SetCaption("");
    EXPECT_EQ(label.Width(), m.horizontalAdvance(QStringLiteral(" ")));
    EXPECT_EQ(label.Height(), m.ascent() + m.descent());
}

TEST_F(LabelTest, PlainLabelWrapsWithinItsWidth)
{
    TLabel label(&Window);
    label.SetParent(&Window);
    // Measures at 6 pixels per character, so the line breaks below do not depend on installed
    // fonts.
    label.SetMeasuringCanvas(std::make_unique<TRecordingCanvas>(6));
    label.Font().SetHeight(-10);
    // Off while width, wrapping and caption are put in place; switching it on further down then
    // measures once, with everything set.
    label.SetAutoSize(false);
    label.SetBounds(0, 0, 60, 17);
    label.SetWordWrap(true);
    label.SetCaption("one two three four");
    label.SetAutoSize(true);
    EXPECT_EQ(label.Width(), 60) << "wrapping keeps the width";
    EXPECT_EQ(label.Height(), 20) << "two lines of 10";

    TRecordingCanvas canvas(6);
    label.PaintOn(canvas);
    // In 60 pixels "one two" takes 42, and adding "three" would make 78, so the line breaks there.
    // "three four" takes exactly 60 and still fits.
    ASSERT_EQ(canvas.Texts.size(), 2u);
    EXPECT_EQ(canvas.Texts[0].Text, "one two");
    EXPECT_EQ(canvas.Texts[1].Text, "three four");
    EXPECT_EQ(canvas.Texts[1].Y, 10);
}

TEST_F(LabelTest, PlainLabelPaintsOneLineInItsFontAndColour)
{
    TLabel label(&Window);
    label.SetParent(&Window);
    label.SetMeasuringCanvas(std::make_unique<TRecordingCanvas>(6));
    label.Font().SetColor(clRed);
    // A single ampersand marks the next letter and is not drawn; a double one draws one.
    label.SetCaption("&File && more");
    TRecordingCanvas canvas(6);
    label.PaintOn(canvas);
    ASSERT_EQ(canvas.Texts.size(), 1u);
    EXPECT_EQ(canvas.Texts[0].Text, "File & more");
    EXPECT_EQ(canvas.Texts[0].X, 0);
    EXPECT_EQ(canvas.Texts[0].Y, 0);
    EXPECT_EQ(canvas.Texts[0].Font.Color(), clRed);
    // Eleven characters remain of the caption, at 6 pixels each.
    EXPECT_EQ(label.Width(), 66);

    label.SetEnabled(false); // engraved: highlight offset by one, then the text in shadow
    // Removes the text of the enabled paint, so the two entries counted next both belong to the
    // disabled one.
    canvas.Clear();
    label.PaintOn(canvas);
    ASSERT_EQ(canvas.Texts.size(), 2u);
    EXPECT_EQ(canvas.Texts[0].X, 1);
    EXPECT_EQ(canvas.Texts[0].Font.Color(), clBtnHighlight);
    EXPECT_EQ(canvas.Texts[1].Font.Color(), clBtnShadow);
}

TEST_F(LabelTest, PlainLabelOnTheQtCanvasDrawsItsText)
{
    TLabel label(&Window);
    label.SetParent(&Window);
    label.Font().SetColor(clBlack);
    // On white, with nothing else drawn, a dark pixel can only come from the text.
    label.SetColor(clWhite);
    label.SetCaption("Wide text");
    const QImage image = RenderWidget(label);
    bool ink = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink |= qGray(image.pixel(x, y)) < 100;
    // Asks only whether some pixel is darker than 100 of 255. The shapes of the letters depend on
    // the font and are not compared.
    EXPECT_TRUE(ink);
}

TEST_F(LabelTest, MeasuringCallThatIsUndoneMovesNoWidget)
{
    Window.show();
    // Lets the events of showing the window pass before counting starts.
    QCoreApplication::processEvents();
    int resizes = 0;
    // Counts the resize events that really reach the widget. A change to 99 and back would leave
    // the final size correct and show only here.
    struct TResizeCounter : QObject {
        int* Count;
        explicit TResizeCounter(int* count) : Count(count) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            *Count += e->type() == QEvent::Resize;
            // False lets the event go on to the label; true would swallow it.
            return false;
        }
    } counter(&resizes);
    Label.installEventFilter(&counter);
    // Widens the label during the measuring call but leaves the rectangle alone, so the old size
    // is put back when the call returns.
    Label.Action = [](TProbeLabel& self, TRect&, std::uint32_t flags) {
        if (flags & DT_CALCRECT)
            self.SetWidth(99);
    };
    Label.SetCaption("abc");
    // Delivers whatever geometry change might have been queued, so that a late one is counted too.
    RunQueued();
    EXPECT_EQ(resizes, 0);
    EXPECT_EQ(Label.geometry().size(), QSize(65, 17));
    // The counter is a local of this test, while the label belongs to the fixture and outlives it.
    Label.removeEventFilter(&counter);
}
