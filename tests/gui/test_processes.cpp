// The real program in processes of its own: two copies that close at once, signals that
// end the session, files a user may not read, a program folder that cannot be written.
// Each copy of the program is driven by its test hook: it appends one formula, prints its
// list and "ready", and is then ended by a signal, which saves as a close does.

#include <QProcess>
#include <QTest>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "Fixture.h"
#include "tessarel/forms/Files.h"
#include "tessarel/forms/IniFiles.h"
#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> ReadList(const std::string& path)
{
    TIniFile ini(path);
    std::vector<std::string> list;
    for (int n = 0; ini.ValueExists("test", "s" + std::to_string(n)); ++n)
        list.push_back(ini.ReadString("test", "s" + std::to_string(n), ""));
    return list;
}

// How to start a program as the user nobody: empty when this process is not root (it
// then starts the program itself), nothing when root cannot become nobody.
std::optional<QStringList> AsNobody()
{
    if (::geteuid() != 0)
        return QStringList{};
    const QStringList setpriv{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    if (QProcess::execute(setpriv[0], setpriv.mid(1) << "true") == 0)
        return setpriv;
    const QStringList runuser{"runuser", "-u", "nobody", "--"};
    if (QProcess::execute(runuser[0], runuser.mid(1) << "true") == 0)
        return runuser;
    return std::nullopt;
}

// One running copy of the program.
class TProgram {
public:
    TProgram(const QString& exe, const QProcessEnvironment& env, const QByteArray& formula,
             const QStringList& prefix = {})
    {
        QProcessEnvironment e = env;
        e.insert("QT_QPA_PLATFORM", "offscreen");
        if (formula.isEmpty())
            e.insert("TESSAREL_TEST_ITEMS", "1");
        else
            e.insert("TESSAREL_TEST_APPEND", QString::fromUtf8(formula));
        FProcess.setProcessEnvironment(e);
        if (prefix.isEmpty())
            FProcess.start(exe, {});
        else
            FProcess.start(prefix[0], prefix.mid(1) << exe);
    }

    ~TProgram()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    // Waits for the hook's "ready"; the lines it printed before, without "items:".
    bool WaitReady()
    {
        while (!FOut.contains("ready\n")) {
            if (!FProcess.waitForReadyRead(20000))
                return false;
            FOut += FProcess.readAllStandardOutput();
        }
        return true;
    }
    QStringList Items() const
    {
        const QString out = QString::fromUtf8(FOut);
        const auto from = out.indexOf("items:\n") + 7, to = out.indexOf("ready\n");
        return out.mid(from, to - from).split('\n', Qt::SkipEmptyParts);
    }
    QStringList Boxes() const
    {
        QStringList boxes;
        for (const QString& line : QString::fromUtf8(FOut).split('\n'))
            if (line.startsWith("box: "))
                boxes << line.mid(5);
        return boxes;
    }

    void Signal(int sig) { ::kill(static_cast<pid_t>(FProcess.processId()), sig); }
    // True when the program ended by itself (not killed); its status is then ExitCode().
    bool WaitExited()
    {
        if (!FProcess.waitForFinished(20000))
            return false;
        FOut += FProcess.readAllStandardOutput();
        FErr = FProcess.readAllStandardError();
        return FProcess.exitStatus() == QProcess::NormalExit;
    }
    int ExitCode() const { return FProcess.exitCode(); }
    // True when the program ended by itself with exit code 0.
    bool WaitEnded() { return WaitExited() && ExitCode() == 0; }
    QString Errors() const { return QString::fromUtf8(FErr); }
    // Qt's own warnings (a missing runtime folder and the like) aside.
    bool SavedWithoutError() const { return !Errors().contains("Unable"); }

private:
    QProcess FProcess;
    QByteArray FOut, FErr;
};

// What keeps a save from being written.
enum TFault { NoFault, IniIsAFolder, LockHeld, FileSizeLimit };

} // namespace

class TestProcesses : public QObject {
    Q_OBJECT

    // A copy of the built program in a folder of its own under /tmp, which the user
    // nobody can reach too.
    std::string Install(const std::string& folder)
    {
        fs::create_directories(folder);
        const std::string exe = folder + "/Test_Tessarel";
        fs::copy_file(TESTAPP_DIR "/Test_Tessarel", exe, fs::copy_options::overwrite_existing);
        ::chmod(exe.c_str(), 0755);
        return exe;
    }

    void GiveToNobody(const std::string& path)
    {
        if (::geteuid() != 0)
            return;
        const passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody != nullptr);
        QCOMPARE(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(FRoot + "/config"));
        return env;
    }

    std::string FRoot;

private slots:
    void init()
    {
        char pattern[] = "/tmp/tessarel-processes-XXXXXX";
        QVERIFY(::mkdtemp(pattern) != nullptr);
        FRoot = pattern;
        ::chmod(FRoot.c_str(), 0755);
    }

    void cleanup()
    {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(FRoot, ec))
            ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
        fs::remove_all(FRoot, ec);
    }

    // Two copies open at once each gain a formula and are ended at the same moment: both
    // formulas are saved, after the samples the file had.
    void TwoCopiesClosingAtOnceBothKeepTheirFormulas()
    {
        const std::string exe = Install(FRoot + "/app");
        const std::string ini = FRoot + "/app/test.ini";
        WriteFile(ini, "[other]\r\nk=v\r\n[test]\r\ns0=old\r\n");
        std::vector<std::string> expected{"old"};
        for (int round = 0; round < 3; ++round) {
            const QByteArray a = "a" + QByteArray::number(round), b = "b" + QByteArray::number(round);
            TProgram first(QString::fromStdString(exe), Environment(), a);
            TProgram second(QString::fromStdString(exe), Environment(), b);
            QVERIFY(first.WaitReady());
            QVERIFY(second.WaitReady());
            first.Signal(SIGTERM);
            second.Signal(SIGTERM);
            QVERIFY(first.WaitEnded());
            QVERIFY(second.WaitEnded());
            QVERIFY2(first.SavedWithoutError(), qPrintable(first.Errors()));
            QVERIFY2(second.SavedWithoutError(), qPrintable(second.Errors()));

            const std::vector<std::string> list = ReadList(ini);
            QCOMPARE(list.size(), expected.size() + 2);
            QVERIFY(std::equal(expected.begin(), expected.end(), list.begin()));
            const std::vector<std::string> last(list.end() - 2, list.end());
            QVERIFY(last == (std::vector<std::string>{a.toStdString(), b.toStdString()}) ||
                    last == (std::vector<std::string>{b.toStdString(), a.toStdString()}));
            expected = list;
        }
        QVERIFY(ReadFile(ini).starts_with("[other]\r\nk=v\r\n[test]\r\n"));
        QCOMPARE(std::distance(fs::directory_iterator(FRoot + "/app"), fs::directory_iterator()), std::ptrdiff_t{2});
    }

    // Logout, shutdown, a closed terminal: the list is saved as at close and the program
    // ends; a save that fails says so on standard error, since no box can be answered,
    // and the program ends with status 1. It fails so, in a few seconds, when another
    // copy holds the lock and does not let go, and under a file-size limit the new file
    // would pass, leaving nothing beside the old one.
    void SignalsSaveAndEnd_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<int>("fault");
        QTest::newRow("SIGTERM") << int(SIGTERM) << int(NoFault);
        QTest::newRow("SIGHUP") << int(SIGHUP) << int(NoFault);
        QTest::newRow("SIGTERM, save fails") << int(SIGTERM) << int(IniIsAFolder);
        QTest::newRow("SIGTERM, lock held") << int(SIGTERM) << int(LockHeld);
        QTest::newRow("SIGTERM, file-size limit") << int(SIGTERM) << int(FileSizeLimit);
    }

    void SignalsSaveAndEnd()
    {
        QFETCH(int, sig);
        QFETCH(int, fault);
        const std::string exe = Install(FRoot + "/app");
        const std::string ini = FRoot + "/app/test.ini";
        std::string old = "[test]\ns0=old\n";
        QStringList prefix;
        std::optional<TFileLock> holder;
        switch (fault) {
        case IniIsAFolder:
            fs::create_directory(ini); // no rename replaces a folder, not even for root
            break;
        case LockHeld:
            holder.emplace(QString::fromStdString(ini + ".lock"));
            QVERIFY(holder->Locked());
            break;
        case FileSizeLimit:
            old = "[test]\ns0=" + std::string(4000, 'x') + "\n";
            prefix = QStringList{"/bin/sh", "-c", "ulimit -f 2; exec \"$0\""};
            break;
        }
        if (fault != IniIsAFolder)
            WriteFile(ini, old);
        TProgram program(QString::fromStdString(exe), Environment(), QByteArray("E = mc<sup>2</sup> Ж"), prefix);
        QVERIFY(program.WaitReady());
        program.Signal(sig);
        QVERIFY(program.WaitExited());
        holder.reset();
        if (fault == NoFault) {
            QCOMPARE(program.ExitCode(), 0);
            QVERIFY2(program.SavedWithoutError(), qPrintable(program.Errors()));
            QCOMPARE(ReadFile(ini), old + "s1=E = mc<sup>2</sup> \xc6\n");
            return;
        }
        QCOMPARE(program.ExitCode(), 1);
        QVERIFY2(program.Errors().contains(QString::fromStdString("Unable to write to " + ini)),
                 qPrintable(program.Errors()));
        if (fault == IniIsAFolder) {
            QVERIFY(fs::is_directory(ini));
            return;
        }
        QCOMPARE(ReadFile(ini), old);
        QCOMPARE(std::distance(fs::directory_iterator(FRoot + "/app"), fs::directory_iterator()), std::ptrdiff_t{2});
    }

    // A lock file the user may not open (left by root, mode 0600; for a user, one of mode
    // 000) still keeps the copies apart: the save waits for the holder of the folder's
    // lock, fails in time while it holds on, and saves once it has let go.
    void AnUnopenableLockFileStillLocks()
    {
        const std::optional<QStringList> prefix = AsNobody();
        if (!prefix)
            QSKIP("runs as root and can become nobody neither by setpriv nor by runuser");
        const std::string folder = FRoot + "/app";
        const std::string exe = Install(folder);
        GiveToNobody(folder);
        const std::string ini = folder + "/test.ini", lock = ini + ".lock";
        WriteFile(ini, "[test]\ns0=old\n");
        GiveToNobody(ini);
        const auto leaveLock = [&lock] {
            WriteFile(lock, "");
            QCOMPARE(::chmod(lock.c_str(), ::geteuid() == 0 ? 0600 : 0000), 0);
        };
        leaveLock();
        {
            const TFileLock holder(QString::fromStdString(lock));
            QVERIFY(holder.Locked());
            TProgram program(QString::fromStdString(exe), Environment(), "held", *prefix);
            QVERIFY(program.WaitReady());
            program.Signal(SIGTERM);
            QVERIFY(program.WaitExited());
            QCOMPARE(program.ExitCode(), 1);
            QVERIFY2(program.Errors().contains(QString::fromStdString("Unable to write to " + ini)),
                     qPrintable(program.Errors()));
            QCOMPARE(ReadFile(ini), std::string("[test]\ns0=old\n"));
        }
        if (!fs::exists(lock))
            leaveLock(); // root's holder took it away as it let go
        TProgram program(QString::fromStdString(exe), Environment(), "free", *prefix);
        QVERIFY(program.WaitReady());
        program.Signal(SIGTERM);
        QVERIFY(program.WaitEnded());
        QCOMPARE(ReadFile(ini), std::string("[test]\ns0=old\ns1=free\n"));
    }

    // A test.ini the user may not read, or may not write, is never replaced. One that
    // cannot be read is reported once at start. Run as nobody: root reads anything.
    void FilesTheUserMayNotReadOrWrite_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("readable");
        QTest::newRow("0200") << 0200 << false;
        QTest::newRow("0000") << 0000 << false;
        QTest::newRow("0444") << 0444 << true;
    }

    void FilesTheUserMayNotReadOrWrite()
    {
        QFETCH(int, mode);
        QFETCH(bool, readable);
        const std::optional<QStringList> prefix = AsNobody();
        if (!prefix)
            QSKIP("runs as root and can become nobody neither by setpriv nor by runuser");
        const std::string folder = FRoot + "/app";
        const std::string exe = Install(folder);
        GiveToNobody(folder);
        const std::string ini = folder + "/test.ini";
        const std::string bytes = "[other]\r\nk=v\r\n[test]\r\ns0=old\r\n";
        WriteFile(ini, bytes);
        GiveToNobody(ini);
        QCOMPARE(::chmod(ini.c_str(), static_cast<mode_t>(mode)), 0);

        TProgram program(QString::fromStdString(exe), Environment(), "new", *prefix);
        QVERIFY(program.WaitReady());
        if (readable) {
            QCOMPARE(program.Items(), (QStringList{"old", "new"}));
            QCOMPARE(program.Boxes(), QStringList());
        } else {
            QCOMPARE(program.Items(), QStringList{"new"});
            QCOMPARE(program.Boxes(), QStringList{QString::fromStdString("Unable to read " + ini)});
        }
        program.Signal(SIGTERM);
        QVERIFY(program.WaitExited());
        QCOMPARE(program.ExitCode(), 1);
        QVERIFY2(program.Errors().contains(QString::fromStdString("Unable to write to " + ini)),
                 qPrintable(program.Errors()));
        struct stat info {};
        QCOMPARE(::stat(ini.c_str(), &info), 0);
        QCOMPARE(info.st_mode & 07777, static_cast<unsigned>(mode));
        QCOMPARE(ReadFile(ini), bytes);
        QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), std::ptrdiff_t{2});
    }

    // A copy of the built program in a folder that cannot be written, beside the starter
    // list or installed with it in share/tessarel: it shows the starter samples and saves
    // its list in the user's configuration folder; the starter list is not written.
    void AReadOnlyProgramFolderKeepsTheListInTheConfigurationFolder_data()
    {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("starterFolder");
        QTest::newRow("beside the program") << "app" << "app";
        QTest::newRow("installed") << "prefix/bin" << "prefix/share/tessarel";
    }

    void AReadOnlyProgramFolderKeepsTheListInTheConfigurationFolder()
    {
        QFETCH(QString, programFolder);
        QFETCH(QString, starterFolder);
        const std::string folder = FRoot + "/" + programFolder.toStdString();
        const std::string exe = Install(folder);
        const std::string starter = FRoot + "/" + starterFolder.toStdString() + "/test.ini";
        fs::create_directories(fs::path(starter).parent_path());
        fs::copy_file(TESTAPP_DIR "/test.ini", starter, fs::copy_options::overwrite_existing);
        const std::string starterBytes = ReadFile(starter);
        const std::vector<std::string> starterList = ReadList(starter);
        QVERIFY(starterList.size() >= 10);
        QCOMPARE(::chmod(folder.c_str(), 0555), 0);
        QCOMPARE(::chmod(fs::path(starter).parent_path().c_str(), 0555), 0);

        for (const QByteArray& formula : {QByteArray("first"), QByteArray("second")}) {
            TProgram program(QString::fromStdString(exe), Environment(), formula);
            QVERIFY(program.WaitReady());
            QStringList shown = program.Items();
            QVERIFY(shown.size() > static_cast<qsizetype>(starterList.size()));
            for (std::size_t i = 0; i < starterList.size(); ++i)
                QCOMPARE(shown[static_cast<qsizetype>(i)], QString::fromStdString(AnsiToUtf8(starterList[i], 1251)));
            QCOMPARE(shown.back(), QString::fromUtf8(formula));
            program.Signal(SIGTERM);
            QVERIFY(program.WaitEnded());
            QVERIFY2(program.SavedWithoutError(), qPrintable(program.Errors()));
        }

        const std::string saved = FRoot + "/config/Tessarel/test.ini";
        std::vector<std::string> expected = starterList;
        expected.push_back("first");
        expected.push_back("second");
        QCOMPARE(ReadList(saved), expected);
        QCOMPARE(ReadFile(starter), starterBytes);
        QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
                 std::ptrdiff_t{programFolder == starterFolder ? 2 : 1});
    }

    // Where the environment holds nothing but PATH (cron, containers, `env -i`), a start, a
    // formula gained and the save at SIGTERM leave standard error empty, while Qt's other
    // messages at start-up still reach it.
    void QuietInABareEnvironment()
    {
        const std::string exe = Install(FRoot + "/app");
        QProcessEnvironment bare;
        bare.insert("PATH", qEnvironmentVariable("PATH"));
        for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(sanitizer))
                bare.insert(sanitizer, qEnvironmentVariable(sanitizer));
        {
            TProgram program(QString::fromStdString(exe), bare, "x<sup>2</sup>");
            QVERIFY(program.WaitReady());
            program.Signal(SIGTERM);
            QVERIFY(program.WaitEnded());
            QCOMPARE(program.Errors(), QString());
            QCOMPARE(ReadList(FRoot + "/app/test.ini").back(), std::string("x<sup>2</sup>"));
        }
        QProcess noPlugin;
        QProcessEnvironment e = bare;
        e.insert("QT_QPA_PLATFORM", "no-such-platform");
        noPlugin.setProcessEnvironment(e);
        noPlugin.start(QString::fromStdString(exe), {});
        QVERIFY(noPlugin.waitForFinished(20000));
        QVERIFY(noPlugin.exitStatus() != QProcess::NormalExit || noPlugin.exitCode() != 0);
        const QString err = QString::fromUtf8(noPlugin.readAllStandardError());
        QVERIFY2(err.contains("Could not find the Qt platform plugin \"no-such-platform\""), qPrintable(err));
    }
};

static TRegisterTests<TestProcesses> registerProcesses("Processes");

#include "test_processes.moc"
