#include "QtFont.h"

#include <QCoreApplication>
#include <QThread>
#include <QGlyphRun>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>
#include <QtGlobal>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include "QtGlyphChars.h"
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
        f.setFamilies({FaceNameToQString(font)});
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

// Metrics measured before a change of the font set may differ: every thread's tables start
// afresh when they next see the generation move.
std::atomic<std::uint64_t> gFontGeneration{0};
std::atomic<std::uint64_t> gFontsMatched{0};

int CellAt(const TFont& font, int pixelSize)
{
    gFontsMatched.fetch_add(1, std::memory_order_relaxed);
    const QFontMetrics m(MakeQFont(font, pixelSize));
    return m.ascent() + m.descent();
}

// The search from a linear guess, with cellAt giving the cell of a pixel size.
template <typename TCellAt>
int SearchPixelSize(std::int64_t cellHeight, TCellAt&& cellAt)
{
    const int refCell = cellAt(100);
    const long double guess = refCell > 0 ? static_cast<long double>(cellHeight) * 100 / refCell : cellHeight;
    int p = static_cast<int>(std::clamp<long double>(guess, 1, kMaxDrawPixelSize));
    // A few steps from the linear guess; bounded, in case a face gives odd metrics.
    for (int step = 0; step < 64 && p > 1 && cellAt(p) > cellHeight; ++step)
        --p;
    for (int step = 0; step < 64 && p < kMaxDrawPixelSize && cellAt(p + 1) <= cellHeight; ++step)
        ++p;
    return p;
}

// What is known of the cells of one face (name, style, pitch): the face itself, resized
// for each pixel size it is asked about without Qt matching a font for every size, and
// the pixel sizes found for cell heights.
struct TFaceCells {
    QRawFont Raw;
    std::unordered_map<std::int64_t, int> PixelSizeOfCell;
};

TFaceCells& FaceCells(const TFont& font)
{
    struct TKey {
        AnsiString Name;
        TTextEncoding NameEncoding;
        TFontStyles Style;
        TFontPitch Pitch;
        bool operator==(const TKey&) const = default;
    };
    struct THash {
        std::size_t operator()(const TKey& k) const noexcept
        {
            return std::hash<std::string>()(k.Name) ^ (std::size_t{k.Style} << 3) ^ static_cast<std::size_t>(k.Pitch);
        }
    };
    // Per thread, as the fonts are; bounded in faces and in heights.
    thread_local std::unordered_map<TKey, TFaceCells, THash> faces;
    thread_local std::uint64_t generation = 0;
    if (const std::uint64_t now = gFontGeneration.load(std::memory_order_relaxed); now != generation) {
        faces.clear();
        generation = now;
    }
    TKey key{LowerCase(font.Name()), font.NameEncoding(), font.Style(), font.Pitch()};
    auto it = faces.find(key);
    if (it == faces.end()) {
        constexpr std::size_t kMaxFaces = 64;
        if (faces.size() >= kMaxFaces)
            faces.clear();
        it = faces.emplace(std::move(key), TFaceCells{}).first;
        it->second.Raw = QRawFont::fromFont(MakeQFont(font, 100));
    }
    constexpr std::size_t kMaxHeights = 16384;
    if (it->second.PixelSizeOfCell.size() >= kMaxHeights)
        it->second.PixelSizeOfCell.clear();
    return it->second;
}

// The pixel size whose cell (ascent + descent) comes closest to cellHeight without
// exceeding it; at least 1. Beyond what Qt draws, scaled from the largest drawn cell.
//
// Matching a font for a size costs Qt milliseconds, so the search runs on the face
// resized instead and asks Qt only for the size it finds, which is the font that is then
// drawn; should the two cells there differ, the search runs again on matched fonts.
std::int64_t PixelSizeForCell(const TFont& font, std::int64_t cellHeight)
{
    // Cells grow about linearly with the pixel size (Liberation Sans: 1.15 times it), so a
    // cell up to kMaxDrawPixelSize always has a drawable pixel size.
    if (cellHeight > kMaxDrawPixelSize) {
        const int maxCell = CellAt(font, kMaxDrawPixelSize);
        if (maxCell > 0 && cellHeight > maxCell)
            return static_cast<std::int64_t>(static_cast<long double>(cellHeight) * kMaxDrawPixelSize / maxCell);
    }
    TFaceCells& face = FaceCells(font);
    if (const auto found = face.PixelSizeOfCell.find(cellHeight); found != face.PixelSizeOfCell.end())
        return found->second;
    int p = 0;
    if (face.Raw.isValid()) {
        QRawFont& raw = face.Raw;
        const auto rawCell = [&raw](int pixelSize) {
            raw.setPixelSize(pixelSize);
            return qRound(raw.ascent()) + qRound(raw.descent());
        };
        p = SearchPixelSize(cellHeight, rawCell);
        if (CellAt(font, p) != rawCell(p))
            p = 0;
    }
    if (p == 0)
        p = SearchPixelSize(cellHeight, [&font](int pixelSize) { return CellAt(font, pixelSize); });
    face.PixelSizeOfCell.emplace(cellHeight, p);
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

// Ids are unique across threads, so that tables keyed by them never mistake one font for another.
std::atomic<std::uint64_t> gNextFontId{0};

struct TFontKey {
    AnsiString name; // lower case
    TTextEncoding nameEncoding;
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

QString FaceNameToQString(const TFont& font)
{
    const AnsiString& name = font.Name();
    if (font.NameEncoding() == TTextEncoding::teUtf8)
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return AnsiToQString(name);
}

void SetFaceName(TFont& font, const QString& name)
{
    if (name.isEmpty())
        return;
    // In the code page where it can be, so that names read as they always have.
    const AnsiString ansi = QStringToAnsi(name);
    if (AnsiToQString(ansi) == name) {
        font.SetName(ansi);
        return;
    }
    const QByteArray utf8 = name.toUtf8();
    font.SetName(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), TTextEncoding::teUtf8);
}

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

// ---- Fine runs: kerning of every face, emboldened bold ---------------------------------

namespace {

// Grows a glyph's outline as FreeType emboldens one (FT_Outline_EmboldenXY): each point
// moved out along the bisector of its two edges by half the strength, then the whole
// right and up by that half, so that the ink grows by the strength sideways and upwards
// while its left side and base line stay. Control points move as the points they lie
// between; a corner sharper than about 160 degrees is only moved, not pushed out.
QPainterPath Emboldened(const QPainterPath& path, double strength)
{
    struct TContour {
        std::vector<QPointF> Points; // y upwards, as the outline's own units run
        std::vector<QPainterPath::ElementType> Types;
    };
    std::vector<TContour> contours;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo() || contours.empty())
            contours.emplace_back();
        contours.back().Points.emplace_back(e.x, -e.y);
        contours.back().Types.push_back(e.type);
    }
    // A contour closed by a line back to its start holds that point twice: once it is.
    for (TContour& c : contours)
        if (c.Points.size() > 2 && c.Points.back() == c.Points.front() && c.Types.back() == QPainterPath::LineToElement) {
            c.Points.pop_back();
            c.Types.pop_back();
        }
    // Outer contours counter-clockwise (the area positive) or clockwise.
    double area = 0;
    for (const TContour& c : contours) {
        const std::size_t n = c.Points.size();
        for (std::size_t i = 0; i < n; ++i) {
            const QPointF& prev = c.Points[(i + n - 1) % n];
            const QPointF& cur = c.Points[i];
            area += (cur.y() - prev.y()) * (cur.x() + prev.x());
        }
    }
    if (area == 0)
        return path;
    const bool clockwise = area < 0;
    const double half = strength / 2;
    for (TContour& c : contours) {
        std::vector<QPointF>& p = c.Points;
        const int n = static_cast<int>(p.size());
        if (n < 2)
            continue;
        const int first = 0, last = n - 1;
        QPointF in, out, anchor;
        double lIn = 0, lOut = 0, lAnchor = 0;
        // j runs round the points; i follows once points are moved; k is the first one moved.
        for (int i = last, j = first, k = -1; j != i && i != k; j = j < last ? j + 1 : first) {
            if (j != k) {
                out = p[static_cast<std::size_t>(j)] - p[static_cast<std::size_t>(i)];
                lOut = std::hypot(out.x(), out.y());
                if (lOut == 0)
                    continue;
                out /= lOut;
            } else {
                out = anchor;
                lOut = lAnchor;
            }
            if (lIn != 0) {
                if (k < 0) {
                    k = i;
                    anchor = in;
                    lAnchor = lIn;
                }
                double d = in.x() * out.x() + in.y() * out.y();
                QPointF shift(0, 0);
                if (d > -0.9375) {
                    d += 1;
                    shift = QPointF(in.y() + out.y(), in.x() + out.x());
                    if (clockwise)
                        shift.setX(-shift.x());
                    else
                        shift.setY(-shift.y());
                    double q = out.x() * in.y() - out.y() * in.x();
                    if (clockwise)
                        q = -q;
                    const double l = std::min(lIn, lOut);
                    // Short edges limit the push, so that a thin stroke does not turn over.
                    const double scale = half * q <= l * d ? half / d : l / q;
                    shift *= scale;
                }
                for (; i != j; i = i < last ? i + 1 : first)
                    p[static_cast<std::size_t>(i)] += QPointF(half + shift.x(), half + shift.y());
            } else {
                i = j;
            }
            in = out;
            lIn = lOut;
        }
    }
    QPainterPath grown;
    grown.setFillRule(path.fillRule());
    for (const TContour& c : contours) {
        const auto at = [&c](std::size_t i) { return QPointF(c.Points[i].x(), -c.Points[i].y()); };
        for (std::size_t i = 0; i < c.Points.size(); ++i) {
            switch (c.Types[i]) {
            case QPainterPath::MoveToElement: grown.moveTo(at(i)); break;
            case QPainterPath::LineToElement: grown.lineTo(at(i)); break;
            case QPainterPath::CurveToElement:
                if (i + 2 < c.Points.size()) {
                    grown.cubicTo(at(i), at(i + 1), at(i + 2));
                    i += 2;
                }
                break;
            default: break;
            }
        }
        grown.closeSubpath();
    }
    return grown;
}

// The last character of UTF-8 text, for a pair that ends a run.
std::string_view LastUtf8Char(std::string_view text)
{
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return text.substr(at);
}

} // namespace

struct TQtFont::TEmboldened {
    struct TGlyph {
        QPainterPath Path;
        QRect Box;
    };
    // By the Symbol face's glyph index; a face has a few hundred glyphs.
    std::unordered_map<quint32, TGlyph> Glyphs;
    std::array<std::int64_t, 256> GlyphOfByte; // -1: not looked up yet
};

TQtFont::~TQtFont() = default;

const QPainterPath& TQtFont::EmboldenedGlyphIndex(quint32 glyph) const
{
    if (!FEmboldened) {
        FEmboldened = std::make_unique<TEmboldened>();
        FEmboldened->GlyphOfByte.fill(-1);
    }
    auto found = FEmboldened->Glyphs.find(glyph);
    if (found == FEmboldened->Glyphs.end()) {
        const QPainterPath outline = glyph != 0 ? FSymbolFace.pathForGlyph(glyph) : QPainterPath();
        TEmboldened::TGlyph made;
        made.Path = outline.isEmpty() ? outline : Emboldened(outline, EmboldenStrength());
        made.Box = made.Path.isEmpty() ? QRect() : made.Path.boundingRect().toAlignedRect();
        found = FEmboldened->Glyphs.emplace(glyph, std::move(made)).first;
    }
    return found->second.Path;
}

const QPainterPath& TQtFont::EmboldenedGlyph(unsigned char byte) const
{
    EmboldenedGlyphIndex(0); // makes the table
    std::int64_t& glyph = FEmboldened->GlyphOfByte[byte];
    if (glyph < 0) {
        glyph = AliasGlyph(byte);
        if (glyph == 0 && FSymbolFace.isValid()) {
            const QList<quint32> indexes = FSymbolFace.glyphIndexesForString(QString(QChar(Chars()[byte])));
            glyph = indexes.isEmpty() ? 0 : indexes.front();
        }
    }
    return EmboldenedGlyphIndex(static_cast<quint32>(glyph));
}

QRect TQtFont::EmboldenedBox(unsigned char byte) const
{
    EmboldenedGlyph(byte);
    return FEmboldened->Glyphs[static_cast<quint32>(FEmboldened->GlyphOfByte[byte])].Box;
}

std::int64_t TQtFont::FineGlyphsUtf8(std::string_view utf8, std::vector<TFineGlyph>* glyphs) const
{
    if (glyphs)
        glyphs->clear();
    const TShapedRun& run = ShapeUtf8(utf8);
    const double grown = static_cast<double>(EmboldenAdvance64()) / 64;
    const QString symbolFamily = FSymbolFace.familyName();
    double shift = 0;
    for (const TShapedRun::TPiece& piece : run.Pieces) {
        const QRawFont face = piece.Glyphs.rawFont();
        // The fallback font has a bold of its own.
        const bool emboldened = FSymbolFace.isValid() && face.familyName() == symbolFamily;
        const QList<quint32> indexes = piece.Glyphs.glyphIndexes();
        const QList<QPointF> positions = piece.Glyphs.positions();
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
            if (glyphs)
                glyphs->push_back({face, indexes[i], positions[i] + QPointF(shift, 0), emboldened});
            if (emboldened)
                shift += grown;
        }
    }
    return run.Advance64 + std::llround(shift * 64);
}

std::int64_t TQtFont::PairKern64(std::string_view before, std::string_view after, bool utf8) const
{
    if (before.empty() || after.empty() || !FAdditive || (utf8 && FFallback))
        return 0;
    // The two characters as the font reads them: the key of the pair.
    char32_t a = 0, b = 0;
    if (utf8) {
        const std::string_view last = LastUtf8Char(before);
        std::size_t at = 0;
        a = QtCharOfUnicode(NextUtf8Char(last, at), *FChars);
        at = 0;
        b = QtCharOfUnicode(NextUtf8Char(after, at), *FChars);
    } else {
        a = Chars()[static_cast<unsigned char>(before.back())];
        b = Chars()[static_cast<unsigned char>(after.front())];
    }
    const QFont* font = &KernedFont();
    if (FFallback) {
        // The Symbol face: its own glyphs pair with their own, the fallback font's with
        // theirs; glyphs drawn by their private-use alias are not in Qt's shaping at all.
        const auto l = static_cast<unsigned char>(before.back()), r = static_cast<unsigned char>(after.front());
        if (AliasGlyph(l) != 0 || AliasGlyph(r) != 0 || UsesFallback(l) != UsesFallback(r))
            return 0;
        if (!UsesFallback(l) && !SymbolFaceKerns())
            return 0;
        if (UsesFallback(l)) {
            if (!FKernedFallback) {
                FKernedFallback = std::make_unique<QFont>(*FFallback);
                FKernedFallback->setKerning(true);
                FKernedFallback->setStyleStrategy(QFont::PreferDefault);
            }
            font = FKernedFallback.get();
        }
    }
    const std::uint64_t key = static_cast<std::uint64_t>(a) << 32 | b;
    if (const auto found = FPairKerns.find(key); found != FPairKerns.end())
        return found->second;
    const QString left = QString::fromUcs4(&a, 1), right = QString::fromUcs4(&b, 1);
    const QFontMetricsF metrics(*font);
    const double kern =
        metrics.horizontalAdvance(left + right) - metrics.horizontalAdvance(left) - metrics.horizontalAdvance(right);
    if (FPairKerns.size() >= 4096)
        FPairKerns.clear();
    const auto kern64 = static_cast<std::int32_t>(std::llround(kern * 64));
    FPairKerns.emplace(key, kern64);
    return kern64;
}

bool TQtFont::SymbolFaceKerns() const
{
    // Qt's shaping kerns by a face's "kern" or "GPOS" table; a Type 1 face has neither
    // (FreeType would read its kerning from a metrics file, which Qt does not attach).
    if (FSymbolKerns < 0)
        FSymbolKerns = !FSymbolFace.fontTable("kern").isEmpty() || !FSymbolFace.fontTable("GPOS").isEmpty() ? 1 : 0;
    return FSymbolKerns == 1;
}

bool TQtFont::FineWalk(std::string_view bytes, std::vector<std::int64_t>* x64, std::int64_t& advance64) const
{
    if (x64)
        x64->clear();
    if (!FAdditive || bytes.empty())
        return false;
    // Long runs keep the byte advances between their pairs, as Kerns() has it.
    constexpr std::size_t kMaxKerned = 512;
    const bool kerned = bytes.size() <= kMaxKerned &&
                        ((FFallback && (SymbolFaceKerns() || FHasFallbackBytes)) || FPixelSize != FDrawPixelSize);
    const std::int64_t grown = EmboldenAdvance64();
    if (!kerned && grown == 0)
        return false;
    bool differs = false;
    std::int64_t x = 0;
    if (x64)
        x64->reserve(bytes.size() + 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (kerned && i > 0) {
            const std::int64_t kern = PairKern64(bytes.substr(i - 1, 1), bytes.substr(i, 1), false);
            x += kern;
            differs |= kern != 0;
        }
        if (x64)
            x64->push_back(x);
        x += ByteAdvance64(byte);
        if (grown > 0 && Emboldens(byte)) {
            x += grown;
            differs = true;
        }
    }
    if (x64)
        x64->push_back(x);
    advance64 = x;
    return differs;
}

bool TQtFont::FineX64(std::string_view bytes, std::vector<std::int64_t>& x64) const
{
    std::int64_t advance = 0;
    return FineWalk(bytes, &x64, advance);
}

bool TQtFont::FineAdvance64(std::string_view text, bool utf8, std::int64_t& advance64) const
{
    if (Kerns(text)) {
        advance64 = KernedAdvance64(text, utf8);
        return true;
    }
    if (utf8 && EmboldensUtf8(text)) {
        advance64 = FineGlyphsUtf8(text, nullptr);
        return true;
    }
    return !utf8 && FineWalk(text, nullptr, advance64);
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
            // A byte's own lookup may have brought the face in already.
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

namespace {

std::atomic<std::uint64_t> gRunsShaped{0};

// Shapes one piece of text on one line, left to right, and adds its glyphs to the run with
// their origin at originX on the base line; returns the piece's advance.
double ShapePiece(const QString& text, const QFont& font, double originX, TShapedRun& run)
{
    gRunsShaped.fetch_add(1, std::memory_order_relaxed);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout(); // the line takes the whole text
    if (!line.isValid())
        return 0;
    const double ascent = line.ascent();
    for (QGlyphRun glyphs : layout.glyphRuns()) {
        const QRawFont face = glyphs.rawFont();
        const QList<quint32> indexes = glyphs.glyphIndexes();
        QList<QPointF> positions = glyphs.positions();
        if (positions.isEmpty())
            continue;
        TShapedRun::TPiece piece;
        piece.Left = std::numeric_limits<double>::infinity();
        piece.Right = -piece.Left;
        for (qsizetype i = 0; i < positions.size(); ++i) {
            QPointF& at = positions[i];
            at = QPointF(at.x() + originX, at.y() - ascent);
            piece.Left = std::min(piece.Left, at.x());
            piece.Right = std::max(piece.Right, at.x());
            if (i >= indexes.size())
                continue;
            const QRectF box = face.boundingRect(indexes[i]).translated(at);
            if (box.isEmpty())
                continue;
            run.Ink = run.Ink.isEmpty() ? box : run.Ink.united(box);
            piece.Left = std::min(piece.Left, box.left());
            piece.Right = std::max(piece.Right, box.right());
        }
        glyphs.setPositions(positions);
        // The canvas draws the run's lines itself: Qt draws a glyph run's own underline
        // where the painter's translation has been applied twice.
        glyphs.setUnderline(false);
        glyphs.setOverline(false);
        glyphs.setStrikeOut(false);
        piece.Glyphs = std::move(glyphs);
        run.Pieces.push_back(std::move(piece));
    }
    return line.horizontalAdvance();
}

} // namespace

namespace {

// The end of the chunk of utf8 that starts at from: after at most `units` UTF-16 units,
// where a character ends together with the marks that follow it (else after them).
std::size_t ChunkEnd(std::string_view utf8, std::size_t from, qsizetype units, const std::array<char16_t, 256>& table)
{
    std::size_t end = from;
    qsizetype taken = 0;
    while (end < utf8.size() && taken < units) {
        const std::size_t before = end;
        const char32_t c = NextUtf8Char(utf8, end);
        taken += QtCharOfUnicode(c, table) > 0xFFFF ? 2 : 1;
        if (taken > units) {
            end = before;
            break;
        }
    }
    if (end >= utf8.size())
        return utf8.size();
    // What follows the end, to tell whether a character ends there with its marks.
    std::size_t ahead = end;
    for (int i = 0; i < 32 && ahead < utf8.size(); ++i)
        NextUtf8Char(utf8, ahead);
    QString window;
    Utf8ToQString(utf8.substr(from, ahead - from), table, window);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, window);
    graphemes.setPosition(taken);
    if (graphemes.isAtBoundary())
        return end;
    const qsizetype boundary = graphemes.toPreviousBoundary();
    if (boundary <= 0)
        return end; // one cluster longer than a chunk: cut inside it
    // Back to bytes: the characters of the window up to the boundary.
    std::size_t at = from;
    for (qsizetype u = 0; u < boundary;)
        u += QtCharOfUnicode(NextUtf8Char(utf8, at), table) > 0xFFFF ? 2 : 1;
    return at;
}

// The characters of a chunk: Qt lays a line out in 26.6 fixed point (2^25 pixels), and
// chunks stay far inside that.
qsizetype ShapeChunkUnits(int drawPixelSize)
{
    return std::clamp<qsizetype>((1 << 23) / std::max(1, drawPixelSize), 16, TQtFont::kShapeChunk);
}

} // namespace

const TShapedRun& TQtFont::ShapeUtf8(std::string_view utf8) const
{
    // Runs of a pass are short: many kept, up to a bound in bytes that counts their glyphs;
    // a long one alone, the last. The bound holds the runs of a window full of formulas, so
    // that painting them again shapes nothing; a font that fills it lets go of all at once.
    const bool isLong = utf8.size() > kLongRun;
    if (isLong) {
        if (FLastLongRun && FLastLongKey == utf8)
            return *FLastLongRun;
    } else if (const auto found = FShaped.find(utf8); found != FShaped.end()) {
        return *found->second;
    }
    auto run = std::make_unique<TShapedRun>();
    const qsizetype units = ShapeChunkUnits(FDrawPixelSize);
    double x = 0;
    TShapedRun glyphs;
    for (std::size_t from = 0; from < utf8.size();) {
        TShapedRun::TChunk chunk;
        chunk.From = from;
        chunk.To = ChunkEnd(utf8, from, units, *FChars);
        chunk.X = x;
        glyphs.Pieces.clear();
        glyphs.Ink = QRectF();
        const double advance = ShapeText(utf8.substr(chunk.From, chunk.To - chunk.From), x, glyphs);
        chunk.Left = x;
        chunk.Right = x + advance;
        for (const TShapedRun::TPiece& piece : glyphs.Pieces) {
            chunk.Left = std::min(chunk.Left, piece.Left);
            chunk.Right = std::max(chunk.Right, piece.Right);
        }
        if (!glyphs.Ink.isEmpty())
            run->Ink = run->Ink.isEmpty() ? glyphs.Ink : run->Ink.united(glyphs.Ink);
        if (isLong)
            run->Chunks.push_back(chunk);
        else
            std::move(glyphs.Pieces.begin(), glyphs.Pieces.end(), std::back_inserter(run->Pieces));
        x += advance;
        from = chunk.To;
    }
    run->Advance64 = std::llround(x * 64);
    if (isLong) {
        FLastLongKey.assign(utf8);
        FLastLongRun = std::move(run);
        return *FLastLongRun;
    }
    if (FShaped.size() >= kMaxKeptRuns || FShapedBytes >= kMaxKeptShapeBytes) {
        FShaped.clear();
        FShapedBytes = 0;
    }
    // The key, the entry and the glyph runs' own storage (indexes, positions, the run).
    std::size_t bytes = 2 * utf8.size() + sizeof(TShapedRun) + 96;
    for (const TShapedRun::TPiece& piece : run->Pieces)
        bytes += sizeof(piece) + 128 + static_cast<std::size_t>(piece.Glyphs.glyphIndexes().size()) * (sizeof(quint32) + sizeof(QPointF));
    FShapedBytes += bytes;
    return *FShaped.emplace(std::string(utf8), std::move(run)).first->second;
}

double TQtFont::ShapeText(std::string_view utf8, double originX, TShapedRun& out) const
{
    QString text;
    ConvertUtf8(utf8, text);
    return ShapePiece(text, LayoutFont(true, false), originX, out);
}

void TQtFont::ShapeChunk(std::string_view utf8, const TShapedRun::TChunk& chunk, TShapedRun& out) const
{
    out.Pieces.clear();
    ShapeText(utf8.substr(chunk.From, chunk.To - chunk.From), chunk.X, out);
}

const QFont& TQtFont::LayoutFont(bool utf8, bool kerned) const
{
    if (kerned)
        return KernedFont();
    if (!utf8)
        return FFont;
    if (!FShapingFont) {
        FShapingFont = std::make_unique<QFont>(FFont);
        FShapingFont->setStyleStrategy(QFont::PreferDefault);
    }
    return *FShapingFont;
}

namespace {

bool SharesGlyph(const TGlyphCluster& a, const TGlyphCluster& b)
{
    for (const QGlyphRun& p : a.Glyphs)
        for (const QGlyphRun& q : b.Glyphs) {
            if (!(p.rawFont() == q.rawFont()))
                continue;
            const QList<quint32> pi = p.glyphIndexes(), qi = q.glyphIndexes();
            const QList<QPointF> pp = p.positions(), qp = q.positions();
            for (qsizetype i = 0; i < pi.size(); ++i)
                for (qsizetype j = 0; j < qi.size(); ++j)
                    if (pi[i] == qi[j] && pp[i] == qp[j])
                        return true;
        }
    return false;
}

std::atomic<std::uint64_t> gClusterGlyphQueries{0};

void Place(QGlyphRun& run, double originX, double ascent)
{
    QList<QPointF> positions = run.positions();
    for (QPointF& at : positions)
        at = QPointF(at.x() + originX, at.y() - ascent);
    run.setPositions(positions);
}

// The clusters of the layout asked of Qt one cluster at a time: for a layout whose glyphs
// GlyphCharacters cannot read.
void ClusterByQueries(const QTextLayout& layout, const std::vector<qsizetype>& starts, double originX,
                      double ascent, qsizetype from, std::vector<TGlyphCluster>& out)
{
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const qsizetype start = starts[i], end = starts[i + 1];
        TGlyphCluster cluster;
        cluster.From = from + start;
        cluster.To = from + end;
        gClusterGlyphQueries.fetch_add(1, std::memory_order_relaxed);
        for (QGlyphRun run : layout.glyphRuns(static_cast<int>(start), static_cast<int>(end - start))) {
            if (run.glyphIndexes().isEmpty())
                continue;
            Place(run, originX, ascent);
            cluster.Glyphs.push_back(std::move(run));
        }
        // A glyph that shows characters of two clusters (a ligature) makes them one.
        if (!out.empty() && out.back().From >= from && SharesGlyph(out.back(), cluster)) {
            TGlyphCluster& previous = out.back();
            previous.To = cluster.To;
            for (QGlyphRun& run : cluster.Glyphs)
                if (!previous.Glyphs.contains(run))
                    previous.Glyphs.push_back(std::move(run));
        } else {
            out.push_back(std::move(cluster));
        }
    }
}

// Lays the text out on one line as the canvas does (ShapePiece, left to right; drawText, in
// the direction of the text's first strong character) and adds its grapheme clusters, their
// characters counted from `from` and their glyphs placed from originX; returns the advance.
// The line's glyphs are taken once and handed to the clusters of the characters they show;
// the clusters that one glyph shows characters of (a ligature) are one.
double ClusterPiece(const QString& text, const QFont& font, Qt::LayoutDirection direction, double originX, qsizetype from,
                    std::vector<TGlyphCluster>& out)
{
    QTextLayout layout(text, font);
    layout.setCacheEnabled(true); // the glyphs stay for their characters to be read
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return 0;
    const double ascent = line.ascent();

    // The grapheme clusters: starts, and one past the end.
    std::vector<qsizetype> starts;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype start = 0; start < text.size();) {
        starts.push_back(start);
        graphemes.setPosition(start);
        qsizetype end = graphemes.toNextBoundary();
        if (end <= start || end > text.size())
            end = text.size();
        start = end;
    }
    starts.push_back(text.size());

    gClusterGlyphQueries.fetch_add(1, std::memory_order_relaxed);
    const QList<QGlyphRun> runs = line.glyphRuns();
    std::vector<TGlyphChars> owners;
    if (!GlyphCharacters(layout, runs, owners)) {
        ClusterByQueries(layout, starts, originX, ascent, from, out);
        return line.horizontalAdvance();
    }

    // The grapheme of each character; how far a glyph joins each grapheme to the ones after.
    const std::size_t count = starts.size() - 1;
    std::vector<std::size_t> graphemeOf(static_cast<std::size_t>(text.size()));
    for (std::size_t g = 0; g < count; ++g)
        std::fill(graphemeOf.begin() + starts[g], graphemeOf.begin() + starts[g + 1], g);
    std::vector<std::size_t> reach(count);
    for (std::size_t g = 0; g < count; ++g)
        reach[g] = g;
    for (const TGlyphChars& o : owners) {
        const std::size_t first = graphemeOf[static_cast<std::size_t>(o.First)], last = graphemeOf[static_cast<std::size_t>(o.Last)];
        reach[first] = std::max(reach[first], last);
    }
    // Clusters: graphemes joined while a glyph reaches on.
    std::vector<std::size_t> clusterOf(count);
    const std::size_t firstCluster = out.size();
    for (std::size_t g = 0; g < count;) {
        std::size_t last = reach[g];
        std::size_t end = g + 1;
        for (; end <= last && end < count; ++end)
            last = std::max(last, reach[end]);
        TGlyphCluster cluster;
        cluster.From = from + starts[g];
        cluster.To = from + starts[end];
        for (std::size_t k = g; k < end; ++k)
            clusterOf[k] = out.size();
        out.push_back(std::move(cluster));
        g = end;
    }

    // Each cluster's glyphs, a run per face (and direction), in the order of the line.
    struct TPart {
        qsizetype Run;
        QList<quint32> Indexes;
        QList<QPointF> Positions;
    };
    std::vector<std::vector<TPart>> parts(out.size() - firstCluster);
    std::vector<qsizetype> kind(static_cast<std::size_t>(runs.size())); // the first run of the same face and flags
    for (qsizetype r = 0; r < runs.size(); ++r) {
        kind[static_cast<std::size_t>(r)] = r;
        for (qsizetype k = 0; k < r; ++k)
            if (kind[static_cast<std::size_t>(k)] == k && runs[k].flags() == runs[r].flags() && runs[k].rawFont() == runs[r].rawFont()) {
                kind[static_cast<std::size_t>(r)] = k;
                break;
            }
    }
    std::size_t glyph = 0;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const QList<quint32> indexes = runs[r].glyphIndexes();
        const QList<QPointF> positions = runs[r].positions();
        for (qsizetype i = 0; i < indexes.size(); ++i, ++glyph) {
            const std::size_t c = clusterOf[graphemeOf[static_cast<std::size_t>(owners[glyph].First)]] - firstCluster;
            std::vector<TPart>& own = parts[c];
            const qsizetype k = kind[static_cast<std::size_t>(r)];
            auto part = std::find_if(own.begin(), own.end(), [k](const TPart& p) { return p.Run == k; });
            if (part == own.end())
                part = own.insert(own.end(), TPart{k, {}, {}});
            part->Indexes.push_back(indexes[i]);
            part->Positions.push_back(QPointF(positions[i].x() + originX, positions[i].y() - ascent));
        }
    }
    for (std::size_t c = 0; c < parts.size(); ++c)
        for (TPart& part : parts[c]) {
            QGlyphRun run = runs[part.Run];
            run.setGlyphIndexes(part.Indexes);
            run.setPositions(part.Positions);
            out[firstCluster + c].Glyphs.push_back(std::move(run));
        }
    return line.horizontalAdvance();
}

} // namespace

void TQtFont::LayOutClusters(std::string_view text, bool utf8, bool kerned, QString& string,
                             std::vector<TGlyphCluster>& clusters) const
{
    string.clear();
    clusters.clear();
    const QFont& font = LayoutFont(utf8, kerned);
    if (!utf8 || kerned) {
        // Drawn by drawText as one string.
        if (utf8)
            ConvertUtf8(text, string);
        else
            Convert(text, string);
        ClusterPiece(string, font, Qt::LayoutDirectionAuto, 0, 0, clusters);
        return;
    }
    // In the chunks ShapeUtf8 shapes.
    const qsizetype units = ShapeChunkUnits(FDrawPixelSize);
    double x = 0;
    QString piece;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t to = ChunkEnd(text, from, units, *FChars);
        ConvertUtf8(text.substr(from, to - from), piece);
        x += ClusterPiece(piece, font, Qt::LeftToRight, x, string.size(), clusters);
        string += piece;
        from = to;
    }
}

QRectF TQtFont::KernedInkUtf8(std::string_view utf8) const { return KernedRunUtf8(utf8).Ink; }

TShapedRun TQtFont::KernedRunUtf8(std::string_view utf8) const
{
    QString text;
    ConvertUtf8(utf8, text);
    TShapedRun kerned;
    ShapePiece(text, KernedFont(), 0, kerned);
    return kerned;
}

std::int64_t TQtFont::DrawnAdvanceUtf8_64(std::string_view utf8) const { return ShapeUtf8(utf8).Advance64; }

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
            slot.Charset == font.Charset() && slot.AnsiCodePage == ansiCodePage && slot.Name == name &&
            slot.NameEncoding == font.NameEncoding())
            return *slot.Font;

        const int codePage = FontCodePage(font);
        TFontKey key{LowerCase(font.Name()), font.NameEncoding(), font.Height(), font.Style(), font.Pitch(), codePage};
        auto it = FEntries.find(key);
        if (it == FEntries.end()) {
            if (FEntries.size() >= kLimit)
                Clear();
            it = FEntries.emplace(std::move(key), Make(font, codePage)).first;
        }
        slot.Font = it->second.get();
        slot.Name = font.Name();
        slot.NameEncoding = font.NameEncoding();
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
        std::unique_ptr<TQtFont> made(new TQtFont(gNextFontId.fetch_add(1, std::memory_order_relaxed) + 1, qfont, pixelSize, drawPixelSize, QtCharTable(codePage),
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
        // Every character asked about below, looked up in one call (a character's glyph does
        // not depend on its neighbours; surrogates, which would pair up, one at a time).
        std::vector<QChar> asked;
        asked.reserve(3 * 256);
        const auto ask = [&asked](char16_t c) {
            if (!QChar::isSurrogate(c))
                asked.push_back(QChar(c));
        };
        for (int b = 0x20; b < 256; ++b) {
            const char16_t c = chars[b];
            if (c == 0xF000 + b)
                continue;
            ask(c);
            if (c < 0x100)
                ask(table[c]);
            if (const char16_t alias = SymbolPrivateUseAlias(static_cast<unsigned char>(b)))
                ask(alias);
        }
        std::vector<quint32> indexes(asked.size());
        int count = static_cast<int>(asked.size());
        if (!raw.glyphIndexesForChars(asked.data(), count, indexes.data(), &count) ||
            count != static_cast<int>(asked.size()))
            asked.clear();
        std::size_t next = 0; // the answers, taken in the order asked
        auto glyphOf = [&raw, &asked, &indexes, &next](char16_t c) {
            if (next < asked.size() && asked[next].unicode() == c)
                return indexes[next++];
            const QList<quint32> g = raw.glyphIndexesForString(QString(QChar(c)));
            return g.isEmpty() ? 0u : g.front();
        };
        for (int b = 0x20; b < 256; ++b) {
            const char16_t c = chars[b];
            if (c == 0xF000 + b) // a byte the encoding leaves undefined
                continue;
            const quint32 glyph = glyphOf(c);
            const quint32 encodedGlyph = c < 0x100 ? glyphOf(table[c]) : 0;
            const char16_t alias = SymbolPrivateUseAlias(static_cast<unsigned char>(b));
            const quint32 aliasGlyph = alias != 0 ? glyphOf(alias) : 0;
            if (glyph != 0 && !(c < 0x100 && table[c] != c && glyph == encodedGlyph))
                continue;
            if (aliasGlyph != 0)
                made.FAliasGlyph[b] = aliasGlyph;
            else
                made.FFromFallback[b] = made.FHasFallbackBytes = true;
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
        TTextEncoding NameEncoding = TTextEncoding::teAnsi;
        std::int32_t Height = 0;
        TFontStyles Style = 0;
        TFontPitch Pitch = TFontPitch::fpDefault;
        TFontCharset Charset = DEFAULT_CHARSET;
        int AnsiCodePage = 0;
    };

    std::unordered_map<TFontKey, std::unique_ptr<TQtFont>, TFontKeyHash> FEntries;
    std::array<TRecent, 64> FRecent;
};

namespace {

// Each thread keeps fonts of its own: Qt's font objects are reentrant, not shared, and the
// fonts' tables fill as they are used, so nothing of a cache is touched by two threads and
// the single-threaded paint takes no lock.
struct TThreadCache {
    TQtFontCache Cache;
    std::uint64_t Generation = gFontGeneration.load(std::memory_order_relaxed);
    bool ExitSeen = false;
    // Qt's fonts must go before the application object does: the GUI thread's cache is
    // emptied when the application ends; another thread's when that thread ends.
    void SeeExit()
    {
        const QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        ExitSeen = true;
        if (app->thread() == QThread::currentThread())
            qAddPostRoutine(ClearAtExit);
    }
    static void ClearAtExit();
};

TThreadCache& ThreadCache()
{
    thread_local TThreadCache cache;
    return cache;
}

void TThreadCache::ClearAtExit()
{
    TThreadCache& cache = ThreadCache();
    cache.Cache.Clear();
    cache.ExitSeen = false;
}

TQtFontCache& Cache()
{
    TThreadCache& cache = ThreadCache();
    if (!cache.ExitSeen)
        cache.SeeExit();
    const std::uint64_t generation = gFontGeneration.load(std::memory_order_relaxed);
    if (cache.Generation != generation) {
        cache.Cache.Clear();
        cache.Generation = generation;
    }
    return cache.Cache;
}
} // namespace

const TQtFont& QtFont(const TFont& font) { return Cache().Get(font); }

QFont ToQFont(const TFont& font) { return QtFont(font).Font(); }

TFont FromQFont(const QFont& font, int logicalDpi)
{
    TFont out;
    const QStringList families = font.families();
    const QString family = families.isEmpty() ? font.family() : families.front();
    SetFaceName(out, family);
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

void ClearQtFontCache()
{
    gFontGeneration.fetch_add(1, std::memory_order_relaxed);
    Cache().Clear();
}

std::uint64_t QtFontGeneration() { return gFontGeneration.load(std::memory_order_relaxed); }

std::uint64_t QtFontsMatchedForCells() { return gFontsMatched.load(std::memory_order_relaxed); }

std::uint64_t QtClusterGlyphQueries() { return gClusterGlyphQueries.load(std::memory_order_relaxed); }

std::uint64_t QtRunsShaped() { return gRunsShaped.load(std::memory_order_relaxed); }

} // namespace tessarel
