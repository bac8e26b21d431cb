// tessarel-render's SVG: well-formed XML whatever the caption holds, exact coordinates,
// fonts a renderer knows, and a picture that looks like the PNG of the same caption.

#include "render_run.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Parses the SVG with Qt's XML reader and with xmllint; empty when both take it.
std::string XmlProblems(const QString& path)
{
    std::string problems;
    QXmlStreamReader reader(ReadAll(path));
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        problems += "QXmlStreamReader: " + reader.errorString().toStdString() + "\n";
    QProcess lint;
    lint.start("xmllint", {"--noout", path});
    if (!lint.waitForFinished(30000) || lint.exitCode() != 0)
        problems += "xmllint: " + lint.readAllStandardError().toStdString();
    return problems;
}

// The SVG as librsvg draws it, at its own size.
QImage Rasterise(const QString& svg)
{
    const QString png = svg + ".png";
    QProcess rsvg;
    rsvg.start("rsvg-convert", {"-o", png, svg});
    EXPECT_TRUE(rsvg.waitForFinished(30000));
    EXPECT_EQ(rsvg.exitCode(), 0) << rsvg.readAllStandardError().toStdString();
    QImage image;
    EXPECT_TRUE(image.load(png));
    return image.convertToFormat(QImage::Format_ARGB32);
}

struct TPair {
    QImage Png;
    QImage Svg;
    QByteArray SvgText;
    TRun PngRun;
};

TPair RenderBoth(const QString& caption, const QStringList& extra = {}, const QString& svgText = "text")
{
    QTemporaryDir dir;
    const QStringList common = QStringList{"--background", "white", "--color", "black"} + extra;
    const QString png = dir.filePath("c.png"), svg = dir.filePath("c.svg");
    TPair pair;
    pair.PngRun = Render(QStringList{"--trace", "-o", png} + common + QStringList{"--", caption});
    const TRun svgRun = Render(QStringList{"-o", svg, "--svg-text=" + svgText} + common + QStringList{"--", caption});
    EXPECT_EQ(pair.PngRun.ExitCode, 0) << Str(pair.PngRun.Err);
    EXPECT_EQ(svgRun.ExitCode, 0) << Str(svgRun.Err);
    EXPECT_EQ(XmlProblems(svg), "") << Str(ReadAll(svg));
    pair.SvgText = ReadAll(svg);
    pair.Png.load(png);
    pair.Png = pair.Png.convertToFormat(QImage::Format_ARGB32);
    pair.Svg = Rasterise(svg);
    return pair;
}

TEST(RenderSvg, WellFormedAndLikeThePng)
{
    // Pixels that antialiasing and hinting leave apart (the PNG's glyphs are hinted).
    constexpr int kTolerance = 16;
    const char* const captions[] = {
        "E=mc<sup>2</sup> + \\frac{{1}{2}}",
        "a &#8722; e", // a control byte in the middle of a run
        "x&#1;y x&#27;y &#127;z",
        "a\tb\nc\rd", // tabs and line breaks as the PNG draws them
        "<b>bold</b> <i>it</i> <u>under</u> &amp; &lt;tag&gt; \"q\" 'a'",
        "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C <font color=\"#0000ff\">red</font>",
        "\\frac{{<font size=\"14\">x</font>}{y+1}} <sub>i</sub>",
        "<font face=\"symbol\">abg p&#210;&#226;&#230;</font> <b><font face=\"symbol\">W</font></b>",
    };
    for (const char* caption : captions) {
        for (const char* mode : {"text", "paths"}) {
            SCOPED_TRACE(std::string(caption) + " as " + mode);
            const TPair pair = RenderBoth(QString::fromUtf8(caption), {}, mode);
            ASSERT_EQ(pair.Svg.size(), pair.Png.size());
            EXPECT_LE(UnexplainedPixels(pair.Svg, pair.Png), kTolerance);
            EXPECT_GT(DarkPixels(pair.Svg), 10);
            if (QString(mode) == "paths")
                EXPECT_EQ(pair.SvgText.indexOf("<text"), -1) << "paths need no font";
        }
    }
}

// Fine runs are kerned in the PNG; the SVG places every character where the PNG has it,
// in text mode too, where a viewer would otherwise lay the run out with its own advances.
TEST(RenderSvg, KernedFineRunsLikeThePng)
{
    constexpr int kTolerance = 16;
    const char* const captions[] = {
        "<i>AV Wa To</i> AV Wa To",
        "\\frac{{<i>AV</i>}{To}} = W<sup>a</sup>",
    };
    for (const char* caption : captions) {
        for (const char* mode : {"text", "paths"}) {
            SCOPED_TRACE(std::string(caption) + " as " + mode);
            const TPair pair = RenderBoth(QString::fromUtf8(caption),
                                          {"--typeset", "fine", "--font", "Times New Roman", "--font-height", "-32"}, mode);
            ASSERT_EQ(pair.Svg.size(), pair.Png.size());
            EXPECT_LE(UnexplainedPixels(pair.Svg, pair.Png), kTolerance);
        }
    }
}

TEST(RenderSvg, CoordinatesAreExact)
{
    // A caption 2 million pixels wide: every coordinate as written, no exponent form,
    // integers where the layout is integral.
    QTemporaryDir dir;
    const QString svg = dir.filePath("long.svg");
    const QString captionFile = dir.filePath("long.txt");
    {
        QFile file(captionFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(200000, 'W') + "<b>B</b>\\frac{{1}{2}}");
    }
    const TRun trace = Render({"--trace", "--metrics", "mono:11", "--file", captionFile});
    const TRun run = Render({"-o", svg, "--metrics", "mono:11", "--file", captionFile});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    const QByteArray text = ReadAll(svg);
    EXPECT_EQ(XmlProblems(svg), "");
    EXPECT_FALSE(QString::fromLatin1(text).contains(QRegularExpression("[0-9]e[+-]?[0-9]"))) << "an exponent";
    EXPECT_NE(text.indexOf("x=\"2200000\""), -1) << "the bold run at its exact place";
    const auto line = Ops(trace, "line");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_NE(text.indexOf("<rect x=\"2200011\" y=\"" + QByteArray::number(line[0]["from"].toArray()[1].toInt()) + "\" width=\"11\" height=\"1\""), -1)
        << "the bar, a pixel row from its start to its end";
}

TEST(RenderSvg, TheBarCoversThePixelRowOfThePng)
{
    const TPair pair = RenderBoth("\\frac{{1234}{5678}}");
    const auto line = Ops(pair.PngRun, "line");
    ASSERT_EQ(line.size(), 1u);
    const int y = line[0]["from"].toArray()[1].toInt();
    const int x0 = line[0]["from"].toArray()[0].toInt(), x1 = line[0]["to"].toArray()[0].toInt();
    for (const QImage* image : {&pair.Png, &pair.Svg}) {
        for (int x = x0; x < x1; ++x) {
            EXPECT_EQ(qGray(image->pixel(x, y)), 0) << "x " << x;           // one black row,
            EXPECT_GT(qGray(image->pixel(x, y - 1)), 200) << "x " << x;     // not two grey ones
            EXPECT_GT(qGray(image->pixel(x, y + 1)), 200) << "x " << x;
        }
    }
}

TEST(RenderSvg, FontsAreNamedAsFontconfigKnowsThem)
{
    QTemporaryDir dir;
    const QString svg = dir.filePath("fonts.svg");
    ASSERT_EQ(Render({"-o", svg, "a<font face=\"symbol\">a</font><font face=\"Times New Roman\">t</font>"
                                 "<font face=\"Courier New\">c</font>"})
                  .ExitCode,
              0);
    const QByteArray text = ReadAll(svg);
    EXPECT_EQ(text.indexOf('['), -1) << "no Qt foundry in brackets";
    EXPECT_NE(text.indexOf("font-family=\"'Liberation Sans', sans-serif\""), -1) << Str(text);
    EXPECT_NE(text.indexOf("font-family=\"'Standard Symbols PS', 'Liberation Serif', serif\""), -1) << Str(text);
    EXPECT_NE(text.indexOf("font-family=\"'Liberation Serif', serif\""), -1) << Str(text);
    EXPECT_NE(text.indexOf("font-family=\"'Liberation Mono', monospace\""), -1) << Str(text);
    // The Symbol face's text is Unicode: alpha, not "a".
    EXPECT_NE(text.indexOf("serif\" font-size=\"11\" fill=\"#000000\">\xCE\xB1</text>"), -1) << Str(text);
}

} // namespace
