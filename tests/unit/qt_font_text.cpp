// TFont to QFont (pixel sizes, faces, styles, the cache) and bytes to Unicode by the
// font's character set and face.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

#include <climits>
#include <string>

#include "tessarel/qt/QtCanvas.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/qt/QtText.h"
#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

namespace {

TFont MakeFont(std::string_view name, std::int32_t height, TFontStyles style = 0, TFontCharset charset = DEFAULT_CHARSET)
{
    TFont f;
    f.SetName(name);
    f.SetHeight(height);
    f.SetStyle(style);
    f.SetCharset(charset);
    return f;
}

int CellOf(const QFont& font)
{
    const QFontMetrics m(font);
    return m.ascent() + m.descent();
}

QString Utf16(const char16_t* s) { return QString::fromUtf16(s); }

} // namespace

// ---- Sizes ------------------------------------------------------------------------------

TEST(QtFontSize, NegativeHeightIsTheCharacterHeightInPixels)
{
    for (int height : {-1, -8, -11, -13, -16, -40, -kMaxDrawPixelSize}) {
        const TQtFont& f = QtFont(MakeFont("MS Sans Serif", height));
        EXPECT_EQ(f.Font().pixelSize(), -height) << height;
        EXPECT_EQ(f.PixelSize(), -height);
        EXPECT_EQ(f.CellHeight(), CellOf(f.Font())) << height;
    }
}

TEST(QtFontSize, PositiveHeightIsTheCellHeight)
{
    // The largest pixel size whose ascent plus descent does not exceed the height.
    for (int height : {8, 12, 17, 20, 33, 100}) {
        const TFont font = MakeFont("Arial", height);
        const QFont q = ToQFont(font);
        EXPECT_LE(CellOf(q), height) << height;
        QFont bigger = q;
        bigger.setPixelSize(q.pixelSize() + 1);
        EXPECT_GT(CellOf(bigger), height) << height;
        EXPECT_GE(CellOf(q), height - 2) << "cell " << CellOf(q) << " far below " << height;
    }
}

// Matching a font costs Qt milliseconds: a caption of hundreds of distinct cell heights
// (<font size="-N">) must not match several for each, nor any for a height met before,
// and still find, for every face and style, the same pixel size as a search through Qt's
// fonts does.
TEST(QtFontSize, CellHeightsCostAtMostOneFontMatchEach)
{
    struct TFace {
        const char* Name;
        TFontStyles Style;
    };
    for (const TFace face : {TFace{"Arial", 0}, TFace{"Times New Roman", fsBold | fsItalic}, TFace{"Symbol", 0},
                             TFace{"Courier New", fsUnderline}, TFace{"No Such Face 7", 0}}) {
        SCOPED_TRACE(face.Name);
        const std::uint64_t before = QtFontsMatchedForCells();
        constexpr int kFirst = 3, kLast = 400;
        for (int height = kFirst; height <= kLast; ++height) {
            const QFont q = ToQFont(MakeFont(face.Name, height, face.Style));
            ASSERT_LE(CellOf(q), height) << height;
            QFont bigger = q;
            bigger.setPixelSize(q.pixelSize() + 1);
            ASSERT_GT(CellOf(bigger), height) << height;
        }
        EXPECT_LE(QtFontsMatchedForCells() - before, static_cast<std::uint64_t>(kLast - kFirst + 1));
        // Met again, after the font cache let them go for the later ones: no match at all.
        const std::uint64_t again = QtFontsMatchedForCells();
        for (int height = kFirst; height <= kLast; height += 7)
            QtFont(MakeFont(face.Name, height, face.Style));
        EXPECT_EQ(QtFontsMatchedForCells(), again);
    }
}

TEST(QtFontSize, ZeroHeightTakesTheDefaultSize)
{
    EXPECT_EQ(ToQFont(MakeFont("Arial", 0)).pixelSize(), kDefaultPixelSize);
}

TEST(QtFontSize, BeyondTheDrawableSizeMetricsScaleWithTheRequest)
{
    const TQtFont& drawn = QtFont(MakeFont("Arial", -kMaxDrawPixelSize));
    const std::int32_t drawnX = drawn.Advance("x");
    const std::int32_t drawnAscent = drawn.Ascent();

    const TQtFont& twice = QtFont(MakeFont("Arial", -2 * kMaxDrawPixelSize));
    EXPECT_EQ(twice.DrawPixelSize(), kMaxDrawPixelSize);
    EXPECT_EQ(twice.PixelSize(), 2 * kMaxDrawPixelSize);
    EXPECT_EQ(twice.Font().pixelSize(), kMaxDrawPixelSize);
    EXPECT_NEAR(twice.Advance("x"), 2 * drawnX, 1);
    EXPECT_NEAR(twice.Ascent(), 2 * drawnAscent, 1);
}

TEST(QtFontSize, ExtremeHeightsRaiseRatherThanWrap)
{
    // -2^31 pixels: one "x" (half an em in Liberation Sans) is 2^30 wide, two leave 32 bits.
    TMeasuringCanvas canvas;
    canvas.Font() = MakeFont("Arial", INT_MIN);
    const std::int32_t one = canvas.TextWidth("x");
    EXPECT_GT(one, 1'000'000'000);
    EXPECT_THROW(canvas.TextWidth("xxx"), ERangeError);
    canvas.TextOut(0, 0, "x");
    EXPECT_THROW(canvas.TextOut(canvas.PenPos().X, 0, "x"), EIntOverflow);
    // The cell itself no longer fits 32 bits.
    EXPECT_THROW(QtFont(MakeFont("Arial", INT_MIN)).CellHeight(), ERangeError);
}

// ---- Faces, styles, cache ------------------------------------------------------------------

TEST(QtFontFace, WindowsFacesHaveSubstitutesMatchedWithoutRegardToCase)
{
    const struct {
        const char* face;
        const char* family;
    } cases[] = {
        {"MS Sans Serif", "Liberation Sans"}, {"arial", "Liberation Sans"},
        {"ARIAL", "Liberation Sans"},         {"Times New Roman", "Liberation Serif"},
        {"courier new", "Liberation Mono"},   {"Symbol", "Standard Symbols PS"},
        {"SYMBOL", "Standard Symbols PS"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(QFontInfo(ToQFont(MakeFont(c.face, -11))).family().startsWith(QString::fromLatin1(c.family)))
            << c.face << " gave " << QFontInfo(ToQFont(MakeFont(c.face, -11))).family().toStdString();
}

TEST(QtFontFace, StyleBitsReachTheQFont)
{
    const QFont plain = ToQFont(MakeFont("Arial", -11));
    EXPECT_FALSE(plain.bold());
    EXPECT_FALSE(plain.italic());
    EXPECT_FALSE(plain.underline());
    EXPECT_FALSE(plain.strikeOut());
    const QFont all = ToQFont(MakeFont("Arial", -11, fsBold | fsItalic | fsUnderline | fsStrikeOut));
    EXPECT_TRUE(all.bold());
    EXPECT_TRUE(all.italic());
    EXPECT_TRUE(all.underline());
    EXPECT_TRUE(all.strikeOut());
    EXPECT_FALSE(all.kerning()) << "the platform's TextOut does not kern";
}

// Family names outside the code page (a host font's, a UTF-8 caption's face) stay Unicode
// on their way to the QFont, rather than becoming "???"; names the code page holds are its
// bytes as before.
TEST(QtFontFace, UnicodeFamilyNamesReachTheQFont)
{
    struct TCase {
        QString Name;
        TTextEncoding Kept;
    };
    using enum TTextEncoding;
    for (const TCase& c : {TCase{QStringLiteral("宋体"), teUtf8}, TCase{QStringLiteral("Νέα Γραμματοσειρά"), teUtf8},
                           TCase{QStringLiteral("맑은 고딕"), teUtf8}, TCase{QStringLiteral("メイリオ"), teUtf8},
                           TCase{QStringLiteral("Шрифт"), teAnsi}, TCase{QStringLiteral("Arial Narrow"), teAnsi}}) {
        SCOPED_TRACE(c.Name.toStdString());
        QFont host;
        host.setFamily(c.Name);
        const TFont font = FromQFont(host, 96);
        EXPECT_EQ(FaceNameToQString(font), c.Name);
        EXPECT_EQ(ToQFont(font).families().front(), c.Name);
        EXPECT_EQ(font.NameEncoding(), c.Kept);
    }
    TFont cyrillic;
    SetFaceName(cyrillic, QStringLiteral("Шрифт"));
    EXPECT_EQ(cyrillic.Name(), "\xD8\xF0\xE8\xF4\xF2") << "code page 1251 bytes, as always";
    // The same bytes read either way are two faces; an ASCII name is one face either way.
    TFont asAnsi = MakeFont("x", -13), asUtf8 = MakeFont("x", -13);
    asAnsi.SetName("\xC3\xA9");
    asUtf8.SetName("\xC3\xA9", TTextEncoding::teUtf8);
    EXPECT_EQ(ToQFont(asAnsi).families().front(), QStringLiteral("Г©"));
    EXPECT_EQ(ToQFont(asUtf8).families().front(), QStringLiteral("é"));
    EXPECT_FALSE(asAnsi.SameAs(asUtf8));
    asUtf8.SetName("Arial", TTextEncoding::teUtf8);
    asAnsi.SetName("Arial");
    EXPECT_TRUE(asAnsi.SameAs(asUtf8));
    EXPECT_EQ(&QtFont(asAnsi), &QtFont(asUtf8));
}

TEST(QtFontCache, SameAttributesGiveTheSameEntry)
{
    const std::uint64_t a = QtFont(MakeFont("Arial", -11)).Id();
    const std::uint64_t b = QtFont(MakeFont("Times New Roman", -11)).Id();
    EXPECT_NE(a, b);
    EXPECT_EQ(QtFont(MakeFont("ARIAL", -11)).Id(), a);
    EXPECT_NE(QtFont(MakeFont("Arial", -12)).Id(), a);
    EXPECT_NE(QtFont(MakeFont("Arial", -11, fsBold)).Id(), a);
    // The colour is not part of a Qt font.
    TFont red = MakeFont("Arial", -11);
    red.SetColor(clRed);
    EXPECT_EQ(QtFont(red).Id(), a);
}

TEST(QtFontCache, ManyDistinctFontsStayUsable)
{
    // More fonts than the cache holds: it starts afresh and every answer is still right.
    for (int h = 1; h <= 300; ++h) {
        const TQtFont& f = QtFont(MakeFont("Arial", -h));
        ASSERT_EQ(f.Font().pixelSize(), h);
    }
    EXPECT_EQ(QtFont(MakeFont("Arial", -11)).Font().pixelSize(), 11);
}

// ---- Bytes to Unicode ------------------------------------------------------------------------

TEST(QtText, CharsetsReadBytesByTheirCodePage)
{
    const struct {
        TFontCharset charset;
        const char* bytes;
        const char16_t* text;
    } cases[] = {
        {DEFAULT_CHARSET, "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"}, // 1251, the ANSI code page
        {RUSSIAN_CHARSET, "\xC0\xFF", u"Ая"},
        {ANSI_CHARSET, "caf\xE9", u"café"},
        {EASTEUROPE_CHARSET, "\xB9\xE6", u"ąć"},
        {GREEK_CHARSET, "\xE1\xE2", u"αβ"},
        {TURKISH_CHARSET, "\xFD\xF0", u"ığ"},
        {BALTIC_CHARSET, "\xE0", u"ą"},
        {OEM_CHARSET, "\x8F\xE0", u"Пр"}, // 866
        {SYMBOL_CHARSET, "abg", u"αβγ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToQString(c.bytes, MakeFont("Arial", -11, 0, c.charset)), Utf16(c.text)) << int(c.charset);
}

TEST(QtText, DefaultCharsetFollowsTheAnsiCodePage)
{
    const int saved = AnsiCodePage();
    SetAnsiCodePage(1252);
    const QString western = ToQString("\xE9", MakeFont("Arial", -11));
    SetAnsiCodePage(saved);
    EXPECT_EQ(western, Utf16(u"é"));
    EXPECT_EQ(ToQString("\xE9", MakeFont("Arial", -11)), Utf16(u"й"));
}

TEST(QtText, SymbolFaceReadsTheSymbolEncoding)
{
    // Whatever the character set: the face decides.
    const TFont symbol = MakeFont("symbol", -11, 0, DEFAULT_CHARSET);
    const struct {
        const char* bytes;
        const char16_t* text;
    } cases[] = {
        {"abg", u"αβγ"},
        {"pDW", u"πΔΩ"},
        {"ABG", u"ΑΒΓ"},
        {"12+=", u"12+="},
        {"\"$", u"∀∃"},
        {"\xA5\xB1\xB4\xB9", u"∞±×≠"},
        {"\xE5\xF2\xD6", u"∑∫√"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToQString(c.bytes, symbol), Utf16(c.text)) << c.bytes;
    // Bytes the encoding leaves undefined become private-use characters, not Latin ones.
    EXPECT_EQ(ToQString("\x80", symbol), QString(QChar(0xF080)));
    EXPECT_EQ(SymbolEncodingTable()[0xFF], 0xF0FF);
}

TEST(QtText, BytesQtWouldLayOutSpeciallyAreNeutralised)
{
    // A tab would jump to Qt's tab stops and U+009C cut the text: neither may let drawn
    // and measured positions disagree.
    EXPECT_EQ(ToQString("a\tb", MakeFont("Arial", -11)), QStringLiteral("a b"));
    for (int cp : {0, 1250, 1251, 1252, 1253, 866})
        for (char16_t c : QtCharTable(cp))
            EXPECT_NE(c, u'\u009C') << cp;
}

TEST(QtText, AnsiTextAtTheQtBoundary)
{
    EXPECT_EQ(AnsiToQString("\xD4\xEE\xF0\xEC\xF3\xEB\xE0:"), Utf16(u"Формула:"));
    EXPECT_EQ(QStringToAnsi(Utf16(u"Формула:")), "\xD4\xEE\xF0\xEC\xF3\xEB\xE0:");
    // Characters 1251 cannot hold become "?".
    EXPECT_EQ(QStringToAnsi(Utf16(u"a✓é")), "a??");
}
