#pragma once
// What a Formula holds: its inputs, and the kept layout made from them (of the mark-up, or
// of its error message when the mark-up cannot be drawn). Not installed.

#include <QtGui/QColor>
#include <QtGui/QFont>

#include <cstdint>
#include <string>

#include "tessarel/Formula.h"
#include "tessarel/engine/Engine.h"

namespace tessarel {

class FormulaPrivate {
public:
    QString markup;
    QFont font;
    QColor color;
    Formula::Typesetting typesetting = Formula::Typesetting::Fine;
    Formula::Syntax syntax = Formula::Syntax::Structured;

    // Made from the inputs on first use, dropped by every setter that changes one.
    bool laidOut = false;
    bool valid = true;
    QString error;
    std::string caption; // the mark-up (or its error message) as UTF-8 mark-up
    TFont base;          // the font before any tag
    TFormulaOptions options;
    TFormulaEngine engine;
    TFormulaBox box;
    std::int64_t baseline = 0; // from the top of the canvas

    void layOut();
    // Lays out when not yet done.
    void ensure()
    {
        if (!laidOut)
            layOut();
    }
    void changed() { laidOut = false; }

    // For tests of the kept layout: how many walks the formula's engine has made.
    static std::uint64_t walks(const Formula& formula) { return formula.d->engine.Walks(); }
};

} // namespace tessarel
