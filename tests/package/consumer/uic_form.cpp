// uic_form PICTURE.png: the form compiled by uic, shown, saved as a picture, its labels listed.
#include <QApplication>
#include <QWidget>

#include <cstdio>

#include "Grab.h"
#include "ui_formula.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: uic_form PICTURE.png\n");
        return 2;
    }
    QWidget form;
    Ui::FormulaForm ui;
    ui.setupUi(&form);
    // The end of reading the form: each label gets the widget it was made in to draw on.
    tessarel::LoadDesignedControls(&form);
    if (ui.russian->Caption() != "\xD4\xEE\xF0\xEC\xF3\xEB\xE0") { // "Формула" in code page 1251
        std::fprintf(stderr, "uic_form: the caption did not reach the code page\n");
        return 1;
    }
    return ShowAndGrab(form, QString::fromLocal8Bit(argv[1]));
}
