#include "SvgCanvas.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "tessarel/qt/QtColor.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/qt/QtText.h"

using namespace tessarel;

namespace {

// Characters XML 1.0 allows; the line breaks and the tab are allowed too, but inside
// <text> they collapse to blanks, which is not how the raster canvas shows them.
bool XmlCarries(char16_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return false;
    return !(c >= 0xD800 && c <= 0xDFFF) && c != 0xFFFE && c != 0xFFFF;
}

std::string ColorAttr(const QColor& color)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red(), color.green(), color.blue());
    return text;
}

// The family as fontconfig names it: Qt adds the foundry in brackets when two foundries
// give a family of the same name ("Standard Symbols PS [urw]").
std::string FontconfigFamily(const QString& qtFamily)
{
    QString family = qtFamily;
    if (const qsizetype bracket = family.indexOf(QStringLiteral(" [")); bracket > 0 && family.endsWith(u']'))
        family.truncate(bracket);
    return family.toStdString();
}

const char* GenericFamily(const QFont& font, const QString& family)
{
    if (QFontInfo(font).fixedPitch() || font.styleHint() == QFont::TypeWriter || font.styleHint() == QFont::Monospace)
        return "monospace";
    if (font.styleHint() == QFont::Serif)
        return "serif";
    if (font.styleHint() == QFont::SansSerif)
        return "sans-serif";
    if (family.contains(QStringLiteral("Sans")))
        return "sans-serif";
    return "serif";
}

// A font-family list: the faces in order (each once), then the generic family of the
// font; escaped for an attribute.
std::string FamilyList(std::initializer_list<QString> faces, const QFont& font)
{
    std::string out;
    std::vector<QString> seen;
    for (const QString& face : faces) {
        if (face.isEmpty() || std::find(seen.begin(), seen.end(), face) != seen.end())
            continue;
        seen.push_back(face);
        // A CSS string in single quotes.
        QString quoted = face;
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        out += "'" + quoted.toStdString() + "', ";
    }
    std::string escaped;
    for (char c : out)
        escaped += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : c == '"' ? std::string("&quot;") : std::string(1, c);
    return escaped + GenericFamily(font, seen.empty() ? QString() : seen.front());
}

// The outline of one character as Qt draws it (fallback faces included), its origin at 0.
QPainterPath GlyphPath(const QFont& font, QChar c)
{
    QTextLayout layout(QString(c), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QPainterPath path;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const qreal ascent = layout.lineAt(0).ascent();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            QPainterPath glyph = run.rawFont().pathForGlyph(indexes[i]);
            glyph.translate(positions[i].x(), positions[i].y() - ascent);
            path.addPath(glyph);
        }
    }
    return path;
}

void AppendPathData(std::string& out, const QPainterPath& path, double dx, double dy, double scale)
{
    auto point = [&](double x, double y) {
        out += TSvgCanvas::Number(std::round((dx + x * scale) * 1000) / 1000);
        out += ' ';
        out += TSvgCanvas::Number(std::round((dy + y * scale) * 1000) / 1000);
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            out += 'M';
            point(e.x, e.y);
        } else if (e.isLineTo()) {
            out += 'L';
            point(e.x, e.y);
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            out += 'C';
            point(e.x, e.y);
            out += ' ';
            point(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
            out += ' ';
            point(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            i += 2;
        }
    }
}

} // namespace

std::string TSvgCanvas::Number(double value)
{
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", value);
        return std::string(text) == "-0" ? "0" : text;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string out = text;
    while (!out.empty() && out.back() == '0')
        out.pop_back();
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

void TSvgCanvas::AppendEscaped(std::string& out, std::u16string_view text)
{
    for (char16_t c : text) {
        if (!XmlCarries(c))
            continue;
        switch (c) {
        case u'&': out += "&amp;"; continue;
        case u'<': out += "&lt;"; continue;
        case u'>': out += "&gt;"; continue;
        case u'"': out += "&quot;"; continue;
        default: break;
        }
        const QByteArray utf8 = QString(QChar(c)).toUtf8();
        out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
}

void TSvgCanvas::Rect(double left, double top, double width, double height, const std::string& fill)
{
    FBody += "<rect x=\"" + Number(left) + "\" y=\"" + Number(top) + "\" width=\"" + Number(width) + "\" height=\"" +
             Number(height) + "\" fill=\"" + fill + "\"/>\n";
}

// ---- Runs ------------------------------------------------------------------------------

namespace {

bool IsPrivateUse(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// The Symbol face's two phis, as the PNG shows them: the byte of "phi" is the stroked
// form and "phi1" the open one, which today's faces draw for the other code point.
char16_t SymbolShownAs(unsigned char byte, char16_t c)
{
    if (byte == 'f' && c == u'\u03C6')
        return u'\u03D5';
    if (byte == 'j' && c == u'\u03D5')
        return u'\u03C6';
    return c;
}

// A face with a symbol map (the Symbol face's OpenType cut, the Symbol font of other
// systems) maps only the bytes of its encoding: a viewer reads a character up to U+00FF
// as that byte, and finds no other. The face shows a character as the PNG does only where
// its byte is the character itself (a digit, "=", a bracket).
bool SymbolFaceShows(char16_t c) { return c <= 0xFF && SymbolEncodingTable()[c] == c; }

QString FontconfigName(const QFont& font) { return QString::fromStdString(FontconfigFamily(QFontInfo(font).family())); }

} // namespace

// Runs the canvases draw byte by byte: each character at the sum of the advances before it.
void TSvgCanvas::BytePieces(const TQtFont& font, std::int32_t x, double baseline, std::string_view text, bool fineRun,
                            std::vector<TPiece>& pieces)
{
    // Fine runs of the Symbol face, of a font drawn smaller than asked, and emboldened: each
    // byte where the fine layout puts it.
    std::vector<std::int64_t> fineX64;
    const bool fine = fineRun && font.FineX64(text, fineX64);
    const double scale = static_cast<double>(font.PixelSize()) / font.DrawPixelSize();
    const double perUnit = scale / 64;
    const QFont& qfont = font.Font();
    const bool symbol = font.HasFallback();
    const std::string own = FamilyList({FontconfigName(qfont)}, qfont);
    std::string ownThenFallback, fallbackOnly;
    if (symbol) {
        const QString fallback = FontconfigName(*font.FallbackFont());
        ownThenFallback = FamilyList({FontconfigName(qfont), fallback}, qfont);
        fallbackOnly = FamilyList({fallback}, *font.FallbackFont());
    }
    const bool overstrike = font.SyntheticBoldOffset() > 0;
    std::int64_t at64 = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const double at = x + static_cast<double>(fine ? fineX64[i] : at64) * perUnit;
        at64 += font.ByteAdvance64(byte);
        TPiece piece;
        piece.X = at;
        if (fine && font.Emboldens(byte)) {
            // Grown outlines, the character invisible over them.
            piece.AsOutline = true;
            piece.Outline = QTransform::fromTranslate(at, baseline).scale(scale, scale).map(font.EmboldenedGlyph(byte));
            const char16_t c = SymbolShownAs(byte, FontCodePage(Font()) == 0 ? SymbolEncodingTable()[byte] : font.Chars()[byte]);
            if (XmlCarries(c) && !IsPrivateUse(c))
                piece.Text = QChar(c);
            piece.Family = symbol ? fallbackOnly : own;
            pieces.push_back(std::move(piece));
            continue;
        }
        if (!symbol) {
            const char16_t c = font.Chars()[byte];
            if (!XmlCarries(c))
                continue;
            piece.Text = QChar(c);
            piece.Family = own;
            piece.Bold = qfont.bold();
        } else if (const quint32 alias = font.AliasGlyph(byte)) {
            // A glyph the face holds under a private-use alias only: its outline, and the
            // character it stands for where Unicode has one.
            piece.AsOutline = true;
            piece.Outline = QTransform::fromTranslate(at, baseline).scale(scale, scale).map(font.SymbolFace().pathForGlyph(alias));
            if (const char16_t c = SymbolEncodingTable()[byte]; !IsPrivateUse(c) && XmlCarries(c))
                piece.Text = QChar(c);
            piece.Family = fallbackOnly;
            piece.Overstrike = overstrike;
        } else if (font.UsesFallback(byte)) {
            // Drawn from the fallback font, at its own weight.
            const char16_t c = font.Chars()[byte];
            if (!XmlCarries(c))
                continue;
            piece.Text = QChar(c);
            piece.Family = fallbackOnly;
            piece.Bold = qfont.bold();
        } else {
            // The face's own glyph, as Unicode names it (Greek for Latin letters). A viewer
            // finds it only where the face maps the character to the byte itself (digits,
            // "=", brackets); no face with a Unicode map draws the Symbol face's Greek and
            // signs, so those are its outlines, the characters invisible over them (as in
            // the PDF). The face is one weight, its bold overstruck.
            const char16_t c = SymbolShownAs(byte, FontCodePage(Font()) == 0 ? SymbolEncodingTable()[byte] : font.Chars()[byte]);
            piece.Overstrike = overstrike;
            if (SymbolFaceShows(c) && XmlCarries(c)) {
                piece.Text = QChar(c);
                piece.Family = ownThenFallback;
            } else {
                piece.AsOutline = true;
                piece.Outline = QTransform::fromTranslate(at, baseline)
                                    .scale(scale, scale)
                                    .map(GlyphPath(font.Font(), QChar(font.Chars()[byte])));
                if (XmlCarries(c) && !IsPrivateUse(c))
                    piece.Text = QChar(c);
                piece.Family = fallbackOnly;
            }
        }
        if (FPaths && !piece.AsOutline) {
            piece.AsOutline = true;
            piece.Outline = QTransform::fromTranslate(at, baseline)
                                .scale(scale, scale)
                                .map(GlyphPath(font.FontFor(byte), QChar(font.Chars()[byte])));
        }
        pieces.push_back(std::move(piece));
    }
}

// Fine UTF-8 runs of a one-weight face in bold: every glyph an outline where the fine
// layout puts it (the face's own grown), the run's characters invisible over them.
void TSvgCanvas::EmboldenedPiecesUtf8(const TQtFont& font, std::int32_t x, double baseline, std::string_view text,
                                      std::vector<TPiece>& pieces)
{
    std::vector<TQtFont::TFineGlyph> glyphs;
    font.FineGlyphsUtf8(text, &glyphs);
    const double scale = static_cast<double>(font.PixelSize()) / font.DrawPixelSize();
    TPiece piece;
    piece.X = x;
    piece.AsOutline = true;
    for (const TQtFont::TFineGlyph& g : glyphs) {
        const QTransform place = QTransform::fromTranslate(x + g.At.x() * scale, baseline + g.At.y() * scale).scale(scale, scale);
        piece.Outline.addPath(place.map(g.Emboldened ? font.EmboldenedGlyphIndex(g.Glyph) : g.Face.pathForGlyph(g.Glyph)));
    }
    QString shown;
    for (const QChar c : Utf8ToQString(text, Font()))
        if (!IsPrivateUse(c.unicode()) && XmlCarries(c.unicode()))
            shown += c;
    piece.Text = shown;
    piece.Family = FamilyList({FontconfigName(font.Font())}, font.Font());
    pieces.push_back(std::move(piece));
}

// Runs the canvases set with Qt's text layout: cluster by cluster, at the glyphs' places.
void TSvgCanvas::LaidOutPieces(const TQtFont& font, std::int32_t x, double baseline, std::string_view text, bool utf8,
                               bool kerned, std::vector<TPiece>& pieces)
{
    const double scale = static_cast<double>(font.PixelSize()) / font.DrawPixelSize();
    const QFont& qfont = font.Font();
    const QFont& layoutFont = font.LayoutFont(utf8, kerned);
    const QString requested = FontconfigName(qfont);
    QString string;
    std::vector<TGlyphCluster> clusters;
    font.LayOutClusters(text, utf8, kerned, string, clusters);
    std::unordered_map<std::string, std::string> families; // by face
    for (const TGlyphCluster& cluster : clusters) {
        if (cluster.Glyphs.isEmpty())
            continue; // nothing drawn
        TPiece piece;
        const QString chars = string.mid(cluster.From, cluster.To - cluster.From);
        bool carried = true;
        for (const QChar c : chars)
            carried = carried && XmlCarries(c.unicode());
        if (carried)
            piece.Text = chars;
        const QGlyphRun& first = cluster.Glyphs.front();
        piece.X = x + first.positions().front().x() * scale;
        piece.Bold = qfont.bold();
        const QString face = first.rawFont().familyName();
        std::string& family = families[face.toStdString()];
        if (family.empty())
            family = FamilyList({QString::fromStdString(FontconfigFamily(face)), requested}, qfont);
        piece.Family = family;
        double origin = 0;
        if (!FPaths && carried && SetAlone(layoutFont, chars, cluster.Glyphs, origin)) {
            piece.X = x + origin * scale;
        } else {
            piece.AsOutline = true;
            for (const QGlyphRun& run : cluster.Glyphs) {
                const QList<quint32> indexes = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
                    piece.Outline.addPath(QTransform::fromTranslate(x + positions[i].x() * scale, baseline + positions[i].y() * scale)
                                              .scale(scale, scale)
                                              .map(run.rawFont().pathForGlyph(indexes[i])));
            }
        }
        pieces.push_back(std::move(piece));
    }
}

bool TSvgCanvas::SetAlone(const QFont& font, const QString& text, const QList<QGlyphRun>& glyphs, double& origin)
{
    if (glyphs.size() != 1)
        return false; // glyphs of several faces
    std::u16string key = QString::number(QtFont(Font()).Id()).toStdU16String() + u'|' +
                         QString::number(static_cast<int>(font.kerning())).toStdU16String() + u'|' +
                         QString::number(static_cast<int>(font.styleStrategy())).toStdU16String() + u'|' + text.toStdU16String();
    auto found = FAlone.find(key);
    if (found == FAlone.end()) {
        TAlone alone;
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = line.isValid() ? layout.glyphRuns() : QList<QGlyphRun>();
        if (runs.size() == 1) {
            alone.Same = true;
            alone.Glyphs = runs.front();
            QList<QPointF> positions = alone.Glyphs.positions();
            for (QPointF& at : positions)
                at.ry() -= line.ascent();
            alone.Glyphs.setPositions(positions);
        }
        if (FAlone.size() > 4096)
            FAlone.clear();
        found = FAlone.emplace(std::move(key), std::move(alone)).first;
    }
    const TAlone& alone = found->second;
    const QGlyphRun& run = glyphs.front();
    if (!alone.Same || !(alone.Glyphs.rawFont() == run.rawFont()) || alone.Glyphs.glyphIndexes() != run.glyphIndexes())
        return false;
    const QList<QPointF> by = alone.Glyphs.positions(), at = run.positions();
    if (by.size() != at.size() || by.isEmpty())
        return false;
    // The same glyphs, each moved by the same distance along the base line.
    const double dx = at.front().x() - by.front().x(), dy = at.front().y() - by.front().y();
    for (qsizetype i = 0; i < at.size(); ++i)
        if (std::fabs(at[i].x() - by[i].x() - dx) > 1.0 / 128 || std::fabs(at[i].y() - by[i].y() - dy) > 1.0 / 128)
            return false;
    if (std::fabs(dy) > 1.0 / 128)
        return false;
    origin = dx;
    return true;
}

void TSvgCanvas::WritePieces(const std::vector<TPiece>& pieces, const TQtFont& font, double baseline, const std::string& fill)
{
    const QFont& qfont = font.Font();
    const double boldOffset = font.SyntheticBoldOffset() * font.PixelSize() / font.DrawPixelSize();
    std::string common = " font-size=\"" + Number(static_cast<double>(font.PixelSize())) + "\"";
    if (qfont.italic())
        common += " font-style=\"italic\"";
    common += " fill=\"" + fill + "\"";

    // Text: one element per stretch of pieces in one family and weight; the invisible
    // text over outlines joins the stretch it stands in.
    std::string outline;
    for (std::size_t i = 0; i < pieces.size();) {
        const TPiece* style = nullptr;
        std::size_t end = i;
        for (; end < pieces.size(); ++end) {
            const TPiece& p = pieces[end];
            if (p.AsOutline)
                continue;
            if (!style)
                style = &p;
            else if (p.Family != style->Family || p.Bold != style->Bold || p.Overstrike != style->Overstrike)
                break;
        }
        if (!style)
            style = &pieces[i];
        bool any = false;
        for (std::size_t k = i; k < end; ++k)
            any = any || !pieces[k].Text.isEmpty();
        if (!any || FPaths) {
            i = end;
            continue;
        }
        const bool overstrike = !style->AsOutline && style->Overstrike && boldOffset > 0;
        const std::string id = overstrike ? "t" + std::to_string(FNextId++) : std::string();
        FBody += "<text";
        if (!id.empty())
            FBody += " id=\"" + id + "\"";
        FBody += " xml:space=\"preserve\" y=\"" + Number(baseline) + "\" font-family=\"" + style->Family + "\"" + common;
        if (style->Bold)
            FBody += " font-weight=\"bold\"";
        FBody += ">";
        for (std::size_t k = i; k < end; ++k) {
            const TPiece& p = pieces[k];
            if (p.Text.isEmpty())
                continue;
            FBody += "<tspan x=\"" + Number(std::round(p.X * 1000) / 1000) + "\"";
            if (p.AsOutline)
                FBody += " fill=\"none\"";
            FBody += ">";
            AppendEscaped(FBody, std::u16string_view(reinterpret_cast<const char16_t*>(p.Text.utf16()), static_cast<std::size_t>(p.Text.size())));
            FBody += "</tspan>";
        }
        FBody += "</text>\n";
        if (!id.empty())
            FBody += "<use xlink:href=\"#" + id + "\" x=\"" + Number(std::round(boldOffset * 1000) / 1000) + "\"/>\n";
        i = end;
    }
    for (const TPiece& p : pieces) {
        if (!p.AsOutline)
            continue;
        AppendPathData(outline, p.Outline, 0, 0, 1);
        if (p.Overstrike && boldOffset > 0)
            AppendPathData(outline, p.Outline, boldOffset, 0, 1);
    }
    if (!outline.empty())
        FBody += "<path fill=\"" + fill + "\" d=\"" + outline + "\"/>\n";
}

// Underline and strike-out where the raster canvas draws them: over text it hands to
// drawText, where Qt's text decoration puts them (the underline a whole pixel below the
// base line at least, within the descent); over glyph runs, where the canvas does.
void TSvgCanvas::WriteLines(const TQtFont& font, double x, double baseline, double width, bool byQt, const std::string& fill)
{
    const QFont& qfont = font.Font();
    if (!qfont.underline() && !qfont.strikeOut())
        return;
    const double scale = static_cast<double>(font.PixelSize()) / font.DrawPixelSize();
    const QFontMetricsF metrics(qfont);
    if (!byQt) {
        const double thickness = std::max(1.0, std::round(metrics.lineWidth() * scale));
        if (qfont.underline())
            Rect(x, std::round(baseline + metrics.underlinePos() * scale), width, thickness, fill);
        if (qfont.strikeOut())
            Rect(x, std::round(baseline - metrics.strikeOutPos() * scale), width, thickness, fill);
        return;
    }
    // A line of the pen's width: at 1x not antialiased (the pixel rows whose centres it
    // covers), under a scale antialiased.
    const double thickness = metrics.lineWidth() * scale;
    const double left = std::floor(x), right = std::floor(x + width);
    const auto line = [&](double centre) {
        if (FDeviceScale != 1) {
            Rect(left, centre - thickness / 2, right - left, thickness, fill);
            return;
        }
        double top = std::ceil(centre - thickness / 2 - 0.5), bottom = std::floor(centre + thickness / 2 - 0.5) + 1;
        if (bottom <= top) {
            top = std::floor(centre);
            bottom = top + 1;
        }
        Rect(left, top, right - left, bottom - top, fill);
    };
    if (qfont.underline()) {
        const double offset = metrics.underlinePos();
        double centre = std::ceil(offset) + 0.5;
        if (offset <= metrics.descent())
            centre = std::min(centre, metrics.descent() - 0.5);
        line(baseline + centre * scale);
    }
    if (qfont.strikeOut())
        line(baseline - metrics.ascent() / 3 * scale);
}

std::int32_t TSvgCanvas::DoTextOut(std::int32_t x, std::int32_t y, std::string_view text)
{
    if (text.empty())
        return 0;
    const std::int32_t advance = DoTextWidth(text);
    const TQtFont& font = QtFont(Font());
    if (Brush().Style == TBrushStyle::bsSolid) {
        const QColor brush = ToQColor(Brush().Color);
        if (brush.alpha() != 0)
            Rect(x, y, advance, static_cast<double>(font.CellHeight64()), ColorAttr(brush));
    }
    const QColor color = ToQColor(Font().Color());
    if (color.alpha() == 0)
        return advance;
    const double baseline = static_cast<double>(y) + static_cast<double>(font.Ascent64());
    const std::string fill = ColorAttr(color);
    const bool utf8 = TextEncoding() == TTextEncoding::teUtf8;
    const bool fineRun = Kerning() && FixedAdvance() <= 0;
    const bool kerned = fineRun && font.Kerns(text);
    std::vector<TPiece> pieces;
    bool byQt = !utf8 || kerned;
    if (utf8 && fineRun && !kerned && font.EmboldensUtf8(text)) {
        EmboldenedPiecesUtf8(font, x, baseline, text, pieces);
        byQt = false;
    } else if (font.LaysOut(text, utf8, kerned)) {
        LaidOutPieces(font, x, baseline, text, utf8, kerned, pieces);
    } else {
        BytePieces(font, x, baseline, text, fineRun, pieces);
    }
    WritePieces(pieces, font, baseline, fill);
    // UTF-8 runs Qt does not kern are glyph runs; all else goes to drawText.
    WriteLines(font, x, baseline, advance, byQt, fill);
    return advance;
}

// The measuring canvas measures in this canvas's font, encoding and kerning.
TMeasuringCanvas& TSvgCanvas::Measure()
{
    FMeasure.Font().Assign(Font());
    FMeasure.SetTextEncoding(TextEncoding());
    FMeasure.SetKerning(Kerning());
    FMeasure.SetFixedAdvance(FixedAdvance());
    return FMeasure;
}

TFontMetrics TSvgCanvas::FontMetrics() { return Measure().FontMetrics(); }

TRect TSvgCanvas::InkBounds(std::string_view text, std::int32_t advance) { return Measure().InkBounds(text, advance); }
TRect TSvgCanvas::InkReach(std::string_view text, std::int32_t advance, const TRect& ink)
{
    return Measure().InkReach(text, advance, ink);
}

std::int32_t TSvgCanvas::DoPairKerning(std::string_view before, std::string_view after)
{
    return Measure().PairKerning(before, after);
}

std::int32_t TSvgCanvas::DoTextWidth(std::string_view text)
{
    // As the Qt canvas measures.
    const TQtFont& font = QtFont(Font());
    const bool utf8 = TextEncoding() == TTextEncoding::teUtf8;
    if (std::int64_t fine = 0; Kerning() && FixedAdvance() <= 0 && font.FineAdvance64(text, utf8, fine))
        return font.ToRequested(fine);
    return utf8 ? font.AdvanceUtf8(text) : font.Advance(text);
}

std::int32_t TSvgCanvas::DoTextHeight(std::string_view) { return QtFont(Font()).CellHeight(); }

void TSvgCanvas::DoLine(TPoint from, TPoint to)
{
    if (Pen().Style == TPenStyle::psClear || from == to)
        return;
    const QColor color = ToQColor(Pen().Color);
    if (color.alpha() == 0)
        return;
    const double width = std::max(1, Pen().Width);
    const std::string fill = ColorAttr(color);
    // The raster canvas fills, for a horizontal or vertical line, the pixels from the
    // start up to the end point, which it leaves out.
    if (from.Y == to.Y) {
        const double left = std::min(from.X, to.X) + (to.X < from.X ? 1 : 0);
        Rect(left, from.Y - std::floor(width / 2), std::abs(static_cast<double>(to.X) - from.X), width, fill);
        return;
    }
    if (from.X == to.X) {
        const double top = std::min(from.Y, to.Y) + (to.Y < from.Y ? 1 : 0);
        Rect(from.X - std::floor(width / 2), top, width, std::abs(static_cast<double>(to.Y) - from.Y), fill);
        return;
    }
    FBody += "<line x1=\"" + Number(from.X + 0.5) + "\" y1=\"" + Number(from.Y + 0.5) + "\" x2=\"" + Number(to.X + 0.5) +
             "\" y2=\"" + Number(to.Y + 0.5) + "\" stroke=\"" + fill + "\" stroke-width=\"" + Number(width) + "\"/>\n";
}

void TSvgCanvas::DoFillRect(const TRect& rect)
{
    const QColor color = ToQColor(Brush().Color);
    if (color.alpha() == 0 || rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return;
    Rect(rect.Left, rect.Top, static_cast<double>(rect.Right) - rect.Left, static_cast<double>(rect.Bottom) - rect.Top,
         ColorAttr(color));
}
