/*
 * Shows modal message boxes, or hands them to an installed hook instead. The showing functions
 * supply each text twice, in the code page and in UTF-8, and meet in Choice, which fills one
 * request that serves both routes. The real box takes the UTF-8 text, so characters the code page
 * lacks still appear.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "Forms.h"
#include "tessarel/rtl/CodePage.h"

namespace tessarel {

namespace {

TMessageBoxHook& Hook()
{
    // Constructed on the first call, so a hook can be set even during another file's static
    // initialisation.
    static TMessageBoxHook hook;
    return hook;
}

QString ToQString(std::string_view ansi) { return QString::fromStdString(AnsiToUtf8(ansi, AnsiCodePage())); }

QMessageBox::Icon IconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtInformation:
        break;
    }
    // Information ends here too, so a plain message carries no icon.
    return QMessageBox::NoIcon;
}

std::size_t Choice(TMsgDlgType type, std::string_view text, std::string utf8, const std::vector<AnsiString>& buttons,
                   std::size_t defaultButton);

} // namespace

void SetMessageBoxHook(TMessageBoxHook hook) { Hook() = std::move(hook); }

void ShowMessage(std::string_view text) { MessageBoxChoice(TMsgDlgType::mtInformation, text, {"OK"}, 0); }

void ShowUnicodeMessage(std::string_view utf8)
{
    Choice(TMsgDlgType::mtInformation, Utf8ToAnsi(utf8, AnsiCodePage()), std::string(utf8), {"OK"}, 0);
}

std::size_t MessageBoxChoice(TMsgDlgType type, std::string_view text, const std::vector<AnsiString>& buttons,
                             std::size_t defaultButton)
{
    return Choice(type, text, AnsiToUtf8(text, AnsiCodePage()), buttons, defaultButton);
}

namespace {

std::size_t Choice(TMsgDlgType type, std::string_view text, std::string utf8, const std::vector<AnsiString>& buttons,
                   std::size_t defaultButton)
{
    // Without buttons nothing is shown and the 0 returned is no valid index; past this point index
    // 0 exists.
    if (buttons.empty())
        return 0;
    // With two buttons, a default of 5 becomes 0, which keeps added[defaultButton] below in range.
    if (defaultButton >= buttons.size())
        defaultButton = 0;
    TMessageBoxRequest request;
    request.Type = type;
    request.Title = Application != nullptr ? Application->Title() : AnsiString();
    request.Text = AnsiString(text);
    request.Utf8Text = std::move(utf8);
    request.Buttons = buttons;
    request.DefaultButton = defaultButton;
    if (Hook()) {
        const std::size_t chosen = Hook()(request);
        // An answer out of range, such as 2 for two buttons, counts as the default.
        return chosen < buttons.size() ? chosen : defaultButton;
    }

    QWidget* owner = QApplication::activeWindow();
    if (owner == nullptr && Application != nullptr)
        owner = Application->MainForm();
    QMessageBox box(IconOf(type), ToQString(request.Title), QString::fromStdString(request.Utf8Text),
                    QMessageBox::NoButton, owner);
    std::vector<QPushButton*> added;
    // Added in the caller's order, so an index here is the index to return; the shared role cannot
    // tell the buttons apart.
    for (const AnsiString& caption : buttons)
        added.push_back(box.addButton(ToQString(caption), QMessageBox::AcceptRole));
    box.setDefaultButton(added[defaultButton]);
    // Among several accept buttons Qt finds no escape button by itself.
    box.setEscapeButton(added[defaultButton]);
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i])
            return i;
    return defaultButton;
}

} // namespace

} // namespace tessarel
