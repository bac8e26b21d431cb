// Four formulas in a window, one TTessarel each, stacked by a QVBoxLayout.
//
//   formula-window               shows the window
//   formula-window --grab FILE   shows it, saves a picture of it to FILE (PNG), prints
//                                where each formula is, and quits
#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <QMainWindow>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <vector>

#include <tessarel/Tessarel.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({"grab", "Save a picture of the window to <file> and quit.", "file"});
    options.process(app);

    QMainWindow window;
    window.setWindowTitle("Formulas");
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);

    // The labels take the application's font, as any widget does.
    QFont font = QApplication::font();
    font.setPointSize(14);
    QApplication::setFont(font);

    // A caption is mark-up in the ANSI code page (1251: Russian fits); SetCaptionProperty,
    // the setter of the QString property "caption", converts from Unicode. setMarkup takes
    // Unicode mark-up whole: any character, drawn with Qt's font fallback.
    const QString captions[] = {
        R"(y = \frac{{a + b}{c - d}})",
        R"(<font face="symbol">a</font><sub><font color="red">i</font></sub> + <font face="symbol">b</font><sub><font color="red">j</font></sub> = 1)",
        QString::fromUtf8("Энергия покоя равна <i>E</i> = <i>mc</i><sup>2</sup>"),
    };
    std::vector<tessarel::TTessarel*> formulas;
    for (const QString& caption : captions) {
        auto* formula = new tessarel::TTessarel(central); // shows in central at once
        formula->SetCaptionProperty(caption);
        layout->addWidget(formula);
        formulas.push_back(formula);
    }
    auto* unicode = new tessarel::TTessarel(central);
    unicode->setMarkup(QString::fromUtf8("<b>F = ma</b>, α² ≤ € 中"));
    layout->addWidget(unicode);
    formulas.push_back(unicode);
    layout->addStretch();
    window.setCentralWidget(central);
    window.show();

    if (options.isSet("grab")) {
        QTimer::singleShot(0, &window, [&] {
            // The labels size themselves to what their first paint drew.
            window.grab();
            QCoreApplication::processEvents();
            const bool saved = window.grab().save(options.value("grab"), "PNG");
            for (const auto* formula : formulas) {
                const QRect r(formula->mapTo(&window, QPoint(0, 0)), formula->size());
                std::printf("%d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
            }
            app.exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
