// The sample list in test.ini: loaded when the form is created, saved when it closes
// after the list gained an entry; a failed save keeps the form open.

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include <QElapsedTimer>
#include <QStandardPaths>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Fixture.h"
#include "tessarel/forms/Files.h"
#include "tessarel/forms/IniFiles.h"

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

    // A sample typed into the file with an editor while the program runs, and one taken
    // out, stay so: the save adds the run's formulas to the list as the file holds it.
    void ASaveKeepsWhatTheFileGainedMeanwhile()
    {
        const std::string ini = "[other]\r\nk=v\r\n[test]\r\ns0=old\r\ns1=gone by hand\r\n";
        StartForm(&ini);
        Append("mine");
        Append("new");
        // Meanwhile an editor takes one sample out, adds one, and "mine" is there already
        // (as if another copy had saved the same formula).
        WriteIni("[other]\r\nk=v\r\n[test]\r\ns0=old\r\ns1=by hand\r\ns2=mine\r\n");
        QVERIFY(Form1->close());
        Pump();
        QVERIFY(TakeMessages().empty());
        QCOMPARE(QString::fromStdString(ReadIni()),
                 QString("[other]\r\nk=v\r\n[test]\r\ns0=old\r\ns1=by hand\r\ns2=mine\r\ns3=new\r\n"));
        QVERIFY(!std::filesystem::exists(IniPath() + ".lock"));
    }

    // The desktop's logout ends the session of the main form: the list is saved as at a
    // close, no box is shown (none could be answered), and the form goes.
    void EndingTheSessionSavesWithoutABox_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("saved") << true;
        QTest::newRow("save fails") << false;
    }

    void EndingTheSessionSavesWithoutABox()
    {
        QFETCH(bool, writable);
        const std::string ini = "[test]\ns0=old\n";
        StartForm(&ini);
        Append("new");
        if (!writable) {
            std::filesystem::remove(IniPath());
            std::filesystem::create_directory(IniPath());
        }
        QCOMPARE(Form1->EndSession(), writable);
        Pump();
        QVERIFY(TakeMessages().empty());
        QVERIFY(!Form1->isVisible());
        if (writable)
            QCOMPARE(ReadIni(), std::string("[test]\ns0=old\ns1=new\n"));
        else
            QVERIFY(std::filesystem::is_directory(IniPath()));
    }

    // An editor saves test.ini after the save read it and before it replaced it: the
    // save reads it again and adds its formulas to what the editor wrote. One that
    // writes at every try fails the save in the end, as any failed save does.
    void AnEditDuringTheSaveIsKept_data()
    {
        QTest::addColumn<bool>("everyTry");
        QTest::newRow("once") << false;
        QTest::newRow("at every try") << true;
    }

    void AnEditDuringTheSaveIsKept()
    {
        QFETCH(bool, everyTry);
        const std::string ini = "[test]\r\ns0=old\r\n";
        StartForm(&ini);
        Append("mine");
        int edits = 0;
        const auto edited = [](int n) { return "[test]\r\ns0=old\r\ns1=by hand " + std::to_string(n) + "\r\n"; };
        SetBeforeReplaceHook([&](const std::string&) {
            if (everyTry || edits == 0)
                WriteIni(edited(++edits));
        });
        const bool closed = Form1->close();
        SetBeforeReplaceHook(nullptr);
        Pump();
        if (everyTry) {
            QVERIFY(!closed);
            QCOMPARE(TakeMessages(), std::vector<AnsiString>{"Unable to write to " + IniPath()});
            QCOMPARE(edits, kSampleMerges);
            QCOMPARE(ReadIni(), edited(edits));
            QVERIFY(ListChanged);
        } else {
            QVERIFY(closed);
            QVERIFY(TakeMessages().empty());
            QCOMPARE(ReadIni(), edited(1) + "s2=mine\r\n");
        }
        QCOMPARE(std::distance(std::filesystem::directory_iterator(Folder()), std::filesystem::directory_iterator()),
                 std::ptrdiff_t{1});
    }

    // Another copy holds the lock and does not let go (stopped in a debugger, a hung
    // network folder): the close waits a few seconds, then fails as any failed save, and
    // the formulas stay for the next close.
    void ALockThatIsNotLetGoFailsTheSaveInTime()
    {
        const std::string ini = "[test]\r\ns0=old\r\n";
        StartForm(&ini);
        Append("new");
        qint64 waited = 0;
        {
            const TFileLock holder(QString::fromStdString(IniPath() + ".lock"));
            QVERIFY(holder.Locked());
            QElapsedTimer timer;
            timer.start();
            QVERIFY(!Form1->close());
            waited = timer.elapsed();
            Pump();
        }
        QVERIFY2(waited >= kSampleLockWaitMilliseconds && waited < kSampleLockWaitMilliseconds + 5000,
                 qPrintable(QString::number(waited)));
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{"Unable to write to " + IniPath()});
        QCOMPARE(ReadIni(), ini);
        QVERIFY(ListChanged);
        QVERIFY(Form1->close());
        Pump();
        QVERIFY(TakeMessages().empty());
        QCOMPARE(ReadIni(), std::string("[test]\r\ns0=old\r\ns1=new\r\n"));
    }

    // test.ini as a symbolic link (two program folders sharing one list): the lock is
    // taken beside the file the link leads to, so that every copy meets at the same lock;
    // the link stays a link, its target made when it dangles; a target that cannot be
    // made fails the save.
    void ALinkedListIsLockedAndSavedWhereItLives_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("saved");
        QTest::newRow("to a list elsewhere") << "../shared/list.ini" << true << true;
        QTest::newRow("dangling") << "../shared/list.ini" << false << true;
        QTest::newRow("dangling, into a missing folder") << "../none/list.ini" << false << false;
    }

    void ALinkedListIsLockedAndSavedWhereItLives()
    {
        QFETCH(QString, target);
        QFETCH(bool, exists);
        QFETCH(bool, saved);
        namespace fs = std::filesystem;
        SetProgramFolder("app");
        fs::create_directories(Folder() + "/shared");
        const std::string list = Folder() + "/shared/list.ini";
        if (exists)
            std::ofstream(list, std::ios::binary) << "[test]\r\ns0=shared\r\n";
        fs::create_symlink(target.toStdString(), IniPath());
        StartForm();
        QCOMPARE(Items(), exists ? QStringList{"shared"} : QStringList{});
        Append("new");
        bool lockedThere = false, lockedHere = true;
        SetBeforeReplaceHook([&](const std::string&) {
            lockedThere = fs::exists(list + ".lock");
            lockedHere = fs::exists(IniPath() + ".lock");
        });
        const bool closed = Form1->close();
        SetBeforeReplaceHook(nullptr);
        Pump();
        QCOMPARE(closed, saved);
        QVERIFY(fs::is_symlink(IniPath()));
        QCOMPARE(QString::fromStdString(fs::read_symlink(IniPath()).string()), target);
        if (saved) {
            QVERIFY(TakeMessages().empty());
            QVERIFY(lockedThere);
            QVERIFY(!lockedHere);
            std::ifstream in(list, std::ios::binary);
            QCOMPARE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                     std::string(exists ? "[test]\r\ns0=shared\r\ns1=new\r\n" : "[test]\r\ns0=new\r\n"));
        } else {
            QCOMPARE(TakeMessages(), std::vector<AnsiString>{"Unable to write to " + IniPath()});
            QVERIFY(!fs::exists(IniPath()));
        }
        QCOMPARE(std::distance(fs::directory_iterator(ProgramFolder()), fs::directory_iterator()), std::ptrdiff_t{1});
    }

    // A file-size limit (ulimit -f, a quota) the new file would pass: the save fails as
    // any failed save does, the old file whole and nothing left beside it, and the next
    // close saves once the limit is gone.
    void AFileSizeLimitFailsTheSaveAsAnyFailure()
    {
        const std::string ini = "[test]\r\ns0=" + std::string(4000, 'x') + "\r\n";
        StartForm(&ini);
        Append("new");
        rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const rlimit small{1024, saved.rlim_max};
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool closed = Form1->close();
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        Pump();
        QVERIFY(!closed);
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{"Unable to write to " + IniPath()});
        QCOMPARE(ReadIni(), ini);
        QCOMPARE(std::distance(std::filesystem::directory_iterator(Folder()), std::filesystem::directory_iterator()),
                 std::ptrdiff_t{1});
        QVERIFY(Form1->close());
        Pump();
        QCOMPARE(ReadIni(), ini + "s1=new\r\n");
    }

    // A file the user may not write is not replaced, not even by root: the save fails as
    // any failed save does, and closing without saving leaves it as it was.
    void AReadOnlyFileStaysReadOnly()
    {
        const std::string ini = "[test]\r\ns0=old\r\n";
        WriteIni(ini);
        ::chmod(IniPath().c_str(), 0444);
        StartForm();
        QCOMPARE(Items(), QStringList{"old"});
        QVERIFY(TakeMessages().empty());
        Append("new");
        QVERIFY(!Form1->close());
        Pump();
        QCOMPARE(Messages().Boxes.size(), std::size_t{1});
        QCOMPARE(Messages().Boxes[0].Text, "Unable to write to " + IniPath());
        QVERIFY(Form1->isVisible());
        Messages().Boxes.clear();
        Messages().Answers.push_back(1); // close without saving
        QVERIFY(!Form1->close());
        Pump();
        QVERIFY(!Form1->isVisible());
        QCOMPARE(ReadIni(), ini);
        struct stat info {};
        QCOMPARE(::stat(IniPath().c_str(), &info), 0);
        QCOMPARE(info.st_mode & 07777, 0444u);
    }

    // Files that editors save with a byte-order mark: the samples show, characters the
    // code page lacks as "?", and the save keeps the encoding, the mark and those
    // characters.
    void FilesWithAByteOrderMark_data()
    {
        QTest::addColumn<bool>("utf16");
        QTest::newRow("UTF-8") << false;
        QTest::newRow("UTF-16 LE") << true;
    }

    void FilesWithAByteOrderMark()
    {
        QFETCH(bool, utf16);
        const auto encode = [utf16](const std::string& utf8) {
            return utf16 ? "\xff\xfe" + Utf8ToUtf16LE(utf8) : "\xef\xbb\xbf" + utf8;
        };
        const std::string text = "[Прочее]\r\nключ=日本\r\n[test]\r\ns0=Ж = m<sub>0</sub>\r\ns1=日本 α\r\n";
        WriteIni(encode(text));
        StartForm();
        QCOMPARE(Items(), (QStringList{"Ж = m<sub>0</sub>", "?? ?"}));
        Append("Б<sup>2</sup>");
        QVERIFY(Form1->close());
        Pump();
        QVERIFY(TakeMessages().empty());
        QCOMPARE(ReadIni(), encode(text + "s2=Б<sup>2</sup>\r\n"));
    }

    // Folders whose names code page 1251 cannot hold: the list loads and saves there.
    void FolderNamesOutsideTheCodePage_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("café") << QString::fromUtf8("café");
        QTest::newRow("Übung") << QString::fromUtf8("Übung");
        QTest::newRow("日本") << QString::fromUtf8("日本");
    }

    void FolderNamesOutsideTheCodePage()
    {
        QFETCH(QString, folder);
        SetProgramFolder(folder.toStdString());
        const std::string ini = "[test]\ns0=old\n";
        StartForm(&ini);
        QCOMPARE(Items(), QStringList{"old"});
        Append("new");
        QVERIFY(Form1->close());
        Pump();
        QVERIFY(TakeMessages().empty());
        QCOMPARE(ReadIni(), std::string("[test]\ns0=old\ns1=new\n"));
        // Nothing went to a folder of the name with "?" in it.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(Folder()), std::filesystem::directory_iterator()),
                 std::ptrdiff_t{1});
    }

    // A list beyond 256 MB is not loaded: the program says so once and never writes it.
    void AFileTooLargeIsNeitherLoadedNorWritten()
    {
        {
            std::ofstream out(IniPath(), std::ios::binary);
            out << "[test]\ns0=x\n";
        }
        const auto size = static_cast<std::uintmax_t>(MaxIniFileSize + 1);
        std::filesystem::resize_file(IniPath(), size); // sparse: takes no room on the disk
        StartForm();
        QVERIFY(Items().isEmpty());
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{"test.ini is too large (" + std::to_string(size) + " bytes)"});
        Append("new");
        QVERIFY(!Form1->close());
        Pump();
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{"Unable to write to " + IniPath()});
        QCOMPARE(std::filesystem::file_size(IniPath()), size);
        Messages().Answers.push_back(1);
        QVERIFY(!Form1->close());
        Pump();
        QVERIFY(!Form1->isVisible());
        QCOMPARE(std::filesystem::file_size(IniPath()), size);
    }

    // The list that comes with the program: every sample passes the tag-balance check and
    // draws without an error.
    void TheStarterSamplesDraw()
    {
        std::ifstream in(TESTAPP_DIR "/test.ini", std::ios::binary);
        const std::string ini{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        QVERIFY(!ini.empty());
        StartForm(&ini);
        const QStringList items = Items();
        QVERIFY(items.size() >= 10);
        for (int i = 0; i < items.size(); ++i) {
            const AnsiString sample = Ansi(items[i].toStdString());
            QVERIFY2(TagsBalanced(sample), qPrintable(items[i]));
            Choose(i);
            Press();
            Repaint();
            QCOMPARE(Caption(), sample);
            QVERIFY2(TakeMessages().empty(), qPrintable(items[i]));
            QVERIFY2(Form1->Tessarel1->Width() > 20, qPrintable(items[i]));
        }
        QVERIFY(!ListChanged);
    }

    // A program folder that cannot be written: the list comes from the file beside the
    // program and goes to the user's configuration folder, made at the first save; the
    // file beside the program stays as it was.
    void AReadOnlyProgramFolderSavesInTheConfigurationFolder_data()
    {
        QTest::addColumn<bool>("starter");
        QTest::newRow("a list beside the program") << true;
        QTest::newRow("no list at all") << false;
    }

    void AReadOnlyProgramFolderSavesInTheConfigurationFolder()
    {
        QFETCH(bool, starter);
        const std::string config = Folder() + "/config";
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config));
        SetProgramFolder("bin");
        const std::string ini = "[test]\r\ns0=starter\r\n";
        if (starter)
            WriteIni(ini);
        ::chmod(ProgramFolder().c_str(), 0555);
        StartForm();
        QCOMPARE(Items(), starter ? QStringList{"starter"} : QStringList{});
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/test.ini";
        QVERIFY2(expected.startsWith(QString::fromStdString(config)), qPrintable(expected));
        QCOMPARE(SampleFileName(), expected);
        Append("new");
        QVERIFY(Form1->close());
        Pump();
        ::chmod(ProgramFolder().c_str(), 0755);
        if (savedConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
        QVERIFY(TakeMessages().empty());
        QCOMPARE(ReadIni(), starter ? ini : std::string());
        std::ifstream saved(expected.toStdString(), std::ios::binary);
        QCOMPARE(std::string(std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()),
                 std::string(starter ? "[test]\r\ns0=starter\r\ns1=new\r\n" : "[test]\r\ns0=new\r\n"));
    }
};

static TRegisterTests<TestSampleFile> registerSampleFile("SampleFile");

#include "test_samples.moc"
