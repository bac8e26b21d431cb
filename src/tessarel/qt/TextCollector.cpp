/*
 * Collects a drawing pass into a list of runs that Text() joins in order. Text drawn outside a
 * construct becomes a positioned run, which DoLine may later fold into a fraction; text inside one
 * goes through Put into the current argument of the innermost entry of FOpen. When a construct
 * ends, ConstructText makes a phrase from its arguments and Put passes it outwards, so nested
 * constructs are read from the inside out. FBlank and each entry's Blank hold a space owed after a
 * word.
 */
#include "TextCollector.h"

#include <algorithm>
#include <climits>

#include "QtText.h"

namespace tessarel {

namespace {

// Whether a part of a formula reads as one term: no blank, no fraction and no sign of a
// sum, difference or relation after its first character, outside brackets.
bool OneTerm(const QString& text)
{
    static const QString signs = QStringLiteral("+-\u2212\u00B1\u2213=<>\u2264\u2265\u2260\u2248\u2192");
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            // Held at 0 so that a closing bracket without a partner cannot hide what follows: in
            // ")a+b" the plus is still met at depth 0.
            depth = std::max(0, depth - 1);
        } else if (depth == 0 && (c.isSpace() || c == u'/' || (i > 0 && signs.contains(c)))) {
            return false;
        }
    }
    return true;
}

// Gives "(a+b)" for "a+b", while "-x" and "f(a+b)" stay as they are: one sign comes first and the
// other stands in brackets.
QString Grouped(const QString& text) { return OneTerm(text) ? text : u'(' + text + u')'; }

// A bracket of a pair as a reader says it: "\{" is a brace.
QString Bracket(std::string_view written)
{
    if (written.size() == 2 && written[0] == '\\')
        written.remove_prefix(1);
    return QString::fromLatin1(written.data(), static_cast<qsizetype>(written.size()));
}

// What a construct of the structured reading says, from what its arguments say (as
// written: a root's index first). Words for the signs a reader cannot say alone.
QString ConstructText(std::string_view name, const std::vector<QString>& args, std::string_view open,
                      std::string_view close, bool& word)
{
    const auto arg = [&](std::size_t k) { return k < args.size() ? args[k] : QString(); };
    word = false;
    if (name == "frac")
        return Grouped(arg(0)) + u'/' + Grouped(arg(1));
    if (name == "sqrt")
        return QStringLiteral("\u221A(") + arg(0) + u')';
    if (name == "root")
        return QStringLiteral("root ") + arg(0) + QStringLiteral(" of (") + arg(1) + u')';
    if (name == "vec")
        return QStringLiteral("vector ") + Grouped(arg(0));
    if (name == "bar" || name == "hat" || name == "dot")
        return Grouped(arg(0)) + u' ' + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    if (name == "ddot")
        return Grouped(arg(0)) + QStringLiteral(" double dot");
    if (name == "left")
        return Bracket(open) + arg(0) + Bracket(close);
    word = true;
    if (name == "lim")
        return arg(0).isEmpty() ? QStringLiteral("limit") : QStringLiteral("limit as ") + arg(0);
    QString text = name == "sum" ? QStringLiteral("sum") : name == "prod" ? QStringLiteral("product")
                                                                           : QStringLiteral("integral");
    // With both limits a sum reads "sum from i=1 to n"; with the upper one alone, "sum to n".
    const QString lower = arg(0), upper = arg(1);
    if (!lower.isEmpty())
        text += (upper.isEmpty() ? QStringLiteral(" over ") : QStringLiteral(" from ")) + lower;
    if (!upper.isEmpty())
        text += QStringLiteral(" to ") + upper;
    return text;
}

} // namespace

TTextCollector::TTextCollector() { SetFixedAdvance(1); }

QString TTextCollector::Text() const
{
    QString out;
    for (const TRun& run : FRuns)
        out += run.Text;
    return out;
}

void TTextCollector::StructureStep(const TStructureStep& step)
{
    switch (step.Step) {
    case TStructureStep::TStep::Begin: {
        TOpen open;
        // Name and Delimiter are kept as views, so the characters behind them must stay in place
        // until the matching End reads them.
        open.Name = step.Name;
        open.Delimiter = step.Delimiter;
        // A bracket pair's inside is its one argument; what an operator draws before its
        // limits is its sign.
        open.Current = step.Name == "left" ? 0 : -1;
        FOpen.push_back(std::move(open));
        break;
    }
    case TStructureStep::TStep::Argument:
        if (!FOpen.empty()) {
            TOpen& open = FOpen.back();
            open.Current = step.Argument;
            if (open.Args.size() <= step.Argument)
                open.Args.resize(step.Argument + 1u);
            open.Blank = false;
        }
        break;
    case TStructureStep::TStep::End: {
        if (FOpen.empty())
            break;
        // Taken off the stack before Put, so that the phrase lands in the enclosing construct or,
        // if there is none, in the line.
        TOpen done = std::move(FOpen.back());
        FOpen.pop_back();
        bool word = false;
        // Put may clear the blank flag of its target, so the flag for this construct is set after
        // it.
        Put(ConstructText(done.Name, done.Args, done.Delimiter, step.Delimiter, word));
        (FOpen.empty() ? FBlank : FOpen.back().Blank) = word;
        break;
    }
    }
}

void TTextCollector::BeginConstruct(const TConstruct&) { ++FInConstruct; }

void TTextCollector::EndConstruct()
{
    if (FInConstruct > 0)
        --FInConstruct;
}

std::int32_t TTextCollector::DoTextOut(std::int32_t x, std::int32_t y, std::string_view text)
{
    if (FInConstruct > 0)
        return 0;
    const QString read = TextToQString(text, TextEncoding(), Font());
    // Text after a word goes through Put even outside a construct, as Put adds the owed blank;
    // such a run gets INT_MIN in place of its position.
    if (!FOpen.empty() || FBlank) {
        Put(read);
        return 0;
    }
    FRuns.push_back({x, y, read});
    return 0;
}

// With runs a at (10, 2) and b at (10, 12), a bar from (10, 8) first counts b back as the
// denominator, then finds a as the numerator by its X, and both become one run "a/b". Either part
// may span several runs.
void TTextCollector::DoLine(TPoint from, TPoint to)
{
    if (from.Y != to.Y || FInConstruct > 0)
        return;
    const std::int32_t bar = from.Y;
    std::size_t denominator = FRuns.size();
    while (denominator > 0 && FRuns[denominator - 1].Y > bar)
        --denominator;
    std::size_t numerator = denominator;
    // Stops at the nearest run that starts where the bar does and leaves earlier ones alone. If
    // none does, numerator stays equal to denominator and the result starts with the slash.
    for (std::size_t i = denominator; i > 0 && FRuns[i - 1].Y < bar; --i) {
        if (FRuns[i - 1].X == from.X) {
            numerator = i - 1;
            break;
        }
    }
    QString fraction;
    for (std::size_t i = numerator; i < denominator; ++i)
        fraction += FRuns[i].Text;
    fraction += u'/';
    for (std::size_t i = denominator; i < FRuns.size(); ++i)
        fraction += FRuns[i].Text;
    FRuns.resize(numerator);
    // Taken as text of the line: neither part of a later fraction nor above its bar.
    FRuns.push_back({INT_MIN, INT_MIN, fraction});
}

void TTextCollector::Put(const QString& text)
{
    if (text.isEmpty())
        return;
    if (FOpen.empty()) {
        QString read = text;
        if (FBlank && !read.front().isSpace())
            read.prepend(u' ');
        FBlank = false;
        FRuns.push_back({INT_MIN, INT_MIN, read});
        return;
    }
    TOpen& open = FOpen.back();
    // What comes before the first argument, such as an operator's sign, is dropped here;
    // ConstructText supplies the word for it.
    if (open.Current < 0)
        return;
    if (open.Args.size() <= static_cast<std::size_t>(open.Current))
        open.Args.resize(static_cast<std::size_t>(open.Current) + 1);
    QString& arg = open.Args[static_cast<std::size_t>(open.Current)];
    if (open.Blank && !text.front().isSpace())
        arg += u' ';
    open.Blank = false;
    arg += text;
}

} // namespace tessarel
