// Errors that leave a handler or a drawing pass: shown in a message box once the event is
// over, once per caption and font, and the program goes on.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "Fixture.h"

using namespace tessarel;

class TestErrors : public TFormFixture {
    Q_OBJECT
private slots:
    void TheMessageComesAfterTheEvent()
    {
        StartForm();
        Type("<font size=\"abc\">x</font>");
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
        // Nothing yet: the box waits until the click has been handled.
        QVERIFY(Messages().Boxes.empty());
        Pump();
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{"'abc' is not a valid integer value"});
        QCOMPARE(Messages().Boxes.size(), std::size_t{0});

        // The program goes on.
        Type("y<sup>2</sup>");
        Press();
        QCOMPARE(Caption(), AnsiString("y<sup>2</sup>"));
        QVERIFY(TakeMessages().empty());
    }

    // A caption that raises at every pass is reported once, not at every repaint.
    void OnceForTheSameCaption()
    {
        StartForm();
        Type("a<font color=\"nocolor\">b</font>");
        Press();
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{"'clnocolor' is not a valid integer value"});
        for (int i = 0; i < 3; ++i) {
            Repaint();
            Form1->Tessarel1->Invalidate();
            Pump();
        }
        // Transparency and the frame repaint the component, still silently.
        Form1->CheckBox1->click();
        Repaint();
        QVERIFY(TakeMessages().empty());

        // A new caption may report again.
        Type("<font size=\"\">x</font>");
        Press();
        Repaint();
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{"'' is not a valid integer value"});

        // So may a change of the font the component follows.
        Form1->Font().SetHeight(-13);
        Pump();
        Repaint();
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{"'' is not a valid integer value"});
        Repaint();
        QVERIFY(TakeMessages().empty());
    }

    void DirectInputReportsDrawingErrorsToo()
    {
        StartForm();
        Form1->CheckBox3->click();
        Type("<font size=\"1x\">a</font>");
        // Refused while unbalanced; balanced at the last key, and then the size fails.
        auto boxes = TakeMessages();
        QVERIFY(boxes.size() > 1);
        QCOMPARE(boxes.back(), AnsiString("'1x' is not a valid integer value"));
        boxes.pop_back();
        for (const AnsiString& text : boxes)
            QCOMPARE(text, TagMismatch());
        Repaint();
        QVERIFY(TakeMessages().empty());
    }

    // A formula whose drawing fails is never added to the list, however often the button
    // is pressed (the component does nothing for the caption it already has): each
    // press shows why. So for one drawn first by direct input.
    void AFormulaThatFailsToDrawIsNeverAdded_data()
    {
        QTest::addColumn<bool>("directInputFirst");
        QTest::newRow("pressed again and again") << false;
        QTest::newRow("shown by direct input, then pressed") << true;
    }

    void AFormulaThatFailsToDrawIsNeverAdded()
    {
        QFETCH(bool, directInputFirst);
        const AnsiString error = "'q' is not a valid integer value";
        StartForm();
        Form1->CheckBox2->setChecked(false);
        if (directInputFirst) {
            Form1->CheckBox3->click();
            Type("ab<font size=\"q\">c</font>");
            QCOMPARE(TakeMessages().back(), error);
            Form1->CheckBox3->click();
        } else {
            Type("ab<font size=\"q\">c</font>");
        }
        for (int press = 0; press < 3; ++press) {
            Press();
            QCOMPARE(TakeMessages(), std::vector<AnsiString>{error});
        }
        QVERIFY(Items().isEmpty());
        QVERIFY(!ListChanged);

        // The same formula mended is added.
        Type("ab<font size=\"9\">c</font>");
        Press();
        QVERIFY(TakeMessages().empty());
        QCOMPARE(Items(), QStringList{"ab<font size=\"9\">c</font>"});
        QVERIFY(ListChanged);
    }
};

// A widget whose paint raises while told to: what the application does with an error that
// leaves an event unhandled.
class TFailingWidget : public QWidget {
public:
    bool Fail = true;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (Fail)
            throw Exception("paint failed");
    }
};

class TestUnhandledErrors : public TFormFixture {
    Q_OBJECT
private slots:
    void AnErrorLeavingAPaintIsShownOnce()
    {
        TFailingWidget widget;
        widget.resize(40, 40);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        for (int i = 0; i < 3; ++i) {
            widget.repaint();
            Pump();
        }
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{"paint failed"});

        // Once it has painted cleanly, the next failure is news again.
        widget.Fail = false;
        widget.repaint();
        widget.Fail = true;
        widget.repaint();
        Pump();
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{"paint failed"});
    }
};

static TRegisterTests<TestUnhandledErrors> registerUnhandledErrors("UnhandledErrors");
static TRegisterTests<TestErrors> registerErrors("Errors");

#include "test_errors.moc"
