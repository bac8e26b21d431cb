#include "QtFont.h"

#include <QCoreApplication>
#include <QGlyphRun>
#include <QTextLayout>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include "QtText.h"
#include "tessarel/rtl/CodePage.h"
#include "tessarel/rtl/Math.h"

namespace tessarel {

namespace {

struct TSubstitute {
    std::string_view face;
    const char* family;
    QFont::StyleHint hint;
    const char* fallback = nullptr; // for characters the family lacks
};

// Faces the system's forms and mark-up name, drawn with faces of the same metrics.
// Symbol: the Type 1 cut of Standard Symbols PS (foundry "urw") maps Unicode Greek and
// mathematical characters; the OpenType cut maps only the Symbol encoding's byte values.
constexpr TSubstitute kSubstitutes[] = {
    {"MS Sans Serif", "Liberation Sans", QFont::SansSerif},
    {"Arial", "Liberation Sans", QFont::SansSerif},
    {"Helvetica", "Liberation Sans", QFont::SansSerif},
    {"Tahoma", "Liberation Sans", QFont::SansSerif},
    {"Verdana", "Liberation Sans", QFont::SansSerif},
    {"MS Serif", "Liberation Serif", QFont::Serif},
    {"Times New Roman", "Liberation Serif", QFont::Serif},
    {"Times", "Liberation Serif", QFont::Serif},
    {"Courier New", "Liberation Mono", QFont::TypeWriter},
    {"Courier", "Liberation Mono", QFont::TypeWriter},
    {"Symbol", "Standard Symbols PS [urw]", QFont::AnyStyle, "Liberation Serif"},
};

const TSubstitute* FindSubstitute(std::string_view face)
{
    for (const auto& s : kSubstitutes)
        if (SameText(s.face, face))
            return &s;
    return nullptr;
}

// Scripts that need shaping, whose widths are not sums of character widths.
bool IsAdditiveCodePage(int codePage)
{
    switch (codePage) {
    case 874:  // Thai
    case 1255: // Hebrew
    case 1256: // Arabic
    case 1258: // Vietnamese (combining marks)
        return false;
    default:
        return true;
    }
}

QFont MakeQFont(const TFont& font, int pixelSize)
{
    QFont f;
    if (const TSubstitute* s = FindSubstitute(font.Name())) {
        QStringList families{QString::fromLatin1(s->family)};
        if (s->fallback)
            families.append(QString::fromLatin1(s->fallback));
        f.setFamilies(families);
        f.setStyleHint(s->hint);
    } else {
        f.setFamilies({AnsiToQString(font.Name())});
    }
    f.setPixelSize(pixelSize);
    const TFontStyles style = font.Style();
    f.setWeight((style & fsBold) ? QFont::Bold : QFont::Normal);
    f.setItalic((style & fsItalic) != 0);
    f.setUnderline((style & fsUnderline) != 0);
    f.setStrikeOut((style & fsStrikeOut) != 0);
    if (font.Pitch() == TFontPitch::fpFixed) {
        f.setFixedPitch(true);
        f.setStyleHint(QFont::TypeWriter);
    }
    f.setKerning(false);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

int CellAt(const TFont& font, int pixelSize)
{
    const QFontMetrics m(MakeQFont(font, pixelSize));
    return m.ascent() + m.descent();
}

// The pixel size whose cell (ascent + descent) comes closest to cellHeight without
// exceeding it; at least 1. Beyond what Qt draws, scaled from the largest drawn cell.
std::int64_t PixelSizeForCell(const TFont& font, std::int64_t cellHeight)
{
    // Cells grow about linearly with the pixel size (Liberation Sans: 1.15 times it), so a
    // cell up to kMaxDrawPixelSize always has a drawable pixel size.
    if (cellHeight > kMaxDrawPixelSize) {
        const int maxCell = CellAt(font, kMaxDrawPixelSize);
        if (maxCell > 0 && cellHeight > maxCell)
            return static_cast<std::int64_t>(static_cast<long double>(cellHeight) * kMaxDrawPixelSize / maxCell);
    }
    const int refCell = CellAt(font, 100);
    const long double guess = refCell > 0 ? static_cast<long double>(cellHeight) * 100 / refCell : cellHeight;
    int p = static_cast<int>(std::clamp<long double>(guess, 1, kMaxDrawPixelSize));
    // A few steps from the linear guess; bounded, in case a face gives odd metrics.
    for (int step = 0; step < 64 && p > 1 && CellAt(font, p) > cellHeight; ++step)
        --p;
    for (int step = 0; step < 64 && p < kMaxDrawPixelSize && CellAt(font, p + 1) <= cellHeight; ++step)
        ++p;
    return p;
}

std::int64_t RequestedPixelSize(const TFont& font)
{
    const std::int64_t h = font.Height();
    if (h < 0)
        return -h;
    if (h == 0)
        return kDefaultPixelSize;
    return PixelSizeForCell(font, h);
}

struct TFontKey {
    AnsiString name; // lower case
    std::int32_t height;
    TFontStyles style;
    TFontPitch pitch;
    int codePage;
    bool operator==(const TFontKey&) const = default;
};

struct TFontKeyHash {
    std::size_t operator()(const TFontKey& k) const noexcept
    {
        std::size_t h = std::hash<std::string>()(k.name);
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(static_cast<std::uint32_t>(k.height));
        mix(k.style);
        mix(static_cast<std::size_t>(k.pitch));
        mix(static_cast<std::size_t>(k.codePage));
        return h;
    }
};

} // namespace

QString SubstituteFace(std::string_view faceName)
{
    if (const TSubstitute* s = FindSubstitute(faceName))
        return QString::fromLatin1(s->family);
    return AnsiToQString(faceName);
}

// ---- TQtFont ------------------------------------------------------------------------

TQtFont::TQtFont(std::uint64_t id, const QFont& font, std::int64_t pixelSize, int drawPixelSize,
                 const std::array<char16_t, 256>& chars, bool additive)
    : FId(id), FFont(font), FMetrics(font), FMetricsF(font), FPixelSize(pixelSize), FDrawPixelSize(drawPixelSize),
      FChars(&chars), FAdditive(additive),
      FGlyphRuns(additive && pixelSize == drawPixelSize && !font.underline() && !font.strikeOut() && !font.overline())
{
    FAdvance64.fill(-1);
    FGlyphFace.fill(kGlyphUnknown);
    FFaces.reserve(kMaxFaces); // a face keeps its address, which a canvas compares
    // Pixel sizes reach 2^31, metrics a few times that: far inside 64 bits.
    FAscent = static_cast<std::int64_t>(std::llround(static_cast<long double>(FMetrics.ascent()) * pixelSize / drawPixelSize));
    FDescent = static_cast<std::int64_t>(std::llround(static_cast<long double>(FMetrics.descent()) * pixelSize / drawPixelSize));
}

std::int32_t TQtFont::Ascent() const { return RangeChecked(FAscent); }
std::int32_t TQtFont::Descent() const { return RangeChecked(FDescent); }
std::int32_t TQtFont::CellHeight() const { return RangeChecked(FAscent + FDescent); }

void TQtFont::Convert(std::string_view bytes, QString& out) const { ToQString(bytes, *FChars, out); }

std::int64_t TQtFont::ByteAdvance64(unsigned char byte) const
{
    std::int32_t& slot = FAdvance64[byte];
    if (slot < 0) {
        // Measured as a string of its own: Qt gives control characters no width in a
        // string, although their single-character advance is that of the missing glyph.
        const QString one(QChar{Chars()[byte]}); // braces: with parentheses clang reads a function declaration
        if (const quint32 glyph = FAliasGlyph[byte]) {
            const QList<QPointF> advances = FSymbolFace.advancesForGlyphIndexes(QList<quint32>{glyph});
            slot = static_cast<std::int32_t>(std::llround((advances.isEmpty() ? 0.0 : advances.front().x()) * 64));
            return slot;
        }
        const QFontMetricsF& metrics = UsesFallback(byte) ? *FFallbackMetricsF : FMetricsF;
        slot = static_cast<std::int32_t>(std::llround(metrics.horizontalAdvance(one) * 64));
    }
    return slot;
}

std::int64_t TQtFont::DrawnAdvance64(std::string_view bytes) const
{
    if (FAdditive) {
        std::int64_t sum = 0;
        for (char b : bytes)
            sum += ByteAdvance64(static_cast<unsigned char>(b));
        return sum;
    }
    // Qt's layout works in 26.6 fixed point within 32 bits: measure long text in pieces.
    constexpr std::size_t kPiece = 4096;
    std::int64_t sum = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        Convert(bytes.substr(at, kPiece), FScratch);
        sum += std::llround(FMetricsF.horizontalAdvance(FScratch) * 64);
    }
    return sum;
}

bool TQtFont::Kerns(std::string_view text) const
{
    // Long runs (beyond what a formula's run holds) keep the byte advances.
    constexpr std::size_t kMaxKerned = 512;
    return text.size() >= 2 && text.size() <= kMaxKerned && FPixelSize == FDrawPixelSize && !FFallback &&
           FBoldOffset == 0 && FAdditive;
}

const QFont& TQtFont::KernedFont() const
{
    if (!FKerned) {
        FKerned = std::make_unique<QFont>(FFont);
        FKerned->setKerning(true);
        FKerned->setStyleStrategy(QFont::PreferDefault);
    }
    return *FKerned;
}

std::int64_t TQtFont::KernedAdvance64(std::string_view text, bool utf8) const
{
    QString string;
    if (utf8)
        ConvertUtf8(text, string);
    else
        Convert(text, string);
    return std::llround(QFontMetricsF(KernedFont()).horizontalAdvance(string) * 64);
}

void TQtFont::KernedX64(std::string_view text, std::vector<std::int64_t>& x64) const
{
    QString string;
    Convert(text, string);
    // Where the shaped line puts each character (a pair's kerning moves the second one).
    QTextLayout layout(string, KernedFont());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    x64.clear();
    for (qsizetype i = 0; i <= string.size(); ++i)
        x64.push_back(line.isValid() ? std::llround(line.cursorToX(static_cast<int>(i)) * 64) : 0);
}

std::int32_t TQtFont::ToRequested(std::int64_t drawn64) const
{
    if (FPixelSize == FDrawPixelSize)
        return RangeChecked((drawn64 + 32) >> 6); // as Qt rounds its fixed-point widths
    return Round(static_cast<long double>(drawn64) * FPixelSize / (64.0L * FDrawPixelSize));
}

namespace {
// Characters that drawText draws as one glyph of their own, advancing by their width:
// not controls, format characters (soft hyphen, joiners, direction marks) or marks,
// which Qt skips, joins or places on their neighbour.
bool IsPlainChar(QChar c)
{
    if (c.isSurrogate() || !c.isPrint())
        return false;
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}
} // namespace

// The first glyph a font is asked for: the font's own face maps every character it holds in
// one call, as Qt's layout would map it (a character the face holds is drawn from it), so
// that only the characters it lacks need a layout of their own to find their fallback face.
void TQtFont::LookUpPrimaryGlyphs() const
{
    FPrimaryLookedUp = true;
    const QRawFont primary = QRawFont::fromFont(FFont);
    if (!primary.isValid())
        return;
    std::array<QChar, 256> chars;
    for (std::size_t b = 0; b < chars.size(); ++b)
        chars[b] = QChar(Chars()[b]);
    std::array<quint32, 256> indexes{};
    int count = static_cast<int>(indexes.size());
    if (!primary.glyphIndexesForChars(chars.data(), static_cast<int>(chars.size()), indexes.data(), &count) ||
        count != static_cast<int>(chars.size()))
        return;
    std::int16_t face = kGlyphUnknown;
    for (std::size_t b = 0; b < chars.size(); ++b) {
        if (indexes[b] == 0)
            continue; // a fallback face, or none: LookUpGlyph asks Qt's layout
        // Bytes a Symbol face draws from its fallback font or by an alias glyph: their own way.
        if (UsesFallback(static_cast<unsigned char>(b)) || AliasGlyph(static_cast<unsigned char>(b)) != 0)
            continue;
        if (!IsPlainChar(chars[b])) {
            FGlyphFace[b] = kGlyphNone;
            continue;
        }
        if (face == kGlyphUnknown) {
            // UTF-8 text may have brought the face in already.
            auto it = std::find(FFaces.begin(), FFaces.end(), primary);
            if (it == FFaces.end()) {
                if (FFaces.size() >= kMaxFaces)
                    return;
                it = FFaces.insert(FFaces.end(), primary);
            }
            face = static_cast<std::int16_t>(it - FFaces.begin());
        }
        FGlyphFace[b] = face;
        FGlyphIndex[b] = indexes[b];
    }
}

std::int16_t TQtFont::FindGlyph(char32_t c, quint32& glyph, const QFont& font) const
{
    if (c > 0xFFFF ? !QChar::isPrint(c) : !IsPlainChar(QChar(static_cast<char16_t>(c))))
        return kGlyphNone;
    if (c > 0xFFFF) {
        switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
            return kGlyphNone;
        default: break;
        }
    }
    // Laid out by Qt itself, the character shows the face and glyph that drawText picks
    // for it, fallback faces included.
    QTextLayout layout(QString::fromUcs4(&c, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1)
        return kGlyphNone;
    const QList<quint32> indexes = runs.front().glyphIndexes();
    if (indexes.size() != 1 || indexes.front() == 0)
        return kGlyphNone;
    const QRawFont face = runs.front().rawFont();
    auto it = std::find(FFaces.begin(), FFaces.end(), face);
    if (it == FFaces.end()) {
        // A font whose characters come from many faces is drawn with drawText.
        if (FFaces.size() >= kMaxFaces)
            return kGlyphNone;
        it = FFaces.insert(FFaces.end(), face);
    }
    glyph = indexes.front();
    return static_cast<std::int16_t>(it - FFaces.begin());
}

void TQtFont::LookUpGlyph(unsigned char byte) const
{
    if (!FPrimaryLookedUp) {
        LookUpPrimaryGlyphs();
        if (FGlyphFace[byte] != kGlyphUnknown)
            return;
    }
    FGlyphFace[byte] = FindGlyph(Chars()[byte], FGlyphIndex[byte], FontFor(byte));
}

void TQtFont::ConvertUtf8(std::string_view utf8, QString& out) const { Utf8ToQString(utf8, *FChars, out); }

char32_t TQtFont::QtChar(char32_t c) const { return QtCharOfUnicode(c, *FChars); }

TQtFont::TCharInfo& TQtFont::CharInfo(char32_t qtChar) const
{
    constexpr char32_t kLowChars = 0x800;
    if (qtChar < kLowChars) {
        if (FLowChars.empty())
            FLowChars.resize(kLowChars);
        return FLowChars[qtChar];
    }
    // A caption of very many different rare characters starts the table afresh rather
    // than growing it without end.
    constexpr std::size_t kMaxHighChars = 4096;
    if (FHighChars.size() >= kMaxHighChars && FHighChars.find(qtChar) == FHighChars.end())
        FHighChars.clear();
    return FHighChars[qtChar];
}

std::int64_t TQtFont::CharAdvance64(char32_t qtChar) const
{
    TCharInfo& info = CharInfo(qtChar);
    if (info.Advance64 < 0)
        info.Advance64 = static_cast<std::int32_t>(std::llround(FMetricsF.horizontalAdvance(QString::fromUcs4(&qtChar, 1)) * 64));
    return info.Advance64;
}

bool TQtFont::CharGlyph(char32_t qtChar, int& face, quint32& glyph) const
{
    TCharInfo& info = CharInfo(qtChar);
    if (info.Face == kGlyphUnknown)
        info.Face = FindGlyph(qtChar, info.Glyph, FFont);
    face = info.Face;
    glyph = info.Glyph;
    return info.Face >= 0;
}

std::int64_t TQtFont::DrawnAdvanceUtf8_64(std::string_view utf8) const
{
    std::int64_t sum = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[at]);
        // ASCII needs no decoding; it is most of every caption.
        const char32_t c = b < 0x80 ? (++at, b) : NextUtf8Char(utf8, at);
        sum += CharAdvance64(QtChar(c));
    }
    return sum;
}

std::int32_t TQtFont::AdvanceUtf8(std::string_view utf8) const
{
    if (utf8.empty())
        return 0;
    return ToRequested(DrawnAdvanceUtf8_64(utf8));
}

const QRawFont* TQtFont::Glyphs(std::string_view bytes, std::vector<quint32>& glyphs, std::vector<QPointF>& offsets) const
{
    if (!FGlyphRuns || bytes.empty())
        return nullptr;
    glyphs.resize(bytes.size());
    offsets.resize(bytes.size());
    int face = kGlyphUnknown;
    std::int64_t x64 = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (FGlyphFace[byte] == kGlyphUnknown)
            LookUpGlyph(byte);
        const int f = FGlyphFace[byte];
        if (f == kGlyphNone || (face != kGlyphUnknown && f != face))
            return nullptr;
        face = f;
        glyphs[i] = FGlyphIndex[byte];
        // Multiples of 1/64 pixel: exact in a double, as drawText's fixed-point sums are.
        offsets[i] = QPointF(static_cast<double>(x64) / 64, 0);
        x64 += ByteAdvance64(byte);
    }
    return &FFaces[static_cast<std::size_t>(face)];
}

std::int32_t TQtFont::Advance(std::string_view bytes) const
{
    if (bytes.empty())
        return 0;
    return ToRequested(DrawnAdvance64(bytes));
}

// ---- The cache ----------------------------------------------------------------------

class TQtFontCache {
public:
    const TQtFont& Get(const TFont& font)
    {
        // A pass switches among a handful of fonts: recent ones sit in a small table by a
        // hash of their attributes as they stand, found without building a key.
        const int ansiCodePage = AnsiCodePage();
        const AnsiString& name = font.Name();
        const std::size_t h = static_cast<std::uint32_t>(font.Height()) * 7u + font.Style() * 131u +
                              font.Charset() * 17u + static_cast<unsigned>(font.Pitch()) * 3u + name.size() * 31u +
                              (name.empty() ? 0u : static_cast<unsigned char>(name.back()) * 5u);
        TRecent& slot = FRecent[h % FRecent.size()];
        if (slot.Font && slot.Height == font.Height() && slot.Style == font.Style() && slot.Pitch == font.Pitch() &&
            slot.Charset == font.Charset() && slot.AnsiCodePage == ansiCodePage && slot.Name == name)
            return *slot.Font;

        const int codePage = FontCodePage(font);
        TFontKey key{LowerCase(font.Name()), font.Height(), font.Style(), font.Pitch(), codePage};
        auto it = FEntries.find(key);
        if (it == FEntries.end()) {
            if (FEntries.size() >= kLimit)
                Clear();
            it = FEntries.emplace(std::move(key), Make(font, codePage)).first;
        }
        slot.Font = it->second.get();
        slot.Name = font.Name();
        slot.Height = font.Height();
        slot.Style = font.Style();
        slot.Pitch = font.Pitch();
        slot.Charset = font.Charset();
        slot.AnsiCodePage = ansiCodePage;
        return *slot.Font;
    }

    void Clear()
    {
        FEntries.clear();
        for (TRecent& r : FRecent)
            r.Font = nullptr;
    }

private:
    // Enough for every font a screen of formulas uses; a caption that asks for more
    // distinct fonts starts the cache afresh.
    static constexpr std::size_t kLimit = 256;

    std::unique_ptr<TQtFont> Make(const TFont& font, int codePage)
    {
        const std::int64_t pixelSize = RequestedPixelSize(font);
        const int drawPixelSize = static_cast<int>(std::min<std::int64_t>(pixelSize, kMaxDrawPixelSize));
        const QFont qfont = MakeQFont(font, drawPixelSize);
        std::unique_ptr<TQtFont> made(new TQtFont(++FNextId, qfont, pixelSize, drawPixelSize, QtCharTable(codePage),
                                                  IsAdditiveCodePage(codePage)));
        if (codePage == 0)
            AddSymbolFallback(*made, font, qfont);
        return made;
    }

    // The Symbol face has one weight, and Qt does not embolden it (it does so only for
    // faces that carry a weight class, which this Type 1 face lacks): bold is drawn as
    // the platform draws a bold it has no face for, overstruck a little to the right.
    // Every byte of the Symbol encoding is drawn as the glyph its name says. A symbol face
    // takes no part in Qt's font fallback, so a character it lacks shows as nothing; and
    // Qt looks a Latin-1 character the face's Unicode map lacks up in the face's byte
    // encoding instead, so that U+00AE comes out as the glyph of the byte AE, an arrow.
    // Such a byte is drawn by the face's private-use alias of its glyph where the face
    // has one, else from the fallback font (the substitute's second family, with Qt's
    // fallback behind it).
    //
    // The face has one weight, and Qt does not embolden it (it does so only for faces that
    // carry a weight class, which this Type 1 face lacks): bold is drawn as the platform
    // draws a bold it has no face for, overstruck a little to the right.
    static void AddSymbolFallback(TQtFont& made, const TFont& font, const QFont& qfont)
    {
        const TSubstitute* s = FindSubstitute(font.Name());
        QFont fallback = qfont;
        fallback.setFamilies({QString::fromLatin1(s && s->fallback ? s->fallback : "Liberation Serif")});
        fallback.setStyleHint(QFont::Serif);
        made.FFallback = std::make_unique<QFont>(fallback);
        made.FFallbackMetricsF = std::make_unique<QFontMetricsF>(fallback);
        const auto& chars = *made.FChars;
        const auto& table = SymbolEncodingTable();
        made.FSymbolFace = QRawFont::fromFont(qfont);
        const QRawFont& raw = made.FSymbolFace;
        auto glyphOf = [&raw](char16_t c) {
            const QList<quint32> g = raw.glyphIndexesForString(QString(QChar(c)));
            return g.isEmpty() ? 0u : g.front();
        };
        for (int b = 0x20; b < 256; ++b) {
            const char16_t c = chars[b];
            if (c == 0xF000 + b) // a byte the encoding leaves undefined
                continue;
            const quint32 glyph = glyphOf(c);
            if (glyph != 0 && !(c < 0x100 && table[c] != c && glyph == glyphOf(table[c])))
                continue;
            const char16_t alias = SymbolPrivateUseAlias(static_cast<unsigned char>(b));
            if (const quint32 aliasGlyph = alias != 0 ? glyphOf(alias) : 0)
                made.FAliasGlyph[b] = aliasGlyph;
            else
                made.FFromFallback[b] = true;
        }
        if ((font.Style() & fsBold) != 0)
            made.FBoldOffset = std::max(1.0, std::round(made.FDrawPixelSize / 24.0));
    }

    // A recently asked-for font with the attributes that decide its entry (the code page
    // follows from the name, the character set and the ANSI code page); a font whose hash
    // meets another's takes its slot.
    struct TRecent {
        const TQtFont* Font = nullptr;
        AnsiString Name;
        std::int32_t Height = 0;
        TFontStyles Style = 0;
        TFontPitch Pitch = TFontPitch::fpDefault;
        TFontCharset Charset = DEFAULT_CHARSET;
        int AnsiCodePage = 0;
    };

    std::unordered_map<TFontKey, std::unique_ptr<TQtFont>, TFontKeyHash> FEntries;
    std::array<TRecent, 64> FRecent;
    std::uint64_t FNextId = 0;
};

namespace {
TQtFontCache& CacheObject()
{
    static TQtFontCache cache;
    return cache;
}

bool gCleanupAdded = false;

void ClearCacheAtExit()
{
    CacheObject().Clear();
    gCleanupAdded = false;
}

TQtFontCache& Cache()
{
    // Qt's fonts must go before the application object does.
    if (!gCleanupAdded && QCoreApplication::instance()) {
        qAddPostRoutine(ClearCacheAtExit);
        gCleanupAdded = true;
    }
    return CacheObject();
}
} // namespace

const TQtFont& QtFont(const TFont& font) { return Cache().Get(font); }

QFont ToQFont(const TFont& font) { return QtFont(font).Font(); }

TFont FromQFont(const QFont& font, int logicalDpi)
{
    TFont out;
    const QStringList families = font.families();
    const QString family = families.isEmpty() ? font.family() : families.front();
    if (!family.isEmpty())
        out.SetName(QStringToAnsi(family));
    std::int64_t pixels = font.pixelSize();
    if (pixels <= 0)
        pixels = std::llround(font.pointSizeF() * std::max(1, logicalDpi) / 72.0);
    out.SetHeight(-static_cast<std::int32_t>(std::clamp<std::int64_t>(pixels, 1, kMaxDrawPixelSize)));
    TFontStyles style = 0;
    if (font.weight() >= QFont::DemiBold)
        style |= fsBold;
    if (font.italic())
        style |= fsItalic;
    if (font.underline())
        style |= fsUnderline;
    if (font.strikeOut())
        style |= fsStrikeOut;
    out.SetStyle(style);
    return out;
}


namespace {
std::uint64_t gFontGeneration = 0;
}

void ClearQtFontCache()
{
    Cache().Clear();
    ++gFontGeneration;
}

std::uint64_t QtFontGeneration() { return gFontGeneration; }

} // namespace tessarel
