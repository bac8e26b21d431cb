#pragma once
// The main form of the test program: a formula typed into or chosen in the combo box is
// displayed in Tessarel1 beside "Формула:"; the sample list lasts in test.ini beside the
// program (or, when its folder cannot be written, in the user's configuration folder).

#include <QString>

#include <exception>
#include <string_view>
#include <vector>

#include "SampleList.h"
#include "tessarel/Tessarel.h"
#include "tessarel/forms/Forms.h"
#include "ui_Testform.h"

class TSampleModel;

class TForm1 : public tessarel::TForm, public Ui::TForm1 {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    tessarel::TTessarel* Tessarel1 = nullptr;

    // The combo box's text in the ANSI code page; a character it cannot hold is "?".
    tessarel::AnsiString ComboText() const;
    // The number of the chosen item; -1 when none is, or when the text has been edited
    // since the choice.
    int ItemIndex() const;

public slots:
    void Button1Click();
    void FormCreate();
    void FormClose(tessarel::TCloseAction& Action);
    void FormPaint();
    void CheckBox1Click();
    void CheckBox3Click();
    void ComboBoxSamplesChange();
    void mmHelpClick();
    void mmAboutClick();

private:
    void ShowCaption(std::string_view text);
    void AddSample(std::string_view text);
    void LoadSamples();
    void SaveSamples();

    // The text the form definition gives the combo box.
    tessarel::AnsiString FPlaceholder;
    // Where the list lives, the list as read at start (or last saved) and the formulas
    // appended since: a save adds these to the list as the file holds it then.
    TSamplePlace FPlace;
    TSampleCounts FLoaded;
    TSampleModel* FSampleModel = nullptr;
    std::vector<tessarel::AnsiString> FGained;
    bool FEditedSinceChoice = false;
    // The error of the caption the component has, when drawing it failed.
    std::exception_ptr FCaptionError;
    // The text the change handler last took, until the event that raised it is over: a
    // choice from the list raises two change signals, and it is one change.
    bool FChangeHandled = false;
    tessarel::AnsiString FChangeText;
};

extern TForm1* Form1;

// True when the sample list gained an entry that is not yet saved.
extern bool ListChanged;

// The tag-balance check: as many "<" as ">" in all, and as many "</" (closing tags) as
// other "<" (opening tags).
bool TagsBalanced(std::string_view text);

// The path of test.ini: the program's folder and "test.ini", or test.ini in the user's
// configuration folder when the program's folder cannot be written.
QString SampleFileName();

// For tests that drive the real program from outside: when the environment names a
// formula in TESSAREL_TEST_APPEND (UTF-8), the program appends it as the user would (the
// check box "do not add" cleared, the text typed, the button pressed); then, and also
// when TESSAREL_TEST_ITEMS is set, it writes "items:" and the list, one sample a line in
// UTF-8, and "ready" to standard output. Message boxes are then answered at once with
// their default, and their texts written there as "box: <text>".
void RunTestHook();

// Opens file with the desktop's program for its type; a result of 32 or less is a failure.
int ExecuteFile(std::string_view fileName, std::string_view parameters, std::string_view directory, int showCmd);
