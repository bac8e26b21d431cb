// tessarel-render --batch: many formulas in one run, each picture the bytes a run of its
// own writes, failures named by their line, and the exit status that says what failed.

#include "render_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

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
