/*
 * Gives each GUI test a temporary folder, live forms and simulated input. Qt runs init before and
 * cleanup after each test function; in between, StartForm writes the optional ini, sets the
 * program path and only then creates the forms. Typing and clicking go through QTest, and Pump
 * then delivers what they queued. Message boxes gather in one process-wide log, which TakeMessages
 * drains.
 */
#include "Fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

TMessageLog& Messages()
{
    static TMessageLog log;
    return log;
}

AnsiString Ansi(std::string_view utf8) { return Utf8ToAnsi(utf8, AnsiCodePage()); }
QString Utf8(std::string_view ansi) { return QString::fromStdString(AnsiToUtf8(ansi, AnsiCodePage())); }
AnsiString TagMismatch() { return Ansi("Несоотвествие количества открывающих/закрывающих тегов"); }

std::map<std::string, TTestFactory>& TestGroups()
{
    // Built on first call, so static registrars in other source files can add groups whatever
    // their initialization order.
    static std::map<std::string, TTestFactory> groups;
    return groups;
}

void TFormFixture::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // The log outlives each fixture, so boxes and unused answers from the previous test are
    // dropped here.
    Messages() = {};
    ListChanged = false;
    FProgramFolder.clear();
}

void TFormFixture::cleanup()
{
    // The forms go while their folder still exists; resetting FDir deletes it.
    StopForm();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    FDir.reset();
}

// Valid only between init and cleanup, since FDir is null outside them.
std::string TFormFixture::Folder() const { return FDir->path().toStdString(); }
std::string TFormFixture::ProgramFolder() const { return FProgramFolder.empty() ? Folder() : FProgramFolder; }

void TFormFixture::SetProgramFolder(const std::string& name)
{
    FProgramFolder = Folder() + "/" + name;
    std::filesystem::create_directories(FProgramFolder);
}

std::string TFormFixture::IniPath() const { return ProgramFolder() + "/test.ini"; }

std::string TFormFixture::ReadIni() const
{
    std::ifstream in(IniPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TFormFixture::WriteIni(const std::string& bytes) const
{
    std::ofstream out(IniPath(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

void TFormFixture::StartForm(const std::string* iniBytes)
{
    if (iniBytes != nullptr)
        WriteIni(*iniBytes);
    Application->SetExeName(QString::fromStdString(ProgramFolder() + "/Test_Tessarel"));
    Application->SetHelpFile("Tessarel.html");
    Application->CreateForm(Form1);
    Application->CreateForm(fAbout);
    Form1->show();
    // On failure QVERIFY returns from StartForm only; the calling test carries on.
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Pump();
}

void TFormFixture::StopForm()
{
    // The null checks let a test stop the form itself and cleanup call this again.
    if (fAbout != nullptr)
        Application->DestroyForm(fAbout);
    if (Form1 != nullptr)
        Application->DestroyForm(Form1);
    fAbout = nullptr;
    Form1 = nullptr;
    Pump();
}

void TFormFixture::Type(const QString& text)
{
    QLineEdit* edit = Form1->ComboBoxSamples->lineEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    Keys(edit, text);
    Pump();
}

void TFormFixture::Keys(QWidget* widget, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            // A character outside the BMP is one key: both halves of its surrogate pair.
            const qsizetype len = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, len), Qt::NoModifier);
            // The loop's own increment adds the last step: a pair at index 1 sets i to 2, and the
            // next round starts at 3.
            i += len - 1;
        }
    }
}

void TFormFixture::Choose(int index)
{
    Form1->ComboBoxSamples->setFocus();
    // From no choice (-1) to index 2 this sends three Down keys; at or past the index it sends
    // none.
    for (int i = Form1->ComboBoxSamples->currentIndex(); i < index; ++i)
        QTest::keyClick(Form1->ComboBoxSamples, Qt::Key_Down);
    Pump();
}

void TFormFixture::Press()
{
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    Pump();
}

void TFormFixture::Pump()
{
    // Handling one event may queue another, hence several rounds, with a fixed limit so that it
    // ends.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void TFormFixture::Repaint()
{
    Form1->ClientArea->repaint();
    Pump();
}

QStringList TFormFixture::Items() const
{
    QStringList items;
    for (int i = 0; i < Form1->ComboBoxSamples->count(); ++i)
        items << Form1->ComboBoxSamples->itemText(i);
    return items;
}

std::vector<AnsiString> TFormFixture::TakeMessages()
{
    std::vector<AnsiString> texts;
    for (const TMessageBoxRequest& box : Messages().Boxes)
        texts.push_back(box.Text);
    // Only the boxes are cleared; answers still queued stay for later ones.
    Messages().Boxes.clear();
    return texts;
}
