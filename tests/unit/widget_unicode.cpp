// Captions in Unicode: setMarkup stores UTF-8, and the mark-up, the layout and the errors
// are those of the ANSI caption; runs are drawn as Unicode text, measured per character.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Ink.h"
#include "RecordingCanvas.h"
#include "tessarel_fixture.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/qt/QtColor.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/qt/QtText.h"
#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

namespace {

std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8, 1251); }

// Where a pass put everything, without the texts: "x,y-end" of each run, then the bars,
// then the label's size (or the error).
std::string Geometry(const TPassOutcome& outcome, const TTessarel& label)
{
    std::string out;
    for (const auto& t : outcome.Canvas.Texts)
        out += std::to_string(t.X) + "," + std::to_string(t.Y) + "-" + std::to_string(t.End) + " ";
    for (const auto& l : outcome.Canvas.Lines)
        out += "bar " + std::to_string(l.From.X) + "," + std::to_string(l.From.Y) + "-" + std::to_string(l.To.X) + " ";
    if (outcome.ErrorClass)
        return out + *outcome.ErrorClass + " " + outcome.ErrorMessage;
    return out + "size " + std::to_string(label.Width()) + "x" + std::to_string(label.Height());
}

class UnicodeMarkupTest : public TessarelTest {
protected:
    TPassOutcome DrawMarkup(const QString& markup)
    {
        try {
            Label.setMarkup(markup);
        } catch (const Exception&) {
        }
        return PaintAgain();
    }

    // The caption as ANSI on a fresh label of the same kind.
    std::string AnsiGeometry(const std::string& caption)
    {
        TFormHost parent;
        TTessarel label(&parent);
        label.SetParent(&parent);
        label.SetMeasuringCanvas(std::make_unique<TRecordingCanvas>(6));
        try {
            label.SetCaption(caption);
        } catch (const Exception&) {
        }
        TPassOutcome outcome;
        try {
            label.PaintOn(outcome.Canvas);
        } catch (const Exception& e) {
            outcome.ErrorClass = e.ClassName();
            outcome.ErrorMessage = e.Message();
        }
        return Geometry(outcome, label);
    }
};

} // namespace

TEST_F(UnicodeMarkupTest, EncodingIsAnsiUntilSetMarkup)
{
    EXPECT_EQ(Label.CaptionEncoding(), TTextEncoding::teAnsi);
    Label.SetCaption(Ansi("Формула"));
    EXPECT_EQ(Label.markup(), QStringLiteral("Формула")) << "an ANSI caption read as Unicode";
    Label.setMarkup(QStringLiteral("α ≤ 中"));
    EXPECT_EQ(Label.CaptionEncoding(), TTextEncoding::teUtf8);
    EXPECT_EQ(Label.Caption(), "α ≤ 中") << "held as UTF-8";
    EXPECT_EQ(Label.markup(), QStringLiteral("α ≤ 中"));
    EXPECT_EQ(Label.property("markup").toString(), QStringLiteral("α ≤ 中"));
    EXPECT_EQ(Label.property("caption").toString(), QStringLiteral("α ≤ 中"));
    EXPECT_TRUE(Label.setProperty("markup", QStringLiteral("<b>β</b>")));
    EXPECT_EQ(Label.Caption(), "<b>β</b>");
}

// The same mark-up in UTF-8 and in ANSI, with one ANSI byte for every character: runs,
// bars, sizes and errors fall on the same places.
TEST_F(UnicodeMarkupTest, LayoutAndErrorsAreThoseOfTheAnsiCaption)
{
    struct TCase {
        const char* Unicode;
        const char* AnsiStandIn; // UTF-8 text written to code page 1251
    };
    const TCase cases[] = {
        {"α<sup>2</sup> + Формула ≤ € 😀 中", "a<sup>2</sup> + Формула = € E Z"},
        {"\\frac{{Δx}{ε<sub>0</sub>}}=中", "\\frac{{Dx}{e<sub>0</sub>}}=Z"},
        {"x<font size=\"14\" color=\"red\">Ω</font>ω<b>ж</b>", "x<font size=\"14\" color=\"red\">W</font>w<b>ж</b>"},
        {"&#945;&#x3B2;β&#60;b&#62;", "&#97;&#x62;b&#60;b&#62;"},
        {"a<b<c</d>ü", "a<b<c</d>u"},
        {"α&#abc;", "a&#abc;"},
        {"中<font size=\"12pt\">x", "Z<font size=\"12pt\">x"},
        {"ж<font color=\"nope\">x", "ж<font color=\"nope\">x"},
        {"<font size=\"12>β\">x", "<font size=\"12>b\">x"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Unicode);
        const TPassOutcome outcome = DrawMarkup(QString::fromUtf8(c.Unicode));
        EXPECT_EQ(Geometry(outcome, Label), AnsiGeometry(Ansi(c.AnsiStandIn)));
    }
}

// A face named in a UTF-8 caption is a Unicode name, drawn in that face, not its bytes read
// in the code page. Disabled until the walk names the face with the caption's encoding
// (font.SetName(value, CaptionEncoding()) where a <font face> tag is read).
TEST_F(UnicodeMarkupTest, FaceNamesOfAUnicodeCaptionAreUnicode)
{
    const TPassOutcome outcome = DrawMarkup(QStringLiteral("a<font face=\"宋体\">b</font><font face=\"Arial\">c</font>"));
    ASSERT_EQ(outcome.Canvas.Texts.size(), 3u);
    EXPECT_EQ(FaceNameToQString(outcome.Canvas.Texts[1].Font), QStringLiteral("宋体"));
    EXPECT_EQ(ToQFont(outcome.Canvas.Texts[1].Font).families().front(), QStringLiteral("宋体"));
    EXPECT_EQ(FaceNameToQString(outcome.Canvas.Texts[2].Font).compare(QStringLiteral("Arial"), Qt::CaseInsensitive), 0);
    EXPECT_EQ(outcome.Canvas.Texts[2].Font.NameEncoding(), TTextEncoding::teAnsi) << "an ASCII name is one face either way";
}

TEST_F(UnicodeMarkupTest, ReferencesStandForUnicodeCharacters)
{
    struct TCase {
        const char* Markup;
        std::string Text; // the run as written, UTF-8; empty for an error
        const char* Error;
    };
    const TCase cases[] = {
        {"&#1040;", "А", nullptr},
        {"&#x1F600;", "😀", nullptr},
        {"a&#0;b", std::string("a\0b", 3), nullptr},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF", nullptr},
        {"&#$D7FF;", "\xED\x9F\xBF", nullptr},
        {"&#55296;", "", "'55296' is not a valid Unicode character"},
        {"&#$DFFF;", "", "'$DFFF' is not a valid Unicode character"},
        {"&#x110000;", "", "'x110000' is not a valid Unicode character"},
        {"&#-1;", "", "'-1' is not a valid Unicode character"},
        {"&#65 ;", "", "'65 ' is not a valid integer value"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Markup);
        const TPassOutcome outcome = DrawMarkup(QString::fromUtf8(c.Markup));
        if (c.Error) {
            EXPECT_EQ(outcome.ErrorClass, "EConvertError");
            EXPECT_EQ(outcome.ErrorMessage, c.Error);
            EXPECT_TRUE(outcome.Canvas.Texts.empty());
            continue;
        }
        ASSERT_EQ(outcome.Canvas.Texts.size(), 1u);
        EXPECT_EQ(outcome.Canvas.Texts[0].Text, c.Text);
        EXPECT_EQ(outcome.Canvas.Texts[0].End, 6 * static_cast<int>(Utf8CharCount(c.Text)));
    }
}

TEST_F(UnicodeMarkupTest, SetCaptionOnAUnicodeLabelStaysUnicode)
{
    Label.setMarkup(QStringLiteral("β"));
    Label.SetCaption("&#946;x");
    EXPECT_EQ(Label.CaptionEncoding(), TTextEncoding::teUtf8);
    const TPassOutcome outcome = PaintAgain();
    ASSERT_EQ(outcome.Canvas.Texts.size(), 1u);
    EXPECT_EQ(outcome.Canvas.Texts[0].Text, "βx");
    Label.SetCaptionEncoding(TTextEncoding::teAnsi);
    EXPECT_EQ(PaintAgain().Canvas.Texts[0].Text, "\xB2x") << "946 mod 256 in ANSI";
}

// ---- Unicode text at the Qt boundary ------------------------------------------------------

TEST(Utf8Text, MalformedBytesEachBecomeOneReplacementCharacter)
{
    struct TCase {
        std::string Bytes;
        std::u16string Text;
    };
    const TCase cases[] = {
        {"a\xC3\xA9z", u"a\u00E9z"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\x80z", u"\uFFFDz"},
        {"\xC0\x80", u"\uFFFD\uFFFD"},             // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},   // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\xE4\xB8", u"\uFFFD\uFFFD"},             // cut short
        {"\xE4z\xB8", u"\uFFFDz\uFFFD"},
        {"a\tb\xC2\x9C", u"a b\uFFFD"},            // as the ANSI tables give them
    };
    TFont font;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bytes);
        EXPECT_EQ(Utf8ToQString(c.Bytes, font), QString::fromStdU16String(c.Text));
    }
}

TEST(Utf8Text, SymbolFaceShowsItsAsciiLettersAsGreek)
{
    TFont symbol;
    symbol.SetName("Symbol");
    EXPECT_EQ(Utf8ToQString("abg pi", symbol), QStringLiteral("αβγ πι"));
    EXPECT_EQ(Utf8ToQString("≤€中", symbol), QStringLiteral("≤€中")) << "other characters are themselves";
}

namespace {

TFont SansFont(std::int32_t height = -16)
{
    TFont font;
    font.SetName("Liberation Sans");
    font.SetHeight(height);
    return font;
}

// Text drawn on a raster image in one TextOut or in pieces, each at the pen the last left.
QImage DrawPieces(const TFont& font, const std::vector<std::string>& pieces, TTextEncoding encoding)
{
    QImage image(400, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    canvas.SetTextEncoding(encoding);
    canvas.Font().Assign(font);
    canvas.Brush().Style = TBrushStyle::bsClear;
    canvas.MoveTo(2, 5);
    for (const std::string& piece : pieces)
        canvas.TextOut(canvas.PenPos().X, 5, piece);
    return image;
}

} // namespace

// The font Qt's text layout shapes the run in: the label's, with every script shaped.
QFont ShapingFont(const TFont& font)
{
    QFont q = QtFont(font).Font();
    q.setStyleStrategy(QFont::PreferDefault);
    return q;
}

// The run as Qt's own text drawing shows it, with the top-left of its cell at (x, y).
QImage DrawnByQtAt(const TFont& font, const std::string& text, int x, int y, int width)
{
    QImage expected(width, 40, QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter painter(&expected);
    painter.setFont(ShapingFont(font));
    painter.setPen(ToQColor(font.Color()));
    painter.drawText(QPointF(x, y + QtFont(font).Ascent()), Utf8ToQString(text, font));
    return expected;
}

// As DrawPieces puts a run.
QImage DrawnByQt(const TFont& font, const std::string& text) { return DrawnByQtAt(font, text, 2, 5, 400); }

TEST(Utf8Text, TextTheCodePageHoldsMeasuresAsItsAnsiBytes)
{
    TMeasuringCanvas utf8, ansi;
    utf8.SetTextEncoding(TTextEncoding::teUtf8);
    utf8.Font().Assign(SansFont());
    ansi.Font().Assign(SansFont());
    EXPECT_EQ(utf8.TextWidth("Формула E=mc2"), ansi.TextWidth(Ansi("Формула E=mc2")));
}

// A run is drawn as Qt's text layout shapes it, where it was measured, also where
// characters come from fallback faces, marks sit on their letters or the run goes right
// to left; text the code page holds draws as its ANSI bytes do.
TEST(Utf8Text, RunsDrawAsQtShapesThemAtTheWidthTheyMeasured)
{
    const TFont font = SansFont();
    for (const std::string text : {"Формула α≤β ⊗ ∀x ⇒ € 😀", "ab\xCC\x81" "c z", "x中y", "a\xCC\x88\xCC\xA3 o\xCC\x82",
                                   "\xD7\x90\xD7\x91 12", "abc\u202Edef\u202C"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DrawPieces(font, {text}, TTextEncoding::teUtf8), DrawnByQt(font, text));
        TMeasuringCanvas measure;
        measure.SetTextEncoding(TTextEncoding::teUtf8);
        measure.Font().Assign(font);
        EXPECT_NEAR(QFontMetricsF(ShapingFont(font)).horizontalAdvance(Utf8ToQString(text, font)), measure.TextWidth(text),
                    0.5);
    }
    const char* ansiText = "Формула: E=mc2, (a + b)";
    EXPECT_EQ(DrawPieces(font, {ansiText}, TTextEncoding::teUtf8), DrawPieces(font, {Ansi(ansiText)}, TTextEncoding::teAnsi));
}

// A combining mark (text in NFD) sits on its letter: the run is as wide as the letter
// alone and its ink lies over it, as the composed letter's does.
TEST(Utf8Text, CombiningMarksSitOnTheirBase)
{
    TMeasuringCanvas measure;
    measure.SetTextEncoding(TTextEncoding::teUtf8);
    measure.Font().Assign(SansFont(-24));
    struct TCase {
        const char* Decomposed;
        const char* Composed;
    };
    for (const TCase c : {TCase{"a\xCC\x88", "ä"}, TCase{"o\xCC\x82x", "ôx"}, TCase{"E\xCC\x81", "É"}}) {
        SCOPED_TRACE(c.Composed);
        EXPECT_EQ(measure.TextWidth(c.Decomposed), measure.TextWidth(c.Composed));
        const std::string base(c.Decomposed, 1);
        EXPECT_EQ(measure.TextWidth(c.Decomposed), measure.TextWidth(base + (c.Decomposed + 3)));
        const TRect mark = measure.InkBounds(c.Decomposed, measure.TextWidth(c.Decomposed));
        const TRect letter = measure.InkBounds(base, measure.TextWidth(base));
        EXPECT_LT(mark.Top, letter.Top) << "the mark above the letter";
        EXPECT_LE(mark.Right, measure.TextWidth(c.Decomposed) + 2) << "and not beside it";
    }
}

// Right to left and bidirectional runs, Arabic joining: the order and shapes of Qt's text
// layout, on a raster image at 1 (where runs go to the painter as glyphs) and on a painter
// scaled 2 times (where they used to go as text) alike.
TEST(Utf8Text, RightToLeftRunsTakeQtsOrderAtEveryScale)
{
    const TFont font = SansFont(-20);
    const auto draw = [&](const std::string& text, double scale, bool ours) {
        QImage image(QSize(200, 40) * scale, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(scale, scale);
        if (ours) {
            TQtCanvas canvas(painter);
            canvas.SetTextEncoding(TTextEncoding::teUtf8);
            canvas.Font().Assign(font);
            canvas.Brush().Style = TBrushStyle::bsClear;
            canvas.TextOut(4, 4, text);
        } else {
            painter.setFont(ShapingFont(font));
            painter.setPen(ToQColor(font.Color()));
            painter.drawText(QPointF(4, 4 + QtFont(font).Ascent()), Utf8ToQString(text, font));
        }
        return image;
    };
    for (const std::string text : {"\xD7\x90\xD7\x91\xD7\x92\xD7\x93", "abc\u202Edef\u202C", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(draw(text, 1, true), draw(text, 1, false));
        EXPECT_EQ(draw(text, 2, true), draw(text, 2, false));
    }
}

// A long run is shaped in chunks and only the chunks that can show are drawn: its visible
// part is what Qt draws of the whole text there, at the width Qt gives the whole.
TEST(Utf8Text, LongRunsDrawTheirVisiblePartAsQtDrawsTheWhole)
{
    const TFont font = SansFont();
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "Формула α≤β a\xCC\x88 ";
    TMeasuringCanvas measure;
    measure.SetTextEncoding(TTextEncoding::teUtf8);
    measure.Font().Assign(font);
    const QString whole = Utf8ToQString(text, font);
    EXPECT_NEAR(measure.TextWidth(text), QFontMetricsF(ShapingFont(font)).horizontalAdvance(whole), 1);
    for (const int x : {2, -100000, -measure.TextWidth(text) + 300}) {
        SCOPED_TRACE(x);
        QImage drawn(400, 40, QImage::Format_RGB32), expected(400, 40, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        expected.fill(Qt::white);
        {
            QPainter painter(&drawn);
            TQtCanvas canvas(painter);
            canvas.SetTextEncoding(TTextEncoding::teUtf8);
            canvas.Font().Assign(font);
            canvas.Brush().Style = TBrushStyle::bsClear;
            canvas.TextOut(x, 5, text);
        }
        {
            QPainter painter(&expected);
            painter.setFont(ShapingFont(font));
            painter.setPen(ToQColor(font.Color()));
            painter.drawText(QPointF(x, 5 + QtFont(font).Ascent()), whole);
        }
        EXPECT_GT(InkPixels(drawn), 100);
        EXPECT_EQ(drawn, expected);
    }
}

TEST(Utf8Text, CharactersTheFaceLacksComeFromFallbackFacesNotAsQuestionMarks)
{
    const QRawFont liberation = QRawFont::fromFont(ToQFont(SansFont()));
    int tried = 0;
    for (const char* text : {"⊗", "∀", "⇒", "ℵ"}) {
        const QString unicode = QString::fromUtf8(text);
        if (liberation.supportsCharacter(unicode.at(0)))
            continue;
        ++tried;
        SCOPED_TRACE(text);
        const QImage drawn = DrawPieces(SansFont(), {text}, TTextEncoding::teUtf8);
        EXPECT_GT(InkPixels(drawn), 0);
        EXPECT_NE(drawn, DrawPieces(SansFont(), {"?"}, TTextEncoding::teAnsi));
    }
    EXPECT_GT(tried, 0) << "no character of the list is missing from the face";
    // The ANSI caption of the same characters had only "?" to give.
    EXPECT_EQ(QStringToAnsi(QStringLiteral("⊗")), "?");
}

TEST(Utf8Text, SymbolFaceDrawsLatinLettersAsTheGreekTheyStandFor)
{
    TFont symbol = SansFont();
    symbol.SetName("Symbol");
    EXPECT_EQ(DrawPieces(symbol, {"abp"}, TTextEncoding::teUtf8), DrawPieces(symbol, {"αβπ"}, TTextEncoding::teUtf8));
    EXPECT_EQ(DrawPieces(symbol, {"abp"}, TTextEncoding::teUtf8), DrawPieces(symbol, {"abp"}, TTextEncoding::teAnsi));
}

// A long run's clusters cost time in proportion to its characters, whatever its script:
// each piece the run is shaped in is laid out once and its glyphs read once, never
// asked for cluster by cluster (each such query walks the whole piece, so that a run of
// 300,000 characters took seconds of them). Counted, not timed: the time is the bench's.
TEST(Utf8Text, ClustersOfALongRunReadEachPieceOnce)
{
    struct TCase {
        const char* Name;
        std::string Piece;
    };
    const TCase utf8[] = {
        {"Cyrillic", "\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C "},
        {"Greek with marks", "\xCE\xB1\xCC\x81\xCE\xB2\xCC\x88\xCE\xB3 \xCE\xB5\xCC\x93 "},
        {"Hebrew with points", "\xD7\xA9\xD6\xB8\xD7\x81\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D "},
        {"Arabic, joined", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 "},
        {"mixed, soft hyphens, a symbol of a fallback face",
         "\xD0\x96 \xCE\xB1\xCC\x81 \xD7\x90\xD7\x91 a\xC2\xAD" "b \xD8\xB3\xD9\x84 \xE2\x88\xAB \xE4\xB8\xAD "},
    };
    for (const TCase& c : utf8) {
        SCOPED_TRACE(c.Name);
        std::string text;
        while (text.size() < 40000)
            text += c.Piece;
        const TQtFont& font = QtFont(SansFont(-24));
        const std::size_t pieces = font.ShapeUtf8(text).Chunks.size();
        ASSERT_GT(pieces, 4u);
        QString string;
        std::vector<TGlyphCluster> clusters;
        const std::uint64_t before = QtClusterGlyphQueries();
        font.LayOutClusters(text, true, false, string, clusters);
        EXPECT_EQ(QtClusterGlyphQueries() - before, pieces);
        EXPECT_GT(clusters.size(), 10000u);
    }
    // A code page of a script Qt shapes is laid out as one string.
    TFont hebrew = SansFont(-24);
    hebrew.SetCharset(HEBREW_CHARSET);
    const TQtFont& font = QtFont(hebrew);
    ASSERT_TRUE(font.LaysOut("\xF9", false, false));
    std::string text;
    while (text.size() < 20000)
        text += "\xF9\xC8\xD1\xEC\xE5\xC9\xED "; // shalom, pointed, in code page 1255
    QString string;
    std::vector<TGlyphCluster> clusters;
    const std::uint64_t before = QtClusterGlyphQueries();
    font.LayOutClusters(text, false, false, string, clusters);
    EXPECT_EQ(QtClusterGlyphQueries() - before, 1u);
    EXPECT_GT(clusters.size(), 10000u);
}
// The clusters a writer of text reads (SVG) are the glyphs the canvas draws, at the same
// places: UTF-8 runs as ShapeUtf8 shapes them (in chunks, when a huge font makes chunks
// short), kerned runs where the kerned layout puts each character; every character in one
// cluster, a mark with its base.

TEST(Utf8Text, ClustersAreTheGlyphsTheRunDraws)
{
    using TGlyph = std::tuple<quint32, long long, long long>; // glyph, x and y in 1/64 pixel
    const auto sorted = [](std::vector<TGlyph> glyphs) {
        std::sort(glyphs.begin(), glyphs.end());
        return glyphs;
    };
    const auto add = [](std::vector<TGlyph>& out, const QGlyphRun& run) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i)
            out.emplace_back(indexes[i], std::llround(positions[i].x() * 64), std::llround(positions[i].y() * 64));
    };
    struct TCase {
        std::int32_t Height;
        std::string Text;
    };
    const std::string hebrew = "\xD7\xA9\xD6\xB8\xD7\x81\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D";
    std::string longRun;
    for (int i = 0; i < 40; ++i)
        longRun += "e\xCC\x81 \xD0\x96";
    // A soft hyphen prints nothing inside a run but has an advance: what follows it stays
    // where the run draws it. Lam-alef is a ligature, one glyph for two clusters.
    const std::string softHyphens = "a\xC2\xAD" "b c\xC2\xAD" "d\xE2\x80\x8D" "e office \xD9\x84\xD8\xA7";
    for (const TCase& c : {TCase{-24, "a\xCC\x88\xCC\xA3 x " + hebrew + " abc \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
                           TCase{-24, softHyphens}, TCase{-1000000, longRun}}) {
        SCOPED_TRACE(c.Height);
        const TQtFont& font = QtFont(SansFont(c.Height));
        std::vector<TGlyph> drawn, clustered;
        const TShapedRun& run = font.ShapeUtf8(c.Text);
        for (const TShapedRun::TPiece& piece : run.Pieces)
            add(drawn, piece.Glyphs);
        QString text;
        std::vector<TGlyphCluster> clusters;
        font.LayOutClusters(c.Text, true, false, text, clusters);
        qsizetype next = 0;
        for (const TGlyphCluster& cluster : clusters) {
            EXPECT_EQ(cluster.From, next);
            EXPECT_GT(cluster.To, cluster.From);
            next = cluster.To;
            for (const QGlyphRun& glyphs : cluster.Glyphs)
                add(clustered, glyphs);
        }
        EXPECT_EQ(next, text.size());
        EXPECT_EQ(sorted(clustered), sorted(drawn));
        if (c.Text == softHyphens) {
            const auto ligature = std::find_if(clusters.begin(), clusters.end(), [&](const TGlyphCluster& k) {
                return text.mid(k.From, k.To - k.From) == QString::fromUtf8("\xD9\x84\xD8\xA7");
            });
            EXPECT_NE(ligature, clusters.end()) << "lam and alef in one cluster, as one glyph shows both";
        }
        if (c.Text != softHyphens && c.Height == -24) {
            const auto mark = std::find_if(clusters.begin(), clusters.end(), [](const TGlyphCluster& k) { return k.From == 0; });
            EXPECT_EQ(mark->To, 3) << "a with its two marks";
        }
    }

    // Kerned: each character where the kerned layout puts it.
    const TQtFont& font = QtFont(SansFont(-32));
    const std::string kerned = "AV Wa To";
    ASSERT_TRUE(font.Kerns(kerned));
    std::vector<std::int64_t> x64;
    font.KernedX64(kerned, x64);
    QString text;
    std::vector<TGlyphCluster> clusters;
    font.LayOutClusters(kerned, false, true, text, clusters);
    ASSERT_EQ(clusters.size(), kerned.size());
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        ASSERT_FALSE(clusters[i].Glyphs.isEmpty()) << i;
        EXPECT_EQ(std::llround(clusters[i].Glyphs.front().positions().front().x() * 64), x64[i]) << i;
    }
}

namespace {

// Canvases for which no label keeps its layout (no metrics key): every painting call
// walks the caption, measures its runs and inks them again.
class TWalkingMeasuringCanvas : public TMeasuringCanvas {
public:
    std::uint64_t MetricsKey() const override { return 0; }
};

class TWalkingQtCanvas : public TQtCanvas {
public:
    using TQtCanvas::TQtCanvas;
    std::uint64_t MetricsKey() const override { return 0; }
};

} // namespace

// A window full of UTF-8 labels painted again shapes none of their runs again, whether a
// pass only lays them out, walks and draws them, or replays kept layouts; and the first
// pass shapes each run once, though it measures, inks and draws it.
TEST(Utf8Text, LabelsPaintedAgainShapeNoRunAgain)
{
    TFormHost parent;
    std::vector<std::unique_ptr<TTessarel>> labels;
    constexpr std::uint64_t kLabels = 300;
    for (std::uint64_t k = 0; k < kLabels; ++k) {
        // A run of its own in every label (the plain font's), the others shared by all.
        const std::string caption = "Путь №" + std::to_string(k) + " за <i>t</i><sup>" + std::to_string(k % 7) +
                                    "</sup> = \\frac{{<i>s</i>}{<b>t</b>}} + α<sub>β</sub>";
        labels.push_back(std::make_unique<TTessarel>(&parent));
        labels.back()->SetParent(&parent);
        labels.back()->SetTransparent(true);
        labels.back()->setMarkup(QString::fromStdString(caption));
    }
    QImage image(400, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    const std::function<void(TTessarel&)> layOut = [](TTessarel& label) {
        TWalkingMeasuringCanvas canvas;
        label.PaintOn(canvas);
    };
    const std::function<void(TTessarel&)> walkAndDraw = [&image](TTessarel& label) {
        QPainter painter(&image);
        TWalkingQtCanvas canvas(painter);
        label.PaintOn(canvas);
    };
    const std::function<void(TTessarel&)> drawKept = [&image](TTessarel& label) {
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        label.PaintOn(canvas);
    };
    const auto shapedBy = [&labels](const std::function<void(TTessarel&)>& paint) {
        const std::uint64_t before = QtRunsShaped();
        for (const auto& label : labels)
            paint(*label);
        return QtRunsShaped() - before;
    };

    ClearQtFontCache();
    const std::uint64_t first = shapedBy(walkAndDraw);
    EXPECT_GE(first, kLabels) << first;
    EXPECT_LE(first, kLabels + 20) << "each label's own run once, the shared ones once";
    const std::pair<const char*, const std::function<void(TTessarel&)>*> passes[] = {
        {"laid out", &layOut}, {"walked and drawn", &walkAndDraw}, {"kept layouts drawn", &drawKept}};
    for (int round = 0; round < 2; ++round)
        for (const auto& [name, paint] : passes)
            EXPECT_EQ(shapedBy(*paint), 0u) << name << ", round " << round;
}
