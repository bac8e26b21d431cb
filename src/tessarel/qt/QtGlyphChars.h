#pragma once
// Which characters each glyph of a laid-out line shows, read from the layout's own
// character-to-glyph map in one pass over the line. Qt's public API gives that map only
// one range of characters at a time, and each such query walks (and, unless the layout
// keeps its glyphs, shapes again) the whole line: asking it cluster by cluster costs the
// square of the line.

#include <QGlyphRun>
#include <QList>
#include <QTextLayout>

#include <vector>

namespace tessarel {

// The characters of one glyph: First to Last (both included) in the layout's text; a
// glyph that shows several characters (a ligature) has them all.
struct TGlyphChars {
    int First = 0, Last = 0;
};

// For a layout of one line laid out with its glyphs kept (QTextLayout::setCacheEnabled)
// and runs, what the line's glyphRuns() gave: the characters of every glyph of the runs,
// run after run, glyph after glyph. False when the runs are not the glyphs the map
// describes (a layout this does not know how to read); the caller then asks Qt range
// by range.
bool GlyphCharacters(const QTextLayout& layout, const QList<QGlyphRun>& runs, std::vector<TGlyphChars>& out);

} // namespace tessarel
