// What a screen reader gets of a label: the role StaticText and the text the label draws.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QWidget>

#include <memory>
#include <vector>

#include "tessarel/Tessarel.h"
#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

namespace {

// A missing interface comes back as a readable placeholder, so a comparison fails with a clear
// text instead of a null dereference. It also stays distinct from the empty name that an empty
// caption is expected to give.
QString NameOf(QObject* object)
{
    // Qt keeps the interface in its own cache, so the caller must not delete it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

} // namespace

// The same names in both typesettings: fine fractions are bands, not lines, and still
// read as "numerator/denominator".
TEST(WidgetAccessible, StaticTextNamedByTheTextWithoutTags)
{
    struct TCase {
        const char* Markup;
        const char* Name;
    };
    // Sub and superscripts join the text without a mark, and an empty numerator leaves just "/4".
    // In the row of character references 945 is α, hex 3B2 is β, and 60 and 62 are the angle
    // brackets: the name "αβ<b>" shows that decoded brackets are not taken for a tag again.
    const TCase cases[] = {
        {"E=mc<sup>2</sup>", "E=mc2"},
        {"<b>Формула:</b> <i>a</i><sub>i</sub>", "Формула: ai"},
        {"a + \\frac{{1}{2}} = b", "a + 1/2 = b"},
        {"\\frac{{x<sup>2</sup> + <b>y</b>}{<i>z</i>}}\\frac{{}{4}}!", "x2 + y/z/4!"},
        {"&#945;&#x3B2;&#60;b&#62;", "αβ<b>"},
        {"<font face=\"Symbol\">abg</font> ≤ € 中", "αβγ ≤ € 中"},
        {"<font size=\"12\" color=\"red\">x</font>y</>z", "xyz"},
        {"", ""},
    };
    // Within one typesetting all the captions go through the same label, so each name must also
    // replace the one read before it.
    for (const TTypesetting typesetting : {TTypesetting::tsClassic, TTypesetting::tsFine}) {
        SCOPED_TRACE(typesetting == TTypesetting::tsFine ? "fine" : "classic");
        QWidget window;
        auto* label = new TTessarel(&window);
        label->SetTypesetting(typesetting);
        // Asserted rather than expected, because the role is read through this pointer next.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::StaticText);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Markup);
            label->setMarkup(QString::fromUtf8(c.Markup));
            EXPECT_EQ(NameOf(label).toStdString(), c.Name);
        }
        // Taken while the last case's empty caption is still set. The later comparison therefore
        // covers both the new caption and the reading of its name, in a window that is not shown.
        const QSize size(label->Width(), label->Height());
        label->setMarkup(QStringLiteral("\\frac{{1}{2}}"));
        EXPECT_EQ(NameOf(label), QStringLiteral("1/2"));
        EXPECT_EQ(QSize(label->Width(), label->Height()), size) << "reading the name does not resize the label";
    }
}

// A change of typesetting while the name is kept: read again in the new layout, the same.
TEST(WidgetAccessible, TypesettingChangeKeepsTheName)
{
    QWidget window;
    auto* label = new TTessarel(&window);
    // The name has to be read once before the typesetting changes; without that read there would
    // be no earlier name to go stale.
    label->setMarkup(QStringLiteral("E=mc<sup>2</sup> + \\frac{{1}{2}}"));
    const QString name = QStringLiteral("E=mc2 + 1/2");
    EXPECT_EQ(NameOf(label), name);
    label->SetTypesetting(TTypesetting::tsFine);
    EXPECT_EQ(NameOf(label), name);
    label->SetTypesetting(TTypesetting::tsClassic);
    EXPECT_EQ(NameOf(label), name);
}

TEST(WidgetAccessible, AnsiCaptionsAndErrorsAreReadAsShown)
{
    QWidget window;
    auto* label = new TTessarel(&window);
    // This setter gets bytes of code page 1251, not Unicode. So &#192; is byte 192, the Cyrillic
    // А, where the same number as a Unicode code point would be À.
    label->SetCaption(Utf8ToAnsi("<b>Формула</b> &#192;", 1251));
    EXPECT_EQ(NameOf(label), QStringLiteral("Формула А")) << "byte 192 of code page 1251";

    // The caption is kept although the setter raises, which is why a name can still be read from
    // it afterwards.
    EXPECT_THROW(label->SetCaption("ok <font size=\"x\">"), EConvertError);
    EXPECT_EQ(NameOf(label), QStringLiteral("ok ")) << "what the pass drew before its error";

    // No caption is set again here: the change of mode alone must turn the name from the partial
    // text into the message.
    label->SetErrorMode(TErrorMode::emShow);
    EXPECT_EQ(NameOf(label), QStringLiteral("'x' is not a valid integer value"));

    label->setAccessibleName(QStringLiteral("Formula"));
    EXPECT_EQ(NameOf(label), QStringLiteral("Formula")) << "a name the program sets wins";
}

TEST(WidgetAccessible, CaptionChangeTellsTheScreenReader)
{
    // The update handler is a plain function pointer, so its lambda can capture nothing and
    // reaches the vector through this static. It dereferences without a check: the pointer must be
    // set before the handler is installed and cleared after the old one is back.
    static std::vector<std::pair<QObject*, QAccessible::Event>>* events = nullptr;
    std::vector<std::pair<QObject*, QAccessible::Event>> seen;
    events = &seen;
    const QAccessible::UpdateHandler previous =
        QAccessible::installUpdateHandler([](QAccessibleEvent* e) { events->push_back({e->object(), e->type()}); });
    QAccessible::setActive(true);
    // Read back because the request to activate may have no effect on a platform without a bridge.
    const bool active = QAccessible::isActive();

    QWidget window;
    auto* label = new TTessarel(&window);
    label->setMarkup(QStringLiteral("one"));
    EXPECT_EQ(NameOf(label), QStringLiteral("one"));
    // Drops the events of construction and of the first caption, so the count at the end covers
    // the two calls that follow.
    seen.clear();
    label->setMarkup(QStringLiteral("<b>two</b>"));
    EXPECT_EQ(NameOf(label), QStringLiteral("two")) << "the name follows the caption";
    label->setMarkup(QStringLiteral("<b>two</b>")); // unchanged: nothing to tell

    // Handler and pointer are put back before the skip below can leave the test, or later events
    // would be written to a vector that no longer exists.
    QAccessible::installUpdateHandler(previous);
    QAccessible::setActive(false);
    events = nullptr;
    if (!active)
        GTEST_SKIP() << "this platform has no accessibility bridge: Qt drops every update event";
    // The cast makes the pair's type that of the recorded elements. One event is expected from two
    // setMarkup calls, as the second changes nothing.
    const auto told = std::make_pair(static_cast<QObject*>(label), QAccessible::NameChanged);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), told), 1);
}

// A caption is read the way the label reads it: the classic reading's text stays as it
// was, the structured one says how its constructs nest (parts of more than one term in
// parentheses, roots, accents, operators and their limits in words a reader can say).
TEST(WidgetAccessible, EachReadingSaysItsOwnStructure)
{
    struct TCase {
        const char* Markup;
        const char* Classic;
        const char* Structured;
    };
    // In the nested fraction the classic reading leaves the inner \frac as text and drops its
    // tags, giving "1/1 + \frac{{1}{x}}". The structured one sees a denominator of two terms and
    // brackets it: "1/(1 + 1/x)". Single terms such as 2y get no brackets, and "(a+b)" does not
    // get a second pair.
    const TCase cases[] = {
        {"E=mc<sup>2</sup> + \\frac{{1}{2}}", "E=mc2 + 1/2", "E=mc2 + 1/2"},
        {"\\frac{{1}{1 + \\frac{{1}{<i>x</i>}}}}", "1/1 + \\frac{{1}{x}}", "1/(1 + 1/x)"},
        {"\\frac{{a + b}{c &#8722; d}}", "a + b/c − d", "(a + b)/(c − d)"},
        {"\\frac{{\\frac{{1}{x}}}{2}}", "\\frac{{1/x}{2}}", "(1/x)/2"},
        {"\\frac{{x<sup>2</sup>}{2<i>y</i>}} = \\frac{{(a+b)}{-3}}", "x2/2y = (a+b)/-3", "x2/2y = (a+b)/-3"},
        {"\\sqrt{{<i>x</i>}} + \\root{{3}{\\frac{{a}{b}}}}", "\\sqrt{{x}} + \\root{{3}{a/b}}",
         "√(x) + root 3 of (a/b)"},
        {"\\vec{{<i>v</i>}} \\bar{{x}} \\hat{{n}} \\dot{{q}} \\ddot{{a + b}}", "\\vec{{v}} \\bar{{x}} \\hat{{n}} \\dot{{q}} \\ddot{{a + b}}",
         "vector v x bar n hat q dot (a + b) double dot"},
        {"\\sum{{i=1}{n}}<i>i</i><sup>2</sup>", "\\sum{{i=1}{n}}i2", "sum from i=1 to n i2"},
        {"\\int{{0}{1}} x dx + \\prod{{k}}k + \\sum", "\\int{{0}{1}} x dx + \\prod{{k}}k + \\sum",
         "integral from 0 to 1 x dx + product over k k + sum"},
        {"\\lim{{x\\to 0}}\\frac{{sin x}{x}}", "\\lim{{x\\to 0}}sin x/x", "limit as x→ 0 (sin x)/x"},
        {"\\left(\\frac{{1}{2}}\\right)<sup>2</sup> \\left\\{x\\right.", "\\left(1/2\\right)2 \\left\\{x\\right.",
         "(1/2)2 {x"},
        {"&alpha;<sub>1</sub><sup>2</sup> &le; <font face=\"Symbol\">p</font>", "&alpha;12 &le; π", "α12 ≤ π"},
    };
    QWidget window;
    auto* label = new TTessarel(&window);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Markup);
        label->SetSyntax(TSyntax::sxClassic);
        // The caption is set once per case. The names after it come from switching syntax and
        // typesetting alone, so a name kept from the previous setting would fail.
        label->setMarkup(QString::fromUtf8(c.Markup));
        EXPECT_EQ(NameOf(label).toStdString(), c.Classic);
        label->SetSyntax(TSyntax::sxStructured);
        EXPECT_EQ(NameOf(label).toStdString(), c.Structured) << "read again when the reading changes";
        label->SetTypesetting(TTypesetting::tsFine);
        EXPECT_EQ(NameOf(label).toStdString(), c.Structured) << "in either typesetting";
        label->SetSyntax(TSyntax::sxClassic);
        EXPECT_EQ(NameOf(label).toStdString(), c.Classic) << "back in the classic reading, fine";
        // The label is shared by all cases, so the typesetting goes back to classic for the next
        // one.
        label->SetTypesetting(TTypesetting::tsClassic);
    }

    // An ANSI caption: a named letter the code page lacks is drawn in the Symbol face and
    // read as the letter it shows.
    label->SetSyntax(TSyntax::sxStructured);
    // The loop's captions came as Unicode; the next one is bytes, so the encoding is set before
    // they arrive.
    label->SetCaptionEncoding(TTextEncoding::teAnsi);
    label->SetCaption(Utf8ToAnsi("\\sqrt{{&alpha; + Б}}", 1251));
    EXPECT_EQ(NameOf(label), QStringLiteral("√(α + Б)"));

    // A caption the structured reading refuses reads as the message shown.
    label->SetErrorMode(TErrorMode::emShow);
    label->SetSyntax(TSyntax::sxStructured);
    // One closing brace is short. The mode is already emShow, so the setter does not raise here.
    label->setMarkup(QStringLiteral("\\frac{{1}{2}"));
    EXPECT_EQ(NameOf(label), QString::fromUtf8(label->ShownError().c_str()));
    // Keeps the comparison above from passing with two empty strings.
    EXPECT_FALSE(NameOf(label).isEmpty());
}
