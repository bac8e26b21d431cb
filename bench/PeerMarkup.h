#pragma once
// The label's mark-up rewritten for the peers: Pango markup and Qt's HTML subset, both
// UTF-8. Runs become Unicode (code page 1251, or the Symbol encoding inside a Symbol
// face), font tags become spans with the same family, pixel size and colour, and a
// fraction, which neither peer has, becomes its numerator, "/" and its denominator, so
// that every peer draws about as many glyphs. Meant for well-formed mark-up such as the
// corpus makes; every span still open at the end is closed.

#include <string>
#include <string_view>

struct TPeerMarkup {
    std::string Pango;
    std::string Html;
};

TPeerMarkup TranslateMarkup(std::string_view markup);

// The family the peers ask for in place of a face name of the mark-up ("MS Sans Serif",
// "arial", "symbol", ...): the one the label itself draws with.
std::string PeerFamily(std::string_view face);

