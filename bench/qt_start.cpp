// qt_start: the least a Qt Widgets program does to write one line of text into a PNG file
// (application object on the offscreen platform, drawText into an image, QImage::save),
// so that the start of tessarel-render can be set against Qt's own start as well as
// against pango-view's.
//
//   qt_start OUT.png TEXT

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    const QString text = QString::fromUtf8(argv[2]);
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 1, metrics.height() + 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.drawText(QPointF(0, metrics.ascent()), text);
    }
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
