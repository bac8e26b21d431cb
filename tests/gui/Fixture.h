#pragma once
// What every GUI test needs: the real forms in a folder of their own, message boxes that
// record instead of waiting for a user, and the user's keyboard and mouse.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Testform.h"
#include "tessarel/forms/Dialogs.h"
#include "ufAbout.h"

// Every message box shown, and the answers given to the next ones (the default when none).
struct TMessageLog {
    std::vector<tessarel::TMessageBoxRequest> Boxes;
    std::deque<std::size_t> Answers;
};
TMessageLog& Messages();

// UTF-8 to the ANSI code page and back.
tessarel::AnsiString Ansi(std::string_view utf8);
QString Utf8(std::string_view ansi);

// "Несоотвествие количества открывающих/закрывающих тегов" in the ANSI code page.
tessarel::AnsiString TagMismatch();

class TFormFixture : public QObject {
    Q_OBJECT
protected:
    // The program "lives" in a fresh folder; test.ini, if given, is put there first.
    void StartForm(const std::string* iniBytes = nullptr);
    void StopForm();

    std::string Folder() const;
    // The program's folder: Folder() unless moved to a folder of that name inside it
    // (UTF-8), made if missing.
    std::string ProgramFolder() const;
    void SetProgramFolder(const std::string& name);
    std::string IniPath() const;
    std::string ReadIni() const;
    void WriteIni(const std::string& bytes) const;

    // Replaces the combo box's text by typing, key by key.
    void Type(const QString& text);
    // Types into a widget key by key, any character (QTest's own takes Latin-1 only).
    static void Keys(QWidget* widget, const QString& text);
    // Chooses item index of the list with the keyboard, from no choice.
    void Choose(int index);
    void Press();
    // Handles what is queued (queued message boxes, repaints).
    void Pump();
    // Repaints the form at once, as an expose would.
    void Repaint();

    tessarel::AnsiString Caption() const { return Form1->Tessarel1->Caption(); }
    QStringList Items() const;
    // The texts of the message boxes shown since the last call.
    std::vector<tessarel::AnsiString> TakeMessages();

private slots:
    void init();
    void cleanup();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::string FProgramFolder;
};

// Test groups register themselves by name; main runs the one named on the command line.
using TTestFactory = std::function<std::unique_ptr<QObject>()>;
std::map<std::string, TTestFactory>& TestGroups();

template <class T> struct TRegisterTests {
    explicit TRegisterTests(const char* name)
    {
        TestGroups()[name] = [] { return std::unique_ptr<QObject>(std::make_unique<T>()); };
    }
};
