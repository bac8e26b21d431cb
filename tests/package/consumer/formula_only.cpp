// formula_only: a program with Qt GUI and no widgets draws a formula into an image.
// Exits 0 when the image holds ink, 1 otherwise.
#include <QGuiApplication>
#include <QImage>

#include <tessarel/Formula.h>

#include <cstdio>

#if defined(TESSAREL_STATIC) != STATIC_PACKAGE
#error "TESSAREL_STATIC does not say whether the package is static"
#endif

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const tessarel::Formula formula(QStringLiteral("E = mc<sup>2</sup>"));
    const QImage image = formula.toImage(2.0, Qt::white).convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                ++ink;
    if (image.isNull() || ink == 0) {
        std::fprintf(stderr, "formula_only: the formula drew nothing (%dx%d)\n", image.width(), image.height());
        return 1;
    }
    std::printf("formula_only: %d pixels of ink\n", ink);
    return 0;
}
