#pragma once
// The main form of the test program: a formula typed into or chosen in the combo box is
// displayed in Tessarel1 beside "Формула:"; the sample list lasts in test.ini beside the
// program.

#include <string_view>

#include "tessarel/Tessarel.h"
#include "tessarel/forms/Forms.h"
#include "ui_Testform.h"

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
    bool FEditedSinceChoice = false;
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

// The path of test.ini: the program's folder and "test.ini".
tessarel::AnsiString SampleFileName();

// Opens file with the desktop's program for its type; a result of 32 or less is a failure.
int ExecuteFile(std::string_view fileName, std::string_view parameters, std::string_view directory, int showCmd);
