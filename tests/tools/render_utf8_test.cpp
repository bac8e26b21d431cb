// tessarel-render --utf8: captions stay UTF-8 and are drawn as Unicode text.

#include <gtest/gtest.h>

#include "render_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// What one run of the renderer leaves behind. ExitCode stays -1 unless the process ends normally,
// so a crash matches none of the codes the tests expect. Last also holds the lines that are not
// text: "size" after a drawing, "error" after a failure.
struct TUtf8Run {
    int ExitCode = -1;
    QByteArray Err;
    std::vector<QJsonObject> Texts; // the "text" lines of the trace
    QJsonObject Last;               // the last line
};

// Puts fixed options before the test's own and reads standard output as one JSON object per line.
// With mono:6 a character advances 6 pixels whatever fonts are installed, which is why the tests
// can state exact positions.
TUtf8Run RenderTrace(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESSAREL_RENDER), QStringList{"--trace", "--metrics", "mono:6"} + args);
    EXPECT_TRUE(process.waitForStarted(10000));
    // Gives the child an end of input at once, so that a read from standard input cannot hold it
    // until the timeout.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    TUtf8Run run;
    // After a crash exitCode() has no meaning, hence the check of the exit status first.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Err = process.readAllStandardError();
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        // A line that is not JSON gives an empty object and still replaces Last, so the checks of
        // its "op" fail instead of seeing an older line.
        run.Last = QJsonDocument::fromJson(line).object();
        if (run.Last["op"].toString() == "text")
            run.Texts.push_back(run.Last);
    }
    return run;
}

} // namespace

TEST(RenderUtf8, CaptionsAreDrawnAsUnicodeMeasuredPerCharacter)
{
    // Four pieces of text are expected: the alpha, the raised 2, the middle run with its character
    // reference resolved, and the Symbol letter.
    const TUtf8Run run = RenderTrace({"--utf8", QStringLiteral("α<sup>2</sup> ≤ € 中&#x1F600;<font face=\"symbol\">p</font>")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    ASSERT_EQ(run.Texts.size(), 4u);
    EXPECT_EQ(run.Texts[0]["text"].toString(), QStringLiteral("α"));
    // The trace gives the bytes in hex. Alpha takes two bytes in UTF-8 and still advances as one
    // character.
    EXPECT_EQ(run.Texts[0]["bytes"].toString(), QStringLiteral("ceb1"));
    EXPECT_EQ(run.Texts[0]["end"].toInt(), 6) << "one character, 6 pixels";
    EXPECT_EQ(run.Texts[2]["text"].toString(), QStringLiteral(" ≤ € 中😀"));
    EXPECT_EQ(run.Texts[2]["x"].toInt(), 12);
    // The run starts at 12, after the alpha and the 2. It has seven characters, three of them
    // spaces; the emoji counts once although it takes two UTF-16 units and four UTF-8 bytes. So it
    // ends at 12 + 42 = 54.
    EXPECT_EQ(run.Texts[2]["end"].toInt(), 12 + 6 * 7);
    EXPECT_EQ(run.Texts[3]["text"].toString(), QStringLiteral("π")) << "the Symbol face's letter as its Greek";
    EXPECT_EQ(run.Last["op"].toString(), QStringLiteral("size"));
    // The closing pi adds 6 to the 54 reached before it.
    EXPECT_EQ(run.Last["width"].toInt(), 60);
}

TEST(RenderUtf8, ErrorsKeepTheirMessages)
{
    // 55296 is 0xD800, the first surrogate, which is no character by itself.
    const TUtf8Run run = RenderTrace({"--utf8", QStringLiteral("ж&#55296;")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Last["op"].toString(), QStringLiteral("error"));
    EXPECT_EQ(run.Last["message"].toString(), QStringLiteral("'55296' is not a valid Unicode character"));
}

TEST(RenderUtf8, CodePage65001IsRefusedWithAPointerToUtf8)
{
    const TUtf8Run run = RenderTrace({"--codepage", "65001", "x"});
    // A refused option ends with 2, an error in the markup with 1. The reason is looked for on
    // standard error, not in the trace.
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.indexOf("--utf8"), -1) << run.Err.toStdString();
    EXPECT_TRUE(run.Texts.empty());
}

// Right-to-left and bidirectional runs come out in one order whatever the output: the PNG
// at 1 (where runs go to the painter as glyphs), the PNG at --scale 2 and the PDF (where
// they used to go as text, in another order). Each picture is brought to columns of ink
// at the size of the first; a mirrored order of letters shows as a far larger difference
// than anti-aliasing and hinting make.
namespace {

// Sums the darkness of each column and divides by the total, so that pictures of different sizes
// and amounts of ink can be compared.
std::vector<double> InkColumns(const QImage& image, int columns)
{
    std::vector<double> ink(static_cast<std::size_t>(columns), 0.0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Maps x in proportion: at width 200 and 100 columns, x = 199 falls in column 99. As x
            // stays below the width, the index stays below columns. The product is taken in 64
            // bits.
            const auto column = static_cast<std::size_t>(static_cast<long long>(x) * columns / image.width());
            ink[column] += (255 - qGray(image.pixel(x, y))) / 255.0;
        }
    double total = 0;
    for (const double v : ink)
        total += v;
    // A blank picture is divided by 1 and stays all zeros, where 0 / 0 would fill the profile with
    // NaN.
    for (double& v : ink)
        v /= total > 0 ? total : 1;
    return ink;
}

// Sum of the absolute differences. Both profiles must have the same number of columns. For two
// that each sum to 1 it runs from 0, alike, to 2, no column of ink in common.
double Distance(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d += std::abs(a[i] - b[i]);
    return d;
}

// Writes the picture into dir and loads it back. A file that cannot be loaded comes back as a null
// image, which the callers test for.
QImage RenderPicture(const QString& dir, const QString& name, const QStringList& options, const QString& markup)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    const QString out = dir + "/" + name;
    process.start(RenderProgram(), QStringList{"--utf8", "--background", "white", "-o", out} + options + QStringList{markup});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    if (!out.endsWith(".pdf"))
        return QImage(out);
    QProcess raster;
    // With -singlefile the tool adds only ".png" to the name it is given, so doc.pdf becomes
    // doc.pdf.png.
    raster.start("pdftoppm", {"-r", "96", "-png", "-singlefile", out, out});
    EXPECT_TRUE(raster.waitForFinished(60000));
    return QImage(out + ".png");
}

} // namespace

TEST(RenderUtf8, RightToLeftInOneOrderOnEveryOutput)
{
    QTemporaryDir dir;
    for (const QString text : {QStringLiteral("אבגדה"), QStringLiteral("ab\u202Ecdef\u202C"), QStringLiteral("x سلام")}) {
        SCOPED_TRACE(text.toStdString());
        const QString markup = "<font size=\"36\">" + text + "</font>";
        const QImage one = RenderPicture(dir.path(), "one.png", {}, markup);
        ASSERT_FALSE(one.isNull());
        const int columns = one.width();
        const std::vector<double> reference = InkColumns(one, columns);
        std::vector<double> mirrored(reference.rbegin(), reference.rend());
        // The yardstick for this text: how far its picture is from its own mirror image. With 0.6
        // here, the other outputs must come within 0.2.
        const double apart = Distance(reference, mirrored);
        // A nearly symmetrical text would give a tiny yardstick, and the comparison below could
        // not tell the two orders apart.
        ASSERT_GT(apart, 0.3) << "the text must not look alike mirrored";
        for (const auto& [name, options] : {std::pair{QStringLiteral("two.png"), QStringList{"--scale", "2"}},
                                            std::pair{QStringLiteral("doc.pdf"), QStringList{}}}) {
            SCOPED_TRACE(name.toStdString());
            const QImage picture = RenderPicture(dir.path(), name, options, markup);
            ASSERT_FALSE(picture.isNull());
            // Uses the column count of the first picture, which gives both profiles the same
            // length.
            EXPECT_LT(Distance(reference, InkColumns(picture, columns)), apart / 3);
        }
    }
}

// Padding only moves the picture: the lines under and through a Unicode run move with its
// glyphs (a glyph run's own lines were drawn where the painter's offset counted twice).
TEST(RenderUtf8, LinesOfARunMoveWithItsGlyphs)
{
    QTemporaryDir dir;
    for (const QString markup : {QStringLiteral("x <u>uvw</u> Q"), QStringLiteral("<b>x</b> <u>€ α</u>"),
                                 QStringLiteral("<font size=\"20\"><u>u</u></font><sup>2</sup>")}) {
        SCOPED_TRACE(markup.toStdString());
        const QStringList common{"--background", "white", "--font", "DejaVu Sans", "--font-height", "-16"};
        const QImage plain = RenderPicture(dir.path(), "plain.png", common, markup);
        const QImage padded = RenderPicture(dir.path(), "padded.png", common + QStringList{"--padding", "30"}, markup);
        ASSERT_FALSE(plain.isNull());
        // 30 pixels on every side add 60 to both width and height.
        ASSERT_EQ(padded.size(), plain.size() + QSize(60, 60));
        // Cuts the unpadded area out again and compares it pixel by pixel. Both sides go to one
        // format because images of different formats do not compare equal.
        EXPECT_EQ(padded.copy(30, 30, plain.width(), plain.height()).convertToFormat(QImage::Format_RGB32),
                  plain.convertToFormat(QImage::Format_RGB32));
    }
}
