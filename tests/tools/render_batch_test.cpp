// tessarel-render --batch: many formulas in one run, each picture the bytes a run of its
// own writes, failures named by their line, and the exit status that says what failed.

#include "render_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files a write left beside its target.
QStringList Leftovers(const QString& folder)
{
    return QDir(folder).entryList({".tessarel-render-*"}, QDir::Files | QDir::Hidden);
}

struct TFormula {
    const char* Markup;
    QStringList Options; // as a single run takes them, and as JSON Lines members
    const char* Json;    // the same options as members of the line's object
    bool Draws;
};

const TFormula kFormulas[] = {
    {"E=mc<sup>2</sup>", {}, "", true},
    {"\\frac{{a + b}{c}}", {"--typeset", "fine"}, R"("typeset": "fine", )", true},
    {"<b>Сила</b>: <i>F</i> = <i>m</i>&#183;<i>a</i>", {}, "", true},
    {"<font face=\"symbol\">abg</font>", {"--scale", "2"}, R"("scale": 2, )", true},
    {"ab<font size=\"q\">c</font>", {}, "", false},
    {"x<sub>i</sub>", {"--font-height", "-24", "--transparent"}, R"("font-height": -24, "transparent": true, )", true},
    {"€ 中", {"--utf8"}, R"("utf8": true, )", true},
    {"y<sup>2</sup>", {"--format", "svg"}, "", true},
};

// A batch reading its formulas from a pipe that the test writes as it goes.
class TFedBatch {
public:
    explicit TFedBatch(const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        FProcess.setProcessEnvironment(env);
        FProcess.start(RenderProgram(), QStringList{"--batch", "-"} + args);
        EXPECT_TRUE(FProcess.waitForStarted(10000));
    }

    void Write(const QByteArray& bytes)
    {
        FProcess.write(bytes);
        EXPECT_TRUE(FProcess.waitForBytesWritten(10000));
    }

    // Whether the batch writes the file while its input is still open (given a minute).
    bool Writes(const QString& path)
    {
        QElapsedTimer timer;
        timer.start();
        while (!QFileInfo::exists(path) && timer.elapsed() < 60000 && FProcess.state() == QProcess::Running)
            QThread::msleep(5);
        return QFileInfo::exists(path);
    }

    TRun Finish()
    {
        FProcess.closeWriteChannel();
        EXPECT_TRUE(FProcess.waitForFinished(120000));
        TRun run;
        run.ExitCode = FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
        run.Err = FProcess.readAllStandardError();
        return run;
    }

private:
    QProcess FProcess;
};

} // namespace

TEST(RenderBatch, EveryPictureIsTheBytesOfARunOfItsOwn)
{
    QTemporaryDir dir;
    QByteArray lines, jsonLines;
    for (std::size_t i = 0; i < std::size(kFormulas); ++i) {
        const TFormula& f = kFormulas[i];
        const bool svg = f.Options.contains("svg");
        const QString name = QString("json-%1.%2").arg(i + 1).arg(svg ? "svg" : "png");
        jsonLines += QByteArray("{") + f.Json + "\"output\": \"" + dir.filePath(name).toUtf8() + "\", \"markup\": \"" +
                     QByteArray(f.Markup).replace("\\", "\\\\").replace("\"", "\\\"") + "\"}\n";
        lines += QByteArray(f.Markup) + "\n";
    }
    QFile file(dir.filePath("book.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jsonLines);
    file.close();

    const TRun json = Render({"--batch", dir.filePath("book.jsonl"), "--jobs", "4", "--background", "white"});
    EXPECT_EQ(json.ExitCode, 1) << Str(json.Err); // one formula fails
    EXPECT_TRUE(json.Err.contains("line 5: EConvertError: 'q' is not a valid integer value")) << Str(json.Err);
    EXPECT_EQ(json.Err.count("line "), 1) << Str(json.Err);

    for (std::size_t i = 0; i < std::size(kFormulas); ++i) {
        const TFormula& f = kFormulas[i];
        SCOPED_TRACE(f.Markup);
        const bool svg = f.Options.contains("svg");
        const QString single = dir.filePath(QString("single-%1.%2").arg(i + 1).arg(svg ? "svg" : "png"));
        QStringList options = f.Options;
        options.removeAll("--format");
        options.removeAll("svg");
        const TRun run = Render(QStringList{"-o", single, "--background", "white"} + options + QStringList{"--", f.Markup});
        const QString batched = dir.filePath(QString("json-%1.%2").arg(i + 1).arg(svg ? "svg" : "png"));
        if (!f.Draws) {
            EXPECT_EQ(run.ExitCode, 1);
            EXPECT_FALSE(QFileInfo::exists(batched));
            continue;
        }
        ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
        EXPECT_EQ(ReadAll(batched), ReadAll(single));
        EXPECT_FALSE(ReadAll(single).isEmpty());
    }

    // Plain lines with the command line's options: numbered by line, blank lines counted.
    QFile plain(dir.filePath("book.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("E=mc<sup>2</sup>\n\n<b>Сила</b>\r\n");
    plain.close();
    const TRun numbered = Render({"--batch", dir.filePath("book.txt"), "--output-pattern", dir.filePath("n%03d.png"),
                                  "--typeset", "fine", "--quiet"});
    ASSERT_EQ(numbered.ExitCode, 0) << Str(numbered.Err);
    EXPECT_TRUE(numbered.Err.trimmed().isEmpty() || !numbered.Err.contains("tessarel-render")) << Str(numbered.Err);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("n002.png")));
    const TRun one = Render({"-o", dir.filePath("one.png"), "--typeset", "fine", "<b>Сила</b>"});
    ASSERT_EQ(one.ExitCode, 0);
    EXPECT_EQ(ReadAll(dir.filePath("n003.png")), ReadAll(dir.filePath("one.png")));
    EXPECT_FALSE(ReadAll(dir.filePath("n001.png")).isEmpty());
}

TEST(RenderBatch, OneThreadsPicturesInARowAreEachWhole)
{
    // A thread encodes its pictures one after another: a small picture after a large one,
    // or after one that was not drawn, holds its own bytes and nothing of the one before.
    QTemporaryDir dir;
    const struct {
        const char* Markup;
        QStringList Options;
        const char* Json;
    } kInARow[] = {
        {"\\frac{{a + b + c + d}{x<sup>2</sup> + y<sup>2</sup>}}", {"--scale", "4"}, R"("scale": 4, )"},
        {"x", {}, ""},
        {"ab<font size=\"q\">c</font>", {}, ""},
        {"y<sub>i</sub>", {"--transparent"}, R"("transparent": true, )"},
        {"z", {}, ""},
    };
    QByteArray jsonLines;
    for (std::size_t i = 0; i < std::size(kInARow); ++i)
        jsonLines += QByteArray("{") + kInARow[i].Json + "\"output\": \"" + dir.filePath(QString("%1.png").arg(i + 1)).toUtf8() +
                     "\", \"markup\": \"" + QByteArray(kInARow[i].Markup).replace("\\", "\\\\").replace("\"", "\\\"") + "\"}\n";
    QFile file(dir.filePath("row.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jsonLines);
    file.close();

    const TRun batch = Render({"--batch", dir.filePath("row.jsonl"), "--jobs", "1"});
    EXPECT_EQ(batch.ExitCode, 1) << Str(batch.Err); // the third formula fails
    for (std::size_t i = 0; i < std::size(kInARow); ++i) {
        SCOPED_TRACE(kInARow[i].Markup);
        const QString batched = dir.filePath(QString("%1.png").arg(i + 1));
        if (i == 2) {
            EXPECT_FALSE(QFileInfo::exists(batched));
            continue;
        }
        const QString single = dir.filePath(QString("single-%1.png").arg(i + 1));
        const TRun run = Render(QStringList{"-o", single} + kInARow[i].Options + QStringList{"--", kInARow[i].Markup});
        ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
        EXPECT_EQ(ReadAll(batched), ReadAll(single));
    }
}

TEST(RenderBatch, StandardInputAndNulSeparatedFormulas)
{
    QTemporaryDir dir;
    // A formula may hold a line break when formulas end at NUL bytes; the last needs no end.
    const QByteArray input("a<sup>2</sup>\0b\nc\0\\frac{{1}{2}}", 23 + 8);
    const TRun run = Render({"--batch", "-", "-0", "--output-pattern", dir.filePath("%d.png")}, input);
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    for (const char* name : {"1.png", "2.png", "3.png"})
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name;
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("4.png")));
}

TEST(RenderBatch, WhatCannotBeWrittenEndsWithStatusTwoAndNoPartialFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    // The second formula's file lies in a folder that is not there, the third's on a full
    // device: the others are written all the same.
    ASSERT_TRUE(QFile::link("/dev/full", dir.filePath("out/3.png")));
    QFile file(dir.filePath("book.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("{\"markup\": \"a\", \"output\": \"") + dir.filePath("out/1.png").toUtf8() + "\"}\n" +
               "{\"markup\": \"b\", \"output\": \"" + dir.filePath("gone/2.png").toUtf8() + "\"}\n" +
               "{\"markup\": \"c\", \"output\": \"" + dir.filePath("out/3.png").toUtf8() + "\"}\n" +
               "{\"markup\": \"d\", \"output\": \"" + dir.filePath("out/4.png").toUtf8() + "\"}\n");
    file.close();
    const TRun run = Render({"--batch", dir.filePath("book.jsonl"), "--jobs", "2"});
    EXPECT_EQ(run.ExitCode, 2) << Str(run.Err);
    EXPECT_TRUE(run.Err.contains("line 2: cannot write")) << Str(run.Err);
    EXPECT_TRUE(run.Err.contains("line 3: cannot write")) << Str(run.Err);
    EXPECT_TRUE(run.Err.contains("No space left on device")) << Str(run.Err);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/1.png")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("out/4.png")));
    EXPECT_TRUE(Leftovers(dir.filePath("out")).isEmpty()) << Leftovers(dir.filePath("out")).join(' ').toStdString();
}

TEST(RenderBatch, ManyThreadsWriteEveryFileWithTheFileCreationMask)
{
    // Pictures written on many threads at once, each with the mode a new file takes under
    // the process's mask: none may be left open to others by a mask another writer has
    // just set aside, and none may go missing. In memory where there is a file system
    // there, so that the writers are busy at once instead of waiting for the disk's syncs.
    QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/tessarel-batch-XXXXXX")
                                                                        : QDir::tempPath() + "/tessarel-batch-XXXXXX");
    constexpr int kFormulas = 4000;
    QByteArray text;
    for (int i = 0; i < kFormulas; ++i)
        text += "x<sub>" + QByteArray::number(i % 7) + "</sub>\n";
    QFile file(dir.filePath("book.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    const TRun run = Render({"--batch", dir.filePath("book.txt"), "--output-pattern", dir.filePath("out/%d.svg"), "--format", "svg", "--jobs", "8"},
                            {}, true, [](QProcess& process) {
                                process.setChildProcessModifier([] { ::umask(027); });
                                process.setStandardInputFile(QProcess::nullDevice());
                            });
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    int wrongMode = 0, missing = 0;
    for (int i = 1; i <= kFormulas; ++i) {
        struct stat st {};
        if (::stat(dir.filePath(QString("out/%1.svg").arg(i)).toLocal8Bit().constData(), &st) != 0)
            ++missing;
        else if ((st.st_mode & 07777) != 0640)
            ++wrongMode;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(wrongMode, 0);
    EXPECT_TRUE(Leftovers(dir.filePath("out")).isEmpty());
    // The pictures of one formula on different threads are the same bytes.
    EXPECT_EQ(ReadAll(dir.filePath("out/1.svg")), ReadAll(dir.filePath("out/8.svg")));
}

TEST(RenderBatch, RefusesWhatIsNoBatch)
{
    struct TCase {
        QStringList Args;
        const char* Message;
    };
    const TCase cases[] = {
        {{"--batch", "f.txt", "--output-pattern", "out.png"}, "needs the formula's number"},
        {{"--batch", "f.txt", "--output-pattern", "%d-%d.png"}, "more than one number"},
        {{"--batch", "f.txt", "--output-pattern", "%s.png"}, "only %d, %5d or %05d"},
        {{"--batch", "f.txt", "--jobs", "0"}, "--jobs: '0' is out of range"},
        {{"--batch", "f.txt", "x<sup>2</sup>"}, "no MARKUP or --file beside it"},
        {{"--batch", "f.txt", "-o", "x.png"}, "not -o"},
        {{"--batch", "f.txt", "--trace"}, "--trace does not go with --batch"},
        {{"--jobs", "4", "x"}, "belong to --batch FILE"},
        {{"--batch", "/nonexistent/f.txt", "--output-pattern", "%d.png"}, "--batch: "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = Render(c.Args);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_TRUE(run.Err.contains(c.Message)) << Str(run.Err);
    }
}

TEST(RenderBatch, LinesThatCannotBeReadFailAlone)
{
    QTemporaryDir dir;
    struct TCase {
        const char* Line;
        const char* Message;
    };
    const TCase cases[] = {
        {R"({"markup": "x", "scale": 99})", "--scale: '99' is out of range"},
        {R"({"markup": "x", "dpi": 120})", "--codepage and --dpi hold for the whole batch"},
        {R"({"markup": "x", "nested": {"a": 1}})", "not a JSON object of options"},
        {R"({"output": "x.png"})", "has no \"markup\""},
        {R"(["x"])", "not a JSON object of options"},
        {R"({"markup": "\ud800"})", "surrogate"},
        {R"({"markup": "x", "output": "-"})", "not standard output"},
    };
    QByteArray text = "{\"markup\": \"ok\"}\n";
    for (const TCase& c : cases)
        text += QByteArray(c.Line) + "\n";
    const TRun run = Render({"--batch", "-", "--jsonl", "--output-pattern", dir.filePath("%d.png")}, text);
    EXPECT_EQ(run.ExitCode, 1) << Str(run.Err);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("1.png")));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Line);
        const QByteArray prefix = "line " + QByteArray::number(static_cast<int>(i) + 2) + ": ";
        EXPECT_TRUE(run.Err.contains(prefix + cases[i].Message) ||
                    (run.Err.contains(prefix) && run.Err.contains(cases[i].Message)))
            << Str(run.Err);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QString::number(i + 2) + ".png")));
    }
}

TEST(RenderBatch, DrawsFormulasAsTheyComeDownAPipe)
{
    QTemporaryDir dir;
    {
        // Each formula is drawn before the next is written; the pipe closes after a last
        // formula without its line's end, which is drawn as it stands.
        TFedBatch batch({"--output-pattern", dir.filePath("%d.png")});
        batch.Write("a<sup>2</sup>\n\n");
        EXPECT_TRUE(batch.Writes(dir.filePath("1.png"))) << "nothing drawn before the input ended";
        batch.Write("b\n");
        EXPECT_TRUE(batch.Writes(dir.filePath("3.png")));
        batch.Write("c");
        const TRun run = batch.Finish();
        EXPECT_EQ(run.ExitCode, 0) << Str(run.Err);
        EXPECT_TRUE(QFileInfo::exists(dir.filePath("4.png")));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("2.png")));
    }
    {
        // The pipe closes half-way through an object: that line fails alone.
        TFedBatch batch({"--jsonl", "--output-pattern", dir.filePath("j%d.png")});
        batch.Write("{\"markup\": \"a\"}\n");
        EXPECT_TRUE(batch.Writes(dir.filePath("j1.png")));
        batch.Write("{\"markup\": \"b");
        const TRun run = batch.Finish();
        EXPECT_EQ(run.ExitCode, 1) << Str(run.Err);
        EXPECT_TRUE(run.Err.contains("line 2: not a JSON object of options: the end of a string")) << Str(run.Err);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("j2.png")));
    }
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty());
}

TEST(RenderBatch, AnOutputFolderThatVanishesMidRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    TFedBatch batch({"--output-pattern", dir.filePath("out/%d.png"), "--jobs", "2"});
    batch.Write("a\n");
    ASSERT_TRUE(batch.Writes(dir.filePath("out/1.png")));
    ASSERT_TRUE(QDir(dir.filePath("out")).removeRecursively());
    batch.Write("b\nc\n");
    const TRun run = batch.Finish();
    EXPECT_EQ(run.ExitCode, 2) << Str(run.Err);
    EXPECT_TRUE(run.Err.contains("line 2: cannot write")) << Str(run.Err);
    EXPECT_TRUE(run.Err.contains("line 3: cannot write")) << Str(run.Err);
    // Nothing made in its place, nothing left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

TEST(RenderBatch, ALineOfAnyLengthAmongShortOnes)
{
    QTemporaryDir dir;
    // A megabyte of blanks inside the second line's object: the same formula as the first.
    const QByteArray formula = "\"markup\": \"x<sup>2</sup> + <i>y</i>\"";
    QFile file(dir.filePath("book.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{" + formula + "}\n{" + formula + "," + QByteArray(1 << 20, ' ') + "\"scale\": 1}\n{\"markup\": \"z\"}\n");
    file.close();
    const TRun run = Render({"--batch", file.fileName(), "--output-pattern", dir.filePath("%d.png"), "--jobs", "2"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    EXPECT_FALSE(ReadAll(dir.filePath("1.png")).isEmpty());
    EXPECT_EQ(ReadAll(dir.filePath("2.png")), ReadAll(dir.filePath("1.png")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("3.png")));
}

TEST(RenderBatch, MemoryStaysFlatHoweverLongTheInput)
{
    // Formulas of a megabyte each (blanks inside their objects), cheap to draw: sixteen
    // times as many hold no more memory than the queue of formulas read ahead may take.
    QTemporaryDir dir;
    const auto book = [&](int formulas) {
        const QString path = dir.filePath(QString("book%1.jsonl").arg(formulas));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray line = "{\"markup\": \"x\"" + QByteArray(1 << 20, ' ') + "}\n";
        for (int i = 0; i < formulas; ++i)
            file.write(line);
        return path;
    };
    const auto peak = [&](int formulas) {
        return PeakKilobytes({"--batch", book(formulas), "--output-pattern", dir.filePath("%d.png"), "--jobs", "2", "--quiet"});
    };
    const long few = peak(4), many = peak(64);
    EXPECT_LT(many - few, 24 * 1024) << "peak " << many << " KB for 64 MB of formulas against " << few << " KB for 4 MB";
}

TEST(RenderBatch, ProgressOnATerminalOnly)
{
    struct TCase {
        const char* Name;
        bool FromPipe, Quiet, Terminal;
        const char* Shown; // nullptr: nothing
    };
    const TCase cases[] = {
        {"a file: done of the total, and the time left", false, false, true, "3 / 3  "},
        {"a pipe: done and the rate", true, false, true, "3 done  "},
        {"--quiet", false, true, true, nullptr},
        {"no terminal", false, false, false, nullptr},
    };
    QTemporaryDir dir;
    QFile file(dir.filePath("book.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a\n\nb\nc\n");
    file.close();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The program's standard error on a terminal of the test's own, and its standard
        // input a pipe that holds the formulas.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0);
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        ASSERT_EQ(::write(pipe[1], "a\n\nb\nc\n", 7), 7);
        ::close(pipe[1]);
        QStringList args{"--batch", c.FromPipe ? "-" : file.fileName(), "--output-pattern", dir.filePath("%d.png")};
        if (c.Quiet)
            args << "--quiet";
        const int input = pipe[0];
        const bool onTerminal = c.Terminal;
        const TRun run = Render(args, {}, true, [=](QProcess& process) {
            process.setChildProcessModifier([=] {
                ::dup2(input, STDIN_FILENO);
                if (onTerminal)
                    ::dup2(terminal, STDERR_FILENO);
            });
        });
        ::close(pipe[0]);
        EXPECT_EQ(run.ExitCode, 0) << Str(run.Err);
        QByteArray shown = run.Err;
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, n);
        ::close(terminal);
        ::close(master);
        if (c.Shown) {
            EXPECT_TRUE(shown.contains(c.Shown)) << Str(shown);
            // The line is cleared at the end.
            EXPECT_TRUE(shown.endsWith("\r\033[K")) << Str(shown);
        } else {
            EXPECT_FALSE(shown.contains("\033[K")) << Str(shown);
        }
        if (c.FromPipe)
            EXPECT_FALSE(shown.contains(" / ")) << Str(shown);
    }
}
