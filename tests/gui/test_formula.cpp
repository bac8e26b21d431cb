// Formula entry by the button: the tag-balance check, display, and when the sample list
// gains the formula.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Fixture.h"

using namespace tessarel;

// Drives the form the way a user would and checks what comes out: the displayed caption, the
// messages raised, the sample list and the ListChanged mark. A test starts the form, optionally
// with ini text that fills the list, then types or chooses a formula and presses the button.
// TestDirectInput turns on CheckBox3 instead, so text reaches the display without a press.
// TakeMessages empties the record it returns, so it has to be called between steps whose messages
// are told apart. CheckBox2 must be unchecked before a press can append.
class TestFormula : public TFormFixture {
    Q_OBJECT
private slots:
    void TagBalance_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        QTest::newRow("tag pair") << "<b>x</b>" << true;
        QTest::newRow("unclosed") << "<b>x" << false;
        // Passes because one opening and one closing tag are present, though b and i differ.
        QTest::newRow("names not compared") << "<b>x</i>" << true;
        QTest::newRow("order not checked") << "</b>x<b>" << true;
        QTest::newRow("greater sign") << "a > b" << false;
        QTest::newRow("less sign") << "a < b" << false;
        QTest::newRow("greater as reference") << "a &#62; b" << true;
        QTest::newRow("less as reference") << "a &#60; b" << true;
        QTest::newRow("< at the end") << "x<" << false;
        QTest::newRow("empty tag") << "<>" << false;
        QTest::newRow("empty pair") << "<></>" << true;
        // It has two <, two > and one </, the same counts as a proper pair, so it passes although
        // the last tag has no > of its own.
        QTest::newRow("closing without >") << "<b>></" << true;
        QTest::newRow("nested") << "a<sup>b<sub>c</sub></sup>" << true;
        QTest::newRow("fraction") << "\\frac{{<i>a</i>}{b}}" << true;
        QTest::newRow("empty") << "" << true;
    }

    void TagBalance()
    {
        QFETCH(QString, text);
        QFETCH(bool, passes);
        const AnsiString ansi = text.toStdString();
        QCOMPARE(TagsBalanced(ansi), passes);

        // A first formula gives the caption a known value, so a refusal shows as "before" still
        // standing. It is pressed while CheckBox2 is still as the form starts; unchecking the box
        // earlier would append "before" and set ListChanged, and the refused rows would fail.
        StartForm();
        Type("before");
        Press();
        QCOMPARE(Caption(), AnsiString("before"));
        // Drops whatever the first press reported, so that the messages compared below come from
        // the second press.
        TakeMessages();
        Form1->CheckBox2->setChecked(false);
        const QStringList items = Items();

        Type(text);
        Press();
        if (passes) {
            QVERIFY(TakeMessages().empty());
            QCOMPARE(Caption(), ansi);
        } else {
            // Refused: the text is not displayed, the list and the mark stay.
            QCOMPARE(TakeMessages(), std::vector<AnsiString>{TagMismatch()});
            QCOMPARE(Caption(), AnsiString("before"));
            QCOMPARE(Items(), items);
            QCOMPARE(ListChanged, false);
        }
    }

    void WhenTheButtonAppends_data()
    {
        QTest::addColumn<bool>("noAppend");  // CheckBox2
        QTest::addColumn<int>("choose");     // item chosen before the press, -1 none
        QTest::addColumn<QString>("typed");  // typed after the choice; null: nothing typed
        QTest::addColumn<QString>("shown");  // the caption after the press
        QTest::addColumn<bool>("appended");
        QTest::newRow("box checked") << true << -1 << "x+1" << "x+1" << false;
        QTest::newRow("typed") << false << -1 << "x+1" << "x+1" << true;
        QTest::newRow("chosen") << false << 1 << QString() << "second" << false;
        // The edit makes the text differ from item 1, so it counts as typed and is appended.
        QTest::newRow("chosen, then edited") << false << 1 << "second!" << "second!" << true;
        // Leaving the edit field with an item's text chooses that item.
        QTest::newRow("typed like an item") << false << -1 << "first" << "first" << false;
        // The typed text here is empty but not null, so Type still runs and replaces the text the
        // form starts with. An empty formula is displayed but not appended.
        QTest::newRow("empty") << false << -1 << "" << "" << false;
        QTest::newRow("placeholder") << false << -1 << "поле для ввода или выбора формул"
                                     << "поле для ввода или выбора формул" << false;
    }

    void WhenTheButtonAppends()
    {
        QFETCH(bool, noAppend);
        QFETCH(int, choose);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, appended);

        const std::string ini = "[test]\r\ns0=first\r\ns1=second\r\n";
        StartForm(&ini);
        Form1->CheckBox2->setChecked(noAppend);
        if (choose >= 0)
            Choose(choose);
        // Tests for null, not for empty: isEmpty would also skip the row that types an empty text.
        if (!typed.isNull())
            Type(typed);
        Press();

        QVERIFY(TakeMessages().empty());
        // The caption holds code page bytes while the row holds Unicode, so the expected text is
        // converted first. This matters for the Cyrillic placeholder.
        QCOMPARE(Caption(), Ansi(shown.toStdString()));
        QStringList expected = {"first", "second"};
        if (appended)
            expected << shown;
        QCOMPARE(Items(), expected);
        QCOMPARE(ListChanged, appended);
    }

    void PlaceholderIsDisplayedButNeverAppended()
    {
        StartForm();
        Form1->CheckBox2->setChecked(false);
        // Nothing was typed, so the press takes the placeholder the form starts with.
        Press();
        QCOMPARE(Caption(), Ansi("поле для ввода или выбора формул"));
        QVERIFY(Items().isEmpty());
        QVERIFY(!ListChanged);
    }

    void TheSameTypedTextIsAppendedAtEveryPress()
    {
        StartForm();
        Form1->CheckBox2->setChecked(false);
        Type("a<sup>2</sup>");
        Press();
        // By now the text equals the item the first press added. It still goes in again: no item
        // is chosen, and appending does not look for duplicates.
        Press();
        QCOMPARE(Items(), (QStringList{"a<sup>2</sup>", "a<sup>2</sup>"}));
        // Appending chose nothing: the edit field keeps the typed text.
        QCOMPARE(Form1->ComboBoxSamples->currentText(), QStringLiteral("a<sup>2</sup>"));
        QCOMPARE(Form1->ItemIndex(), -1);
    }

    void TypedTextReachesTheComponentInTheAnsiCodePage()
    {
        StartForm();
        Type(QString::fromUtf8("Жё<b>№</b>"));
        Press();
        QVERIFY(TakeMessages().empty());
        // In Windows-1251 Ж is C6, ё is B8 and № is B9. A hex escape runs on over any hex digits
        // after it; here the < ends each one.
        QCOMPARE(Caption(), AnsiString("\xc6\xb8<b>\xb9</b>"));
    }

    // A typed character the code page has no byte for is named in one message; nothing
    // is drawn and nothing appended.
    void ACharacterOutsideTheCodePageIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("named");
        // α, β, ² and the emoji all lack a byte in the code page; the message is expected to name
        // the first of them.
        QTest::newRow("greek first") << QString::fromUtf8("α+β=x² 😀") << QString::fromUtf8("«α» (U+03B1)");
        // U+00B2 must not slip through as byte B2, which is another letter in Windows-1251. The Ж
        // before it does have a byte, so it is not the one named.
        QTest::newRow("superscript two") << QString::fromUtf8("Ж = x²") << QString::fromUtf8("«²» (U+00B2)");
        // In a QString this character is the surrogate pair D83D DE00, which has to be joined to
        // be named as U+1F600.
        QTest::newRow("outside the BMP") << QString::fromUtf8("a 😀 b") << QString::fromUtf8("«😀» (U+1F600)");
        QTest::newRow("latin e acute") << QString::fromUtf8("café") << QString::fromUtf8("«é» (U+00E9)");
    }

    void ACharacterOutsideTheCodePageIsRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, named);
        StartForm();
        Type("before");
        Press();
        // Unchecked after "before" was displayed, so that text stays out of the list, and before
        // the refused press, so an append could happen if the refusal failed.
        Form1->CheckBox2->setChecked(false);
        TakeMessages();

        Type(typed);
        Press();
        // A failed QCOMPARE returns from the test, so the index 0 below is reached just when there
        // is one box. The UTF-8 text is read because the named character has no byte in the code
        // page.
        QCOMPARE(Messages().Boxes.size(), std::size_t{1});
        const QString text = QString::fromStdString(Messages().Boxes[0].Utf8Text);
        QVERIFY2(text.contains(named), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Symbol")), qPrintable(text));
        // The advice to use the symbol font gives α as its example in all the rows, whichever
        // character was refused.
        QVERIFY2(text.contains(QString::fromUtf8("<font face=\"symbol\">a</font> для α")), qPrintable(text));
        QCOMPARE(Caption(), AnsiString("before"));
        QVERIFY(Items().isEmpty());
        QVERIFY(!ListChanged);
    }

    // Enter in the combo box keeps the text as typed: the list's sample that differs only
    // in case is not taken instead.
    void EnterKeepsTheTypedCase()
    {
        const std::string ini = "[test]\ns0=X<SUP>N</SUP>\ns1=x<sup>2</sup>\n";
        StartForm(&ini);
        Form1->CheckBox2->setChecked(false);
        Type("x<sup>n</sup>");
        QTest::keyClick(Form1->ComboBoxSamples->lineEdit(), Qt::Key_Return);
        Pump();
        QCOMPARE(Form1->ComboBoxSamples->currentText(), QStringLiteral("x<sup>n</sup>"));
        // An index of 0 would mean that Enter had matched X<SUP>N</SUP> without regard to case,
        // and the press would then show that sample and append nothing.
        QCOMPARE(Form1->ItemIndex(), -1);
        Press();
        QCOMPARE(Caption(), AnsiString("x<sup>n</sup>"));
        QCOMPARE(Items(), (QStringList{"X<SUP>N</SUP>", "x<sup>2</sup>", "x<sup>n</sup>"}));

        // A text equal to a sample, case and all, is still that sample.
        Type("x<sup>2</sup>");
        QTest::keyClick(Form1->ComboBoxSamples->lineEdit(), Qt::Key_Return);
        Pump();
        QCOMPARE(Form1->ItemIndex(), 1);
    }

    // A display never clears the mark: the appended formula is saved although another
    // one was displayed after it.
    void ADisplayKeepsTheListChanged()
    {
        const std::string ini = "[test]\r\ns0=first\r\n";
        StartForm(&ini);
        Form1->CheckBox2->setChecked(false);
        Type("new");
        Press();
        QVERIFY(ListChanged);
        Choose(0);
        Press();
        QCOMPARE(Caption(), AnsiString("first"));
        QVERIFY(ListChanged);
        // With the box checked "other" is displayed but not appended, so it must be missing from
        // the saved file below.
        Form1->CheckBox2->setChecked(true);
        Type("other");
        Press();
        QVERIFY(ListChanged);

        QVERIFY(Form1->close());
        Pump();
        QVERIFY(TakeMessages().empty());
        // Closing writes the list back: "new" follows as s1, and the line ends stay CR LF as in
        // the file that was read.
        QCOMPARE(ReadIni(), std::string("[test]\r\ns0=first\r\ns1=new\r\n"));
    }
};

// Direct input: every change of the text is displayed at once; the button is disabled.
class TestDirectInput : public TFormFixture {
    Q_OBJECT
private slots:
    void TheCheckBoxDisablesTheButton()
    {
        StartForm();
        Form1->CheckBox3->click();
        QVERIFY(Form1->CheckBox3->isChecked());
        QVERIFY(!Form1->Button1->isEnabled());
        // A click on the disabled button does nothing.
        Form1->CheckBox2->setChecked(false);
        Type("x");
        const AnsiString shown = Caption();
        Press();
        QVERIFY(Items().isEmpty());
        QCOMPARE(Caption(), shown);
        Form1->CheckBox3->click();
        QVERIFY(Form1->Button1->isEnabled());
    }

    void EveryChangeIsDisplayedOrRefused()
    {
        StartForm();
        Form1->CheckBox2->setChecked(false);
        Form1->CheckBox3->click();
        QLineEdit* edit = Form1->ComboBoxSamples->lineEdit();
        edit->setFocus();
        // Select all and delete, so the keys below start from an empty field and not from the
        // placeholder. The deletion is itself a change and empties the caption at once.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        Pump();
        QCOMPARE(Caption(), AnsiString());
        TakeMessages();

        // Typing a tag key by key: each keystroke that leaves the text unbalanced is refused.
        const QString text = "ab<sup>2</sup>";
        int refusals = 0;
        for (const QChar c : text) {
            // Taken before the key is sent, since a refused keystroke must leave the last balanced
            // text on display.
            const AnsiString before = Caption();
            Keys(edit, QString(c));
            Pump();
            const auto boxes = TakeMessages();
            const AnsiString now = Form1->ComboText();
            if (TagsBalanced(now)) {
                QVERIFY(boxes.empty());
                QCOMPARE(Caption(), now);
            } else {
                QCOMPARE(boxes, std::vector<AnsiString>{TagMismatch()});
                QCOMPARE(Caption(), before);
                ++refusals;
            }
        }
        // The text has 14 characters. It is balanced after "a", after "ab" and after the final >,
        // so the 11 keystrokes from the first < to the p of the closing tag are refused.
        QCOMPARE(refusals, 11);
        QCOMPARE(Caption(), AnsiString("ab<sup>2</sup>"));
        // CheckBox2 is unchecked here, yet displaying text as it is typed adds nothing to the
        // list.
        QVERIFY(Items().isEmpty());
        QVERIFY(!ListChanged);
    }

    void AChoiceIsDisplayedOnce()
    {
        const std::string ini = "[test]\r\ns0=<b>x\r\ns1=y<sub>2</sub>\r\n";
        StartForm(&ini);
        Form1->CheckBox3->click();
        // An unbalanced item: one refusal, although the choice changes both text and index.
        Choose(0);
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{TagMismatch()});
        Choose(1);
        QVERIFY(TakeMessages().empty());
        QCOMPARE(Caption(), AnsiString("y<sub>2</sub>"));
        QVERIFY(!ListChanged);
    }
};

// Static objects, so their constructors register both classes at program start without a call from
// elsewhere in the file. The moc include below supplies the meta-objects that Q_OBJECT classes in
// a source file need.
static TRegisterTests<TestFormula> registerFormula("Formula");
static TRegisterTests<TestDirectInput> registerDirectInput("DirectInput");

#include "test_formula.moc"
