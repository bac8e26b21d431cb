// tessarel-render given hostile command lines: folders, special files, huge sizes, full
// devices, out-of-range numbers. Each must end with the right exit code and a message
// that names the fault, and leave no picture, or the old one whole.

#include "render_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What a run must leave at its output path.
enum class TLeft { NoFile, OldFile, Folder };

struct THostileCase {
    const char* Name;
    QStringList Args;   // "@" stands for the output path, "%" for the temporary folder
    int Exit;
    std::vector<const char*> Message; // each in standard error
    TLeft Left = TLeft::NoFile;
    const char* Stdin = nullptr;  // a file for standard input
    const char* Stdout = nullptr; // a file for standard output
};

TEST(RenderFaults, HostileCommandLines)
{
    const QByteArray oldPicture = "an earlier good picture, which must stay whole";
    const std::vector<THostileCase> cases = {
        // Output files.
        {"folder as output", {"-o", "%/folder.png", "x"}, 2, {"%/folder.png", "it is a folder"}, TLeft::Folder},
        {"missing folder", {"-o", "%/none/out.png", "x"}, 2, {"%/none/out.png", "No such file or directory"}},
        {"full device", {"-o", "/dev/full", "--format", "png", "x"}, 2, {"/dev/full", "No space left on device"}},
        {"picture to a full standard output", {"-o", "-", "--format", "png", "x"}, 2, {"No space left on device"},
         TLeft::NoFile, nullptr, "/dev/full"},
        {"trace to a full standard output", {"--trace", "x"}, 2, {"trace", "No space left on device"}, TLeft::NoFile,
         nullptr, "/dev/full"},
        {"failing caption keeps the old file", {"-o", "@", "ok", "x&#abc;"}, 1, {"'abc' is not a valid integer value", "no picture"},
         TLeft::OldFile},
        {"failing caption writes no file", {"-o", "%/new.png", "x&#abc;"}, 1, {"no picture"}},
        // Sizes: refused before anything is allocated.
        {"huge fixed size", {"-o", "@", "--size", "46341x46341", "x"}, 2, {"46341 x 46341 pixels", "32767 pixels a side"},
         TLeft::OldFile},
        {"too many pixels", {"-o", "@", "--size", "20000x20000", "x"}, 2, {"20000 x 20000 pixels", "256 megapixels"},
         TLeft::OldFile},
        {"huge font", {"-o", "@", "<font size=\"12000\">WWW</font>"}, 2, {"pixels", "32767 pixels a side"}, TLeft::OldFile},
        {"huge scale", {"-o", "@", "--scale", "16", "--size", "3000x10", "x"}, 2, {"48000 x 160 pixels", "32767"},
         TLeft::OldFile},
        {"huge PDF page", {"-o", "%/big.pdf", "--size", "20000x10", "x"}, 2, {"14400 points"}},
        // Input.
        {"folder as caption file", {"--file", "%", "-o", "@"}, 2, {"it is a folder"}, TLeft::OldFile},
        {"missing caption file", {"--file", "%/none.txt"}, 2, {"%/none.txt", "No such file or directory"}},
        {"endless caption file", {"--file", "/dev/zero", "-o", "@"}, 2, {"/dev/zero", "256 MB"}, TLeft::OldFile},
        {"endless standard input", {"-o", "@"}, 2, {"standard input", "256 MB"}, TLeft::OldFile, "/dev/zero"},
        // Numbers out of range: each message gives the range.
        {"resolution", {"--dpi", "54546085", "x"}, 2, {"--dpi", "from 1 to 10000"}},
        {"resolution beyond 64 bits", {"--dpi", "99999999999999999999", "x"}, 2, {"--dpi", "from 1 to 10000"}},
        {"font height", {"--font-height", "-2147483648", "x"}, 2,
         {"--font-height", "from -1000000 to -1 or from 1 to 1000000"}},
        {"font height 0", {"--font-height", "0", "x"}, 2,
         {"--font-height: '0' is out of range (from -1000000 to -1 or from 1 to 1000000)"}},
        {"font height -0", {"--font-height", "-0", "x"}, 2, {"'-0' is out of range"}},
        {"label width", {"--size", "99999999x5", "x"}, 2, {"--size width", "from 1 to 16777215"}},
        {"scale", {"--scale", "100", "x"}, 2, {"--scale", "from 0.25 to 16"}},
        {"scale not a number", {"--scale", "nan", "x"}, 2, {"--scale", "from 0.25 to 16"}},
        {"padding", {"--fit", "--padding", "-1", "x"}, 2, {"--padding", "from 0 to 10000"}},
        {"metrics", {"--metrics", "mono:99999999", "x"}, 2, {"--metrics mono", "from 1 to 10000"}},
        {"code page", {"--codepage", "4294967297", "x"}, 2, {"--codepage", "from 1 to 65535"}},
        // Formats.
        {"standard output without a format", {"-o", "-", "x"}, 2, {"--format"}},
        {"picture and trace both on standard output", {"-o", "-", "--format", "svg", "--trace", "x"}, 2, {"standard output"}},
        {"format against the file name", {"-o", "@", "--format", "svg", "x"}, 2, {"does not match"}, TLeft::OldFile},
        {"unknown format", {"-o", "-", "--format", "bmp", "x"}, 2, {"'bmp' is not png, svg or pdf"}},
    };
    for (const THostileCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
        const QString old = dir.filePath("old.png");
        WriteBytes(old, oldPicture);
        QStringList args;
        QString output;
        for (QString a : c.Args) {
            if (a == "@")
                a = old;
            a.replace('%', dir.path());
            args << a;
        }
        for (qsizetype i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-o")
                output = args[i + 1];
        const TRun run = Render(args, {}, true, [&](QProcess& p) {
            p.setStandardInputFile(c.Stdin ? QString::fromLatin1(c.Stdin) : QProcess::nullDevice());
            if (c.Stdout)
                p.setStandardOutputFile(QString::fromLatin1(c.Stdout));
        });
        EXPECT_EQ(run.ExitCode, c.Exit) << Str(run.Err);
        for (const char* m : c.Message) {
            const QByteArray expected = QString::fromUtf8(m).replace('%', dir.path()).toUtf8();
            EXPECT_NE(run.Err.indexOf(expected), -1) << "no \"" << Str(expected) << "\" in: " << Str(run.Err);
        }
        EXPECT_EQ(ReadBytes(old), oldPicture);
        if (!output.isEmpty() && output != "-" && !output.startsWith("/dev/")) {
            switch (c.Left) {
            case TLeft::NoFile: EXPECT_FALSE(QFile::exists(output)) << output.toStdString(); break;
            case TLeft::OldFile: EXPECT_EQ(ReadBytes(output), oldPicture); break;
            case TLeft::Folder: EXPECT_TRUE(QFileInfo(output).isDir()); break;
            }
        }
        // Nothing is left beside the target either.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"folder.png", "old.png"}));
    }
}

TEST(RenderFaults, AFailedWriteLeavesTheOldFileWhole)
{
    // A file size limit of one block: the new picture cannot be written in full. The old
    // picture is neither truncated nor replaced, and no part-written file stays behind,
    // whether the signal of the limit comes ignored or at its default (which would end
    // the program half-way).
    for (const char* trap : {"trap '' XFSZ", "trap - XFSZ"}) {
        SCOPED_TRACE(trap);
        QTemporaryDir dir;
        const QString path = dir.filePath("formula.png");
        const QByteArray oldPicture(600, 'o');
        WriteBytes(path, oldPicture);
        const QString script = QString::fromLatin1(trap) + "; ulimit -f 1; exec \"$0\" \"$@\"";
        QStringList args{"-c", script, RenderProgram(), "-o", path, "--size", "600x400", "--background", "red",
                         QString(2000, 'W')};
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start("/bin/bash", args);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2);
        const QByteArray err = process.readAllStandardError();
        EXPECT_NE(err.indexOf("cannot write " + path.toUtf8() + ": File too large"), -1) << Str(err);
        EXPECT_EQ(ReadBytes(path), oldPicture);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"formula.png"});
    }
}

TEST(RenderFaults, ANewPictureReplacesTheOldOneWithTheUsualMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("formula.png");
    WriteBytes(path, "old");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    const TRun run = Render({"-o", path, "x"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    QImage image;
    EXPECT_TRUE(image.load(path, "PNG"));
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the old file's mode, not a temporary file's 0600
    // Through a symbolic link the file it points to is replaced; the link stays.
    const QString link = dir.filePath("link.png");
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_EQ(Render({"-o", link, "--size", "30x20", "y"}).ExitCode, 0);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    ASSERT_TRUE(image.load(path, "PNG"));
    EXPECT_EQ(image.size(), QSize(30, 20));
    // A link to nothing is replaced by the picture; a file in a folder reached through a
    // link is written in the folder it leads to, and nothing is left beside it.
    const QString dangling = dir.filePath("dangling.png");
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere.png"), dangling));
    ASSERT_EQ(Render({"-o", dangling, "--size", "20x10", "z"}).ExitCode, 0);
    EXPECT_FALSE(QFileInfo(dangling).isSymLink());
    ASSERT_TRUE(image.load(dangling, "PNG"));
    EXPECT_EQ(image.size(), QSize(20, 10));
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("linked")));
    for (const char* size : {"11x7", "12x8"}) { // a new file, then one that is there
        ASSERT_EQ(Render({"-o", dir.filePath("linked/f.png"), "--size", size, "z"}).ExitCode, 0);
        ASSERT_TRUE(image.load(dir.filePath("real/f.png"), "PNG"));
        EXPECT_EQ(image.size().width(), QByteArray(size).split('x')[0].toInt());
    }
    EXPECT_EQ(QDir(dir.filePath("real")).entryList(QDir::Files | QDir::Hidden), QStringList{"f.png"});
}

TEST(RenderFaults, MemoryStaysFlatOverManyCaptions)
{
    // 100,000 captions that each resize the label against as many that leave it alone
    // (the same caption again changes nothing): the same arguments to hold, so the
    // difference is what drawing the captions leaves behind.
    constexpr int kCaptions = 100000;
    QStringList changing, same;
    for (int i = 0; i < kCaptions; ++i) {
        changing << (i % 2 ? "x" : "yy");
        same << "yy";
    }
    const long flat = PeakKilobytes(same);
    const long drawn = PeakKilobytes(changing);
    EXPECT_LT(drawn - flat, 4 * 1024) << "peak " << drawn << " KB against " << flat << " KB";
}

} // namespace
