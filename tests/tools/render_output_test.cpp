// tessarel-render's outputs: whole pictures (--fit), finer pictures (--scale), PDF,
// standard output, the version and the manual page.

#include "render_run.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

namespace {

QImage LoadPng(const QString& path)
{
    QImage image;
    EXPECT_TRUE(image.load(path, "PNG")) << path.toStdString();
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool RowHasInk(const QImage& image, int y)
{
    for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 200)
            return true;
    return false;
}

QRect InkRect(const QImage& image)
{
    QRect rect;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                rect |= QRect(x, y, 1, 1);
    return rect;
}

TEST(RenderFit, ThePictureHoldsEveryPixelOfInk)
{
    struct TCase {
        const char* Caption;
        bool ReachesAbove; // ink above the label's top edge
    };
    const TCase cases[] = {
        {"E=mc<sup>2</sup>", true},
        {"<font size=\"14\">v = \\frac{{d}{t}}</font>", true},
        {"abc", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Caption);
        QTemporaryDir dir;
        const QString plain = dir.filePath("plain.png"), fit = dir.filePath("fit.png");
        const QStringList colours{"--background", "white", "--color", "black"};
        const TRun base = Render(QStringList{"--trace", "-o", plain} + colours + QStringList{c.Caption});
        const TRun fitted = Render(QStringList{"--trace", "--fit", "--padding", "2", "-o", fit} + colours + QStringList{c.Caption});
        ASSERT_EQ(base.ExitCode, 0) << Str(base.Err);
        ASSERT_EQ(fitted.ExitCode, 0) << Str(fitted.Err);
        // The label's geometry and the trace stay; only the size object gains the ink box.
        ASSERT_EQ(base.Lines.size(), fitted.Lines.size());
        for (std::size_t i = 0; i + 1 < base.Lines.size(); ++i)
            EXPECT_EQ(Str(base.Lines[i]), Str(fitted.Lines[i]));
        const QJsonObject size = fitted.Trace.back();
        EXPECT_FALSE(base.Trace.back().contains("ink"));
        EXPECT_EQ(size["width"], base.Trace.back()["width"]);
        EXPECT_EQ(size["height"], base.Trace.back()["height"]);
        const QJsonObject ink = size["ink"].toObject();
        ASSERT_FALSE(ink.isEmpty()) << Str(fitted.Lines.back());
        EXPECT_EQ(ink["top"].toInt() < 0, c.ReachesAbove) << Str(fitted.Lines.back());

        // The picture: the union of the label and the ink box, two pixels around it.
        const int left = std::min(0, ink["left"].toInt()), top = std::min(0, ink["top"].toInt());
        const int right = std::max(size["width"].toInt(), ink["right"].toInt());
        const int bottom = std::max(size["height"].toInt(), ink["bottom"].toInt());
        const QImage image = LoadPng(fit);
        EXPECT_EQ(image.size(), QSize(right - left + 4, bottom - top + 4));
        // The ink box is tight: ink on its top row, none above it.
        const int inkTop = ink["top"].toInt() - top + 2;
        EXPECT_TRUE(RowHasInk(image, inkTop));
        EXPECT_FALSE(RowHasInk(image, inkTop - 1));
        // The label's own picture sits unchanged inside it.
        const QImage label = LoadPng(plain);
        EXPECT_EQ(image.copy(2 - left, 2 - top, label.width(), label.height()), label);
        if (c.ReachesAbove) // the plain picture lost the top of the ink
            EXPECT_LT(DarkPixels(label), DarkPixels(image));
    }
    // Padding alone frames the label as it is.
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.png"), padded = dir.filePath("padded.png");
    ASSERT_EQ(Render({"-o", plain, "--transparent", "abc"}).ExitCode, 0);
    ASSERT_EQ(Render({"-o", padded, "--transparent", "--padding", "3", "abc"}).ExitCode, 0);
    const QImage label = LoadPng(plain), framed = LoadPng(padded);
    EXPECT_EQ(framed.size(), label.size() + QSize(6, 6));
    EXPECT_EQ(framed.copy(3, 3, label.width(), label.height()), label);
    EXPECT_EQ(qAlpha(framed.pixel(0, 0)), 0);
}

// --fit --padding 0 cuts nothing at any scale: the same ink as with a padding around it
// (2 label pixels, with the label's origin on a whole device pixel either way), in both
// typesettings, with descenders, round letters' overshoots and italic overhangs at the
// edges. The ink the trace reports is the picture's: its inked pixels, rounded outwards to
// label pixels. And the fine box holds the ink by itself at every whole scale.
TEST(RenderFit, NothingCutAtAnyScale)
{
    QTemporaryDir dir;
    const QString tight = dir.filePath("tight.png"), padded = dir.filePath("padded.png");
    const auto inkSum = [](const QImage& image) {
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qAlpha(image.pixel(x, y));
        return sum;
    };
    const auto inked = [](const QImage& image) {
        QRect rect;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    rect |= QRect(x, y, 1, 1);
        return rect;
    };
    struct TCase {
        const char* Name;
        QStringList Args;
        const char* Caption;
    };
    // Faces and sizes whose edges a search at 1x missed by a device pixel, and fractions
    // whose denominator's overshoot hinting at 1x hides.
    const char* const pairs = "<i>AV Wa To Ту</i> AV Wa To Ту";
    const TCase cases[] = {
        {"kerned pairs", {"--utf8", "--font", "Times New Roman", "--font-height", "-32"}, pairs},
        {"kerned pairs, sans", {"--utf8", "--font", "Arial", "--font-height", "-19"}, pairs},
        {"fraction", {"--font", "Liberation Serif", "--font-height", "-20"}, "H \\frac{{<i>a</i>}{<i>b</i>}}"},
        {"structured fraction",
         {"--utf8", "--syntax", "structured", "--font", "Latin Modern Roman", "--font-height", "-20"},
         "<font color=\"red\">H</font> \\frac{{<i>a</i>}{<i>b</i>}}"},
        {"scripts", {}, "E=mc<sup>2</sup> + <i>x</i><sub>i</sub>"},
    };
    for (const TCase& c : cases) {
        for (const char* typeset : {"classic", "fine"}) {
            for (const double scale : {1.0, 1.25, 1.5, 2.0, 2.5, 3.0, 4.0}) {
                SCOPED_TRACE(std::string(c.Name) + ", " + typeset + " at " + QString::number(scale).toStdString());
                const QStringList common = QStringList{"--fit", "--transparent", "--typeset", typeset, "--scale",
                                                       QString::number(scale)} +
                                           c.Args + QStringList{QString::fromUtf8(c.Caption)};
                const TRun a = Render(QStringList{"--trace", "--padding", "0", "-o", tight} + common);
                const TRun b = Render(QStringList{"--padding", "2", "-o", padded} + common);
                ASSERT_EQ(a.ExitCode, 0) << Str(a.Err);
                ASSERT_EQ(b.ExitCode, 0) << Str(b.Err);
                const QImage picture = LoadPng(tight);
                EXPECT_EQ(inkSum(LoadPng(padded)), inkSum(picture));

                const QJsonObject size = a.Trace.back();
                const QJsonObject ink = size["ink"].toObject();
                ASSERT_FALSE(ink.isEmpty()) << Str(a.Lines.back());
                const int width = size["width"].toInt(), height = size["height"].toInt();
                const int left = std::min(0, ink["left"].toInt()), top = std::min(0, ink["top"].toInt());
                const int right = std::max(width, ink["right"].toInt()), bottom = std::max(height, ink["bottom"].toInt());
                // The label's origin on a whole device pixel, the picture around it.
                const auto up = [&](double v) { return static_cast<int>(std::ceil(v * scale)); };
                const int originX = up(-left), originY = up(-top);
                EXPECT_EQ(picture.size(), QSize(originX + up(right), originY + up(bottom)));
                const QRect pixels = inked(picture);
                const auto down = [&](int v) { return static_cast<int>(std::floor(static_cast<double>(v) / scale)); };
                const auto out = [&](int v) { return static_cast<int>(std::ceil(static_cast<double>(v) / scale)); };
                EXPECT_EQ(down(pixels.left() - originX), ink["left"].toInt());
                EXPECT_EQ(down(pixels.top() - originY), ink["top"].toInt());
                EXPECT_EQ(out(pixels.right() + 1 - originX), ink["right"].toInt());
                EXPECT_EQ(out(pixels.bottom() + 1 - originY), ink["bottom"].toInt());

                const bool fine = std::string(typeset) == "fine" || c.Args.contains("structured");
                if (fine && scale == std::floor(scale)) {
                    EXPECT_GE(ink["left"].toInt(), 0) << Str(a.Lines.back());
                    EXPECT_GE(ink["top"].toInt(), 0) << Str(a.Lines.back());
                    EXPECT_LE(ink["right"].toInt(), width) << Str(a.Lines.back());
                    EXPECT_LE(ink["bottom"].toInt(), height) << Str(a.Lines.back());
                }
            }
        }
    }
}

TEST(RenderScale, TwiceAsFineWithTheSameLayout)
{
    QTemporaryDir dir;
    const QString one = dir.filePath("one.png"), two = dir.filePath("two.png");
    const QString caption = "x<sub>i</sub> + \\frac{{1}{2}}";
    const TRun a = Render({"--trace", "-o", one, "--background", "white", "--color", "black", caption});
    const TRun b = Render({"--trace", "-o", two, "--scale", "2", "--background", "white", "--color", "black", caption});
    ASSERT_EQ(a.ExitCode, 0) << Str(a.Err);
    ASSERT_EQ(b.ExitCode, 0) << Str(b.Err);
    EXPECT_EQ(a.Out, b.Out); // the layout in logical pixels
    const QImage small = LoadPng(one), large = LoadPng(two);
    EXPECT_EQ(large.size(), small.size() * 2);
    EXPECT_EQ(large.dotsPerMeterX(), 7559); // 192 dpi
    EXPECT_EQ(small.dotsPerMeterX(), 3780); // 96 dpi
    // Drawn finer, not blown up: the ink where the small picture has it, at twice the
    // place, with finer steps than two pixels; and the bar is two rows of pixels at twice
    // its row.
    const QRect smallInk = InkRect(small), largeInk = InkRect(large);
    EXPECT_NEAR(largeInk.left(), 2 * smallInk.left(), 2);
    EXPECT_NEAR(largeInk.top(), 2 * smallInk.top(), 2);
    EXPECT_NEAR(largeInk.right(), 2 * smallInk.right() + 1, 2);
    EXPECT_NEAR(largeInk.bottom(), 2 * smallInk.bottom() + 1, 2);
    int fineBlocks = 0; // blocks of 2 x 2 pixels that are not one pixel blown up
    for (int y = 0; y + 1 < large.height(); y += 2)
        for (int x = 0; x + 1 < large.width(); x += 2)
            fineBlocks += large.pixel(x, y) != large.pixel(x + 1, y) || large.pixel(x, y) != large.pixel(x, y + 1) ||
                          large.pixel(x, y) != large.pixel(x + 1, y + 1);
    EXPECT_GT(fineBlocks, 40);
    const auto line = Ops(a, "line");
    ASSERT_EQ(line.size(), 1u);
    const int barY = line[0]["from"].toArray()[1].toInt(), barX = line[0]["from"].toArray()[0].toInt();
    EXPECT_LT(qGray(large.pixel(2 * barX + 2, 2 * barY)), 96);
    EXPECT_LT(qGray(large.pixel(2 * barX + 2, 2 * barY + 1)), 96);
}

QByteArray RunTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

TEST(RenderPdf, VectorTextWithEmbeddedFonts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("formula.pdf");
    const TRun run = Render({"--trace", "-o", path, "E=mc<sup>2</sup> \xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C <i>x</i>"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    const QString text = QString::fromUtf8(RunTool("pdftotext", {path, "-"}));
    EXPECT_TRUE(text.contains("E=mc")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C"))) << text.toStdString();
    // Every font is embedded.
    const QStringList fonts = QString::fromUtf8(RunTool("pdffonts", {path})).split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(fonts.isEmpty());
    for (const QString& font : fonts)
        EXPECT_TRUE(font.contains(QRegularExpression("\\byes\\s+(yes|no)\\s+(yes|no)\\s+\\d+"))) << font.toStdString();
    // One page of the label's size: 96 pixels an inch, 72 points.
    const auto size = Ops(run, "size").back();
    const QString info = QString::fromUtf8(RunTool("pdfinfo", {path}));
    const QRegularExpressionMatch m = QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts").match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    EXPECT_NEAR(m.captured(1).toDouble(), size["width"].toInt() * 0.75, 0.5);
    EXPECT_NEAR(m.captured(2).toDouble(), size["height"].toInt() * 0.75, 0.5);
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\b")));
}

// The Symbol face's text reads as the Greek letters and signs it shows, a bold run once,
// and the page looks as the PNG does (rasterised by pdftoppm at the same resolution).
TEST(RenderPdf, SymbolTextReadsAsItLooks)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("symbol.pdf"), png = dir.filePath("symbol.png");
    struct TCase {
        const char* Encoding;
        const char* Caption;
        const char* Text;
    };
    const TCase cases[] = {
        {"", "<font face=\"symbol\">w</font> = 2<font face=\"symbol\">p</font>f, "
                  "<b><font face=\"symbol\">DW</font></b> <font face=\"symbol\">S</font>x<font "
                  "face=\"symbol\">&#179;</font>0",
         "\u03C9=2\u03C0f,\u0394\u03A9\u03A3x\u22650"},
        // In a Unicode caption the Symbol face's letters read as what they show too, the
        // text beside them (Cyrillic from the fallback face) once.
        {"--utf8", "<font face=\"symbol\">w</font> = 2<font face=\"symbol\">p</font>f, "
                   "<b><font face=\"symbol\">DW</font></b> <font face=\"symbol\">S</font>x ж",
         "\u03C9=2\u03C0f,\u0394\u03A9\u03A3x\u0436"},
    };
    for (const TCase& c : cases) {
        for (const char* typeset : {"classic", "fine"}) {
            SCOPED_TRACE(std::string(c.Encoding) + " " + typeset);
            QStringList common{"--typeset", typeset, "--background", "white", "--font-height", "-24",
                               QString::fromUtf8(c.Caption)};
            if (*c.Encoding)
                common.prepend(c.Encoding);
            ASSERT_EQ(Render(QStringList{"-o", pdf} + common).ExitCode, 0);
            ASSERT_EQ(Render(QStringList{"-o", png} + common).ExitCode, 0);
            // (pdftotext puts blanks where it sees gaps: they are left out of the comparison.)
            const QString text = QString::fromUtf8(RunTool("pdftotext", {pdf, "-"})).remove(QRegularExpression("\\s"));
            EXPECT_EQ(text, QString::fromUtf8(c.Text)) << text.toStdString();
            RunTool("pdftoppm", {"-r", "96", "-png", "-singlefile", pdf, dir.filePath("page")});
            const QImage page = LoadPng(dir.filePath("page.png")), picture = LoadPng(png);
            // pdftoppm rounds the page's size up.
            ASSERT_LE(page.width() - picture.width(), 1);
            ASSERT_LE(page.height() - picture.height(), 1);
            EXPECT_LE(UnexplainedPixels(page.copy(0, 0, picture.width(), picture.height()), picture), 24);
        }
    }
}

TEST(RenderStandardOutput, EveryFormat)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("same.png");
    ASSERT_EQ(Render({"-o", file, "E=mc<sup>2</sup>"}).ExitCode, 0);
    QFile png(file);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));

    const TRun asPng = Render({"-o", "-", "--format", "png", "E=mc<sup>2</sup>"});
    ASSERT_EQ(asPng.ExitCode, 0) << Str(asPng.Err);
    EXPECT_EQ(asPng.Out, png.readAll()); // the same bytes as the file

    const TRun asSvg = Render({"-o", "-", "--format=svg", "E=mc<sup>2</sup>"});
    ASSERT_EQ(asSvg.ExitCode, 0) << Str(asSvg.Err);
    EXPECT_TRUE(asSvg.Out.startsWith("<?xml")) << Str(asSvg.Out.left(100));
    EXPECT_EQ(SvgCharacters(asSvg.Out), "E=mc2");

    const TRun asPdf = Render({"-o", "-", "--format", "pdf", "E=mc<sup>2</sup>"});
    ASSERT_EQ(asPdf.ExitCode, 0) << Str(asPdf.Err);
    EXPECT_TRUE(asPdf.Out.startsWith("%PDF-"));
    EXPECT_TRUE(asPdf.Out.trimmed().endsWith("%%EOF"));

    // --format also names the format of a file whatever its name.
    const QString named = dir.filePath("picture");
    ASSERT_EQ(Render({"-o", named, "--format", "svg", "x"}).ExitCode, 0);
    QFile svg(named);
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().startsWith("<?xml"));
}

TEST(RenderUsage, VersionIsTheProjectVersion)
{
    const TRun run = Render({"--version"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(Str(run.Out), std::string("tessarel-render ") + TESSAREL_VERSION + "\n");
}

TEST(RenderUsage, TheManualPageSaysWhatHelpSays)
{
    const TRun help = Render({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    QProcess man;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MANWIDTH", "80");
    env.insert("MAN_KEEP_FORMATTING", "0");
    man.setProcessEnvironment(env);
    man.start("man", {"-l", TESSAREL_RENDER_MAN});
    ASSERT_TRUE(man.waitForFinished(30000));
    ASSERT_EQ(man.exitCode(), 0) << man.readAllStandardError().toStdString();
    // Without the overstrikes of bold type and hyphens joined, as a reader sees it.
    QString page = QString::fromUtf8(man.readAllStandardOutput());
    page.remove(QRegularExpression(".\b"));
    page.replace(QRegularExpression(QString::fromUtf8("[\xE2\x80\x90-]\\s*\\n\\s*")), "-");
    page = page.simplified();
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "INPUT", "LABEL", "OUTPUT", "EXIT STATUS"})
        EXPECT_TRUE(page.contains(heading)) << heading;
    // Every option of --help, and every word of it, in the same order.
    const QString helpText = QString::fromUtf8(help.Out);
    const QStringList words = helpText.mid(helpText.indexOf('\n')).simplified().split(' '); // the synopsis aside
    qsizetype at = 0;
    for (QString word : words) {
        if (word.contains('-') || word.contains('\\'))
            continue; // roff escapes these
        if (word.endsWith(':'))
            word.chop(1); // "Input:" is the heading INPUT
        const qsizetype found = page.indexOf(word, at, Qt::CaseInsensitive); // headings are upper case
        ASSERT_NE(found, -1) << "\"" << word.toStdString() << "\" of --help is not in the page after " << at;
        at = found;
    }
    for (const QRegularExpressionMatch& option :
         QRegularExpression("^  (-[-a-z]+)", QRegularExpression::MultilineOption).globalMatch(QString::fromUtf8(help.Out)))
        EXPECT_TRUE(page.contains(option.captured(1))) << option.captured(1).toStdString();
}

} // namespace
