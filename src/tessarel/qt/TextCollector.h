#pragma once
// The canvas that reads a caption aloud: the text a drawing pass writes, as its fonts show
// it (bytes to characters by the font's character set and face, so a Symbol face's Latin
// letters read as the Greek they draw), in drawing order, nothing painted.
//
// Every character is one pixel wide, so that runs start where they would and a classic
// fraction's parts can be told apart: its bar, drawn last as a line, starts where both
// parts start, the numerator lies above it and the denominator below; it reads
// "numerator/denominator". A structured caption says its structure as it is drawn (the
// canvas reads the structure): each construct's arguments are gathered apart and the
// construct is read from them, its own strokes and glyphs (a radical sign, an operator's
// sign, brackets) left unread:
//
//   \frac{{a}{b}}        a/b, a part of more than one term in parentheses: (a + b)/(c − d)
//   \sqrt{{x}}           √(x)                 \root{{n}{x}}   root n of (x)
//   \vec{{v}}            vector v             \bar \hat \dot \ddot{{x}}: x bar, x hat,
//                                             x dot, x double dot
//   \sum{{a}{b}}         sum from a to b      (one limit: sum over a; none: sum), and so
//                                             \prod product, \int integral
//   \lim{{x\to 0}}       limit as x→ 0
//   \left( x \right)     (x), a "." side unread, "\{" a brace
//
// A word (sum, limit, ...) is kept apart from the text after it by a blank. Scripts read
// as their text, as in the classic reading.

#include <QtCore/QString>

#include <string_view>
#include <vector>

#include "tessarel/Global.h"
#include "tessarel/graphics/Canvas.h"

namespace tessarel {

class TESSAREL_EXPORT TTextCollector : public TCanvas {
public:
    TTextCollector();

    QString Text() const;

    bool ReadsStructure() const override { return true; }
    void StructureStep(const TStructureStep& step) override;
    void BeginConstruct(const TConstruct& construct) override;
    void EndConstruct() override;

protected:
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override;
    std::int32_t DoTextWidth(std::string_view) override { return 0; }
    std::int32_t DoTextHeight(std::string_view) override { return 0; }
    void DoFillRect(const TRect&) override {}
    void DoLine(TPoint from, TPoint to) override;

private:
    struct TRun {
        std::int32_t X, Y;
        QString Text;
    };
    // A construct being read: its arguments so far and the one being read (-1: its sign).
    struct TOpen {
        std::string_view Name;
        std::string_view Delimiter;
        std::vector<QString> Args;
        int Current = -1;
        bool Blank = false; // a word was read last: a blank goes before what follows
    };

    // Text read where the structure stands: into the argument being read, or the line.
    void Put(const QString& text);

    std::vector<TRun> FRuns;
    std::vector<TOpen> FOpen;
    int FInConstruct = 0;
    bool FBlank = false;
};

} // namespace tessarel
