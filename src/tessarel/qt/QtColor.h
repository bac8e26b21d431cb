#pragma once
// Colours of the platform as Qt colours.
//
// A plain colour has red in its low byte. A value with its highest bit set is a system
// colour, by its low byte, taken from the application's palette (or, without an
// application, from the classic Windows scheme). clNone is fully transparent: what is
// drawn in it draws nothing. clDefault draws as clWindowText.

#include <QColor>

#include "tessarel/graphics/Color.h"
#include "tessarel/Global.h"

namespace tessarel {

TESSAREL_EXPORT QColor ToQColor(TColor color);
// The system colour of an index (0 to 30; others are black, as Windows gives them).
TESSAREL_EXPORT QColor SystemQColor(int index);
// A Qt colour as a plain TColor (alpha dropped).
TESSAREL_EXPORT TColor FromQColor(const QColor& color);

} // namespace tessarel
