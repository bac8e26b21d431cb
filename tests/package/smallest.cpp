// The smallest program with a formula: a window, a label on it, a caption.
#include <QApplication>
#include <QWidget>

#include <tessarel/Tessarel.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    auto* formula = new tessarel::TTessarel(&window);
    formula->SetCaption(R"(E=mc<sup>2</sup> + \frac{{1}{2}})");
    window.show();
    return app.exec();
}
