// The sample list in test.ini: loaded when the form is created, saved when it closes
// after the list gained an entry; a failed save keeps the form open.

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "Fixture.h"

using namespace tessarel;

class TestSampleFile : public TFormFixture {
    Q_OBJECT

    // Types a formula and appends it with the button.
    void Append(const QString& text)
    {
        Form1->CheckBox2->setChecked(false);
        Type(text);
        Press();
        QVERIFY(ListChanged);
    }

private slots:
    void NoFileGivesAnEmptyListAndNoFile()
    {
        StartForm();
        QVERIFY(Items().isEmpty());
        QCOMPARE(Form1->ComboBoxSamples->currentText(), QStringLiteral("поле для ввода или выбора формул"));
        Type("x");
        Press(); // displays only: CheckBox2 is checked
        QVERIFY(Form1->close());
        Pump();
        QVERIFY(TakeMessages().empty());
        QVERIFY(!std::filesystem::exists(IniPath()));
    }

    void LoadStopsAtAGapAndReadsAnyCase()
    {
        const std::string longValue = "x<sup>2</sup>" + std::string(3000, 'y');
        const std::string ini = "[other]\r\ns0=not mine\r\n"
                                "[TEST]\r\n"
                                "S0=\xc0 + \xc1\r\n" // "А + Б"
                                "s1=\r\n"
                                "s2=" + longValue + "\r\n"
                                "s4=after the gap\r\n"
                                "name=not a sample\r\n";
        StartForm(&ini);
        QCOMPARE(Items(), (QStringList{"А + Б", "", QString::fromStdString(longValue)}));
        // Loading keeps the placeholder in the edit field and chooses nothing.
        QCOMPARE(Form1->ComboBoxSamples->currentText(), QStringLiteral("поле для ввода или выбора формул"));
        QCOMPARE(Form1->ItemIndex(), -1);
        QVERIFY(!ListChanged);
        QVERIFY(TakeMessages().empty());
    }

    void ALongListLoadsInFull()
    {
        std::string ini = "[test]\n";
        for (int n = 0; n < 3000; ++n)
            ini += "s" + std::to_string(n) + "=formula number " + std::to_string(n) + "\n";
        StartForm(&ini);
        QCOMPARE(Form1->ComboBoxSamples->count(), 3000);
        QCOMPARE(Form1->ComboBoxSamples->itemText(2999), QStringLiteral("formula number 2999"));
    }

    void CloseWithoutChangesLeavesTheFileAsItWas()
    {
        const std::string ini = "[test]\ns0=a\ns3=gap\n";
        StartForm(&ini);
        Choose(0);
        Press();
        QVERIFY(Form1->close());
        Pump();
        QCOMPARE(ReadIni(), ini);
    }

    void SaveRewritesTheSectionAndKeepsTheRest()
    {
        const std::string longValue(3000, 'z');
        const std::string ini = "; written by hand\n"
                                "[Other]\n"
                                "s0 = keep me \n"
                                "\n"
                                "[test]\n"
                                "s0=\xc0\n"
                                "S1=\n"
                                "s2=" + longValue + "\n"
                                "s3=dup\n"
                                "s5=dropped after the gap\n"
                                "extra=dropped\n"
                                "\n"
                                "[last]\n"
                                "k=v";
        StartForm(&ini);
        Append("new");
        Press(); // the same text once more: no test for duplicates
        Append("\xd0\x96 = m<sub>0</sub>"); // "Ж = ..." as the user types it
        QVERIFY(Form1->close());
        Pump();
        QVERIFY(TakeMessages().empty());
        QCOMPARE(ReadIni(), "; written by hand\n"
                            "[Other]\n"
                            "s0 = keep me \n"
                            "\n"
                            "[test]\n"
                            "s0=\xc0\n"
                            "s1=\n"
                            "s2=" + longValue + "\n"
                            "s3=dup\n"
                            "s4=new\n"
                            "s5=new\n"
                            "s6=\xc6 = m<sub>0</sub>\n"
                            "\n"
                            "[last]\n"
                            "k=v");

        // The next start reads the same list back.
        StopForm();
        StartForm();
        QCOMPARE(Items(), (QStringList{"А", "", QString::fromStdString(longValue), "dup", "new", "new", "Ж = m<sub>0</sub>"}));
    }

    // A save that cannot write: the message names the file, the box offers to close
    // without saving, staying open is the default, and the mark stays.
    void AFailedSaveKeepsTheFormOpen()
    {
        StartForm();
        // A folder where test.ini should be: no rename replaces it, not even for root.
        std::filesystem::create_directory(IniPath());
        std::ofstream(IniPath() + "/inside") << "untouched";
        Append("a<sup>2</sup>");

        QVERIFY(!Form1->close());
        QVERIFY(Form1->isVisible());
        Pump();
        QCOMPARE(Messages().Boxes.size(), std::size_t{1});
        const TMessageBoxRequest box = Messages().Boxes[0];
        QCOMPARE(box.Text, "Unable to write to " + IniPath());
        QCOMPARE(box.Buttons.size(), std::size_t{2});
        QCOMPARE(box.Buttons[box.DefaultButton], Ansi("Не закрывать"));
        QCOMPARE(box.Buttons[1 - box.DefaultButton], Ansi("Закрыть без сохранения"));
        QCOMPARE(box.Title, Application->Title());
        QVERIFY(Form1->isVisible());
        QVERIFY(ListChanged);

        // The next close tries again; this time the user closes without saving.
        Messages().Boxes.clear();
        Messages().Answers.push_back(1 - box.DefaultButton);
        QVERIFY(!Form1->close());
        Pump();
        QCOMPARE(Messages().Boxes.size(), std::size_t{1});
        QVERIFY(!Form1->isVisible());
        QVERIFY(std::filesystem::is_directory(IniPath()));
        QVERIFY(std::filesystem::exists(IniPath() + "/inside"));
        QCOMPARE(std::distance(std::filesystem::directory_iterator(Folder()), std::filesystem::directory_iterator()),
                 std::ptrdiff_t{1});
    }

    void AFailedSaveLeavesTheOldFileWhole()
    {
        const std::string ini = "[test]\r\ns0=old\r\n";
        StartForm(&ini);
        Append("new");
        // The folder cannot take the new file while the old one stays readable.
        std::filesystem::rename(Folder(), Folder() + ".moved");
        QVERIFY(!Form1->close());
        Pump();
        std::filesystem::rename(Folder() + ".moved", Folder());
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{"Unable to write to " + IniPath()});
        QCOMPARE(ReadIni(), ini);
        // Once the folder is back, the close saves.
        QVERIFY(Form1->close());
        Pump();
        QCOMPARE(ReadIni(), std::string("[test]\r\ns0=old\r\ns1=new\r\n"));
    }
};

static TRegisterTests<TestSampleFile> registerSampleFile("SampleFile");

#include "test_samples.moc"
