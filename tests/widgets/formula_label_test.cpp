// tessarel::FormulaLabel as a Qt program uses it: parenting and layouts, slots reached by
// name, failing mark-up, property notifications, alignment, colours and the host's font,
// palette and style sheet, screen readers.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

#include "Pixels.h"
#include "tessarel/FormulaLabel.h"

using tessarel::Formula;
using tessarel::FormulaLabel;

namespace {

// Equal to the window colour that Shown sets. The label has no background of its own in these
// tests, so this is what lies behind the ink.
const QRgb White = qRgb(255, 255, 255);

// A window with a white background holding one label, shown.
struct Shown {
    QWidget window;
    // A child of the window and deleted with it.
    FormulaLabel* label;

    explicit Shown(const QString& markup)
    {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        window.setPalette(palette);
        label = new FormulaLabel(markup, &window);
        QFont font = label->font();
        font.setPixelSize(32);
        // The font comes before the sizes: the size hint follows the font, so measuring first
        // would leave the label too small for 32 pixels.
        label->setFont(font);
        label->resize(label->sizeHint());
        window.resize(label->sizeHint() + QSize(20, 20));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Draws the label alone, with (0, 0) at its own top left corner. Boxes found in the picture
    // can therefore be compared with contentsRect(), and a label larger than its window is still
    // drawn whole.
    QImage Grab() const { return label->grab().toImage(); }
};

// Rounds each side up on its own, as whole pixels must hold a fractional size: 40.2 by 18 becomes
// 41 by 18.
QSize Ceil(const QSizeF& size) { return {int(std::ceil(size.width())), int(std::ceil(size.height()))}; }

// A mark-up the formula cannot draw, and whether this build's formula reports errors.
const QString Typo = QStringLiteral("x<font size=\"1a\">2</font>");
// Found out by trying Typo, whose font size is not a number. The tests that need an error message
// skip themselves when this is false.
bool FormulaReportsErrors() { return !Formula(Typo).isValid(); }

// The accessible name as a screen reader would ask for it. An object without an interface gives a
// marker and not an empty string, because an empty name is the right answer for an empty mark-up
// and the two must not be confused.
QString NameOf(QObject* object)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

} // namespace

TEST(FormulaLabel, ParentlessLabelInALayoutShowsAtItsSizeHint)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new FormulaLabel(QStringLiteral("E = mc<sup>2</sup> + \\frac{{1}{2}}"));
    EXPECT_EQ(label->parentWidget(), nullptr);
    // Adding it to the layout of a window makes the window its parent, and so its owner; until
    // then nobody owns it.
    layout->addWidget(label);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->parentWidget(), &window);
    EXPECT_EQ(label->sizeHint(), Ceil(label->formula().size()));
    EXPECT_FALSE(label->sizeHint().isEmpty());
    EXPECT_EQ(label->size(), label->sizeHint()) << "the window takes its layout's size hint";
    // No palette is set here, so the background is asked from the label and not taken to be white.
    EXPECT_FALSE(InkBox(label->grab().toImage(), label->palette().color(QPalette::Window).rgb()).isEmpty());

    // A longer formula asks the layout again; the window grows to hold it.
    const int before = label->width();
    label->setMarkup(label->markup() + QStringLiteral(" + a<sub>i</sub> + b<sub>j</sub> + c<sub>k</sub>"));
    // The layout reacts to a changed size hint through a posted event, so the width is polled
    // while events run; checked at once, it could still be the old one.
    QTRY_VERIFY(label->width() >= label->sizeHint().width());
    EXPECT_GT(label->width(), before);
}

TEST(FormulaLabel, SizeHintIsTheFormulaPlusTheContentsMargins)
{
    FormulaLabel label(QStringLiteral("a<sup>2</sup> + b<sup>2</sup>"));
    const QSize formula = Ceil(label.formula().size());
    EXPECT_EQ(label.sizeHint(), formula);
    // With the minimum equal to the hint, a layout does not squeeze the label below its formula.
    EXPECT_EQ(label.minimumSizeHint(), label.sizeHint());
    label.setContentsMargins(3, 5, 7, 11);
    // Left 3 and right 7 make 10, top 5 and bottom 11 make 16. The two sums differ, so mixing up
    // the axes would show.
    EXPECT_EQ(label.sizeHint(), formula + QSize(10, 16));

    // The font is the widget's: a larger one makes a larger formula and size hint.
    QFont font = label.font();
    font.setPixelSize(40);
    label.setFont(font);
    // Read with no event loop in between: the formula has the new font as soon as setFont()
    // returns.
    EXPECT_EQ(label.formula().font().pixelSize(), 40);
    EXPECT_EQ(label.sizeHint(), Ceil(label.formula().size()) + QSize(10, 16));
    EXPECT_GT(label.sizeHint().height(), formula.height() + 16);
}

TEST(FormulaLabel, SlotsAreReachedByNameAsWellAsByPointer)
{
    FormulaLabel label;
    QLineEdit edit;
    // The names are looked up at run time, and a slot that is not found gives a connection that
    // converts to false.
    ASSERT_TRUE(QObject::connect(&edit, SIGNAL(textChanged(QString)), &label, SLOT(setMarkup(QString))));
    // Both objects live in one thread, so the slot has run by the time setText() returns.
    edit.setText(QStringLiteral("x<sup>2</sup>"));
    EXPECT_EQ(label.markup(), QStringLiteral("x<sup>2</sup>"));

    // Starts as false, so that true can only come from the slot's return value, which a direct
    // call by name delivers.
    bool drawn = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(&label, "setMarkup", Q_RETURN_ARG(bool, drawn),
                                          Q_ARG(QString, QStringLiteral("\\frac{{a}{b}}"))));
    EXPECT_TRUE(drawn);
    EXPECT_EQ(label.markup(), QStringLiteral("\\frac{{a}{b}}"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&label, "clear"));
    EXPECT_TRUE(label.markup().isEmpty());

    // Queued across the event loop, as from another thread.
    ASSERT_TRUE(QMetaObject::invokeMethod(&label, "setMarkup", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("q"))));
    // A queued call runs only when events are processed, and it has no return value to check, so
    // the property is polled.
    QTRY_COMPARE(label.markup(), QStringLiteral("q"));
}

// Goes through the meta-object alone, as a binding or an editor would, with a new label for each
// property.
TEST(FormulaLabel, EachPropertyNotifiesOnceAndNotForTheSameValue)
{
    struct Case {
        const char* property;
        QVariant first, second;
    };
    // Each first value differs from a new label's, so setting it is a change. For typesetting and
    // syntax the second value is the default again, which must be reported like any other.
    const Case cases[] = {
        {"markup", QStringLiteral("a"), QStringLiteral("b<sup>2</sup>")},
        {"alignment", QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignTop)),
         QVariant::fromValue(Qt::Alignment(Qt::AlignCenter))},
        {"typesetting", QVariant::fromValue(Formula::Typesetting::Classic), QVariant::fromValue(Formula::Typesetting::Fine)},
        {"syntax", QVariant::fromValue(Formula::Syntax::Classic), QVariant::fromValue(Formula::Syntax::Structured)},
        {"color", QColor(Qt::red), QColor(Qt::blue)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        FormulaLabel label;
        const QMetaProperty property = label.metaObject()->property(label.metaObject()->indexOfProperty(c.property));
        ASSERT_TRUE(property.hasNotifySignal());
        QSignalSpy spy(&label, property.notifySignal());
        // Each value is set twice in a row: the first and third steps change the property, the
        // second and fourth do not, which makes two signals.
        for (const QVariant& value : {c.first, c.first, c.second, c.second}) {
            // Returns true for a written property even if its value stayed the same, so the
            // signals alone tell whether it changed.
            ASSERT_TRUE(label.setProperty(c.property, value));
        }
        // Has to stop the test on failure, because the lines below read the signals at 0 and 1.
        ASSERT_EQ(spy.count(), 2) << "one signal per new value";
        EXPECT_EQ(spy.at(0).at(0), c.first);
        EXPECT_EQ(spy.at(1).at(0), c.second);
        EXPECT_EQ(label.property(c.property), c.second);
    }
}

TEST(FormulaLabel, DefaultsAreThoseOfAQtLabelWithFineTypesetting)
{
    FormulaLabel label;
    EXPECT_EQ(label.alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(label.typesetting(), Formula::Typesetting::Fine);
    // The label and the formula inside it each report the setting, and they have to agree before
    // anything is set.
    EXPECT_EQ(label.formula().typesetting(), Formula::Typesetting::Fine);
    EXPECT_EQ(label.syntax(), Formula::Syntax::Structured);
    EXPECT_EQ(label.formula().syntax(), Formula::Syntax::Structured);
    EXPECT_FALSE(label.color().isValid());
    EXPECT_TRUE(label.markup().isEmpty());
    EXPECT_TRUE(label.errorString().isEmpty());
    // Unset colours are all the same value: setting another invalid one changes nothing.
    QSignalSpy spy(&label, &FormulaLabel::colorChanged);
    label.setColor(QColor(QStringLiteral("no such colour")));
    label.setColor(QColor());
    EXPECT_EQ(spy.count(), 0);
}

TEST(FormulaLabel, AlignmentPlacesTheFormulaInTheLabel)
{
    struct Case {
        Qt::Alignment alignment;
        Qt::LayoutDirection direction;
        Qt::Alignment absolute; // where it must land, left to right
    };
    const Case cases[] = {
        {Qt::AlignLeft | Qt::AlignTop, Qt::LeftToRight, Qt::AlignLeft | Qt::AlignTop},
        {Qt::AlignRight | Qt::AlignBottom, Qt::LeftToRight, Qt::AlignRight | Qt::AlignBottom},
        {Qt::AlignCenter, Qt::LeftToRight, Qt::AlignCenter},
        {Qt::AlignLeft | Qt::AlignVCenter, Qt::LeftToRight, Qt::AlignLeft | Qt::AlignVCenter},
        // As in QLabel: left means leading, unless absolute.
        {Qt::AlignLeft | Qt::AlignTop, Qt::RightToLeft, Qt::AlignRight | Qt::AlignTop},
        {Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop, Qt::RightToLeft, Qt::AlignLeft | Qt::AlignTop},
    };
    Shown shown(QStringLiteral("<b>x</b><sup>2</sup> + 1"));
    FormulaLabel* label = shown.label;
    // Taken before the margins are set, since the size hint includes them; this is the size of the
    // formula alone.
    const QSize formula = label->sizeHint();
    label->setContentsMargins(4, 4, 4, 4);
    label->resize(formula + QSize(160, 80));
    // The label is 160 wider and 80 higher than the formula, and margins of 4 leave 152 and 72 of
    // free room. Wrong placement thus moves the ink by far more than the tolerances below.
    const QRect inside = label->contentsRect();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.alignment) << " direction " << int(c.direction));
        label->setLayoutDirection(c.direction);
        label->setAlignment(c.alignment);
        // The expected alignment is already absolute, so it is applied left to right and not
        // mirrored once more. Centred, the box starts at x = 4 + 152 / 2 = 80 and y = 4 + 72 / 2 =
        // 40.
        const QRect box = QStyle::alignedRect(Qt::LeftToRight, c.absolute, formula, inside);
        const QRect ink = InkBox(shown.Grab(), White);
        ASSERT_FALSE(ink.isEmpty());
        // One pixel more on each side, for anti-aliasing and for rounding the position.
        EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(ink)) << "ink " << ink.x() << "," << ink.y() << " "
                                                               << ink.width() << "x" << ink.height();
        // Not just anywhere in the box: the ink reaches near both ends of it.
        EXPECT_LE(ink.left() - box.left(), formula.width() / 4);
        EXPECT_LE(box.right() - ink.right(), formula.width() / 4);
    }
}

TEST(FormulaLabel, DrawsInItsColourThePalettesOrTheDisabledOne)
{
    // Any two of these differ by more than CloseColors()'s tolerance of 48 in some channel: text
    // and disabled by 144 in green, text and own by 160 in red, own and disabled by 144 in red. A
    // wrong choice cannot pass as a close one.
    const QColor text(0x20, 0x20, 0xa0), disabled(0x30, 0xb0, 0x30), own(0xc0, 0x10, 0x10);
    struct Case {
        const char* name;
        QColor set;   // the colour property
        bool enabled;
        QColor shown;
    };
    const Case cases[] = {
        {"palette", QColor(), true, text},
        {"own colour", own, true, own},
        {"disabled", QColor(), false, disabled},
        {"disabled over an own colour", own, false, disabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown(QStringLiteral("<b>HHH</b>"));
        QPalette palette = shown.label->palette();
        // Active and Inactive get the same colour, as the window may or may not be the active one
        // while the test runs.
        palette.setColor(QPalette::Active, QPalette::WindowText, text);
        palette.setColor(QPalette::Inactive, QPalette::WindowText, text);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
        shown.label->setPalette(palette);
        shown.label->setColor(c.set);
        shown.label->setEnabled(c.enabled);
        // The formula's colour is checked before the label is drawn, and the pixels after it, so a
        // failure shows which of the two went wrong.
        EXPECT_EQ(shown.label->formula().color(), c.shown);
        const QColor drawn = StrongestColor(shown.Grab(), White);
        EXPECT_TRUE(CloseColors(drawn, c.shown)) << qPrintable(drawn.name()) << " for " << qPrintable(c.shown.name());
        // Enabled again, it draws as before being disabled; disabled with its window, greyed.
        shown.label->setEnabled(true);
        // The colour property outlives the disabled state; an invalid one means that the palette
        // decides.
        EXPECT_EQ(shown.label->formula().color(), c.set.isValid() ? c.set : text);
        shown.window.setEnabled(false);
        EXPECT_EQ(shown.label->formula().color(), disabled);
    }
}

TEST(FormulaLabel, FollowsStyleSheetsFontsAndColours)
{
    Shown shown(QStringLiteral("<b>HH</b><sup>2</sup>"));
    FormulaLabel* label = shown.label;
    const QSize before = label->sizeHint();
    // Without a selector the rules apply to the label itself. Their 48 pixels win over the 32 set
    // with setFont().
    label->setStyleSheet(QStringLiteral("color: #00a000; font-size: 48px"));
    EXPECT_EQ(label->formula().color(), QColor(0x00, 0xa0, 0x00));
    EXPECT_EQ(label->formula().font().pixelSize(), 48);
    EXPECT_GT(label->sizeHint().height(), before.height());
    // The larger formula would be cut off at the old size.
    label->resize(label->sizeHint());
    EXPECT_TRUE(CloseColors(StrongestColor(shown.Grab(), White), QColor(0x00, 0xa0, 0x00)));

    // A style sheet of the window reaches the label as its own does.
    label->setStyleSheet(QString());
    // In a selector, the :: of a C++ class name is written as --, because :: introduces a
    // sub-control there.
    shown.window.setStyleSheet(QStringLiteral("tessarel--FormulaLabel { color: #a000a0 }"));
    EXPECT_EQ(label->formula().color(), QColor(0xa0, 0x00, 0xa0));
    shown.window.setStyleSheet(QString());
    // With no style sheet left, the colour is again the black that Shown put into the window's
    // palette.
    EXPECT_EQ(label->formula().color(), QColor(Qt::black));
}

TEST(FormulaLabel, ATypoInAConnectedLineEditIsShownNotThrown)
{
    if (!FormulaReportsErrors())
        GTEST_SKIP() << "this build's Formula reports no mark-up errors";
    // Braces, because with parentheses the line would declare a function and not an object.
    Shown shown{QString()};
    FormulaLabel* label = shown.label;
    QLineEdit edit;
    QObject::connect(&edit, &QLineEdit::textChanged, label, &FormulaLabel::setMarkup);
    QSignalSpy errors(label, &FormulaLabel::errorOccurred);
    // Sends one key at a time, so the label is given every unfinished piece of the mark-up on the
    // way. How many of them fail is not the point here: the test looks at the last error only.
    QTest::keyClicks(&edit, Typo);
    // The failing text stays as the property's value; it is not dropped or put back to the last
    // good one.
    EXPECT_EQ(label->markup(), Typo);
    EXPECT_FALSE(label->errorString().isEmpty());
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.last().at(0).toString(), label->errorString());
    EXPECT_EQ(label->errorString(), Formula(Typo).errorString()) << "the formula's own words";

    // Shown in red, in the label's font, and the size hint is that of the message.
    label->resize(label->sizeHint());
    const QImage shownImage = shown.Grab();
    const QColor drawn = StrongestColor(shownImage, White);
    EXPECT_TRUE(CloseColors(drawn, Qt::red)) << qPrintable(drawn.name());
    const int messageWidth = QFontMetrics(label->font()).horizontalAdvance(label->errorString());
    // A tenth is left for differences between this text measure and the label's own. The drawn ink
    // needs only half, as it is narrower than the advance.
    EXPECT_GE(label->sizeHint().width(), messageWidth * 9 / 10);
    EXPECT_GT(InkBox(shownImage, White).width(), messageWidth / 2);

    // Typing on over the typo: the program runs on and the label draws again.
    edit.setText(QStringLiteral("x<sup>2</sup>"));
    EXPECT_TRUE(label->errorString().isEmpty());
}

TEST(FormulaLabel, ErrorOccurredOncePerFailingMarkup)
{
    if (!FormulaReportsErrors())
        GTEST_SKIP() << "this build's Formula reports no mark-up errors";
    const QString other = QStringLiteral("<font size=\"x\">y</font>");
    FormulaLabel label;
    QSignalSpy errors(&label, &FormulaLabel::errorOccurred);
    QSignalSpy changes(&label, &FormulaLabel::markupChanged);

    EXPECT_FALSE(label.setMarkup(Typo));
    // The return value tells whether the mark-up draws, not whether it changed: it is false again,
    // though neither signal is sent a second time.
    EXPECT_FALSE(label.setMarkup(Typo)) << "the same mark-up still fails";
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(changes.count(), 1);

    QFont font = label.font();
    font.setPixelSize(30);
    label.setFont(font);
    label.update();
    // Handles whatever the new font and update() have posted, so that a late second signal would
    // be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.count(), 1) << "a new font is no new mark-up";

    EXPECT_FALSE(label.setMarkup(other));
    // The count goes 1 for Typo, 2 for the other mark-up, and 3 when Typo fails again after "ok"
    // was drawn.
    EXPECT_EQ(errors.count(), 2);
    EXPECT_TRUE(label.setMarkup(QStringLiteral("ok")));
    EXPECT_TRUE(label.errorString().isEmpty());
    EXPECT_FALSE(label.setMarkup(Typo));
    EXPECT_EQ(errors.count(), 3) << "failing again after drawing is a new failure";
    // Each signal carries the message of its own mark-up, the same one a Formula built from it
    // gives.
    EXPECT_EQ(errors.at(0).at(0).toString(), Formula(Typo).errorString());
    EXPECT_EQ(errors.at(1).at(0).toString(), Formula(other).errorString());
}

// A mark-up the classic syntax draws may be an error of structure in the label's default,
// structured syntax: reported as every error is, with what is wrong, where, and in which
// syntax, shown in red in place of the formula; the classic syntax draws it again.
TEST(FormulaLabel, AMarkupOnlyTheClassicSyntaxReadsIsAnErrorThatSaysSo)
{
    if (!FormulaReportsErrors())
        GTEST_SKIP() << "this build's Formula reports no mark-up errors";
    // The opening brace is never closed. Counted from 0 it stands at 4, after M, a space, the
    // equals sign and another space, which is the position expected in the message.
    const QString markup = QStringLiteral("M = {1, 2, 3");
    Shown shown{QString()};
    FormulaLabel* label = shown.label;
    QSignalSpy errors(label, &FormulaLabel::errorOccurred);
    QSignalSpy syntaxes(label, &FormulaLabel::syntaxChanged);

    EXPECT_FALSE(label->setMarkup(markup));
    ASSERT_EQ(errors.count(), 1);
    const QString message = errors.at(0).at(0).toString();
    EXPECT_EQ(message, label->errorString());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Unbalanced '{' at 4"))) << qPrintable(message);
    EXPECT_TRUE(message.contains(QStringLiteral("structured syntax"))) << qPrintable(message);
    // A screen reader gets the same words that are drawn.
    EXPECT_EQ(NameOf(label), message);
    label->resize(label->sizeHint());
    const QImage failed = shown.Grab();
    EXPECT_TRUE(CloseColors(StrongestColor(failed, White), Qt::red));
    EXPECT_GT(InkBox(failed, White).width(), QFontMetrics(label->font()).horizontalAdvance(message) / 2);

    // Only the syntax changes. The label reads the mark-up it already has again, which clears the
    // error, and a success sends no further errorOccurred.
    label->setSyntax(Formula::Syntax::Classic);
    EXPECT_EQ(syntaxes.count(), 1);
    EXPECT_TRUE(label->errorString().isEmpty());
    EXPECT_EQ(errors.count(), 1);
    label->resize(label->sizeHint());
    const QImage drawn = shown.Grab();
    EXPECT_TRUE(CloseColors(StrongestColor(drawn, White), Qt::black));
    // The message was wider than the formula, so less ink shows that it has gone and the formula
    // stands in its place.
    EXPECT_LT(InkBox(drawn, White).width(), InkBox(failed, White).width());

    // Back in the structured syntax it fails again, and says so again.
    label->setSyntax(Formula::Syntax::Structured);
    // The mark-up is the same as before, but it was drawn in between, so this counts as a new
    // failure.
    EXPECT_EQ(errors.count(), 2);
    EXPECT_EQ(errors.at(1).at(0).toString(), message);
}

TEST(FormulaLabel, ScreenReadersReadTheFormulaAsTTessarelDoes)
{
    struct Case {
        const char* markup;
        const char* name;
    };
    // Tags leave no trace in the name, a fraction is read with a slash, and Latin letters in the
    // Symbol face are read as the Greek ones they show. A character reference for an angle bracket
    // gives a bracket in the text and does not open a tag.
    const Case cases[] = {
        {"E=mc<sup>2</sup>", "E=mc2"},
        {"a + \\frac{{1}{2}} = b", "a + 1/2 = b"},
        {"<font face=\"Symbol\">abg</font> ≤ € 中", "αβγ ≤ € 中"},
        {"&#945;&#60;b&#62;", "α<b>"},
        {"", ""},
    };
    QWidget window;
    // The window is never shown: the name has to be there without any painting.
    auto* label = new FormulaLabel(&window);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    // One label takes all the cases in turn, so its name must follow each new mark-up, down to the
    // empty one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        label->setMarkup(QString::fromUtf8(c.markup));
        EXPECT_EQ(NameOf(label).toStdString(), c.name);
    }
    if (FormulaReportsErrors()) {
        label->setMarkup(Typo);
        EXPECT_EQ(NameOf(label), label->errorString()) << "the message it shows";
    }
    // Where the build reports errors, the label is still showing one at this point, so the name
    // set by the program wins over the message as well.
    label->setAccessibleName(QStringLiteral("Formula"));
    EXPECT_EQ(NameOf(label), QStringLiteral("Formula")) << "a name the program sets wins";
}

// The label is read in its own syntax, structured by default: nested constructs as they
// nest; the classic syntax keeps the classic reading's text.
TEST(FormulaLabel, ScreenReadersReadTheFormulaInItsSyntax)
{
    struct Case {
        const char* markup;
        const char* structured;
        const char* classic;
    };
    // In the structured reading, a part with several terms gets parentheses. In the classic one, a
    // fraction ends at the first pair of closing braces: in the first case its lower part is "1 +
    // \\frac{{1}{x", and the two braces left over follow as text. Roots, sums, vectors and &pi;
    // stay as written there.
    const Case cases[] = {
        {"\\frac{{1}{1 + \\frac{{1}{x}}}}", "1/(1 + 1/x)", "1/1 + \\frac{{1}{x}}"},
        {"\\frac{{a + b}{c &#8722; d}}", "(a + b)/(c − d)", "a + b/c − d"},
        {"T = 2&pi;\\sqrt{{\\frac{{l}{g}}}}", "T = 2π√(l/g)", "T = 2&pi;\\sqrt{{l/g}}"},
        {"\\vec{{F}} = \\sum{{i}}\\vec{{F}}<sub>i</sub>", "vector F = sum over i vector Fi",
         "\\vec{{F}} = \\sum{{i}}\\vec{{F}}i"},
    };
    QWidget window;
    auto* label = new FormulaLabel(&window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        // Set again for every case, because the one before left the label in the classic syntax.
        label->setSyntax(Formula::Syntax::Structured);
        label->setMarkup(QString::fromUtf8(c.markup));
        EXPECT_EQ(NameOf(label).toStdString(), c.structured);
        label->setSyntax(Formula::Syntax::Classic);
        // The mark-up was not set again, so a name kept from the structured reading would be
        // caught here.
        EXPECT_EQ(NameOf(label).toStdString(), c.classic) << "read again in the new syntax";
    }
}
