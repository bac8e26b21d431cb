#pragma once
// What the widget tests read from pictures: where the ink is and what colour it has.

#include <QColor>
#include <QImage>
#include <QRect>

// Ink: a pixel that differs from the background by more than half of full scale in some
// channel, so that light anti-aliased edges do not count.
inline bool IsInk(QRgb pixel, QRgb background)
{
    return qAbs(qRed(pixel) - qRed(background)) > 128 || qAbs(qGreen(pixel) - qGreen(background)) > 128 ||
           qAbs(qBlue(pixel) - qBlue(background)) > 128;
}

// The box of the ink in the picture, in its pixels; empty when there is none.
inline QRect InkBox(const QImage& image, QRgb background, const QRect& within = QRect())
{
    const QRect area = within.isNull() ? image.rect() : within & image.rect();
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (IsInk(image.pixel(x, y), background))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The colour of the pixel farthest from the background: the middle of a stroke.
inline QColor StrongestColor(const QImage& image, QRgb background)
{
    int best = -1;
    QRgb found = background;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int d =
                qAbs(qRed(p) - qRed(background)) + qAbs(qGreen(p) - qGreen(background)) + qAbs(qBlue(p) - qBlue(background));
            if (d > best) {
                best = d;
                found = p;
            }
        }
    return QColor(found);
}

inline bool CloseColors(const QColor& a, const QColor& b, int tolerance = 48)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// The box of the pixels of about the colour (the strokes of text drawn in it).
inline QRect ColorBox(const QImage& image, const QColor& color, const QRect& within, int tolerance = 80)
{
    const QRect area = within & image.rect();
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (CloseColors(QColor(image.pixel(x, y)), color, tolerance))
                box |= QRect(x, y, 1, 1);
    return box;
}
