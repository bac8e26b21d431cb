// ui_loader FORM.ui PICTURE.png: reads a Designer form with QUiLoader (the label comes from
// the Designer plugin on the plugin path), shows it, saves a picture and lists its labels.
#include <QApplication>
#include <QFile>
#include <QUiLoader>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "Grab.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: ui_loader FORM.ui PICTURE.png\n");
        return 2;
    }
    QUiLoader loader;
    if (!loader.availableWidgets().contains("tessarel::TTessarel")) {
        std::fprintf(stderr, "ui_loader: no plugin offers tessarel::TTessarel; plugin paths: %s\n",
                     qPrintable(loader.pluginPaths().join(", ")));
        return 1;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ui_loader: cannot read %s\n", argv[1]);
        return 1;
    }
    std::unique_ptr<QWidget> form(loader.load(&file));
    if (!form) {
        std::fprintf(stderr, "ui_loader: %s\n", qPrintable(loader.errorString()));
        return 1;
    }
    QObject* formula = form->findChild<QObject*>("formula");
    if (!formula || formula->property("caption").toString() != QString::fromUtf8("y = \\frac{{a + b}{c}}")) {
        std::fprintf(stderr, "ui_loader: the label or its caption is missing\n");
        return 1;
    }
    return ShowAndGrab(*form, QString::fromLocal8Bit(argv[2]));
}
