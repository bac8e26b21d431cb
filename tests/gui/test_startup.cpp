// The main form as it starts: controls, texts, fonts, the placement of Tessarel1 and
// Shape1, the menu, and what a resize moves.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Fixture.h"
#include "tessarel/controls/Image.h"
#include "tessarel/controls/Shape.h"

using namespace tessarel;

// Starts the main form and compares what it then holds with the designed state. Every test slot
// calls StartForm() first and then reads the controls through the global Form1; Application,
// fAbout and ListChanged are the other shared state. Most slots only look, while the last two end
// the message loop and resize the form. The expected texts and pixel values are literals, so a
// deliberate change to the form's design needs the same change here.
class TestStartup : public TFormFixture {
    Q_OBJECT
private slots:
    void StartState()
    {
        StartForm();
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Тест компонента Tessarel"));
        QCOMPARE(Form1->ComboBoxSamples->currentText(), QStringLiteral("поле для ввода или выбора формул"));
        // StartForm() gets no ini text here, so the list is empty; the text checked above is in
        // the edit field only and is not an item.
        QCOMPARE(Form1->ComboBoxSamples->count(), 0);
        QVERIFY(Form1->ComboBoxSamples->isEditable());
        QCOMPARE(Caption(), AnsiString());
        QVERIFY(!Form1->Shape1->Visible());
        // Qt's isVisible() is also false when a parent is hidden, so the shape's own Visible()
        // property is checked as well.
        QVERIFY(!Form1->Shape1->isVisible());
        QVERIFY(Form1->CheckBox2->isChecked());
        QVERIFY(!Form1->CheckBox1->isChecked());
        QVERIFY(!Form1->CheckBox3->isChecked());
        QVERIFY(Form1->Button1->isEnabled());
        QVERIFY(!ListChanged);
        QVERIFY(TakeMessages().empty());
        QVERIFY(fAbout != nullptr && !fAbout->isVisible());
        QCOMPARE(Application->MainForm(), static_cast<TForm*>(Form1));
    }

    void TextsAndFonts()
    {
        StartForm();
        QCOMPARE(Form1->Label1->Caption(), Ansi("Формула:"));
        // The three literals join into one caption without line breaks, so the space that ends
        // each of the first two is part of the expected text.
        QCOMPARE(Form1->Label2->Caption(),
                 Ansi("Компонент Tessarel предназначен для визуализации сложного текста (совместное использование "
                      "русского, латинсткого, греческого и др. символов) совместно с элементами форматирования "
                      "(надстрочными, подстрочными и проч.)"));
        QVERIFY(Form1->Label2->WordWrap());
        QCOMPARE(Form1->Button1->text(), QStringLiteral("Вывести формулу"));
        QCOMPARE(Form1->Button1->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(Form1->CheckBox1->text(), QStringLiteral("проверить прозрачность"));
        QCOMPARE(Form1->CheckBox2->text(), QStringLiteral("не добавлять формулу в список"));
        QCOMPARE(Form1->CheckBox3->text(), QStringLiteral("непосредственный ввод"));

        // The form's font and colour, which the component follows.
        QCOMPARE(Form1->Color(), clBtnFace);
        QCOMPARE(Form1->Font().Name(), AnsiString("MS Sans Serif"));
        QCOMPARE(Form1->Font().Height(), -11);
        const TFont& font = Form1->Tessarel1->Font();
        QCOMPARE(font.Name(), AnsiString("MS Sans Serif"));
        QCOMPARE(font.Height(), -11);
        QCOMPARE(font.Color(), clWindowText);
        QCOMPARE(font.Style(), TFontStyles{0});
        QCOMPARE(Form1->Tessarel1->Color(), clBtnFace);
        // Equal values alone could be a coincidence; ParentFont() shows that the component takes
        // its font from the form.
        QVERIFY(Form1->Tessarel1->ParentFont());

        // Label1 has a font of its own.
        const TFont& label = Form1->Label1->Font();
        QVERIFY(!Form1->Label1->ParentFont());
        QCOMPARE(label.Name(), AnsiString("Times New Roman"));
        QCOMPARE(label.Height(), -16);
        QCOMPARE(label.Charset(), RUSSIAN_CHARSET);
        QVERIFY(!Form1->Label1->Transparent());
    }

    void ClientAreaAndDesignedPositions()
    {
        StartForm();
        QCOMPARE(Form1->ClientWidth(), 608);
        QCOMPARE(Form1->ClientHeight(), 274);
        QCOMPARE(Form1->Label2->Left(), 40);
        QCOMPARE(Form1->Label2->Top(), 0);
        QCOMPARE(Form1->Label2->Width(), 525);
        QCOMPARE(Form1->Image1->Left(), 0);
        QCOMPARE(Form1->Image1->Top(), 0);
        QCOMPARE(Form1->Image1->Width(), 32);
        QCOMPARE(Form1->Image1->Height(), 32);
        QCOMPARE(Form1->Button1->geometry(), QRect(216, 248, 185, 25));
        // Only the corner and the width of the combo box are pinned, not its height.
        QCOMPARE(Form1->ComboBoxSamples->geometry().topLeft(), QPoint(8, 184));
        QCOMPARE(Form1->ComboBoxSamples->width(), 593);
        // The check boxes stand 16 pixels apart but are 17 high, so neighbouring rows share one
        // pixel line: the first covers 216 to 232, the second starts at 232.
        QCOMPARE(Form1->CheckBox1->geometry(), QRect(8, 216, 161, 17));
        QCOMPARE(Form1->CheckBox2->geometry(), QRect(8, 232, 193, 17));
        QCOMPARE(Form1->CheckBox3->geometry(), QRect(8, 248, 193, 17));
    }

    void TessarelBesideTheFormulaLabel()
    {
        StartForm();
        TTessarel* t = Form1->Tessarel1;
        QVERIFY(t != nullptr);
        QCOMPARE(t->Parent(), static_cast<QWidget*>(Form1));
        QVERIFY(t->AutoSize());
        QVERIFY(t->Enabled());
        // Label1 sized itself to its caption; the component goes 20 pixels past its right edge.
        QVERIFY(Form1->Label1->Width() > 20);
        QCOMPARE(t->Top(), Form1->Label1->Top());
        QCOMPARE(t->Left(), Form1->Label1->Left() + Form1->Label1->Width() + 20);
        // Shape1 is still hidden at this point, yet it already shares the component's top left
        // corner.
        QCOMPARE(Form1->Shape1->Top(), t->Top());
        QCOMPARE(Form1->Shape1->Left(), t->Left());
        QCOMPARE(Form1->Shape1->Width(), 329);
        QCOMPARE(Form1->Shape1->Height(), 65);
        // The first paint draws the empty caption: 1 pixel wide, 2 high.
        Repaint();
        // With AutoSize on, the size comes from what was drawn, so these checks have to follow the
        // Repaint().
        QCOMPARE(t->Width(), 1);
        QCOMPARE(t->Height(), 2);
    }

    void IconInImageAndWindow()
    {
        StartForm();
        QCOMPARE(Form1->Image1->Picture().size(), QSize(32, 32));
        QVERIFY(!QApplication::windowIcon().isNull());
        const QImage icon = Form1->Image1->Picture().toImage();
        // Transparent corners, black strokes.
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        // Counts fully opaque pixels with a grey value below 64, so half-transparent edge pixels
        // are left out; more than 40 of the 1024 must qualify.
        int black = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (qAlpha(icon.pixel(x, y)) == 255 && qGray(icon.pixel(x, y)) < 64)
                    ++black;
        QVERIFY(black > 40);
    }

    void MenuAndTabOrder()
    {
        StartForm();
        const QList<QAction*> actions = Form1->MainMenu1->actions();
        // A failed QCOMPARE returns from the slot, so the indexing below is reached only with two
        // actions in the list.
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0], Form1->mmHelp);
        QCOMPARE(actions[1], Form1->mmAbout);
        QCOMPARE(Form1->mmHelp->text(), QStringLiteral("Помощь"));
        QCOMPARE(Form1->mmAbout->text(), QStringLiteral("О программе"));
        QVERIFY(Form1->mmHelp->menu() == nullptr);
        QVERIFY(Form1->mmAbout->menu() == nullptr);

        // Tab goes Button1, ComboBoxSamples, CheckBox1, CheckBox2, CheckBox3.
        const QList<QWidget*> expected = {Form1->Button1, Form1->ComboBoxSamples, Form1->CheckBox1, Form1->CheckBox2,
                                          Form1->CheckBox3};
        QList<QWidget*> order;
        QWidget* w = Form1->Button1;
        // Qt's focus chain is a ring that also holds widgets outside the expected five, so those
        // are skipped and the rest noted in the order met. The limit of 100 steps ends the walk if
        // one of the five is not found.
        for (int i = 0; i < 100 && order.size() < expected.size(); ++i, w = w->nextInFocusChain())
            if (expected.contains(w) && !order.contains(w))
                order << w;
        QCOMPARE(order, expected);
    }

    void TheMessageLoopEndsWithTheMainForm()
    {
        StartForm();
        // Stays false if the timer never fires. The lambda only records its result, because a
        // QVERIFY inside it would return from the lambda and not from the test.
        bool aboutStillThere = false;
        QTimer::singleShot(0, Form1, [&] {
            aboutStillThere = fAbout != nullptr && !fAbout->isVisible();
            Form1->close();
        });
        // Blocks until the loop ends. The zero timer set above fires once events are processed, so
        // the close happens inside the loop.
        Application->Run();
        QVERIFY(aboutStillThere);
        QVERIFY(!Form1->isVisible());
    }

    void OnlyTheButtonFollowsTheBottomEdge()
    {
        StartForm();
        QMap<QWidget*, QRect> before;
        // Direct children only: geometry() is relative to the parent, so inner widgets, such as a
        // combo box's edit field, would not show a move within the client area.
        for (QWidget* w : Form1->ClientArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            before[w] = w->geometry();
        Form1->resize(Form1->width() + 100, Form1->height() + 80);
        Pump();
        QCOMPARE(Form1->ClientHeight(), 274 + 80);
        for (auto it = before.begin(); it != before.end(); ++it) {
            // Button1 goes from top 248 to 328 and keeps its left edge and size, although the form
            // also grew 100 pixels wider. Hidden controls are not compared.
            if (it.key() == Form1->Button1)
                QCOMPARE(it.key()->geometry(), it.value().translated(0, 80));
            else if (it.key()->isVisible())
                QCOMPARE(it.key()->geometry(), it.value());
        }
    }
};

// Being a static object, it is constructed at program start, with no call needed elsewhere.
static TRegisterTests<TestStartup> registerStartup("Startup");

#include "test_startup.moc"
