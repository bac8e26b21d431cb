#include "QtColor.h"

#include <QGuiApplication>
#include <QPalette>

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

} // namespace

QColor SystemQColor(int index)
{
    if (index < 0 || index >= static_cast<int>(std::size(kSystemColors)))
        return QColor(0, 0, 0);
    const TSystemColor& c = kSystemColors[index];
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QColor::fromRgb(c.classic);
    QColor color = QGuiApplication::palette().color(c.group, c.role);
    color.setAlpha(255);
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
