/*
 * Builds random formula mark-up from a seed, either as a list of formulas or as one caption of an
 * exact length. A formula grows from the top down: it is a chain of terms, a term is a fraction or
 * a styled atom, and the leaves are picked from the tables below. The choices come from one
 * generator owned by the maker, so a formula depends on the draws made before it. Adding a draw,
 * moving one or changing a table's length therefore changes the formulas that follow, and timings
 * from before and after no longer compare.
 */
#include "Corpus.h"

#include <initializer_list>
#include <random>
#include <string_view>

#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

namespace {

// std::mt19937's sequence is fixed by the standard; the distributions are not, so the
// generator reduces the raw numbers itself. Pieces are joined with Cat, whose braced list
// is evaluated left to right, so that every compiler draws the numbers in the same order.
class TRandom {
public:
    explicit TRandom(std::uint32_t seed) : FEngine(seed) {}

    // Takes one raw number per call and keeps the remainder, so the result lies in 0 to n - 1; n
    // must not be zero.
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(FEngine() % n); }
    // Below(100) gives 0 to 99, so Percent(25) holds for 0 to 24, which is 25 of the 100 values.
    bool Percent(std::uint32_t p) { return Below(100) < p; }
    template <typename T, std::size_t N> const T& Pick(const T (&items)[N]) { return items[Below(N)]; }

private:
    std::mt19937 FEngine;
};

// UTF-8 here for the reader; the formulas hold code page 1251.
constexpr std::string_view kRussianWords[] = {
    "скорость", "время", "масса", "сила", "энергия", "площадь", "где", "при", "и", "длина",
    "объём", "угол", "радиус", "частота", "м/с", "кг", "Дж", "Н", "Па", "если", "тогда",
    "Теорема", "Решение", "Ответ", "откуда", "Пусть", "равно", "сумма", "ряда", "предел",
};
constexpr std::string_view kLatinNames[] = {"x", "y", "z", "a", "b", "c", "n", "m", "t", "k",
                                           "F", "E", "v", "R", "T", "U", "I", "P", "V", "dx"};
// Latin letters that the Symbol face shows as Greek ones: alpha, beta, gamma, delta, ...
constexpr std::string_view kGreekLetters[] = {"a", "b", "g", "d", "e", "l", "m", "p", "r",
                                             "s", "t", "w", "f", "q", "W", "D", "S", "F"};
constexpr std::string_view kFunctions[] = {"sin", "cos", "tg", "lg", "ln", "exp", "max", "lim"};
// A pick gives every entry the same chance, so " = " and " + ", which stand here twice, come up 2
// times in 10 each.
constexpr std::string_view kOperators[] = {" + ", " - ", " = ", " ", ", ", "*", " / ", " &#177; ", " = ", " + "};
// Character references of code page 1251: plus-minus, degree, middle dot, micro, "<", ">".
constexpr std::string_view kAnsiReferences[] = {"&#177;", "&#176;", "&#183;", "&#181;", "&#60;", "&#62;"};
// Character references of the Symbol face: infinity, sum, integral, root, not equal,
// less or equal, greater or equal, arrow, partial, times.
constexpr std::string_view kSymbolReferences[] = {"&#165;", "&#229;", "&#242;", "&#214;", "&#185;",
                                                 "&#163;", "&#179;", "&#174;", "&#182;", "&#180;"};
constexpr std::string_view kFaces[] = {"arial", "Times New Roman", "courier new", "Arial"};
constexpr std::string_view kColors[] = {"#0000ff", "#FF0000", "#008000", "red", "navy", "green",
                                        "maroon", "blue", "#800080", "Purple"};
constexpr int kSizes[] = {6, 8, 10, 12, 14, 16, 18, 20};

// The views may point at temporaries made in the caller's braced list, since those live until the
// whole calling expression ends.
AnsiString Cat(std::initializer_list<std::string_view> parts)
{
    AnsiString out;
    for (auto p : parts)
        out += p;
    return out;
}

class TFormulaMaker {
public:
    explicit TFormulaMaker(std::uint32_t seed) : FRandom(seed) {}

    AnsiString Formula()
    {
        AnsiString out;
        if (FRandom.Percent(25)) {
            out += Cat({Tag("b"), Russian(), ":", Close("b"), " "});
        }
        // Two to seven terms, with an operator before each but the first.
        const std::uint32_t terms = 2 + FRandom.Below(6);
        for (std::uint32_t i = 0; i < terms; ++i) {
            if (i > 0)
                out += FRandom.Pick(kOperators);
            out += Term(true);
        }
        if (FRandom.Percent(20))
            out += Cat({", ", Russian(), " ", Term(false)});
        return out;
    }

private:
    // Users write tags in either case.
    AnsiString Tag(std::string_view name)
    {
        AnsiString tag;
        tag.reserve(name.size() + 2);
        tag += '<';
        tag += name;
        tag += '>';
        // One opening tag in ten is upper-cased as a whole. Close draws no number and stays in
        // lower case, so an upper-case B can be closed by a lower-case b, and readers must ignore
        // case.
        if (FRandom.Percent(10))
            for (char& c : tag)
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        return tag;
    }
    AnsiString Close(std::string_view name)
    {
        AnsiString tag;
        tag.reserve(name.size() + 3);
        tag += "</";
        tag += name;
        tag += '>';
        return tag;
    }

    AnsiString Russian() { return Utf8ToAnsi(FRandom.Pick(kRussianWords), 1251); }

    AnsiString Greek()
    {
        // The letter is drawn even when a reference then replaces it, so dropping that unused pick
        // would shift the later draws.
        AnsiString letters(FRandom.Pick(kGreekLetters));
        if (FRandom.Percent(30))
            letters = FRandom.Pick(kSymbolReferences);
        return Cat({"<font face=\"symbol\">", letters, "</font>"});
    }

    AnsiString Number()
    {
        // The ranges are 1 to 9, 10 to 999, a decimal, and 2 to 4. The digits after the point are
        // not padded: draws of 3 and 7 give "3.7", not "3.07".
        switch (FRandom.Below(4)) {
        case 0: return std::to_string(1 + FRandom.Below(9));
        case 1: return std::to_string(10 + FRandom.Below(990));
        case 2: return Cat({std::to_string(FRandom.Below(10)), ".", std::to_string(FRandom.Below(100))});
        default: return std::to_string(2 + FRandom.Below(3));
        }
    }

    AnsiString Name()
    {
        AnsiString name(FRandom.Pick(kLatinNames));
        if (FRandom.Percent(40))
            return Tag("i") + name + Close("i");
        return name;
    }

    AnsiString Index()
    {
        // An index is made of leaves and never goes back to Atom or Decorated, so superscripts and
        // subscripts do not nest.
        switch (FRandom.Below(4)) {
        case 0: return Number();
        case 1: return AnsiString(FRandom.Pick(kLatinNames));
        case 2: return Greek();
        default: return Cat({std::to_string(FRandom.Below(3)), ",", FRandom.Pick(kLatinNames)});
        }
    }

    AnsiString Atom()
    {
        // The limits are running totals, so a share is the gap between neighbours: 28 names, 17
        // numbers, 17 Greek, 15 Russian, 10 functions, 6 references and 7 bracketed sums in 100. A
        // draw of 50 passes 28 and 45 and gives Greek.
        const std::uint32_t kind = FRandom.Below(100);
        if (kind < 28)
            return Name();
        if (kind < 45)
            return Number();
        if (kind < 62)
            return Greek();
        if (kind < 77)
            return Russian();
        if (kind < 87)
            return Cat({FRandom.Pick(kFunctions), "(", Name(), ")"});
        if (kind < 93)
            return Cat({FRandom.Pick(kAnsiReferences), Name()});
        return Cat({"(", Name(), " + ", Number(), ")"});
    }

    AnsiString Decorated()
    {
        AnsiString atom = Atom();
        // Out of 100 atoms 22 get a superscript, 18 a subscript and 60 stay bare.
        const std::uint32_t kind = FRandom.Below(100);
        if (kind < 22)
            atom += Cat({Tag("sup"), Index(), Close("sup")});
        else if (kind < 40)
            atom += Cat({Tag("sub"), Index(), Close("sub")});
        return atom;
    }

    AnsiString FontTag()
    {
        AnsiString tag = "<font";
        // Each of the six kinds sets at least one attribute: size, face, colour, size with face,
        // colour again, size with colour. No tag carries all three.
        const std::uint32_t kind = FRandom.Below(6);
        if (kind == 0 || kind == 3 || kind == 5)
            tag += Cat({" size=\"", std::to_string(FRandom.Pick(kSizes)), "\""});
        if (kind == 1 || kind == 3)
            tag += Cat({" face=\"", FRandom.Pick(kFaces), "\""});
        if (kind == 2 || kind == 4 || kind == 5)
            tag += Cat({" color=\"", FRandom.Pick(kColors), "\""});
        return tag + ">";
    }

    AnsiString Styled()
    {
        AnsiString term = Decorated();
        const std::uint32_t kind = FRandom.Below(100);
        if (kind < 10)
            return Tag("b") + term + Close("b");
        if (kind < 18)
            return Tag("i") + term + Close("i");
        if (kind < 24)
            return Tag("u") + term + Close("u");
        // The font tag is drawn before the choice of its closing form. Three in ten close with the
        // nameless form, so a reader has to match it to the innermost open tag.
        if (kind < 40)
            return Cat({FontTag(), term, FRandom.Percent(70) ? Close("font") : AnsiString("</>")});
        return term;
    }

    AnsiString Part()
    {
        AnsiString part = Styled();
        // One to three styled terms. They come from Styled, not Term, so a fraction never holds
        // another one, and no brace from inside a part can be taken for the fraction's own.
        const std::uint32_t more = FRandom.Below(3);
        for (std::uint32_t i = 0; i < more; ++i)
            part += Cat({FRandom.Pick(kOperators), Styled()});
        return part;
    }

    AnsiString Term(bool fractionAllowed)
    {
        // When fractions are not allowed the test stops early and draws no number.
        if (fractionAllowed && FRandom.Percent(15))
            return Cat({"\\frac{{", Part(), "}{", Part(), "}}"});
        return Styled();
    }

    TRandom FRandom;
};

} // namespace

std::vector<AnsiString> MakeFormulas(std::size_t count, std::uint32_t seed)
{
    // A fresh maker per call makes the result a function of the arguments alone; with the same
    // seed, a larger count only appends to the shorter list.
    TFormulaMaker maker(seed);
    std::vector<AnsiString> formulas;
    formulas.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        formulas.push_back(maker.Formula());
    return formulas;
}

AnsiString MakeLongCaption(std::size_t bytes, std::uint32_t seed)
{
    TFormulaMaker maker(seed);
    AnsiString caption;
    caption.reserve(bytes);
    while (true) {
        const AnsiString next = maker.Formula();
        // The 1 stands for the blank and is counted for the first formula too. With 100 bytes
        // wanted and 60 filled, a formula of 39 still fits and one of 40 ends the loop. That
        // formula is dropped, and no shorter one is tried.
        if (caption.size() + 1 + next.size() > bytes)
            break;
        if (!caption.empty())
            caption += ' ';
        caption += next;
    }
    static constexpr std::string_view kPad = " and so on";
    // One byte per turn lands exactly on the wanted size. The index follows the caption's length,
    // so the padding may start inside the phrase: at 23 bytes it begins with the "d" of "and".
    while (caption.size() < bytes)
        caption += kPad[caption.size() % kPad.size()];
    return caption;
}
