// formula-quick: formulas in a Qt Quick window, drawn by Tessarel's QML module.
//
//   formula-quick               shows the window
//   formula-quick --grab FILE   shows it, saves a picture of it to FILE (PNG), prints one
//                               line per formula, "<formula's base line> <name's base
//                               line> <formula's width> <valid>" in window pixels, and quits
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Every item named name under item, in the order of the scene.
void FindItems(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
{
    if (item->objectName() == name)
        found << item;
    for (QQuickItem* child : item->childItems())
        FindItems(child, name, found);
}

qreal SceneBaseline(const QQuickItem* item) { return item->mapToScene(QPointF(0, item->baselineOffset())).y(); }

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({"grab", "Save a picture of the window to <file> and quit.", "file"});
    options.process(app);

    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
                     Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/formula-quick/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;

    if (options.isSet("grab")) {
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
            static bool done = false;
            if (done)
                return;
            done = true;
            QTimer::singleShot(0, &app, [&] {
                const bool saved = window->grabWindow().save(options.value("grab"), "PNG");
                QList<QQuickItem*> formulas, labels;
                FindItems(window->contentItem(), QStringLiteral("formula"), formulas);
                FindItems(window->contentItem(), QStringLiteral("label"), labels);
                for (int i = 0; i < formulas.size() && i < labels.size(); ++i)
                    std::printf("%g %g %g %d\n", SceneBaseline(formulas[i]), SceneBaseline(labels[i]),
                                formulas[i]->width(), formulas[i]->property("valid").toBool());
                std::fflush(stdout);
                app.exit(saved ? 0 : 1);
            });
        });
    }
    return app.exec();
}
