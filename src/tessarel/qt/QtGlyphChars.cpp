#include "QtGlyphChars.h"

#include <QtGui/private/qtextengine_p.h>

#include <algorithm>

namespace tessarel {

// The line's glyph runs are its script items in visual order; an item's glyphs as one run
// per face, of which a right-to-left item gives the last first; in each run the glyphs
// that print, in the item's order. The walk below follows that order and checks it
// against the runs glyph by glyph.
bool GlyphCharacters(const QTextLayout& layout, const QList<QGlyphRun>& runs, std::vector<TGlyphChars>& out)
{
    out.clear();
    const QTextEngine* engine = layout.engine();
    if (!engine || !engine->layoutData || engine->lines.size() != 1)
        return false;
    const QScriptLine& line = engine->lines.at(0);
    QScriptItemArray& items = engine->layoutData->items;
    const int lineEnd = line.from + line.length;
    const int from = line.from, to = line.from + line.length + line.trailingSpaces;
    const int firstItem = line.length > 0 ? engine->findItem(line.from) : -1;
    const int lastItem = firstItem >= 0 ? engine->findItem(lineEnd - 1, firstItem) : -1;
    const int itemCount = firstItem >= 0 && lastItem >= firstItem ? lastItem - firstItem + 1 : 0;

    std::vector<quint8> levels(static_cast<std::size_t>(itemCount));
    std::vector<int> visual(static_cast<std::size_t>(itemCount));
    for (int i = 0; i < itemCount; ++i)
        levels[static_cast<std::size_t>(i)] = static_cast<quint8>(items[firstItem + i].analysis.bidiLevel);
    if (itemCount > 0)
        QTextEngine::bidiReorder(itemCount, levels.data(), visual.data());

    // The runs' glyphs, one after the other.
    qsizetype run = 0, inRun = 0;
    QList<quint32> runGlyphs = runs.isEmpty() ? QList<quint32>() : runs.front().glyphIndexes();
    const auto next = [&](quint32& glyph) {
        while (inRun >= runGlyphs.size()) {
            if (++run >= runs.size())
                return false;
            runGlyphs = runs[run].glyphIndexes();
            inRun = 0;
        }
        glyph = runGlyphs[inRun++];
        return true;
    };

    std::vector<TGlyphChars> owners; // of the glyphs of one item
    for (int v = 0; v < itemCount; ++v) {
        const int itemIndex = firstItem + visual[static_cast<std::size_t>(v)];
        const QScriptItem& si = items[itemIndex];
        if (si.analysis.flags >= QScriptAnalysis::TabOrObject || si.num_glyphs <= 0)
            continue;
        const int itemLength = engine->length(itemIndex);
        const int itemStart = std::max(line.from, si.position);
        const int itemEnd = std::min(lineEnd, si.position + itemLength);
        if (from >= itemEnd || to <= itemStart)
            continue;
        const unsigned short* logClusters = engine->logClusters(&si);
        const QGlyphLayout glyphs = engine->shapedGlyphs(&si);
        const int relativeFrom = std::max(itemStart, from) - si.position;
        const int relativeTo = std::min(itemEnd, to) - 1 - si.position;
        const int glyphsStart = logClusters[relativeFrom];
        int glyphsEnd = relativeTo == itemLength ? si.num_glyphs - 1 : logClusters[relativeTo];
        const int nextGlyph = relativeTo < itemLength - 1 ? logClusters[relativeTo + 1] : si.num_glyphs;
        glyphsEnd = std::max(glyphsEnd, nextGlyph - 1);
        if (glyphsStart < 0 || glyphsEnd >= si.num_glyphs || glyphsEnd < glyphsStart)
            continue;

        // Each glyph's characters: those whose cluster starts at or before it, the last
        // such cluster.
        owners.assign(static_cast<std::size_t>(si.num_glyphs), TGlyphChars{-1, -1});
        for (int c = 0; c < itemLength;) {
            int end = c + 1;
            while (end < itemLength && logClusters[end] == logClusters[c])
                ++end;
            const int firstGlyph = logClusters[c];
            const int lastGlyph = end < itemLength ? logClusters[end] : si.num_glyphs;
            if (firstGlyph < 0 || lastGlyph > si.num_glyphs || lastGlyph < firstGlyph)
                return false; // not a map this walk can read
            for (int g = firstGlyph; g < lastGlyph; ++g)
                owners[static_cast<std::size_t>(g)] = {si.position + c, si.position + end - 1};
            c = end;
        }

        // The faces' stretches of the item (a face in the top byte of the glyph), in the
        // order of the runs.
        const bool rtl = si.analysis.bidiLevel % 2 != 0;
        std::vector<std::pair<int, int>> stretches;
        for (int g = glyphsStart; g <= glyphsEnd;) {
            int end = g + 1;
            while (end <= glyphsEnd && (glyphs.glyphs[end] >> 24) == (glyphs.glyphs[g] >> 24))
                ++end;
            stretches.emplace_back(g, end);
            g = end;
        }
        if (rtl)
            std::reverse(stretches.begin(), stretches.end());
        for (const auto& [first, end] : stretches)
            for (int g = first; g < end; ++g) {
                if (glyphs.attributes[g].dontPrint)
                    continue;
                quint32 shown = 0;
                const TGlyphChars owner = owners[static_cast<std::size_t>(g)];
                if (!next(shown) || shown != (glyphs.glyphs[g] & 0xffffff) || owner.First < 0 ||
                    glyphs.justifications[g].nKashidas != 0)
                    return false;
                out.push_back(owner);
            }
    }
    // Every glyph of the runs accounted for.
    quint32 extra = 0;
    if (next(extra))
        return false;
    return true;
}

} // namespace tessarel
