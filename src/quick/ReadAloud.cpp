#include "ReadAloud.h"

#include "tessarel/engine/Engine.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/qt/TextCollector.h"

namespace tessarel {

QString ReadAloud(const QString& markup, const QFont& font, bool structured)
{
    // The pass a label makes for its screen readers: the classic placement in the classic
    // reading (its fractions' parts told apart by where they lie), the fine one in the
    // structured reading, which says its structure.
    TTextCollector collector;
    collector.SetTextEncoding(TTextEncoding::teUtf8);
    TFormulaOptions options;
    options.Structured = structured;
    options.Fine = structured;
    TFormulaEngine engine;
    try {
        engine.Draw(collector, markup.toUtf8().toStdString(), TTextEncoding::teUtf8, FromQFont(font, 96), options);
    } catch (...) {
        // The formula reads as its error message (the caller's); what the pass drew
        // before the error is what is read otherwise.
    }
    return collector.Text();
}

} // namespace tessarel
