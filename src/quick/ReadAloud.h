#pragma once
// What a screen reader says for a formula: the text its runs draw, in drawing order,
// without tags; "&#N;" as the character N; a fraction as "numerator/denominator"; the
// ASCII characters of a Symbol face as the Greek and signs it shows.

#include <QtCore/QString>

namespace tessarel {

QString ReadAloud(const QString& markup);

} // namespace tessarel
