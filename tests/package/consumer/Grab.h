#pragma once
// Shows a window, saves a picture of it and prints where each label of it is, one
// "x y width height" a line, then quits with 0 (1 when the picture was not saved).

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

inline int ShowAndGrab(QWidget& window, const QString& picture)
{
    window.show();
    QTimer::singleShot(0, &window, [&] {
        // A label sizes itself to what its first paint drew; the picture is taken after.
        window.grab();
        QApplication::processEvents();
        const bool saved = window.grab().save(picture, "PNG");
        for (const QWidget* child : window.findChildren<QWidget*>()) {
            if (!child->inherits("tessarel::TTessarel"))
                continue;
            const QRect r(child->mapTo(&window, QPoint(0, 0)), child->size());
            std::printf("%d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
        }
        QApplication::exit(saved ? 0 : 1);
    });
    return QApplication::exec();
}
