// The renderer's own platform (src/tools/RenderPlatform.cpp) against Qt's offscreen
// plugin: the same bytes for every kind of output, font and face, and no plugin loaded.

#include "render_run.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// A run with the platform chosen by TESSAREL_RENDER_QT_PLATFORM (1: Qt's offscreen plugin).
TRun RenderOn(bool qtPlatform, const QStringList& args, const QStringList& env = {})
{
    return Render(args, {}, true, [&](QProcess& p) {
        QProcessEnvironment e = p.processEnvironment();
        if (qtPlatform)
            e.insert("TESSAREL_RENDER_QT_PLATFORM", "1");
        else
            e.remove("TESSAREL_RENDER_QT_PLATFORM");
        for (const QString& kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(e);
        p.setStandardInputFile(QProcess::nullDevice());
    });
}

struct TCase {
    const char* Name;
    QStringList Args;
};

// Each reaches fonts another way: faces listed when first used, faces that name several
// families, fallbacks for characters a face lacks, sizes that fontconfig's rules hint
// differently (DejaVu below 7.5 points), a cell height searched over sizes, and Qt's
// generic families, which hold no face of their own.
const TCase kCases[] = {
    {"classic", {"E=mc<sup>2</sup> + <font face=\"symbol\">a</font><sub>i</sub> + \\frac{{1}{2}}"}},
    {"styles and Cyrillic", {"<b>Сила</b>: <i>F</i> = <u>m</u>&#183;<b><i>a</i></b>"}},
    {"substituted faces", {"<font face=\"Times New Roman\">T</font> <font face=\"Courier New\">C</font> <font face=\"Arial\"><b>A</b></font>"}},
    {"small DejaVu sizes", {"<font face=\"DejaVu Sans\" size=\"4\">a</font><font face=\"DejaVu Sans\" size=\"5\">b</font>"
                            "<font face=\"DejaVu Sans\" size=\"8\">c</font><font face=\"DejaVu Serif\" size=\"5\"><i>d</i></font>"}},
    {"face not installed", {"<font face=\"No Such Face\">x</font> y"}},
    {"cell height", {"--font-height", "23", "--font", "Times New Roman", "ab<sup>c</sup>"}},
    {"generic families", {"<font face=\"Sans Serif\">s</font> <font face=\"Monospace\">m</font> <font face=\"serif\">r</font>"}},
    {"UTF-8 with fallbacks", {"--utf8", "€ ∑ ש 中 <font face=\"symbol\">&#945;</font> é"}},
    {"fine", {"--typeset", "fine", "\\frac{{<i>a</i> + b}{<font face=\"symbol\">p</font>}}"}},
    {"structured", {"--syntax", "structured", "\\sqrt{{\\frac{{a}{b}}}} + \\root{{3}{<i>x</i>}}"}},
    {"trace", {"--trace", "<b>x</b><sup>2</sup> <font face=\"Courier New\">y</font>"}},
    {"svg", {"--format", "svg", "<i>v</i> = \\frac{{s}{t}}"}},
};

} // namespace

TEST(RenderPlatform, SameBytesAsQtsOffscreenPlatform)
{
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        QStringList args = c.Args;
        if (!args.contains("--trace"))
            args = QStringList{"-o", "-"} + (args.contains("--format") ? QStringList{} : QStringList{"--format", "png"}) + args;
        const TRun ours = RenderOn(false, args);
        const TRun qt = RenderOn(true, args);
        ASSERT_EQ(ours.ExitCode, 0) << ours.Err.toStdString();
        ASSERT_EQ(qt.ExitCode, 0) << qt.Err.toStdString();
        EXPECT_FALSE(ours.Out.isEmpty());
        EXPECT_TRUE(ours.Out == qt.Out) << ours.Out.size() << " bytes against " << qt.Out.size();
    }
}

// Qt says which libraries its plugin loader opens: the renderer's platform is linked in,
// and PNG is Qt's own, so no plugin is opened at all.
TEST(RenderPlatform, LoadsNoPlugin)
{
    const QStringList args{"-o", "-", "--format", "png", "E=mc<sup>2</sup>"};
    const TRun ours = RenderOn(false, args, {"QT_DEBUG_PLUGINS=1"});
    ASSERT_EQ(ours.ExitCode, 0) << ours.Err.toStdString();
    EXPECT_FALSE(ours.Err.contains("loaded library")) << ours.Err.toStdString();
    // The same log shows Qt's own platform plugin being loaded: the check can see one.
    const TRun qt = RenderOn(true, args, {"QT_DEBUG_PLUGINS=1"});
    ASSERT_EQ(qt.ExitCode, 0);
    EXPECT_TRUE(qt.Err.contains("loaded library")) << qt.Err.toStdString();
}

// A PDF holds its date and ids of its own, so its pages are compared as pdftoppm draws them.
TEST(RenderPlatform, SamePdfPagesAsQtsOffscreenPlatform)
{
    QTemporaryDir dir;
    QByteArray pages[2];
    for (const bool qt : {false, true}) {
        const QString pdf = dir.filePath(qt ? "qt.pdf" : "ours.pdf");
        const TRun run = RenderOn(qt, {"-o", pdf, "E=mc<sup>2</sup> <font face=\"symbol\">a</font> <b>Сила</b> \\frac{{1}{2}}"});
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        QProcess raster;
        raster.start("pdftoppm", {"-r", "150", "-png", "-singlefile", pdf, dir.filePath(qt ? "qt" : "ours")});
        ASSERT_TRUE(raster.waitForFinished(30000));
        ASSERT_EQ(raster.exitCode(), 0) << raster.readAllStandardError().toStdString();
        QFile page(dir.filePath(qt ? "qt.png" : "ours.png"));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        pages[qt] = page.readAll();
    }
    EXPECT_FALSE(pages[0].isEmpty());
    EXPECT_TRUE(pages[0] == pages[1]);
}

// The program a user starts only loads the renderer: without it beside the program (nor
// where a package puts it) it says so and fails as an input error does, drawing nothing.
TEST(RenderPlatform, LauncherWithoutTheRendererFailsWithItsReason)
{
    QTemporaryDir dir;
    const QString alone = dir.filePath("tessarel-render");
    ASSERT_TRUE(QFile::copy(RenderProgram(), alone));
    QProcess process;
    process.start(alone, {"-o", dir.filePath("x.png"), "x"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardError().startsWith("tessarel-render: cannot load the renderer: "));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.png")));
}

// Where the environment holds nothing but PATH (cron, containers, `env -i`), a good formula
// leaves standard error empty on either platform and for every kind of output, while the
// renderer's own warnings and Qt's other messages at start-up still reach it.
TEST(RenderPlatform, QuietInABareEnvironment)
{
    QTemporaryDir dir;
    const auto bare = [&](const QStringList& env, const QStringList& args) {
        return Render(args, {}, true, [&](QProcess& p) {
            QProcessEnvironment e;
            e.insert("PATH", qEnvironmentVariable("PATH"));
            for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
                if (qEnvironmentVariableIsSet(sanitizer))
                    e.insert(sanitizer, qEnvironmentVariable(sanitizer));
            for (const QString& kv : env)
                e.insert(kv.section('=', 0, 0), kv.section('=', 1));
            p.setProcessEnvironment(e);
            p.setStandardInputFile(QProcess::nullDevice());
        });
    };
    const QString formula = "E=mc<sup>2</sup> + \\frac{{1}{2}}";
    const QStringList platforms[] = {{}, {"TESSAREL_RENDER_QT_PLATFORM=1", "QT_QPA_PLATFORM=offscreen"}};
    const QStringList outputs[] = {
        {"-o", dir.filePath("f.png")},
        {"-o", dir.filePath("f.svg")},
        {"-o", dir.filePath("f.pdf")},
        {"--trace", "--fit", "--scale", "2", "--typeset", "fine"},
    };
    for (const QStringList& platform : platforms) {
        for (const QStringList& output : outputs) {
            SCOPED_TRACE((platform.join(' ') + " " + output.join(' ')).toStdString());
            const TRun run = bare(platform, output + QStringList{formula});
            EXPECT_EQ(run.ExitCode, 0);
            EXPECT_EQ(run.Err.toStdString(), "");
        }
    }
    const TRun warned = bare({}, {"-o", dir.filePath("w.png"), "&#300;"});
    EXPECT_EQ(warned.ExitCode, 0);
    EXPECT_TRUE(warned.Err.startsWith("tessarel-render: caption 0: warning: &#300; stands for the byte 44"))
        << Str(warned.Err);
    const TRun noPlugin =
        bare({"TESSAREL_RENDER_QT_PLATFORM=1", "QT_QPA_PLATFORM=no-such-platform"}, {"-o", dir.filePath("n.png"), "x"});
    EXPECT_NE(noPlugin.ExitCode, 0);
    EXPECT_TRUE(noPlugin.Err.contains("Could not find the Qt platform plugin \"no-such-platform\"")) << Str(noPlugin.Err);
}
