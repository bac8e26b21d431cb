// Errors of a label in an ordinary Qt program: nothing reaches Qt's event loop; without an
// application object they go to qWarning and errorOccurred, once; with ErrorMode emShow
// the label shows the message in place of the formula.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QTimer>

#include <string>
#include <vector>

#include "controls_fixture.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

// Lets the message handler, a plain function with no object of its own, reach the vector of the
// running test. It is null outside a fixture's lifetime.
std::vector<std::string>* gWarnings = nullptr;

// While installed this replaces Qt's own output, so messages of other types are dropped, not
// printed.
void CollectWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (gWarnings && type == QtWarningMsg)
        gWarnings->push_back(message.toStdString());
}

void Settle()
{
    // Handling one event may post another, such as a paint after a resize, so one round is not
    // enough. A fixed count also ends when events keep coming.
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A shown window with one label, the label's signals and the warnings of the test.
class LabelErrorTest : public ::testing::Test {
protected:
    LabelErrorTest()
    {
        // Set before the handler goes in, and both before the label exists, so warnings from its
        // construction are caught too.
        gWarnings = &Warnings;
        FPrevious = qInstallMessageHandler(CollectWarning);
        Window.resize(400, 100);
        Label = new TTessarel(&Window);
        // Connected before the window is shown, so an error in the very first paint would be
        // recorded.
        QObject::connect(Label, &TTessarel::errorOccurred, [this](const QString& m) { Signalled.push_back(m.toStdString()); });
        Window.show();
        Settle();
    }
    ~LabelErrorTest() override
    {
        // Members are destroyed in reverse order, Warnings before Window. Handler and pointer must
        // be reset here, or a warning during the window's destruction would be written to a dead
        // vector.
        qInstallMessageHandler(FPrevious);
        gWarnings = nullptr;
    }

    // Paints the window afresh, twice.
    void Repaint()
    {
        // The second paint is there to show that an error already reported is not reported again.
        for (int i = 0; i < 2; ++i) {
            Window.repaint();
            Settle();
        }
    }

    QWidget Window;
    TTessarel* Label = nullptr;
    std::vector<std::string> Warnings;
    std::vector<std::string> Signalled;

private:
    QtMessageHandler FPrevious = nullptr;
};

using TMessages = std::vector<std::string>;

// Pixels inside the label: how many are red, how many dark (the colour of text).
struct TInk {
    int Red = 0, Dark = 0;
};
// The label's position is used directly as image coordinates, which holds for a direct child of
// the window.
TInk InkOf(QWidget& window, const QWidget& label)
{
    const QImage image = RenderWidget(window);
    TInk ink;
    for (int y = label.y(); y < label.y() + label.height(); ++y)
        for (int x = label.x(); x < label.x() + label.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ink.Red += c.red() > 150 && c.green() < 100 && c.blue() < 100;
            // Pure red has a qGray of 255 * 11 / 32 = 87, above the limit of 80, so the red of a
            // message does not count as dark.
            ink.Dark += qGray(c.rgb()) < 80;
        }
    return ink;
}

} // namespace

TEST_F(LabelErrorTest, SettersStillRaiseUnderTheDefaultMode)
{
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
    try {
        Label->setMarkup(QStringLiteral("<font size=\"big\">x"));
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'big' is not a valid integer value");
    }
    // The paints meet the same bad caption again, yet must not report what the setter has already
    // raised.
    Repaint();
    EXPECT_EQ(Warnings, TMessages{}) << "the caller had the error";
    EXPECT_EQ(Signalled, TMessages{});
}

TEST_F(LabelErrorTest, APropertyWriteReportsInsteadOfRaising)
{
    // As Designer code or a style sheet's qproperty-markup writes it.
    EXPECT_NO_THROW(Label->setProperty("markup", QStringLiteral("<font size=\"x\">y")));
    // The caption is stored although its reading failed.
    EXPECT_EQ(Label->Caption(), "<font size=\"x\">y");
    EXPECT_EQ(Warnings, TMessages{"'x' is not a valid integer value"});
    EXPECT_EQ(Signalled, TMessages{"'x' is not a valid integer value"});
}

TEST_F(LabelErrorTest, PaintErrorIsWarnedAndSignalledOnceWithoutAnApplication)
{
    Label->SetAutoSize(false); // no measuring call: the paint meets the error first
    Label->setMarkup(QStringLiteral("ok &#abc;"));
    Repaint();
    Repaint();
    EXPECT_EQ(Warnings, TMessages{"'abc' is not a valid integer value"});
    EXPECT_EQ(Signalled, TMessages{"'abc' is not a valid integer value"});

    // 55296 is hex D800, the first surrogate: a valid integer but not a character, hence the other
    // message.
    Label->setMarkup(QStringLiteral("&#55296;"));
    Repaint();
    EXPECT_EQ(Signalled, (TMessages{"'abc' is not a valid integer value", "'55296' is not a valid Unicode character"}))
        << "a new caption reports again";
}

TEST_F(LabelErrorTest, ErrorOfAMeasuringCallInAFontChangeEventStaysInTheEvent)
{
    // The bad caption stays set, so the font change below measures it again, this time with no
    // caller to take the error.
    EXPECT_THROW(Label->SetCaption("<font color=\"nope\">x"), EConvertError);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(20);
    EXPECT_NO_THROW({
        Window.setFont(font);
        Settle();
    });
    // The font is still taken over despite the failed measurement; a pixel size of 20 appears as a
    // height of -20.
    EXPECT_EQ(Label->Font().Height(), -20);
    EXPECT_EQ(Warnings, TMessages{"'clnope' is not a valid integer value"});
    EXPECT_EQ(Signalled, TMessages{"'clnope' is not a valid integer value"});
}

TEST_F(LabelErrorTest, WithAnApplicationHandlerThePaintErrorGoesThere)
{
    // Must outlive the paints, as it stands for the application's handler. With it the warning is
    // left out, while the signal is still sent.
    TErrorCatcher handler;
    Label->SetAutoSize(false);
    // The surplus closing tags raise nothing; the error comes from the reference with no digits.
    Label->SetCaption("</b></b>x&#;");
    Repaint();
    EXPECT_EQ(handler.Messages, TMessages{"'' is not a valid integer value"});
    EXPECT_EQ(Warnings, TMessages{});
    EXPECT_EQ(Signalled, TMessages{"'' is not a valid integer value"});
}

TEST_F(LabelErrorTest, ShowModeDrawsTheMessageInRedAndTakesItsSize)
{
    Label->SetErrorMode(TErrorMode::emShow);
    Label->setMarkup(QStringLiteral("<b>fine</b>"));
    Settle();
    // Shows that InkOf finds ordinary text at all, which gives the later check for no dark pixels
    // its meaning.
    EXPECT_GT(InkOf(Window, *Label).Dark, 0);
    EXPECT_EQ(InkOf(Window, *Label).Red, 0);

    EXPECT_NO_THROW(Label->setMarkup(QStringLiteral("<b>bad</b> <font size=\"12pt\">x")));
    EXPECT_EQ(Label->ShownError(), "'12pt' is not a valid integer value");
    // The expected size is worked out independently, from the message in the label's own font; the
    // bold of the failed caption plays no part.
    TMeasuringCanvas canvas;
    canvas.Font().Assign(Label->Font());
    const QSize messageSize(canvas.TextWidth(Label->ShownError()), canvas.TextHeight(Label->ShownError()));
    EXPECT_EQ(QSize(Label->Width(), Label->Height()), messageSize);
    EXPECT_EQ(Label->sizeHint(), messageSize);
    Repaint();
    EXPECT_EQ(QSize(Label->Width(), Label->Height()), messageSize) << "the paints keep the message's size";
    const TInk ink = InkOf(Window, *Label);
    EXPECT_GT(ink.Red, 10);
    EXPECT_EQ(ink.Dark, 0) << "nothing of the formula";
    EXPECT_EQ(Warnings, TMessages{});
    EXPECT_EQ(Signalled, TMessages{"'12pt' is not a valid integer value"});

    // From a timer slot too, where a raise would end the program.
    QTimer::singleShot(0, Label, [this] { Label->setMarkup(QStringLiteral("&#x110000;")); });
    Settle();
    EXPECT_EQ(Label->ShownError(), "'x110000' is not a valid Unicode character");

    // A good caption must clear the message without a change of mode.
    Label->setMarkup(QStringLiteral("<b>fine</b> again"));
    Repaint();
    EXPECT_EQ(Label->ShownError(), "");
    EXPECT_EQ(InkOf(Window, *Label).Red, 0);
}

TEST_F(LabelErrorTest, ShowModeOnAPaintErrorOfATransparentLabelWithoutAutoSize)
{
    Label->SetErrorMode(TErrorMode::emShow);
    Label->SetAutoSize(false);
    Label->SetTransparent(true);
    // Fixed before the caption, so that neither the text nor the longer message may alter it.
    Label->SetBounds(0, 0, 300, 30);
    Label->setMarkup(QStringLiteral("drawn first, then &#abc;"));
    Repaint();
    EXPECT_EQ(Label->ShownError(), "'abc' is not a valid integer value");
    EXPECT_EQ(QSize(Label->Width(), Label->Height()), QSize(300, 30)) << "the set size stays";
    // The text before the bad reference was drawn dark, so any of it left under the message would
    // show in the dark count.
    const TInk ink = InkOf(Window, *Label);
    EXPECT_GT(ink.Red, 10);
    EXPECT_EQ(ink.Dark, 0) << "what the pass drew before its error is gone";
    EXPECT_EQ(Signalled, TMessages{"'abc' is not a valid integer value"});
}
