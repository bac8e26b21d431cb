// The help command opens the help page beside the program with the desktop's program for
// it; the about box is shown modally, the same one every time.

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>

#include "Fixture.h"
#include "tessarel/forms/Files.h"
#include "tessarel/forms/Shell.h"

using namespace tessarel;

// Stands in for the desktop: records what it is asked to open.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in order and compared as a whole list, so a page opened twice fails as well as a wrong
    // one.
    QList<QUrl> Opened;
public slots:
    // Has to be a slot taking one QUrl: QDesktopServices finds it by the name "Open" through the
    // meta-object.
    void Open(const QUrl& url) { Opened << url; }
};

// Runs the help and about commands without a real desktop. UseDesktop sends file URLs to the
// recorder, and ProgramIn moves the folder in which the help command looks for its page. Both are
// called after StartForm and before the command is triggered.
class TestHelpAndAbout : public TFormFixture {
    Q_OBJECT

    TUrlRecorder FDesktop;

    void UseDesktop()
    {
        // The recorder is a member and outlives a single test, so URLs left from an earlier one
        // are dropped.
        FDesktop.Opened.clear();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &FDesktop, "Open");
    }

    // Puts the program (as far as the help command can tell) in folder, beside a copy of
    // the help page.
    void ProgramIn(const std::string& folder)
    {
        // Does nothing for a folder that already exists, so the fixture's own folder can be passed
        // too.
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(TESTAPP_DIR "/Tessarel.html", folder + "/Tessarel.html",
                                   std::filesystem::copy_options::overwrite_existing);
        Application->SetExeName(QString::fromStdString(folder + "/Test_Tessarel"));
    }

private slots:
    void TheHelpPageIsBesideTheProgram()
    {
        QFile page(TESTAPP_DIR "/Tessarel.html");
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QVERIFY(html.contains(QStringLiteral("\\frac{{")));
        QVERIFY(html.contains(QStringLiteral("&lt;sup&gt;")));
        // Every picture is there and described in words, for when it is not; a HiDPI screen
        // takes the one drawn twice as fine.
        const QRegularExpression img(
            QStringLiteral("<img src=\"([^\"]+)\\.png\" srcset=\"([^\" ]+) 2x\" alt=\"([^\"]+)\">"));
        int pictures = 0;
        for (auto it = img.globalMatch(html); it.hasNext(); ++pictures) {
            const auto m = it.next();
            const QString picture = QStringLiteral(TESTAPP_DIR "/") + m.captured(1) + QStringLiteral(".png");
            QVERIFY2(QFile::exists(picture), qPrintable(picture));
            QCOMPARE(m.captured(2), m.captured(1) + QStringLiteral("@2x.png"));
            QVERIFY(m.captured(3).size() > 5);
            const QString fine = QStringLiteral(TESTAPP_DIR "/") + m.captured(2);
            if (QFile::exists(fine))
                QCOMPARE(QImage(fine).size(), QImage(picture).size() * 2);
            else
                qWarning("%s is missing: the renderer has no --scale", qPrintable(m.captured(2)));
        }
        // The pattern skips an img tag with other attributes, a different order or no alt text.
        // Counting the bare tags makes such a tag fail here.
        QCOMPARE(html.count(QStringLiteral("<img ")), pictures);
        QVERIFY(pictures >= 6);
    }

    void HelpOpensThePageBesideTheProgram()
    {
        StartForm();
        UseDesktop();
        ProgramIn(Folder() + "/program");
        // The current folder does not matter.
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        Form1->mmHelp->trigger();
        Pump();
        QCOMPARE(FDesktop.Opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(Folder() + "/program/Tessarel.html"))});
        QVERIFY(TakeMessages().empty());
    }

    void LongPathsArePassedWhole()
    {
        StartForm();
        UseDesktop();
        std::string folder = Folder();
        // Each pass adds 26 characters, so the path ends between 300 and 325 long. The length
        // comes from many short names because file systems commonly limit a single name to 255.
        while (folder.size() < 300)
            folder += "/a-rather-long-folder-name";
        ProgramIn(folder);
        Form1->mmHelp->trigger();
        Pump();
        QCOMPARE(FDesktop.Opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder + "/Tessarel.html"))});
        QVERIFY(TakeMessages().empty());

        const std::string longFolder(250, 'p');
        // Long parameters and a long start folder must not spoil the call either. A result above
        // 32 means success, as with ShellExecute.
        QVERIFY(ExecuteFile(folder + "/Tessarel.html", std::string(200, 'x'), "/" + longFolder, SW_SHOWNORMAL) > 32);
    }

    void AMissingHelpFileIsReported()
    {
        StartForm();
        UseDesktop();
        // The page is not copied here, so the program's folder has no Tessarel.html.
        Application->SetExeName(QString::fromStdString(Folder() + "/Test_Tessarel"));
        Form1->mmHelp->trigger();
        Pump();
        // The missing page is found out before the desktop is asked, so no request is recorded.
        QVERIFY(FDesktop.Opened.isEmpty());
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{Ansi("Не удалось открыть файл справки ") + Folder() +
                                                         "/Tessarel.html"});
        QCOMPARE(ExecuteFile(Folder() + "/Tessarel.html", "", "", SW_SHOWNORMAL), SE_ERR_FNF);
    }

    void NothingToOpenItWithIsReported()
    {
        StartForm();
        // The page is present, so the failure can come just from opening it. A handler still set
        // for file URLs would make openUrl succeed and skip the test.
        ProgramIn(Folder());
        // No handler: the offscreen platform has no desktop to hand the page to.
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(Folder() + "/Tessarel.html"))))
            QSKIP("this platform opened the page");
        Form1->mmHelp->trigger();
        Pump();
        QCOMPARE(TakeMessages(), std::vector<AnsiString>{Ansi("Не удалось открыть файл справки ") + Folder() +
                                                         "/Tessarel.html"});
    }

    void AboutIsShownModallyTheSameBoxEachTime()
    {
        StartForm();
        const QString text = Utf8(fAbout->Label1->Caption());
        const QStringList lines = text.split(QLatin1Char('\n'));
        QVERIFY(lines.size() >= 4);
        QCOMPARE(lines[0], QStringLiteral("Компонент для визуализации"));
        QCOMPARE(lines[1], QStringLiteral("форматированного текста"));
        QVERIFY(text.contains(QStringLiteral("Tessarel")));
        QVERIFY(text.contains(QStringLiteral("tessarel@example.org")));
        QVERIFY(text.contains(QStringLiteral("2026")));
        QCOMPARE(fAbout->windowTitle(), QStringLiteral("О программе"));

        TfAbout* const box = fAbout;
        for (int round = 0; round < 2; ++round) {
            bool seen = false;
            // Set up before the command, because trigger does not return while the modal box is
            // open. The timer fires inside the box's own event loop, notes what it sees and closes
            // the box; without that close the test would hang. The result goes into seen, since a
            // QVERIFY in the lambda would leave the lambda and not the test.
            QTimer::singleShot(0, this, [&] {
                seen = box->isVisible() && QApplication::activeModalWidget() == box;
                box->close();
            });
            Form1->mmAbout->trigger();
            QVERIFY(seen);
            QVERIFY(!box->isVisible());
            // Closing hides the box without replacing it, so the second round shows the same
            // object again.
            QCOMPARE(fAbout, box);
        }
        QVERIFY(Form1->isVisible());
        QVERIFY(TakeMessages().empty());
    }
};

static TRegisterTests<TestHelpAndAbout> registerHelpAndAbout("HelpAndAbout");

#include "test_help_about.moc"
