#include "Testform.h"

#include <QCompleter>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include <cstdio>

#include "tessarel/forms/Dialogs.h"
#include "tessarel/forms/Files.h"
#include "tessarel/forms/Shell.h"
#include "tessarel/rtl/CodePage.h"
#include "tessarel/rtl/Math.h"
#include "SampleModel.h"
#include "ufAbout.h"

using namespace tessarel;

TForm1* Form1 = nullptr;
bool ListChanged = false;

namespace {

// The program's own texts are written here in UTF-8 and used in the ANSI code page.
AnsiString Text(std::string_view utf8) { return Utf8ToAnsi(utf8, AnsiCodePage()); }
QString ToQString(std::string_view ansi) { return QString::fromStdString(AnsiToUtf8(ansi, AnsiCodePage())); }

// The first character of text that the ANSI code page has no byte for, or an empty text.
QString FirstCharOutsideCodePage(const QString& text)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString c = text.mid(i, len);
        const std::string utf8 = c.toStdString();
        // A byte the code page leaves undefined comes and goes as its own code point.
        if (AnsiToUtf8(Utf8ToAnsi(utf8, AnsiCodePage()), AnsiCodePage()) != utf8)
            return c;
        i += len;
    }
    return {};
}

std::string CodePointName(const QString& c)
{
    const char32_t code = c.size() == 2 ? QChar::surrogateToUcs4(c[0], c[1]) : c[0].unicode();
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code));
    return buffer;
}

} // namespace

bool TagsBalanced(std::string_view text)
{
    std::int32_t opening = 0, closing = 0, greater = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            if (i + 1 < text.size() && text[i + 1] == '/')
                closing = CheckedAdd(closing, 1);
            else
                opening = CheckedAdd(opening, 1);
        } else if (text[i] == '>') {
            greater = CheckedAdd(greater, 1);
        }
    }
    return CheckedAdd(opening, closing) == greater && opening == closing;
}

QString SampleFileName() { return SamplePlace(Application->ExeFileName()).File; }

int ExecuteFile(std::string_view fileName, std::string_view parameters, std::string_view directory, int showCmd)
{
    return ShellExecute(Application->MainForm(), nullptr, fileName, parameters, directory, showCmd);
}

TForm1::TForm1()
{
    setupUi(this);
    {
        // The list's texts stay in the code page until shown.
        const QString edit = ComboBoxSamples->currentText();
        FSampleModel = new TSampleModel(ComboBoxSamples);
        ComboBoxSamples->setModel(FSampleModel);
        ComboBoxSamples->setEditText(edit);
    }
    Loaded();
    FPlaceholder = ComboText();
    // Typing makes the text the user's own, whatever item was chosen before.
    connect(ComboBoxSamples->lineEdit(), &QLineEdit::textEdited, this, [this] { FEditedSinceChoice = true; });
    connect(ComboBoxSamples, &QComboBox::activated, this, [this] { FEditedSinceChoice = false; });
    connect(ComboBoxSamples, &QComboBox::currentIndexChanged, this, [this] { FEditedSinceChoice = false; });
    // Mark-up is case-sensitive text: completion and Enter must not turn "x<sup>n</sup>"
    // into a sample "X<SUP>N</SUP>" of the list.
    if (QCompleter* completer = ComboBoxSamples->completer())
        completer->setCaseSensitivity(Qt::CaseSensitive);
}

TForm1::~TForm1() = default;

AnsiString TForm1::ComboText() const
{
    return Utf8ToAnsi(ComboBoxSamples->currentText().toStdString(), AnsiCodePage());
}

int TForm1::ItemIndex() const { return FEditedSinceChoice ? -1 : ComboBoxSamples->currentIndex(); }

void TForm1::AddSample(std::string_view text)
{
    // Appending must not choose the item: the combo box would select the first one added.
    const QSignalBlocker blocker(ComboBoxSamples);
    const int index = ComboBoxSamples->currentIndex();
    const QString edit = ComboBoxSamples->currentText();
    ComboBoxSamples->addItem(ToQString(text));
    if (ComboBoxSamples->currentIndex() != index) {
        ComboBoxSamples->setCurrentIndex(index);
        ComboBoxSamples->setEditText(edit);
    }
}

void TForm1::ShowCaption(std::string_view text)
{
    // An error of the measuring pass reaches the application's handler; the component
    // keeps the repaints of the same caption silent. Given the caption it has, it does
    // nothing at all: a caption that failed to draw fails again here, so that no press
    // of the button counts it as drawn (and adds it to the list).
    if (FCaptionError && text == Tessarel1->Caption())
        std::rethrow_exception(FCaptionError);
    try {
        Tessarel1->SetCaption(text);
        FCaptionError = nullptr;
    } catch (...) {
        FCaptionError = std::current_exception();
        throw;
    }
}

void TForm1::FormCreate()
{
    Protect([this] {
        Tessarel1 = new TTessarel(this);
        Tessarel1->SetName("Tessarel1");
        // The parent first: the component draws through its parent's window.
        Tessarel1->SetParent(this);
        Tessarel1->SetTop(Label1->Top());
        Tessarel1->SetLeft(CheckedAdd(CheckedAdd(Label1->Left(), Label1->Width()), 20));
        Tessarel1->SetWidth(60);
        Tessarel1->SetHeight(20);
        Tessarel1->SetAutoSize(true);
        Tessarel1->SetEnabled(true);
        Shape1->SetTop(Tessarel1->Top());
        Shape1->SetLeft(Tessarel1->Left());

        LoadSamples();
    });
}

void TForm1::LoadSamples()
{
    FPlace = SamplePlace(Application->ExeFileName());
    TSampleList list = LoadSampleList(FPlace);
    FLoaded = TSampleCounts(list.Samples);
    FGained.clear();
    if (!list.Error.empty()) {
        // Once, when the window is up. The file is then never written.
        QTimer::singleShot(0, this, [error = list.Error] { ShowUnicodeMessage(error); });
    }
    const QString edit = ComboBoxSamples->currentText();
    const QSignalBlocker blocker(ComboBoxSamples);
    FSampleModel->SetSamples(std::move(list.Samples));
    // Clearing and filling the list leaves the edit field's text as it was, nothing chosen.
    ComboBoxSamples->setCurrentIndex(-1);
    ComboBoxSamples->setEditText(edit);
    FEditedSinceChoice = false;
}

void TForm1::FormClose(TCloseAction& Action)
{
    Protect([this] { SaveSamples(); });
}

void TForm1::SaveSamples()
{
    if (!ListChanged)
        return;
    // The formulas gained join the list as the file holds it now: another copy of the
    // program, or an editor, may have changed it since the start. Raises when the file
    // cannot be written: the form then stays open and the list stays marked as changed.
    FLoaded = SaveSampleList(FPlace, FLoaded, FGained);
    FGained.clear();
}

void TForm1::Button1Click()
{
    Protect([this] {
        // A typed character the code page cannot hold would be drawn and saved as "?".
        if (const QString c = FirstCharOutsideCodePage(ComboBoxSamples->currentText()); !c.isEmpty()) {
            ShowUnicodeMessage("Символ «" + c.toStdString() + "» (" + CodePointName(c) +
                               ") нельзя записать в кодовой странице 1251: формула не выведена и не "
                               "добавлена в список. Греческие буквы пишутся шрифтом Symbol, например "
                               "<font face=\"symbol\">a</font> для α.");
            return;
        }
        const AnsiString text = ComboText();
        if (!TagsBalanced(text)) {
            ShowMessage(Text("Несоотвествие количества открывающих/закрывающих тегов"));
            return;
        }
        ShowCaption(text);
        // A display never clears ListChanged: an appended formula is saved even when
        // another one is displayed before the program closes.
        if (CheckBox2->isChecked())
            return;
        if (ItemIndex() != -1)
            return;
        if (text.empty())
            return;
        if (text == FPlaceholder)
            return;
        AddSample(text);
        FGained.push_back(text);
        ListChanged = true;
    });
}

void TForm1::ComboBoxSamplesChange()
{
    Protect([this] {
        if (!CheckBox3->isChecked())
            return;
        const AnsiString text = ComboText();
        if (FChangeHandled && text == FChangeText)
            return;
        FChangeHandled = true;
        FChangeText = text;
        // Cleared once this event is over (and after any message box it shows).
        struct TClearLater {
            TForm1* Form;
            ~TClearLater()
            {
                QTimer::singleShot(0, Form, [form = Form] { form->FChangeHandled = false; });
            }
        } clearLater{this};

        if (!TagsBalanced(text)) {
            ShowMessage(Text("Несоотвествие количества открывающих/закрывающих тегов"));
            return;
        }
        ShowCaption(text);
    });
}

void TForm1::CheckBox3Click()
{
    Protect([this] { Button1->setEnabled(!CheckBox3->isChecked()); });
}

void TForm1::CheckBox1Click()
{
    Protect([this] {
        Tessarel1->SetTransparent(CheckBox1->isChecked());
        Shape1->SetVisible(CheckBox1->isChecked());
        if (Shape1->Visible()) {
            Shape1->SetTop(Tessarel1->Top());
            Shape1->SetLeft(Tessarel1->Left());
            Shape1->SetHeight(Tessarel1->Height());
            Shape1->SetWidth(Tessarel1->Width());
        }
    });
}

void TForm1::FormPaint()
{
    // The component resizes itself as it draws: every paint fits the frame to it again.
    // The setters do nothing for unchanged values, so a fitted frame starts no paint.
    Protect([this] {
        if (Shape1->Visible())
            CheckBox1Click();
    });
}

void TForm1::mmHelpClick()
{
    Protect([this] {
        const QString file = ExtractFilePath(Application->ExeFileName()) + ToQString(Application->HelpFile());
        const AnsiString folder = GetCurrentDir();
        if (ShellExecute(Application->MainForm(), nullptr, file, "", folder, SW_SHOWNORMAL) <= 32)
            ShowMessage(Text("Не удалось открыть файл справки ") + AnsiFileName(file));
    });
}

void TForm1::mmAboutClick()
{
    Protect([] { fAbout->ShowModal(); });
}

void RunTestHook()
{
    const QByteArray append = qgetenv("TESSAREL_TEST_APPEND");
    if (append.isEmpty() && !qEnvironmentVariableIsSet("TESSAREL_TEST_ITEMS"))
        return;
    SetMessageBoxHook([](const TMessageBoxRequest& box) {
        std::printf("box: %s\n", box.Utf8Text.c_str());
        std::fflush(stdout);
        return box.DefaultButton;
    });
    QTimer::singleShot(0, Form1, [append] {
        if (!append.isEmpty()) {
            Form1->CheckBox2->setChecked(false);
            Form1->ComboBoxSamples->setEditText(QString::fromUtf8(append));
            Form1->Button1->click();
        }
        std::printf("items:\n");
        for (int i = 0; i < Form1->ComboBoxSamples->count(); ++i)
            std::printf("%s\n", Form1->ComboBoxSamples->itemText(i).toStdString().c_str());
        std::printf("ready\n");
        std::fflush(stdout);
    });
}
