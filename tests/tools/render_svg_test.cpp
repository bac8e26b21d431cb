// tessarel-render's SVG: well-formed XML whatever the caption holds, exact coordinates,
// fonts a renderer knows, and a picture that looks like the PNG of the same caption.

#include "render_run.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <vector>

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
    ASSERT_EQ(Render({"-o", svg, "a<font face=\"symbol\">a2</font><font face=\"Times New Roman\">t</font>"
                                 "<font face=\"Courier New\">c</font>"})
                  .ExitCode,
              0);
    const QByteArray text = ReadAll(svg);
    EXPECT_EQ(text.indexOf('['), -1) << "no Qt foundry in brackets";
    EXPECT_NE(text.indexOf("font-family=\"'Liberation Sans', sans-serif\""), -1) << Str(text);
    // A digit the Symbol face maps as itself, then the fallback face.
    EXPECT_NE(text.indexOf("font-family=\"'Standard Symbols PS', 'Liberation Serif', serif\""), -1) << Str(text);
    EXPECT_NE(text.indexOf("font-family=\"'Liberation Serif', serif\""), -1) << Str(text);
    EXPECT_NE(text.indexOf("font-family=\"'Liberation Mono', monospace\""), -1) << Str(text);
    // The Symbol face's text is Unicode: alpha, not "a".
    EXPECT_EQ(SvgCharacters(text), QString::fromUtf8("a\xCE\xB1" "2tc"));
}

// The mean difference of two pictures of one size, in 1/255 of a channel.
double MeanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// Text-mode SVG, rasterised, against the PNG of the same caption (16 pixels, 12 points).
// The PNG's glyphs are hinted and librsvg's are not, which alone costs several 255ths at
// 1x: there text must come as close to the PNG as the outlines of the same glyphs do
// (whatever text adds is a misplaced glyph or another face); at 2x, where hinting moves
// edges by a fraction of a pixel, within 3/255.
TEST(RenderSvg, TextRasterisedMatchesThePng)
{
    struct TCase {
        const char* Caption;
        QStringList Options;
    };
    const TCase cases[] = {
        {"<i>AV Wa To \xD0\xA2\xD1\x83</i> AV Wa To \xD0\xA2\xD1\x83", {}}, // kerned pairs in fine runs
        {"<i>AV Wa To</i> \\frac{{<i>T</i>}{2}}", {"--font", "Times New Roman"}},
        // Greek, signs and digits of the Symbol face (x, the two phis, the degree sign)
        {"<font face=\"symbol\">a</font><sub>1</sub> + <font face=\"symbol\">b W S p &#180; f j 12</font> = 90&#176;", {}},
        {"<b>\xD0\xA1\xD0\xB8\xD0\xBB\xD0\xB0</b>: <i>F</i> = <b><font face=\"symbol\">DW 12</font></b> <b>bold</b>", {}},
        {"<u>\xD0\x9E\xD1\x82\xD0\xB2\xD0\xB5\xD1\x82: <i>x</i><sub>1</sub> = 5 \xD1\x81\xD0\xBC<sup>2</sup></u>", {}},
        {"\\frac{{1}{2}} + \\frac{{<i>x</i>}{<i>T</i>}}", {}},
        // Cyrillic, Greek, combining marks; Hebrew with points, right to left; Arabic, joined
        {"\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C \xCE\xB1\xCE\xB2\xCE\xB3 e&#769; a&#776;&#803; <u>\xD0\x81\xD0\xB6</u>", {"--utf8"}},
        {"\xD7\xA9\xD6\xB8\xD7\x81\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D abc \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", {"--utf8"}},
    };
    for (const TCase& c : cases) {
        for (const char* typeset : {"classic", "fine"}) {
            for (const char* scale : {"1", "2"}) {
                const QStringList options = QStringList{"--font-height", "-16"} + c.Options +
                                            QStringList{"--typeset", typeset, "--scale", scale};
                SCOPED_TRACE(std::string(c.Caption) + " " + options.join(' ').toStdString());
                const TPair text = RenderBoth(QString::fromUtf8(c.Caption), options, "text");
                const TPair paths = RenderBoth(QString::fromUtf8(c.Caption), options, "paths");
                ASSERT_EQ(text.Svg.size(), text.Png.size());
                const double textDifference = MeanDifference(text.Svg, text.Png);
                EXPECT_LE(textDifference, MeanDifference(paths.Svg, paths.Png) + 0.25);
                if (QString(scale) == "2") {
                    EXPECT_LE(textDifference, 3.0);
                }
            }
        }
    }
}

// UTF-8 captions: every cluster (a character with its marks) in an element of its own, at
// the place the PNG draws it; the text in the order of the caption, right-to-left runs
// included; a cluster a viewer cannot set alone (letters joined to their neighbours) as
// outlines under its invisible characters.
TEST(RenderSvg, Utf8CaptionsKeepTheirTextClusterByCluster)
{
    const QString hebrew = QString::fromUtf8("\xD7\xA9\xD6\xB8\xD7\x81\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D"); // shalom, pointed
    const QString arabic = QString::fromUtf8("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85");                     // salam
    const QString caption = hebrew + " e\u0301 " + arabic;
    for (const char* typeset : {"classic", "fine"}) {
        SCOPED_TRACE(typeset);
        const TPair pair = RenderBoth(caption, {"--utf8", "--typeset", typeset, "--font-height", "-24"});
        EXPECT_EQ(SvgCharacters(pair.SvgText), caption) << Str(pair.SvgText);
        struct TSpan {
            QString Text;
            double X;
            bool Shown;
        };
        std::vector<TSpan> spans;
        QXmlStreamReader reader(pair.SvgText);
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("tspan"))
                continue;
            const auto attributes = reader.attributes();
            const bool shown = attributes.value("fill") != QLatin1String("none");
            const double x = attributes.value("x").toDouble();
            spans.push_back({reader.readElementText(), x, shown});
        }
        auto find = [&](const QString& text) {
            const auto it = std::find_if(spans.begin(), spans.end(), [&](const TSpan& s) { return s.Text == text; });
            return it == spans.end() ? nullptr : &*it;
        };
        // Marks with their base; the Hebrew drawn from right to left, shown as text.
        ASSERT_NE(find("e\u0301"), nullptr);
        const QStringList letters{hebrew.mid(0, 3), hebrew.mid(3, 1), hebrew.mid(4, 2), hebrew.mid(6, 1)};
        for (qsizetype i = 0; i < letters.size(); ++i) {
            const TSpan* letter = find(letters[i]);
            ASSERT_NE(letter, nullptr) << letters[i].toStdString();
            EXPECT_TRUE(letter->Shown);
            if (i > 0) {
                EXPECT_LT(letter->X, find(letters[i - 1])->X) << letters[i].toStdString();
            }
        }
        // Sin and lam join: outlines, their letters invisible over them.
        ASSERT_NE(find(arabic.mid(0, 1)), nullptr);
        EXPECT_FALSE(find(arabic.mid(0, 1))->Shown);
        EXPECT_NE(pair.SvgText.indexOf("<path"), -1);
        EXPECT_LE(UnexplainedPixels(pair.Svg, pair.Png), 16);
    }
}

} // namespace
