#pragma once
// Ink in a picture drawn by a test: the pixels darker than middle grey.

#include <QImage>

inline int InkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 128;
    return n;
}
