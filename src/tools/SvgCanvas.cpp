#include "SvgCanvas.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>
#include <cstdio>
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

std::string FamilyList(const QFont& font, const QFont* fallback)
{
    std::string out;
    auto add = [&out](const std::string& name) {
        if (name.empty() || out.find("'" + name + "'") != std::string::npos)
            return;
        if (!out.empty())
            out += ", ";
        out += "'" + name + "'";
    };
    const QString resolved = QFontInfo(font).family();
    add(FontconfigFamily(resolved));
    if (fallback)
        add(FontconfigFamily(QFontInfo(*fallback).family()));
    std::string escaped;
    for (char c : out)
        escaped += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
    return escaped + ", " + GenericFamily(font, resolved);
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

std::int32_t TSvgCanvas::DoTextOut(std::int32_t x, std::int32_t y, std::string_view text)
{
    if (text.empty())
        return 0;
    const std::int32_t advance = DoTextWidth(text);
    const TQtFont& font = QtFont(Font());
    // Each byte's drawn x from the run's start, kerned as the raster canvas kerns.
    std::vector<std::int64_t> x64;
    const bool kerned = Kerning() && font.Kerns(text) && FixedAdvance() <= 0;
    // Fine runs of the Symbol face, of a font drawn smaller than asked, and emboldened.
    const bool fine = !kerned && Kerning() && FixedAdvance() <= 0 && font.FineX64(text, x64);
    if (kerned) {
        font.KernedX64(text, x64);
    } else if (!fine) {
        x64.push_back(0);
        for (char b : text)
            x64.push_back(x64.back() + font.ByteAdvance64(static_cast<unsigned char>(b)));
    }
    if (Brush().Style == TBrushStyle::bsSolid) {
        const QColor brush = ToQColor(Brush().Color);
        if (brush.alpha() != 0)
            Rect(x, y, advance, static_cast<double>(font.CellHeight64()), ColorAttr(brush));
    }
    const QColor color = ToQColor(Font().Color());
    if (color.alpha() == 0)
        return advance;

    const double perUnit = static_cast<double>(font.PixelSize()) / font.DrawPixelSize() / 64;
    const double baseline = static_cast<double>(y) + static_cast<double>(font.Ascent64());
    const QFont& qfont = font.Font();
    const std::string fill = ColorAttr(color);
    const double boldOffset = font.SyntheticBoldOffset() * font.PixelSize() / font.DrawPixelSize();

    if (FPaths) {
        // Every character an outline, at the byte advances.
        const double scale = static_cast<double>(font.PixelSize()) / font.DrawPixelSize();
        std::string data;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            const double at = x + static_cast<double>(x64[i]) * perUnit;
            const QChar c{font.Chars()[byte]};
            if (XmlCarries(c.unicode()) && c != u' ') {
                if (fine && font.Emboldens(byte)) {
                    AppendPathData(data, font.EmboldenedGlyph(byte), at, baseline, scale);
                    continue;
                }
                const quint32 alias = font.AliasGlyph(byte);
                const QPainterPath path = alias != 0 ? font.SymbolFace().pathForGlyph(alias) : GlyphPath(font.FontFor(byte), c);
                AppendPathData(data, path, at, baseline, scale);
                if (boldOffset > 0 && !font.UsesFallback(byte))
                    AppendPathData(data, path, at + boldOffset, baseline, scale);
            }
        }
        if (!data.empty())
            FBody += "<path fill=\"" + fill + "\" d=\"" + data + "\"/>\n";
        // Underline and strike-out as the raster canvas's font draws them.
        const QFontMetricsF metrics(qfont);
        const double width = static_cast<double>(advance);
        if (qfont.underline())
            Rect(x, std::round(baseline + metrics.underlinePos() * scale), width, std::max(1.0, std::round(metrics.lineWidth() * scale)), fill);
        if (qfont.strikeOut())
            Rect(x, std::round(baseline - metrics.strikeOutPos() * scale), width, std::max(1.0, std::round(metrics.lineWidth() * scale)), fill);
        return advance;
    }

    // Text: one element per stretch of characters XML carries; a character it cannot
    // carry is left out and the next stretch starts after it.
    std::string attributes = " font-family=\"" + FamilyList(qfont, font.FallbackFont()) +
                             "\" font-size=\"" + Number(static_cast<double>(font.PixelSize())) + "\"";
    if (qfont.bold())
        attributes += " font-weight=\"bold\"";
    if (qfont.italic())
        attributes += " font-style=\"italic\"";
    if (qfont.underline() || qfont.strikeOut())
        attributes += std::string(" text-decoration=\"") + (qfont.underline() ? "underline" : "") +
                      (qfont.underline() && qfont.strikeOut() ? " " : "") + (qfont.strikeOut() ? "line-through" : "") + "\"";
    attributes += " fill=\"" + fill + "\"";
    // Kerned and fine runs: every character in a span at its own x, so that a viewer's own
    // advances and kerning cannot move it.
    double at = x;
    std::u16string stretch;
    std::vector<double> stretchX;
    auto flush = [&] {
        if (!stretch.empty()) {
            FBody += "<text xml:space=\"preserve\" x=\"" + Number(stretchX.front()) + "\" y=\"" + Number(baseline) + "\"" +
                     attributes + ">";
            if (!kerned && !fine) {
                AppendEscaped(FBody, stretch);
            } else {
                for (std::size_t i = 0; i < stretch.size(); ++i) {
                    FBody += "<tspan x=\"" + Number(stretchX[i]) + "\">";
                    AppendEscaped(FBody, stretch.substr(i, 1));
                    FBody += "</tspan>";
                }
            }
            FBody += "</text>\n";
        }
        stretch.clear();
        stretchX.clear();
    };
    // Characters as Unicode names them; a glyph the Symbol face holds under a private-use
    // alias is written so, since the face is named first and that glyph is what the PNG
    // shows (the registered sign with serifs, not another font's).
    const auto& characters = FontCodePage(Font()) == 0 ? SymbolEncodingTable() : font.Chars();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const char16_t c = font.AliasGlyph(byte) != 0 ? SymbolPrivateUseAlias(byte) : characters[byte];
        at = x + static_cast<double>(x64[i]) * perUnit;
        if (XmlCarries(c)) {
            stretchX.push_back(at);
            stretch += c;
        } else {
            flush();
        }
    }
    flush();
    return advance;
}

TMeasuringCanvas& TSvgCanvas::Measure()
{
    FMeasure.Font().Assign(Font());
    FMeasure.SetTextEncoding(TextEncoding());
    FMeasure.SetFixedAdvance(FixedAdvance());
    FMeasure.SetKerning(Kerning());
    return FMeasure;
}

TFontMetrics TSvgCanvas::FontMetrics() { return Measure().FontMetrics(); }

TRect TSvgCanvas::InkBounds(std::string_view text, std::int32_t advance) { return Measure().InkBounds(text, advance); }

std::int32_t TSvgCanvas::DoPairKerning(std::string_view before, std::string_view after)
{
    return Measure().PairKerning(before, after);
}

std::int32_t TSvgCanvas::DoTextWidth(std::string_view text)
{
    const TQtFont& font = QtFont(Font());
    if (std::int64_t fine = 0; Kerning() && FixedAdvance() <= 0 && font.FineAdvance64(text, false, fine))
        return font.ToRequested(fine);
    return font.Advance(text);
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
