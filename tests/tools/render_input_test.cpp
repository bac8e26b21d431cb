// tessarel-render's input: byte-order marks, positive font heights, character references
// that name no byte.

#include "render_run.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

namespace {

TEST(RenderInput, AByteOrderMarkIsSkipped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bom.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBF\xD0\x96=1\n");
    file.close();
    for (const TRun& run : {Trace({"--file", path}), Trace({}, "\xEF\xBB\xBF\xD0\x96=1\n")}) {
        ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
        ASSERT_EQ(Ops(run, "text").size(), 1u) << Str(run.Out);
        EXPECT_EQ(Ops(run, "text")[0]["bytes"].toString(), "c63d31");
    }
    // Raw bytes are code-page bytes: EF BB BF there is text.
    const TRun raw = Trace({"--raw"}, "\xEF\xBB\xBFx");
    ASSERT_EQ(raw.ExitCode, 0);
    EXPECT_EQ(Ops(raw, "text")[0]["bytes"].toString(), "efbbbf78");
}

TEST(RenderInput, APositiveFontHeightIsTheCellHeight)
{
    // The label lays its runs out by character heights: a positive height is turned into
    // the character height whose cell it is, and the picture shows the text.
    const TRun trace = Render({"--trace", "--font-height", "24", "abc"});
    ASSERT_EQ(trace.ExitCode, 0) << Str(trace.Err);
    const auto texts = Ops(trace, "text");
    ASSERT_EQ(texts.size(), 1u);
    const int height = texts[0]["font"].toObject()["height"].toInt();
    EXPECT_LT(height, 0);
    EXPECT_GE(height, -24);
    const auto sizes = Ops(trace, "size");
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_GT(sizes[0]["height"].toInt(), 1 - height); // the run's whole cell, not a label 2 high

    QTemporaryDir dir;
    const QString path = dir.filePath("tall.png");
    const TRun run = Render({"-o", path, "--background", "white", "--color", "black", "--font-height", "24", "abc"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    QImage image;
    ASSERT_TRUE(image.load(path));
    EXPECT_GE(image.height(), 24);
    EXPECT_GT(DarkPixels(image), 40);
}

TEST(RenderInput, WideCharacterReferencesAreWarnedAboutOncePerCaption)
{
    struct TCase {
        const char* Caption;
        const char* Warning; // nullptr: none
    };
    const TCase cases[] = {
        {"&#945;+&#946;", "&#945; stands for the byte 177 (945 mod 256) of code page 1251, \"\xC2\xB1\", not for the "
                          "Unicode character U+03B1 \"\xCE\xB1\""},
        {"a &#8722; e", "&#8722; stands for the byte 18"},
        {"&#-1;", "&#-1; stands for the byte 255"},
        {"&#177;&#65;", nullptr},
        {"<font face=\"&#945;\">x</font>", nullptr}, // not a reference: inside a tag
        {"<font face=\"symbol\">a</font>", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Caption);
        const TRun run = Trace({c.Caption});
        EXPECT_EQ(run.ExitCode, 0) << Str(run.Err);
        const qsizetype at = run.Err.indexOf("warning:");
        if (!c.Warning) {
            EXPECT_EQ(at, -1) << Str(run.Err);
            continue;
        }
        EXPECT_NE(run.Err.indexOf(c.Warning), -1) << Str(run.Err);
        EXPECT_NE(run.Err.indexOf("<font face=\"symbol\">a</font>"), -1) << Str(run.Err); // how to write it instead
        EXPECT_EQ(run.Err.indexOf("warning:", at + 1), -1) << "one warning a caption: " << Str(run.Err);
    }
    // The picture does not change: the trace draws the byte the reference names.
    const TRun run = Trace({"&#945;"});
    ASSERT_EQ(Ops(run, "text").size(), 1u);
    EXPECT_EQ(Ops(run, "text")[0]["bytes"].toString(), "b1");
    // Each caption gets its own warning.
    const TRun two = Trace({"&#945;", "ok", "&#8364;"});
    EXPECT_NE(two.Err.indexOf("caption 0: warning"), -1);
    EXPECT_EQ(two.Err.indexOf("caption 1: warning"), -1);
    EXPECT_NE(two.Err.indexOf("caption 2: warning"), -1);
    // In a UTF-8 caption the reference is the character itself: nothing to warn about.
    const TRun utf8 = Trace({"--utf8", "&#8730;2 &#945;"});
    EXPECT_EQ(utf8.ExitCode, 0) << Str(utf8.Err);
    EXPECT_EQ(utf8.Err.indexOf("warning:"), -1) << Str(utf8.Err);
}

} // namespace
