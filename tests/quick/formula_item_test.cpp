// The Formula item of `import Tessarel`: what it draws, its size and base line, its
// errors, its memory over many changes, and what a screen reader gets of it.

#include <algorithm>
#include <QAccessible>
#include <QFont>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "QuickFixture.h"
#include "tessarel/Formula.h"

namespace {

// The formula as the item has it: same mark-up, font, colour and typesetting.
tessarel::Formula FormulaOf(const QQuickItem* item)
{
    // Built afresh on each call, so it carries nothing over from earlier mark-ups; comparing an
    // item with it shows whether the item kept stale measurements. The item's syntax is not
    // copied, so a test that changes the syntax cannot compare through this.
    tessarel::Formula formula(item->property("markup").toString());
    formula.setFont(item->property("font").value<QFont>());
    formula.setColor(item->property("color").value<QColor>());
    formula.setTypesetting(tessarel::Formula::Typesetting(item->property("typesetting").toInt()));
    return formula;
}

// Pixels inked in one picture with no ink at or next to them in the other: what differs
// beyond anti-aliasing.
int InkMismatches(const QImage& a, const QImage& b)
{
    // Looks at the pixel itself and its eight neighbours. The bounds check matters at the
    // picture's border, where some neighbours lie outside and must not be read.
    auto inkNear = [](const QImage& image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint p(x + dx, y + dy);
                if (image.rect().contains(p) && IsInk(image.pixel(p)))
                    return true;
            }
        return false;
    };
    // Both pictures are read at the coordinates of the first, so they need the same size. A stroke
    // one pixel wide at column 5 in one and column 6 in the other counts nothing; at column 7
    // instead, it is out of reach and the pixels of both strokes count.
    int mismatches = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool inA = IsInk(a.pixel(x, y)), inB = IsInk(b.pixel(x, y));
            mismatches += (inA && !inkNear(b, x, y)) || (inB && !inkNear(a, x, y));
        }
    return mismatches;
}

int InkCount(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += IsInk(image.pixel(x, y));
    return n;
}

// Makes a QML string literal of the mark-up, escaping quotes and backslashes: \frac becomes
// \\frac, which QML reads back as \frac. Line breaks are not escaped, so the mark-up must be a
// single line.
QByteArray Quoted(const char* markup)
{
    QByteArray q = "\"";
    for (const char* c = markup; *c; ++c) {
        if (*c == '"' || *c == '\\')
            q += '\\';
        q += *c;
    }
    return q + '"';
}

QString AccessibleName(QObject* item)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

} // namespace

// Holds the item's picture in the window against the one Formula itself paints. The mismatch count
// finds ink in the wrong place, and the ink total finds blur, which the one-pixel tolerance of the
// mismatch count would let through.
TEST_F(QuickTest, DrawsInkWhereTheFormulaDoes)
{
    const char* cases[] = {
        "E = mc<sup>2</sup>",
        "y = \\frac{{a + b}{c - d}}",
        "<b>F</b> = <i>m</i><font color=\"red\">a</font>",
        "<font face=\"symbol\">a</font><sub>i</sub> + x<sup>2<sup>n</sup></sup>",
    };
    for (const char* markup : cases) {
        SCOPED_TRACE(markup);
        ASSERT_TRUE(Show("Window { width: 1100; height: 120\n"
                         "  Formula { objectName: \"f\"; x: 13; y: 21; font.pixelSize: 22; markup: " +
                         Quoted(markup) + " }\n}"));
        QQuickItem* item = Item("f");
        // Painted at the window's own pixel ratio and on white, the colour Show gives the window,
        // so that the two pictures can be compared pixel by pixel.
        const QImage expected = FormulaOf(item).toImage(Dpr(), Qt::white).convertToFormat(QImage::Format_RGB32);
        // Takes the expected picture's size from the item's top left corner. The window has to be
        // roomy enough for that: copy() fills what lies beyond the picture with black, which would
        // count as ink.
        const QImage shown = Grab().copy(QRect(DeviceRect(item, Dpr()).topLeft(), expected.size()));
        // Two blank pictures would have no mismatches, so ink has to be shown to exist first.
        EXPECT_GT(InkBox(shown, shown.rect()).width(), 0) << "the item shows ink";
        EXPECT_EQ(InkMismatches(shown, expected), 0);
        // Drawn at a lower resolution and scaled up, strokes blur into more grey pixels.
        const int inkShown = InkCount(shown), inkExpected = InkCount(expected);
        EXPECT_LE(std::abs(inkShown - inkExpected), inkExpected / 10) << inkShown << " ink pixels for " << inkExpected;
        // Keeps the pictures for a look by eye. The names are fixed, so each case overwrites the
        // one before and the last case remains.
        if (qEnvironmentVariableIsSet("TESSAREL_QUICK_DUMP")) {
            shown.save(QStringLiteral("/tmp/quick-shown.png"));
            expected.save(QStringLiteral("/tmp/quick-expected.png"));
        }
    }
    EXPECT_EQ(Warnings, QStringList{});
}

// Changes one property at a time on a living item and compares its sizes after each change with
// those of a newly built Formula. The item stands in a Row so that its actual width is seen to
// follow the implicit one.
TEST_F(QuickTest, ImplicitSizeIsTheFormulasAndFollowsEveryChange)
{
    ASSERT_TRUE(Show("Window { width: 400; height: 200\n"
                     "  Row { Formula { objectName: \"f\"; markup: \"x\" } }\n}"));
    QQuickItem* item = Item("f");
    struct Case {
        const char* property;
        QVariant value;
    };
    // Both fonts start from the item's own, so each step changes just one thing: first the pixel
    // size, then the weight at that same size.
    QFont big = item->property("font").value<QFont>();
    big.setPixelSize(31);
    QFont bold = big;
    bold.setBold(true);
    // The steps build on each other and their order counts: a mark-up set here is measured in the
    // font and typesetting left by the steps before. The last one empties the mark-up, which must
    // match the size and ascent of an empty Formula.
    const Case cases[] = {
        {"typesetting", 0}, // Formula.Classic
        {"markup", QStringLiteral("x<sup>2</sup> + y<sub>i</sub>")},
        {"font", big},
        {"typesetting", 1}, // Formula.Fine
        {"markup", QStringLiteral("E = mc<sup>2</sup> + \\frac{{1}{n<sub>i</sub>}}")},
        {"font", bold},
        {"markup", QStringLiteral("a")},
        {"markup", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " = " + c.value.toString().toStdString());
        // setProperty returns false for a name the item does not declare, so a misspelt property
        // stops the test here instead of leaving the item unchanged.
        ASSERT_TRUE(item->setProperty(c.property, c.value));
        const QSizeF size = FormulaOf(item).size();
        EXPECT_DOUBLE_EQ(item->implicitWidth(), size.width());
        EXPECT_DOUBLE_EQ(item->implicitHeight(), size.height());
        EXPECT_DOUBLE_EQ(item->width(), size.width()) << "a Row gives the item its implicit width";
        EXPECT_DOUBLE_EQ(item->baselineOffset(), FormulaOf(item).ascent());
    }
    EXPECT_EQ(Warnings, QStringList{});
}

// A classic line moved down by a fraction does not stay moved for the next mark-up.
TEST_F(QuickTest, ClassicBaseLineFollowsAChangeFromAFraction)
{
    // The backslashes pass through two readers: four in the C++ literal are two in the QML text
    // and one in the mark-up.
    ASSERT_TRUE(Show("Window { width: 400; height: 200\n"
                     "  Formula { objectName: \"f\"; typesetting: Formula.Classic; font.pixelSize: 31;"
                     " markup: \"\\\\frac{{1}{n}}\" }\n}"));
    QQuickItem* item = Item("f");
    // The fraction has been laid out by now, so this is a change on an item with history; the
    // Formula it is compared with has none.
    item->setProperty("markup", QStringLiteral("a"));
    EXPECT_DOUBLE_EQ(item->baselineOffset(), FormulaOf(item).ascent());
    EXPECT_DOUBLE_EQ(item->implicitHeight(), FormulaOf(item).size().height());
}

TEST_F(QuickTest, TheEnumsAndPropertiesReadInQml)
{
    // The Text binding joins four values with spaces: validity, the length of the error string,
    // and two comparisons of enum values made in QML. A formula without error therefore gives
    // "true 0 true true".
    ASSERT_TRUE(Show("Window { width: 200; height: 100\n"
                     "  Formula { id: f; objectName: \"f\"; typesetting: Formula.Classic;\n"
                     "    horizontalAlignment: Formula.AlignHCenter; verticalAlignment: Formula.AlignBottom;\n"
                     "    color: \"navy\"; markup: \"x\" }\n"
                     "  Text { objectName: \"t\"; text: f.valid + \" \" + f.errorString.length + \" \" +\n"
                     "    (f.typesetting === Formula.Classic) + \" \" + (Formula.Fine !== Formula.Classic) }\n}"));
    QQuickItem* item = Item("f");
    EXPECT_EQ(item->property("typesetting").toInt(), 0);
    // The alignment names reached through Formula must carry the values of Qt's own alignment
    // flags.
    EXPECT_EQ(item->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    EXPECT_EQ(item->property("verticalAlignment").toInt(), int(Qt::AlignBottom));
    EXPECT_EQ(item->property("color").value<QColor>(), QColor("navy"));
    EXPECT_EQ(Item("t")->property("text").toString(), QStringLiteral("true 0 true true"));
    EXPECT_EQ(Warnings, QStringList{});
}

// The structured reading, the default, nests a fraction in a fraction: three rows one
// above the other, taller than a fraction of two. The same mark-up read the label's way
// stays valid (it draws the inner fraction's text).
TEST_F(QuickTest, SyntaxChoosesTheReading)
{
    ASSERT_TRUE(Show("Window { width: 300; height: 200\n"
                     "  Formula { objectName: \"f\"; font.pixelSize: 20;\n"
                     "    markup: \"\\\\frac{{1}{1 + x}}\" }\n}"));
    QQuickItem* item = Item("f");
    EXPECT_EQ(item->property("syntax").toInt(), 1);
    // Has to be read before the mark-up changes, as the nested fraction is measured against it. If
    // the plain fraction is 40 high, the nested one must be more than 46.
    const qreal twoRows = item->implicitHeight();
    item->setProperty("markup", QStringLiteral("\\frac{{1}{1 + \\frac{{1}{x}}}}"));
    EXPECT_TRUE(item->property("valid").toBool()) << item->property("errorString").toString().toStdString();
    // Three rows one above the other (the inner fraction's parts a script's size, set
    // closer to its bar) against two.
    EXPECT_GT(item->implicitHeight(), twoRows * 1.15) << "three rows, one above the other";
    // The spy is made after the mark-up change and connects by signature. The first switch to 0
    // counts one signal; setting 0 again must leave the count at one.
    QSignalSpy changed(item, SIGNAL(syntaxChanged()));
    item->setProperty("syntax", 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(item->property("valid").toBool()) << item->property("errorString").toString().toStdString();
    item->setProperty("syntax", 0);
    EXPECT_EQ(changed.count(), 1) << "no signal for the same reading";
    EXPECT_EQ(Warnings, QStringList{});
}

TEST_F(QuickTest, TheImplicitSizeIsReadOnly)
{
    QQmlComponent component(&Engine);
    // Built without Show, which would record a failed test when the document does not load; here
    // failing to load is the expected result.
    component.setData("import QtQuick\nimport Tessarel\nFormula { markup: \"x\"; implicitWidth: 5 }\n",
                      QUrl(QStringLiteral("file:///readonly.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(component.errorString().contains(QStringLiteral("read-only"))) << component.errorString().toStdString();
}

TEST_F(QuickTest, AlignmentPlacesTheBoxAndItsBaseLine)
{
    struct Case {
        const char* h;
        const char* v;
        // 0 leaves the formula at the left or top edge, 1 moves it to the right or bottom edge,
        // and 0.5 centres it.
        double shareX, shareY; // of the room beyond the formula's size
    };
    const Case cases[] = {
        {"AlignLeft", "AlignTop", 0, 0},
        {"AlignRight", "AlignBottom", 1, 1},
        {"AlignHCenter", "AlignVCenter", 0.5, 0.5},
        {"AlignRight", "AlignTop", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.h) + " " + c.v);
        ASSERT_TRUE(Show(QByteArray("Window { width: 520; height: 300\n"
                                    "  Formula { id: plain; objectName: \"plain\"; x: 10; y: 10; font.pixelSize: 20;"
                                    " markup: \"x<sup>2</sup> + \\\\frac{{1}{y}}\" }\n"
                                    "  Formula { objectName: \"aligned\"; x: 10; y: 100; width: plain.width + 61;"
                                    " height: plain.height + 97;"
                                    " font.pixelSize: 20; markup: \"x<sup>2</sup> + \\\\frac{{1}{y}}\"; horizontalAlignment: Formula.") +
                         c.h + "; verticalAlignment: Formula." + c.v + " }\n}"));
        QQuickItem* plain = Item("plain");
        QQuickItem* aligned = Item("aligned");
        const qreal dpr = Dpr();
        // The aligned item is 61 wider and 97 taller than the plain one, whose size is the
        // formula's. Both numbers are odd, so centring moves the box by 30.5 and 48.5, half a
        // pixel off the grid at a pixel ratio of 1.
        const qreal roomX = (aligned->width() - plain->width()) * c.shareX;
        const qreal roomY = (aligned->height() - plain->height()) * c.shareY;
        const QImage shot = Grab();
        const QRect plainInk = InkBox(shot, DeviceRect(plain, dpr));
        const QRect alignedInk = InkBox(shot, DeviceRect(aligned, dpr));
        ASSERT_FALSE(plainInk.isEmpty());
        // On whole device pixels: within one of where the alignment puts it.
        const QPointF expected = QPointF(plainInk.topLeft()) + QPointF(roomX, roomY + 90) * dpr;
        EXPECT_LE(std::abs(alignedInk.left() - expected.x()), 1) << alignedInk.x() << " for " << expected.x();
        EXPECT_LE(std::abs(alignedInk.top() - expected.y()), 1) << alignedInk.y() << " for " << expected.y();
        EXPECT_LE(std::abs(alignedInk.width() - plainInk.width()), 1);
        EXPECT_LE(std::abs(alignedInk.height() - plainInk.height()), 1);
        // Compared in item units, before any rounding to device pixels, so the tolerance covers
        // floating-point error alone.
        EXPECT_NEAR(aligned->baselineOffset(), plain->baselineOffset() + roomY, 1e-9)
            << "the base line moves with the box";
    }
}

TEST_F(QuickTest, AnchorsBaselineSitsTheFormulaOnATextsBaseLine)
{
    // The three formulas put their base line at different depths: at the top of the item, lowered
    // by centring in a height of 170, and inside a fraction. The anchor has to shift each item's y
    // by its own offset to bring them to one line.
    ASSERT_TRUE(Show("Window { width: 400; height: 240\n"
                     "  Text { id: t; objectName: \"text\"; x: 10; y: 61; text: \"x\"; font.pixelSize: 26 }\n"
                     "  Formula { objectName: \"top\"; x: 50; anchors.baseline: t.baseline; markup: \"x\";"
                     " font.pixelSize: 26 }\n"
                     "  Formula { objectName: \"tall\"; x: 90; height: 170; verticalAlignment: Formula.AlignVCenter;"
                     " anchors.baseline: t.baseline; markup: \"x\"; font.pixelSize: 26 }\n"
                     "  Formula { objectName: \"fraction\"; x: 130; anchors.baseline: t.baseline;"
                     " markup: \"\\\\frac{{1}{2}}\"; font.pixelSize: 26 }\n}"));
    QQuickItem* text = Item("text");
    const qreal textBase = text->y() + text->baselineOffset();
    const QImage shot = Grab();
    const int textInkBottom = InkBox(shot, DeviceRect(text, Dpr())).bottom();
    for (const char* name : {"top", "tall", "fraction"}) {
        SCOPED_TRACE(name);
        QQuickItem* f = Item(name);
        EXPECT_NEAR(f->y() + f->baselineOffset(), textBase, 1e-9);
        // The fraction's denominator hangs below the base line, so the lowest ink says nothing
        // about it and its position alone is checked. Turning one side into a std::string compares
        // the text instead of the pointers.
        if (name != std::string("fraction")) {
            const QRect ink = InkBox(shot, DeviceRect(f, Dpr()));
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_LE(std::abs(ink.bottom() - textInkBottom), 1) << "the x stands on the Text's base line";
        }
    }
    EXPECT_EQ(Warnings, QStringList{});
}

TEST_F(QuickTest, ABadMarkupIsReportedAndShownInRedWithoutAQmlError)
{
    ASSERT_TRUE(Show("Window { width: 400; height: 120\n"
                     "  Formula { id: f; objectName: \"f\"; x: 10; y: 10; markup: \"<font size=\\\"big\\\">x\" }\n"
                     "  Text { objectName: \"t\"; y: 80; text: f.valid ? \"\" : f.errorString }\n}"));
    QQuickItem* item = Item("f");
    EXPECT_FALSE(item->property("valid").toBool());
    const QString message = QStringLiteral("'big' is not a valid integer value");
    EXPECT_EQ(item->property("errorString").toString(), message);
    EXPECT_EQ(Item("t")->property("text").toString(), message);
    // The Formula built from the same faulty mark-up measures the message too, so the two widths
    // can be compared.
    EXPECT_DOUBLE_EQ(item->implicitWidth(), FormulaOf(item).size().width()) << "sized to the message";

    const QImage shot = Grab();
    // Red is searched for in the item's rectangle alone. The same message also stands in the Text
    // below, which is outside it.
    const QRect r = DeviceRect(item, Dpr());
    int red = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            red += IsRed(shot.pixel(x, y));
    EXPECT_GT(red, 20) << "the message is drawn in red";
    EXPECT_EQ(AccessibleName(item), message) << "read as shown";

    // Made after the first error, so they count later changes alone. One bad mark-up after another
    // changes the message but not the validity: 0 and 1. The good mark-up then changes both: 1 and
    // 2.
    QSignalSpy validSpy(item, SIGNAL(validChanged()));
    QSignalSpy errorSpy(item, SIGNAL(errorStringChanged()));
    item->setProperty("markup", QStringLiteral("<font size=\"x\">y"));
    EXPECT_EQ(item->property("errorString").toString(), QStringLiteral("'x' is not a valid integer value"));
    EXPECT_EQ(validSpy.count(), 0);
    EXPECT_EQ(errorSpy.count(), 1);
    item->setProperty("markup", QStringLiteral("y"));
    EXPECT_TRUE(item->property("valid").toBool());
    EXPECT_EQ(item->property("errorString").toString(), QString());
    EXPECT_EQ(validSpy.count(), 1);
    EXPECT_EQ(errorSpy.count(), 2);
    EXPECT_EQ(Warnings, QStringList{});
}

TEST_F(QuickTest, ScreenReadersGetStaticTextNamedByTheFormula)
{
    struct Case {
        const char* markup;
        const char* name;
    };
    // Scripts are read straight on, as in mc2. A fraction becomes a slash, with parentheses around
    // a part that is a sum: (x2 + y)/z. An empty numerator leaves just the slash, so the second
    // fraction adds /4. Letters in the symbol face are read as the Greek ones they show.
    const Case cases[] = {
        {"E=mc<sup>2</sup>", "E=mc2"},
        {"a + \\frac{{1}{2}} = b", "a + 1/2 = b"},
        {"\\frac{{x<sup>2</sup> + <b>y</b>}{<i>z</i>}}\\frac{{}{4}}!", "(x2 + y)/z/4!"},
        {"&#945;&#x3B2;&#60;b&#62;", "αβ<b>"},
        {"<font face=\"Symbol\">abg</font> ≤ € 中", "αβγ ≤ € 中"},
        {"<font face=\"symbol\"><b>p</b>r</font>r<sup>2</sup>", "πρr2"},
        // A face in single quotes is no face: the letters are drawn, and read, as written.
        {"<font face='symbol'><b>p</b>r</font>r<sup>2</sup>", "prr2"},
        {"<font size=\"12\" color=\"red\">x</font>y</>z", "xyz"},
        {"", ""},
    };
    ASSERT_TRUE(Show("Window { width: 300; height: 100\n"
                     "  Formula { objectName: \"f\"; markup: \"x\" }\n"
                     "  Formula { objectName: \"named\"; y: 50; markup: \"x\"; Accessible.name: \"the energy\" }\n}"));
    QQuickItem* item = Item("f");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    // The same item takes the mark-ups in turn and the name is asked for anew each time, so a name
    // kept from the case before would show up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        item->setProperty("markup", QString::fromUtf8(c.markup));
        EXPECT_EQ(AccessibleName(item).toStdString(), c.name);
    }
    QQuickItem* named = Item("named");
    named->setProperty("markup", QStringLiteral("E=mc<sup>2</sup>"));
    EXPECT_EQ(AccessibleName(named), QStringLiteral("the energy")) << "a name given in QML stays";

    // A document that imports Tessarel alone still gives the item its role and name.
    QQmlComponent bare(&Engine);
    bare.setData("import Tessarel\nFormula { markup: \"x<sup>2</sup>\" }\n", QUrl(QStringLiteral("file:///bare.qml")));
    std::unique_ptr<QObject> object(bare.create());
    auto* alone = qobject_cast<QQuickItem*>(object.get());
    ASSERT_NE(alone, nullptr) << bare.errorString().toStdString();
    // Gives the item a place in the window's scene, as it was created outside any. This sets the
    // visual parent and not the owner: the local pointer still deletes the item, before the
    // fixture's window goes.
    alone->setParentItem(Window->contentItem());
    QAccessibleInterface* aloneAccessible = QAccessible::queryAccessibleInterface(alone);
    ASSERT_NE(aloneAccessible, nullptr);
    EXPECT_EQ(aloneAccessible->role(), QAccessible::StaticText);
    EXPECT_EQ(AccessibleName(alone), QStringLiteral("x2"));
    EXPECT_EQ(Warnings, QStringList{});
}

// The item is read in its syntax: structured constructs as they nest, the classic reading
// as it always was.
TEST_F(QuickTest, ScreenReadersReadTheFormulaInItsSyntax)
{
    struct Case {
        const char* markup;
        const char* structured;
        const char* classic;
    };
    // In the classic names \sqrt and \int stay as written, and a fraction gets no parentheses: the
    // same \frac{{a + b}{2}} is a + b/2 there and (a + b)/2 in the structured reading.
    const Case cases[] = {
        {"\\frac{{1}{1 + \\frac{{1}{x}}}}", "1/(1 + 1/x)", "1/1 + \\frac{{1}{x}}"},
        {"\\sqrt{{\\frac{{a + b}{2}}}}", "√((a + b)/2)", "\\sqrt{{a + b/2}}"},
        {"\\int{{0}{&infin;}}e<sup>-x</sup>dx", "integral from 0 to ∞ e-xdx", "\\int{{0}{&infin;}}e-xdx"},
    };
    ASSERT_TRUE(Show("Window { width: 300; height: 100\n  Formula { objectName: \"f\"; markup: \"x\" }\n}"));
    QQuickItem* item = Item("f");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        // Set back to 1 first, because the case before left the item at 0. Further down the syntax
        // changes while the mark-up stays, so the name has to follow the syntax alone.
        item->setProperty("syntax", 1);
        item->setProperty("markup", QString::fromUtf8(c.markup));
        EXPECT_EQ(AccessibleName(item).toStdString(), c.structured);
        item->setProperty("syntax", 0);
        EXPECT_EQ(AccessibleName(item).toStdString(), c.classic) << "read again in the new syntax";
    }
    EXPECT_EQ(Warnings, QStringList{});
}

TEST_F(QuickTest, MemoryStaysFlatOver2000MarkupChangesInATimer)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory aside";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory aside";
#endif
#endif
    // Every seventh change is a faulty mark-up, such as the size "7x", so that the error path is
    // measured as well. The others hold the running number, which keeps the texts from repeating.
    // The timer stops itself at 2000.
    ASSERT_TRUE(Show("Window { width: 400; height: 100\n"
                     "  Formula { id: f; objectName: \"f\"; font.pixelSize: 18 }\n"
                     "  Timer { objectName: \"timer\"; interval: 1; repeat: true; running: true\n"
                     "    property int n: 0\n"
                     "    onTriggered: { n++; f.markup = (n % 7 == 0) ? \"<font size=\\\"\" + n + \"x\\\">\" :\n"
                     "      \"x<sup>\" + n + \"</sup> + \\\\frac{{\" + (n % 97) + \"}{y<sub>\" + n + \"</sub>}}\";\n"
                     "      if (n === 2000) running = false } }\n}"));
    QObject* timer = Window->findChild<QObject*>(QStringLiteral("timer"));
    ASSERT_NE(timer, nullptr);
    // Waits until at least n changes have been made, for two minutes at most, and returns the
    // bytes then in use on the C heap. The garbage collection comes first so that dead script
    // objects are not counted as kept. More changes may have passed by the time it measures.
    auto heapAt = [&](int n) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return timer->property("n").toInt() >= n; }, 120000));
        Engine.collectGarbage();
        QCoreApplication::processEvents();
        return mallinfo2().uordblks;
    };
    // The fonts keep the shapes of recent runs, a bounded number, let go all at once when
    // full: the least heap over a stretch of changes is what the changes themselves keep.
    auto leastHeapOver = [&](int from, int to) {
        // Samples every tenth change, 61 samples for 200 to 800. The smallest one is taken, so
        // peaks from caches that are about to be emptied do not matter.
        size_t least = SIZE_MAX;
        for (int n = from; n <= to; n += 10)
            least = std::min(least, heapAt(n));
        return least;
    };
    // The stretches must be measured in this order: the counter does not run backwards, and asking
    // for a number already passed would return the present heap at once. Starting at 200 leaves
    // out what is allocated while things warm up.
    const size_t early = leastHeapOver(200, 800);
    const size_t middle = leastHeapOver(800, 1400);
    const size_t late = leastHeapOver(1400, 2000);
    std::printf("least heap in use over changes 200-800, 800-1400, 1400-2000: %zu %zu %zu bytes\n", early, middle, late);
    EXPECT_EQ(timer->property("n").toInt(), 2000);
    // Forty bytes kept per change would pass these; a kept mark-up, layout or image not.
    EXPECT_LT(qint64(late) - qint64(early), 64 * 1024);
    EXPECT_LT(qint64(late) - qint64(middle), 32 * 1024);
    EXPECT_EQ(Warnings, QStringList{});
}

TEST_F(QuickTest, TheExamplesFieldEditsTheChosenFormulaAsYouType)
{
    // Loads the example from its file and not through Show, so the window is handed to the fixture
    // here for Item to find things in it.
    QQmlComponent component(&Engine, QUrl::fromLocalFile(QStringLiteral(EXAMPLE_QML)));
    Window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(Window, nullptr) << component.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    QQuickItem* editor = Item("editor");
    QList<QQuickItem*> formulas;
    // Follows the visual tree, parents before children, because items made by a delegate need not
    // be QObject children of the window and findChildren could miss them. It is a std::function so
    // that it can call itself.
    std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        if (item->objectName() == QStringLiteral("formula"))
            formulas << item;
        for (QQuickItem* child : item->childItems())
            find(child);
    };
    find(Window->contentItem());
    ASSERT_GE(formulas.size(), 3);
    QQuickItem* chosen = formulas.first();
    // The editor starts with the first formula's mark-up, which shows that this formula is the one
    // being edited.
    EXPECT_EQ(editor->property("text"), chosen->property("markup"));

    // Sends one key for each char, so the text has to be ASCII.
    auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(Window.get(), *c);
    };
    // Keys sent to the window go to the item with active focus. Selecting everything next makes
    // the first typed character replace the old text instead of adding to it.
    editor->forceActiveFocus();
    QTest::keyClick(Window.get(), Qt::Key_A, Qt::ControlModifier);
    type("x<sup>3</sup>");
    EXPECT_EQ(chosen->property("markup").toString(), QStringLiteral("x<sup>3</sup>"));
    EXPECT_DOUBLE_EQ(chosen->implicitWidth(), FormulaOf(chosen).size().width());
    EXPECT_EQ(formulas[1]->property("markup").toString().contains(QStringLiteral("frac")), true)
        << "the others stay";
    // Typed after the text already there, so the field now holds a good superscript followed by a
    // faulty tag. The mark-up was incomplete at many keys on the way, and none of that may leave a
    // QML warning.
    type("<font size=\"q\">");
    EXPECT_FALSE(chosen->property("valid").toBool());
    EXPECT_EQ(Warnings, QStringList{});
}
