// qt_door PICTURE.png: a program of a Qt developer, C++17 with Qt's keywords off, using
// FormulaLabel as any Qt widget: made without a parent, put into a QVBoxLayout and shown;
// fed by a QLineEdit through a string-based connect; a typo typed into that line edit.
// Exits 0 when every check held, 1 with the failures listed otherwise.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMetaObject>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <tessarel/Formula.h>
#include <tessarel/FormulaDelegate.h>
#include <tessarel/FormulaLabel.h>
#include <tessarel/Tessarel.h>

#include <cstdio>

static_assert(__cplusplus >= 201703L && __cplusplus < 202002L, "this program is C++17");

#if defined(TESSAREL_STATIC) != STATIC_PACKAGE
#error "TESSAREL_STATIC does not say whether the package is static"
#endif

// With Qt's keywords off, these are a program's own names; a header that defined them as
// macros, or used them as keywords, would not let this compile.
namespace own {
int signals = 0;
int slots = 0;
int emit = 0;
} // namespace own

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "qt_door: %s\n", what);
        ++failures;
    }
}

// Pixels of the label's grab that are not its window's background.
int inkPixels(QWidget& label, const QColor& background)
{
    const QImage image = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) != background)
                ++ink;
    return ink;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qt_door PICTURE.png\n");
        return 2;
    }

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* label = new tessarel::FormulaLabel; // no parent: the layout gives it one
    label->setMarkup(QStringLiteral("E = mc<sup>2</sup> + \\frac{{1}{2}}"));
    layout->addWidget(edit);
    layout->addWidget(label);
    window.show();
    check(QTest::qWaitForWindowExposed(&window), "the window was not exposed");
    QApplication::processEvents();

    check(label->parentWidget() == &window, "the layout did not make the window the label's parent");
    check(label->isVisible(), "the label in the shown window is not visible");
    const QSize hint = label->sizeHint();
    check(hint.width() > 0 && hint.height() > 0, "the label's size hint is empty");
    check(label->width() >= hint.width() && label->height() == hint.height(),
          "the layout did not give the label its size hint");
    check(inkPixels(*label, window.palette().color(QPalette::Window)) > 0, "the shown label drew nothing");
    window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");

    // The slot by its signature, as Designer's signal/slot editor and .ui files connect.
    check(QObject::connect(edit, SIGNAL(textChanged(QString)), label, SLOT(setMarkup(QString))),
          "connect(SIGNAL(textChanged(QString)), SLOT(setMarkup(QString))) failed");
    edit->setText(QStringLiteral("x<sup>2</sup>"));
    check(label->markup() == QStringLiteral("x<sup>2</sup>"), "the connected slot did not set the mark-up");
    check(QMetaObject::invokeMethod(label, "setMarkup", Q_ARG(QString, QStringLiteral("y<sub>1</sub>"))),
          "invokeMethod(setMarkup) failed");
    check(label->property("markup").toString() == QStringLiteral("y<sub>1</sub>"),
          "the markup property does not read what invokeMethod set");

    // A typo typed key by key: every prefix, an unclosed tag and a size that is no number
    // among them, reaches the slot. The program goes on; an error is reported, not thrown.
    int errors = 0;
    QObject::connect(label, &tessarel::FormulaLabel::errorOccurred, label, [&errors] { ++errors; });
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("a<font size=\"q\">b</font> + \\frac{{1}{"));
    QApplication::processEvents();
    label->grab(); // a paint of the failing mark-up
    check(label->markup() == edit->text(), "the label does not hold what was typed");
    check(label->errorString().isEmpty() || errors > 0, "an error was held but never reported");
    edit->setText(QStringLiteral("a<sup>2</sup>"));
    check(label->markup() == QStringLiteral("a<sup>2</sup>") && label->errorString().isEmpty(),
          "a correct mark-up after the typo was not taken");

    // The other doors compile here too; a formula drawn without a widget.
    tessarel::Formula formula(QStringLiteral("a<sub>i</sub>"));
    check(!formula.toImage().isNull(), "Formula::toImage gave no image");
    tessarel::FormulaDelegate delegate;
    check(delegate.markupRole() == Qt::DisplayRole, "the delegate reads another role by default");

    if (failures == 0)
        std::printf("qt_door: every check held\n");
    return failures == 0 ? 0 : 1;
}
