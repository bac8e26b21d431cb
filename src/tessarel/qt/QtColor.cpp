#include "QtColor.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPalette>
#include <QThread>

#include <array>
#include <mutex>

namespace tessarel {

namespace {

struct TSystemColor {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    QRgb classic; // the Windows default, used without an application
};

constexpr auto A = QPalette::Active;
constexpr auto I = QPalette::Inactive;
constexpr auto D = QPalette::Disabled;

// Indices 0 to 30 of the system colours. Text colours come from text roles, faces from
// the window background, so that forms look right in the desktop's scheme.
constexpr TSystemColor kSystemColors[31] = {
    {A, QPalette::Button, 0xC8C8C8},          // 0 clScrollBar
    {A, QPalette::Dark, 0x3A6EA5},            // 1 clBackground (desktop)
    {A, QPalette::Highlight, 0x0A246A},       // 2 clActiveCaption
    {I, QPalette::Mid, 0x808080},             // 3 clInactiveCaption
    {A, QPalette::Window, 0xD4D0C8},          // 4 clMenu
    {A, QPalette::Base, 0xFFFFFF},            // 5 clWindow
    {A, QPalette::Shadow, 0x000000},          // 6 clWindowFrame
    {A, QPalette::WindowText, 0x000000},      // 7 clMenuText
    {A, QPalette::Text, 0x000000},            // 8 clWindowText
    {A, QPalette::HighlightedText, 0xFFFFFF}, // 9 clCaptionText
    {A, QPalette::Window, 0xD4D0C8},          // 10 clActiveBorder
    {A, QPalette::Window, 0xD4D0C8},          // 11 clInactiveBorder
    {A, QPalette::Dark, 0x808080},            // 12 clAppWorkSpace
    {A, QPalette::Highlight, 0x0A246A},       // 13 clHighlight
    {A, QPalette::HighlightedText, 0xFFFFFF}, // 14 clHighlightText
    {A, QPalette::Window, 0xD4D0C8},          // 15 clBtnFace
    {A, QPalette::Dark, 0x808080},            // 16 clBtnShadow
    {D, QPalette::Text, 0x808080},            // 17 clGrayText
    {A, QPalette::ButtonText, 0x000000},      // 18 clBtnText
    {I, QPalette::Light, 0xD4D0C8},           // 19 clInactiveCaptionText
    {A, QPalette::Light, 0xFFFFFF},           // 20 clBtnHighlight
    {A, QPalette::Shadow, 0x404040},          // 21 cl3DDkShadow
    {A, QPalette::Midlight, 0xD4D0C8},        // 22 cl3DLight
    {A, QPalette::ToolTipText, 0x000000},     // 23 clInfoText
    {A, QPalette::ToolTipBase, 0xFFFFE1},     // 24 clInfoBk
    {A, QPalette::Window, 0xB5B5B5},          // 25 (no name)
    {A, QPalette::Link, 0x000080},            // 26 clHotLight
    {A, QPalette::Highlight, 0xA6CAF0},       // 27 clGradientActiveCaption
    {I, QPalette::Midlight, 0xC0C0C0},        // 28 clGradientInactiveCaption
    {A, QPalette::Highlight, 0x316AC5},       // 29 clMenuHighlight
    {A, QPalette::Window, 0xECE9D8},          // 30 clMenuBar
};

constexpr std::size_t kSystemColorCount = std::size(kSystemColors);

QColor PaletteColor(const QPalette& palette, const TSystemColor& c)
{
    QColor color = palette.color(c.group, c.role);
    color.setAlpha(255);
    return color;
}

// The application's palette belongs to the GUI thread, which may replace it at any time.
// Other threads read the system colours from a copy of them, taken on the GUI thread when
// the palette changes (and, before the first change, when the copy is first needed).
class TPaletteCopy {
public:
    bool Read(std::size_t index, QColor& out)
    {
        std::lock_guard guard(FLock);
        if (!FTaken)
            return false;
        out = FColors[index];
        return true;
    }

    void Take(const QPalette& palette)
    {
        std::array<QColor, kSystemColorCount> colors;
        for (std::size_t i = 0; i < kSystemColorCount; ++i)
            colors[i] = PaletteColor(palette, kSystemColors[i]);
        std::lock_guard guard(FLock);
        FColors = colors;
        FTaken = true;
        if (const QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread()) {
            FGuiKey = palette.cacheKey();
            FGuiKnows = true;
        }
    }

    // On the GUI thread, which alone takes copies: whether the copy is of this palette.
    bool IsOf(const QPalette& palette) const { return FGuiKnows && FGuiKey == palette.cacheKey(); }

private:
    std::mutex FLock;
    bool FTaken = false;
    // Read and written on the GUI thread only.
    bool FGuiKnows = false;
    qint64 FGuiKey = 0;
    std::array<QColor, kSystemColorCount> FColors{};
};

TPaletteCopy& PaletteCopy()
{
    static TPaletteCopy copy;
    return copy;
}

// Renews the copy whenever the application's palette changes, on the GUI thread.
class TPaletteWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
            PaletteCopy().Take(QGuiApplication::palette());
        return false;
    }
};

// The watcher is made with the application (a child of it) and goes with it. A library
// loaded later on another thread (a QML plugin on the engine's loader thread) has it made
// on the application's thread, where a child of the application may be made.
void WatchPalette()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QGuiApplication*>(app))
        return;
    if (app->thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(app, [app] { app->installEventFilter(new TPaletteWatcher(app)); }, Qt::QueuedConnection);
        return;
    }
    app->installEventFilter(new TPaletteWatcher(app));
}
Q_COREAPP_STARTUP_FUNCTION(WatchPalette)

} // namespace

QColor SystemQColor(int index)
{
    if (index < 0 || index >= static_cast<int>(kSystemColorCount))
        return QColor(0, 0, 0);
    const TSystemColor& c = kSystemColors[index];
    const QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<const QGuiApplication*>(app))
        return QColor::fromRgb(c.classic);
    TPaletteCopy& copy = PaletteCopy();
    if (app->thread() == QThread::currentThread()) {
        const QPalette palette = QGuiApplication::palette();
        if (!copy.IsOf(palette))
            copy.Take(palette);
        return PaletteColor(palette, c);
    }
    QColor color;
    if (!copy.Read(static_cast<std::size_t>(index), color)) {
        // No colour has been asked for on the GUI thread yet, and the palette has not
        // changed since the application started: it is the one the application made.
        copy.Take(QGuiApplication::palette());
        copy.Read(static_cast<std::size_t>(index), color);
    }
    return color;
}

QColor ToQColor(TColor color)
{
    if (color == clNone)
        return QColor(Qt::transparent);
    if (color == clDefault)
        color = clWindowText;
    if (IsSystemColor(color))
        return SystemQColor(SystemColorIndex(color));
    const auto v = static_cast<std::uint32_t>(color);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

TColor FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

} // namespace tessarel
