#include "ReadAloud.h"

#include <QtCore/QRegularExpression>

#include <vector>

#include "tessarel/qt/QtText.h"

namespace tessarel {

namespace {

// Whether the opening tag (its text between the angle brackets) names a Symbol face.
bool NamesSymbolFace(const QString& tag)
{
    static const QRegularExpression face(QStringLiteral(R"re(\bface\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"']+)))re"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = face.match(tag);
    if (!m.hasMatch())
        return false;
    QString name = m.captured(1);
    if (name.isNull())
        name = m.captured(2);
    if (name.isNull())
        name = m.captured(3);
    return IsSymbolFace(name.toStdString());
}

} // namespace

QString ReadAloud(const QString& markup)
{
    static const QLatin1String frac("\\frac{{");
    // Each opening tag pushes whether its run reads by the Symbol encoding; a closing tag
    // pops back to the run before it.
    std::vector<bool> symbol{false};
    int fractions = 0;
    QString text;
    text.reserve(markup.size());
    auto put = [&](char32_t c) {
        if (symbol.back() && c < 0x80)
            c = SymbolEncodingTable()[c];
        text.append(QString::fromUcs4(&c, 1));
    };
    const qsizetype n = markup.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = markup.at(i);
        if (c == u'<') {
            const qsizetype end = markup.indexOf(u'>', i + 1);
            if (end < 0)
                break;
            const QString tag = markup.mid(i + 1, end - i - 1).trimmed();
            if (tag.startsWith(u'/')) {
                if (symbol.size() > 1)
                    symbol.pop_back();
            } else if (tag.startsWith(QLatin1String("font"), Qt::CaseInsensitive)) {
                symbol.push_back(NamesSymbolFace(tag) || symbol.back());
            } else {
                symbol.push_back(symbol.back());
            }
            i = end + 1;
        } else if (c == u'&' && markup.mid(i + 1, 1) == u"#") {
            const qsizetype end = markup.indexOf(u';', i + 2);
            QStringView digits = QStringView(markup).mid(i + 2, end < 0 ? 0 : end - i - 2);
            int base = 10;
            if (digits.startsWith(u'x') || digits.startsWith(u'X')) {
                base = 16;
                digits = digits.mid(1);
            }
            bool ok = false;
            const uint code = digits.toUInt(&ok, base);
            if (end < 0 || !ok || code > 0x10FFFF) {
                put(c.unicode());
                ++i;
                continue;
            }
            put(code);
            i = end + 1;
        } else if (markup.mid(i, frac.size()) == frac) {
            ++fractions;
            i += frac.size();
        } else if (fractions > 0 && markup.mid(i, 2) == u"}{") {
            text.append(u'/');
            i += 2;
        } else if (fractions > 0 && markup.mid(i, 2) == u"}}") {
            --fractions;
            i += 2;
        } else if (c.isHighSurrogate() && i + 1 < n && markup.at(i + 1).isLowSurrogate()) {
            put(QChar::surrogateToUcs4(c, markup.at(i + 1)));
            i += 2;
        } else {
            put(c.unicode());
            ++i;
        }
    }
    return text;
}

} // namespace tessarel
