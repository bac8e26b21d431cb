#pragma once
// What a screen reader says for a formula: the text its runs draw, in drawing order,
// without tags, read as the formula's syntax reads the mark-up (see TTextCollector): in
// the classic one a fraction as "numerator/denominator"; in the structured one every
// construct as it nests. A Symbol face's letters read as the Greek they show.

#include <QtCore/QString>
#include <QtGui/QFont>

namespace tessarel {

QString ReadAloud(const QString& markup, const QFont& font, bool structured);

} // namespace tessarel
