#pragma once
// A QML engine that finds the build tree's Tessarel module, windows made from QML text, and
// the ink of what they show.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QStringList>

#include <memory>
#include <ostream>

class QuickTest : public ::testing::Test {
protected:
    QuickTest();
    ~QuickTest() override;

    // A window from a QML document whose root is a Window (the imports of QtQuick and
    // Tessarel are added), shown and exposed; null (and a failed test) when it does not load.
    QQuickWindow* Show(const QByteArray& body);
    QQuickItem* Item(const char* objectName) const;
    // The window's picture, one pixel per device pixel.
    QImage Grab() const;
    qreal Dpr() const;

    QQmlEngine Engine;
    // What the engine warned of since the fixture was made.
    QStringList Warnings;
    std::unique_ptr<QQuickWindow> Window;
};

// A pixel with ink: darker than light grey on the white windows of these tests.
bool IsInk(QRgb pixel);
bool IsRed(QRgb pixel);
// The box of the ink inside rect (device pixels); empty when there is none.
QRect InkBox(const QImage& image, const QRect& rect);
// The item's rectangle in the window's picture.
QRect DeviceRect(const QQuickItem* item, qreal dpr);

// QStrings in failure messages as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
