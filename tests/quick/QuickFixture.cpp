/*
 * Runs QML text in a real window and measures the picture it leaves. Show loads a document on the
 * fixture's one engine and keeps its window until the next Show, so the lookups and grabs work on
 * the latest window, and items found in an earlier one are gone. Engine warnings gather in one
 * list across the windows of a test. DeviceRect turns an item's place in the scene into pixels of
 * the grabbed picture, and InkBox then finds the dark pixels there.
 */
#include "QuickFixture.h"

#include <QQmlComponent>
#include <QQmlError>
#include <QTest>

#include <cmath>

QuickTest::QuickTest()
{
    Engine.addImportPath(QStringLiteral(TESSAREL_QML_DIR));
    Engine.setOutputWarningsToStandardError(false);
    QObject::connect(&Engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& errors) {
        for (const QQmlError& e : errors)
            Warnings << e.toString();
    });
}

// Members are destroyed in reverse order, so the window goes while the engine behind its QML
// objects still lives.
QuickTest::~QuickTest() = default;

QQuickWindow* QuickTest::Show(const QByteArray& body)
{
    QQmlComponent component(&Engine);
    component.setData("import QtQuick\nimport Tessarel\n" + body, QUrl(QStringLiteral("file:///test.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!window) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    // Given up only once the cast has succeeded; on the failure path above, the object is deleted
    // with its pointer.
    object.release();
    Window.reset(window);
    window->setColor(Qt::white);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return window;
}

QQuickItem* QuickTest::Item(const char* objectName) const
{
    auto* item = Window ? Window->findChild<QQuickItem*>(QString::fromLatin1(objectName)) : nullptr;
    EXPECT_NE(item, nullptr) << objectName;
    return item;
}

QImage QuickTest::Grab() const
{
    return Window->grabWindow().convertToFormat(QImage::Format_RGB32);
}

qreal QuickTest::Dpr() const { return Window ? Window->effectiveDevicePixelRatio() : 1.0; }

bool IsInk(QRgb pixel) { return qGray(pixel) < 200; }

bool IsRed(QRgb pixel) { return qRed(pixel) > 150 && qGreen(pixel) < 100 && qBlue(pixel) < 100; }

QRect InkBox(const QImage& image, const QRect& rect)
{
    QRect box;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (IsInk(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

QRect DeviceRect(const QQuickItem* item, qreal dpr)
{
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // Both corner points belong to a QRect, hence the -1: a right edge at 20.3 gives 21 - 1 = 20,
    // the last pixel it touches.
    return QRect(QPoint(int(std::round(r.left() * dpr)), int(std::round(r.top() * dpr))),
                 QPoint(int(std::ceil(r.right() * dpr)) - 1, int(std::ceil(r.bottom() * dpr)) - 1));
}
