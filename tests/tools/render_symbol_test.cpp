// The Symbol face: every byte of the upper half of its encoding draws the glyph its name
// says, and bold is drawn bold although the face has one weight (in fine typesetting
// emboldened, alike in every output).

#include "render_run.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// The upper half of the Symbol encoding: each byte's glyph name; nullptr where the
// encoding leaves the byte undefined (0x80 to 0x9F, 0xF0, 0xFF).
constexpr const char* kUpperHalf[128] = {
    // 0x80 - 0x9F: undefined
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 0xA0
    "Euro", "Upsilon1", "minute", "lessequal", "fraction", "infinity", "florin", "club",
    "diamond", "heart", "spade", "arrowboth", "arrowleft", "arrowup", "arrowright", "arrowdown",
    // 0xB0
    "degree", "plusminus", "second", "greaterequal", "multiply", "proportional", "partialdiff", "bullet",
    "divide", "notequal", "equivalence", "approxequal", "ellipsis", "arrowvertex", "arrowhorizex", "carriagereturn",
    // 0xC0
    "aleph", "Ifraktur", "Rfraktur", "weierstrass", "circlemultiply", "circleplus", "emptyset", "intersection",
    "union", "propersuperset", "reflexsuperset", "notsubset", "propersubset", "reflexsubset", "element", "notelement",
    // 0xD0
    "angle", "gradient", "registerserif", "copyrightserif", "trademarkserif", "product", "radical", "dotmath",
    "logicalnot", "logicaland", "logicalor", "arrowdblboth", "arrowdblleft", "arrowdblup", "arrowdblright", "arrowdbldown",
    // 0xE0
    "lozenge", "angleleft", "registersans", "copyrightsans", "trademarksans", "summation", "parenlefttp", "parenleftex",
    "parenleftbt", "bracketlefttp", "bracketleftex", "bracketleftbt", "bracelefttp", "braceleftmid", "braceleftbt", "braceex",
    // 0xF0
    nullptr, "angleright", "integral", "integraltp", "integralex", "integralbt", "parenrighttp", "parenrightex",
    "parenrightbt", "bracketrighttp", "bracketrightex", "bracketrightbt", "bracerighttp", "bracerightmid", "bracerightbt", nullptr,
};

QString SymbolFontFile()
{
    QProcess match;
    match.start("fc-match", {"-f", "%{file}", "Standard Symbols PS:fontformat=Type 1"});
    match.waitForFinished(30000);
    return QString::fromLocal8Bit(match.readAllStandardOutput());
}

// The ink box of a glyph: its bitmap at the pixel size, as FreeType renders it.
struct TGlyphInk {
    int Width = 0, Height = 0, Dark = 0;
};

TGlyphInk ExpectedInk(FT_Face face, const char* name)
{
    TGlyphInk ink;
    const FT_UInt index = FT_Get_Name_Index(face, const_cast<char*>(name));
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER) != 0)
        return ink;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    int left = bitmap.width, right = -1, top = bitmap.rows, bottom = -1;
    for (unsigned y = 0; y < bitmap.rows; ++y)
        for (unsigned x = 0; x < bitmap.width; ++x)
            if (bitmap.buffer[y * bitmap.pitch + x] >= 128) {
                left = std::min<int>(left, x), right = std::max<int>(right, x);
                top = std::min<int>(top, y), bottom = std::max<int>(bottom, y);
                ++ink.Dark;
            }
    if (right >= 0)
        ink.Width = right - left + 1, ink.Height = bottom - top + 1;
    return ink;
}

TGlyphInk DrawnInk(const QImage& image, int x0, int x1)
{
    TGlyphInk ink;
    int left = x1, right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(x0, 0); x < x1 && x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                ++ink.Dark;
            }
    if (right >= 0)
        ink.Width = right - left + 1, ink.Height = bottom - top + 1;
    return ink;
}

TEST(RenderSymbol, EveryByteOfTheUpperHalfDrawsItsNamedGlyph)
{
    constexpr int kPixels = 48, kCell = 144, kLead = 40;
    const QString fontFile = SymbolFontFile();
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, fontFile.toLocal8Bit().constData(), 0, &face), 0) << fontFile.toStdString();
    FT_Set_Pixel_Sizes(face, 0, kPixels);

    // Every byte in a run of its own, a cell of fixed width each.
    QByteArray caption = "<font face=\"symbol\">";
    for (int b = 0x80; b <= 0xFF; ++b) {
        caption += static_cast<char>(b);
        caption += "<b></b>";
    }
    caption += "</font>";
    QTemporaryDir dir;
    const QString path = dir.filePath("symbol.png");
    const TRun run = Render({"--raw", "--metrics", "mono:" + QString::number(kCell), "--font-height",
                             QString::number(-kPixels), "--background", "white", "--color", "black", "-o", path},
                            caption);
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    QImage image;
    ASSERT_TRUE(image.load(path));
    image = image.convertToFormat(QImage::Format_ARGB32);

    for (int b = 0x80; b <= 0xFF; ++b) {
        const char* name = kUpperHalf[b - 0x80];
        // A glyph may reach left of its cell (the fraction slash): its ink from a little before.
        const TGlyphInk drawn = DrawnInk(image, (b - 0x80) * kCell - kLead, (b - 0x7F) * kCell - kLead);
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b << " " << (name ? name : "(undefined)"));
        if (!name) {
            EXPECT_EQ(drawn.Dark, 0);
            continue;
        }
        const TGlyphInk expected = ExpectedInk(face, name);
        ASSERT_GT(expected.Dark, 0) << "the face has no such glyph";
        // Hinting moves edges by a pixel or so and thickens thin strokes.
        EXPECT_NEAR(drawn.Width, expected.Width, 3);
        EXPECT_NEAR(drawn.Height, expected.Height, 3);
        EXPECT_NEAR(drawn.Dark, expected.Dark, 0.3 * expected.Dark + 12);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST(RenderSymbol, BoldIsDrawnBold)
{
    // The face has one weight; bold must still look bold, and keep the layout.
    QTemporaryDir dir;
    QImage regular, bold;
    const QString r = dir.filePath("r.png"), b = dir.filePath("b.png");
    const TRun a = Render({"--trace", "-o", r, "--background", "white", "--color", "black", "<font face=\"symbol\">abg</font>"});
    const TRun c = Render({"--trace", "-o", b, "--background", "white", "--color", "black", "<b><font face=\"symbol\">abg</font></b>"});
    ASSERT_EQ(a.ExitCode, 0);
    ASSERT_EQ(c.ExitCode, 0);
    ASSERT_TRUE(regular.load(r));
    ASSERT_TRUE(bold.load(b));
    EXPECT_EQ(regular.size(), bold.size());
    EXPECT_GT(DarkPixels(bold), DarkPixels(regular) * 5 / 4);
    EXPECT_EQ(Ops(c, "text")[0]["font"].toObject()["style"].toArray(), QJsonArray{"bold"});
}

// Fine typesetting emboldens the bold: the PNG, the PDF and the SVG of outlines show the
// same smoothed letters at the same advances, and the PDF's text holds each letter once,
// in code-page captions and in UTF-8 ones.
TEST(RenderSymbol, FineBoldIsTheSameInEveryOutput)
{
    QTemporaryDir dir;
    const auto tool = [](const QString& program, const QStringList& args) {
        QProcess process;
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString();
        return process.readAllStandardOutput();
    };
    const QString png = dir.filePath("b.png"), pdf = dir.filePath("b.pdf"), svg = dir.filePath("b.svg");
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "code page");
        QStringList common{"--typeset", "fine", "--background", "white", "--color", "black", "--font-height", "-32",
                           "<b><font face=\"symbol\">DW</font></b> x<b><font face=\"symbol\">S</font></b>"};
        if (utf8)
            common.prepend("--utf8");
        ASSERT_EQ(Render(QStringList{"-o", png} + common).ExitCode, 0);
        ASSERT_EQ(Render(QStringList{"-o", pdf} + common).ExitCode, 0);
        QImage picture;
        ASSERT_TRUE(picture.load(png));
        picture = picture.convertToFormat(QImage::Format_RGB32);

        const QString text = QString::fromUtf8(tool("pdftotext", {pdf, "-"})).remove(QRegularExpression("\\s"));
        EXPECT_EQ(text, QString::fromUtf8("\u0394\u03A9x\u03A3")) << text.toStdString();
        tool("pdftoppm", {"-r", "96", "-png", "-singlefile", pdf, dir.filePath("page")});
        QImage page;
        ASSERT_TRUE(page.load(dir.filePath("page.png")));
        page = page.convertToFormat(QImage::Format_RGB32).copy(0, 0, picture.width(), picture.height());
        EXPECT_LE(UnexplainedPixels(page, picture), 12);

        // SVG of UTF-8 captions is not written (yet).
        if (utf8)
            continue;
        ASSERT_EQ(Render(QStringList{"-o", svg, "--svg-text=paths"} + common).ExitCode, 0);
        QSvgRenderer renderer(svg);
        ASSERT_TRUE(renderer.isValid());
        QImage drawn(picture.size(), QImage::Format_RGB32);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            renderer.render(&painter, QRectF(0, 0, picture.width(), picture.height()));
        }
        EXPECT_LE(UnexplainedPixels(drawn, picture), 12);
    }
}

} // namespace
