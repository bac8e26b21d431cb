// ui_loader FORM.ui PICTURE.png [--same-library | --own-factory]: reads a Designer form with
// QUiLoader (the label comes from the Designer plugin on the plugin path), shows it, saves a
// picture and lists its labels. With --same-library the form's label must be the program's
// own class: qobject_cast finds it, and the program's exception handler hears its errors
// (so it is with the shared package, where the plugin and the program load one library).
// --own-factory makes the labels in the program itself, through QUiLoader::createWidget,
// and checks the same: the way for a program linked with the static package.
#include <QApplication>
#include <QFile>
#include <QUiLoader>
#include <QWidget>

#include <cstdio>
#include <memory>

#include <tessarel/Tessarel.h>

#include "Grab.h"

namespace {

// The program's own labels for the form, as the Designer plugin makes them.
class OwnLabelLoader : public QUiLoader {
public:
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        if (className != QLatin1String("tessarel::TTessarel"))
            return QUiLoader::createWidget(className, parent, name);
        auto* label = new tessarel::TTessarel(parent);
        label->setObjectName(name);
        if (parent)
            label->SetParent(parent);
        return label;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray mode = argc == 4 ? QByteArray(argv[3]) : QByteArray();
    const bool ownFactory = mode == "--own-factory";
    const bool sameLibrary = mode == "--same-library" || ownFactory;
    if (argc != 3 && !sameLibrary) {
        std::fprintf(stderr, "usage: ui_loader FORM.ui PICTURE.png [--same-library | --own-factory]\n");
        return 2;
    }
    std::unique_ptr<QUiLoader> loaderOwner(ownFactory ? new OwnLabelLoader : new QUiLoader);
    QUiLoader& loader = *loaderOwner;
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
    auto* label = qobject_cast<tessarel::TTessarel*>(formula);
    if (sameLibrary) {
        if (!label || form->findChild<tessarel::TTessarel*>("formula") != label) {
            std::fprintf(stderr, "ui_loader: the form's label is not the program's tessarel::TTessarel\n");
            return 1;
        }
        int heard = 0;
        tessarel::SetExceptionHandler([&heard](const tessarel::Exception&) { ++heard; });
        // No such typesetting: an error, raised by the code of the object that made the label.
        formula->setProperty("typesetting", 7);
        tessarel::SetExceptionHandler(nullptr);
        if (heard != 1) {
            std::fprintf(stderr, "ui_loader: the program's exception handler heard %d errors of the form's label\n",
                         heard);
            return 1;
        }
    } else {
        std::fprintf(stderr, "ui_loader: the form's label is %s\n", label ? "the program's class" : "not the program's class");
    }
    return ShowAndGrab(*form, QString::fromLocal8Bit(argv[2]));
}
