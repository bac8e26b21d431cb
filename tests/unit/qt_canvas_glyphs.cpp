// The Qt canvas hands most runs to the painter as ready glyphs rather than as text. Its
// pictures must stay those of QPainter::drawText: every case here is drawn both ways and
// compared pixel for pixel, including the runs that have to fall back to drawText.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "tessarel/qt/QtCanvas.h"
#include "tessarel/qt/QtColor.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/qt/QtText.h"
#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

namespace {

struct TGlyphCase {
    const char* Name;
    const char* Face;
    std::int32_t Height;
    TFontStyles Style;
    std::string Bytes; // code page 1251, or Symbol bytes in the Symbol face
};

void PrintTo(const TGlyphCase& c, std::ostream* os) { *os << c.Name; }

std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8, 1251); }

std::vector<TGlyphCase> Cases()
{
    return {
        {"Latin", "MS Sans Serif", -11, 0, "E=mc2 + sin(x), (a + 3)*b"},
        {"Cyrillic with blanks and digits", "Arial", -13, 0, Ansi("скорость 5 м/с, где t")},
        {"Cyrillic and Latin in one run", "Arial", -16, fsBold, Ansi("масса m = 3 кг")},
        {"Symbol face reads Greek", "Symbol", -16, 0, "abgd W = 2p r \xE5\xF2\xA5"},
        {"bold italic serif", "Times New Roman", -18, fsBold | fsItalic, "Fx(t) = 0.77"},
        {"fixed pitch", "Courier New", -13, 0, "lim f(x) 123"},
        {"small", "Arial", -7, 0, "147 xyz"},
        {"underlined", "Arial", -13, fsUnderline, Ansi("sin x под чертой")},
        {"struck out", "Arial", -13, fsStrikeOut, "abc def"},
        {"no-break space, soft hyphen, euro", "Arial", -13, 0, "a\xA0" "b\xAD" "c\x88"},
        {"bytes of fallback faces", "Symbol", -13, 0, "a\x80\xF0\xFF" "b"},
        {"controls", "Arial", -13, 0, std::string("a\x01\tb\x7F", 5)},
    };
}

TFont MakeFont(const TGlyphCase& c)
{
    TFont f;
    f.SetName(c.Face);
    f.SetHeight(c.Height);
    f.SetStyle(c.Style);
    f.SetColor(clNavy);
    return f;
}

// The picture of one case: drawn by the canvas, or by drawText as the canvas used to.
QImage Draw(const TGlyphCase& c, bool ours, const std::function<void(QPainter&)>& setUp = {})
{
    QImage image(260, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (setUp)
        setUp(painter);
    const TFont font = MakeFont(c);
    if (ours) {
        TQtCanvas canvas(painter);
        canvas.Brush().Style = TBrushStyle::bsClear;
        canvas.Font() = font;
        canvas.TextOut(3, 4, c.Bytes);
        canvas.TextOut(canvas.PenPos().X, 4, c.Bytes); // a run that starts where one ended
    } else {
        const TQtFont& qt = QtFont(font);
        const std::int32_t advance = qt.Advance(c.Bytes);
        painter.setFont(qt.Font());
        painter.setPen(ToQColor(font.Color()));
        painter.drawText(QPointF(3, 4 + qt.Ascent()), ToQString(c.Bytes, font));
        painter.drawText(QPointF(3 + advance, 4 + qt.Ascent()), ToQString(c.Bytes, font));
    }
    return image;
}

class QtCanvasGlyphs : public ::testing::TestWithParam<TGlyphCase> {};

TEST_P(QtCanvasGlyphs, DrawExactlyWhatDrawTextDraws)
{
    const QImage ours = Draw(GetParam(), true);
    EXPECT_EQ(ours, Draw(GetParam(), false));
    EXPECT_NE(ours, QImage(Draw({"", "Arial", -13, 0, ""}, true))) << "drew nothing";
}

TEST_P(QtCanvasGlyphs, TranslatedAndScaledPaintersToo)
{
    const auto translated = [](QPainter& p) { p.translate(7, 3); };
    EXPECT_EQ(Draw(GetParam(), true, translated), Draw(GetParam(), false, translated));
    const auto scaled = [](QPainter& p) { p.scale(1.5, 1.5); };
    EXPECT_EQ(Draw(GetParam(), true, scaled), Draw(GetParam(), false, scaled));
}

// One canvas over runs of many faces and sizes in turn, as a pass draws them, ANSI and
// UTF-8 runs mixed: each run in its own face, whichever face the run before it had.
TEST(QtCanvasGlyphRuns, RunsOfDifferentFacesInTurnOnOneCanvas)
{
    const std::vector<TGlyphCase> cases = Cases();
    struct TTurn {
        const TGlyphCase* Case;
        bool Utf8;
    };
    const std::vector<TTurn> order = {{&cases[0], false}, {&cases[3], false}, {&cases[4], false}, {&cases[0], false},
                                      {&cases[4], true},  {&cases[0], false}, {&cases[2], true},  {&cases[2], false},
                                      {&cases[5], false}, {&cases[6], false}, {&cases[0], false}};
    const auto draw = [&](bool ours) {
        QImage image(400, 24 * static_cast<int>(order.size()), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        canvas.Brush().Style = TBrushStyle::bsClear;
        std::int32_t y = 2;
        for (const TTurn& turn : order) {
            const TFont font = MakeFont(*turn.Case);
            const std::string utf8 = AnsiToUtf8(turn.Case->Bytes, 1251);
            if (ours) {
                canvas.Font() = font;
                canvas.SetTextEncoding(turn.Utf8 ? TTextEncoding::teUtf8 : TTextEncoding::teAnsi);
                canvas.TextOut(3, y, turn.Utf8 ? utf8 : turn.Case->Bytes);
            } else {
                const TQtFont& qt = QtFont(font);
                painter.setFont(qt.Font());
                painter.setPen(ToQColor(font.Color()));
                painter.drawText(QPointF(3, y + qt.Ascent()), turn.Utf8 ? QString::fromStdString(utf8)
                                                                         : ToQString(turn.Case->Bytes, font));
            }
            y += 24;
        }
        return image;
    };
    EXPECT_EQ(draw(true), draw(false));
}

// A font maps the characters its own face holds all at once and asks Qt's layout only
// about the others: either way every byte must take the face and glyph that Qt's layout
// gives the character by itself, which is what drawText draws.
TEST(QtFontGlyphs, EveryByteTakesTheGlyphOfQtsOwnLayout)
{
    struct TFontCase {
        const char* Face;
        std::int32_t Height;
        TFontStyles Style;
        TFontCharset Charset;
    };
    const TFontCase fonts[] = {
        {"MS Sans Serif", -11, 0, DEFAULT_CHARSET},   {"Arial", -13, fsBold, DEFAULT_CHARSET},
        {"Times New Roman", -16, fsItalic, GREEK_CHARSET}, {"Courier New", -9, fsBold | fsItalic, EASTEUROPE_CHARSET},
        {"Symbol", -16, 0, DEFAULT_CHARSET},          {"Symbol", -11, fsBold, SYMBOL_CHARSET},
        {"Arial", -40, 0, TURKISH_CHARSET},           {"No Such Face", -12, 0, DEFAULT_CHARSET},
    };
    std::vector<quint32> glyphs;
    std::vector<QPointF> offsets;
    for (const TFontCase& c : fonts) {
        TFont f;
        f.SetName(c.Face);
        f.SetHeight(c.Height);
        f.SetStyle(c.Style);
        f.SetCharset(c.Charset);
        ClearQtFontCache(); // the first glyph a font is asked for maps its face at once
        const TQtFont& font = QtFont(f);
        int mapped = 0;
        for (int b = 0x20; b < 0x100; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const QRawFont* face = font.Glyphs(byte, glyphs, offsets);
            if (!face)
                continue;
            ++mapped;
            QTextLayout layout(QString(QChar(font.Chars()[static_cast<std::size_t>(b)])), font.Font());
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            ASSERT_EQ(runs.size(), 1) << c.Face << " byte " << b;
            EXPECT_TRUE(runs.front().rawFont() == *face) << c.Face << " byte " << b;
            EXPECT_EQ(runs.front().glyphIndexes(), QList<quint32>{glyphs.front()}) << c.Face << " byte " << b;
        }
        EXPECT_GT(mapped, 150) << c.Face << ": most bytes go as glyphs";
    }
    ClearQtFontCache();
}

INSTANTIATE_TEST_SUITE_P(Runs, QtCanvasGlyphs, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.Name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
