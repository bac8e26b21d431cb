/*
 * Shows a formula in a Qt Quick scene as a picture that is drawn in the polish step and handed to
 * the scene graph as a texture. Setters that alter the formula go through formulaChanged, which
 * refreshes size, base line, validity and accessible name and asks for a new picture; the
 * alignment setters only move the one there is. A redraw passes from redraw to updatePolish, which
 * makes the image, and then to updatePaintNode, which uploads and places it. Separate dirty flags
 * for image and texture keep a mere move from repeating either step.
 */
#include "FormulaItem.h"

#include <QtGui/QAccessible>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlProperty>
#include <QtQuick/QQuickWindow>
#include <QtQuick/QSGImageNode>
#include <QtQuick/QSGTexture>

#include <cmath>
#include <memory>

#include "ReadAloud.h"

namespace tessarel {

namespace {

// The attached Accessible property of the item (QtQuick's, public only to QML), reached
// through the context of the document that made the item; invalid for an item made
// without a QML context.
QQmlProperty AccessibleProperty(QObject* item, const QString& name)
{
    QQmlContext* context = qmlContext(item);
    return context ? QQmlProperty(item, QStringLiteral("Accessible.") + name, context) : QQmlProperty();
}

// The formula's picture as a texture, owned with the node that shows it.
class FormulaNode : public QSGNode {
public:
    explicit FormulaNode(QSGImageNode* image) : m_image(image)
    {
        m_image->setFiltering(QSGTexture::Linear);
        appendChildNode(m_image);
    }
    ~FormulaNode() override
    {
        // The child is detached and deleted while m_texture still exists, since members are
        // destroyed only after this body.
        removeChildNode(m_image);
        delete m_image;
    }
    QSGImageNode* image() const { return m_image; }
    void setTexture(QSGTexture* texture)
    {
        // The image node takes the new texture before reset deletes the old one, so it never
        // points at a deleted texture.
        m_image->setTexture(texture);
        m_texture.reset(texture);
    }

private:
    QSGImageNode* m_image;
    std::unique_ptr<QSGTexture> m_texture;
};

} // namespace

FormulaItem::FormulaItem(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    // Without a colour of its own the formula would be drawn in the painter's pen colour, so the
    // default is passed on explicitly.
    m_formula.setColor(m_color);
    formulaChanged();
}

FormulaItem::~FormulaItem() = default;

QString FormulaItem::markup() const { return m_formula.markup(); }

void FormulaItem::setMarkup(const QString& markup)
{
    if (markup == m_formula.markup())
        return;
    m_formula.setMarkup(markup);
    formulaChanged();
    Q_EMIT markupChanged();
}

QFont FormulaItem::font() const { return m_formula.font(); }

void FormulaItem::setFont(const QFont& font)
{
    if (font == m_formula.font())
        return;
    m_formula.setFont(font);
    formulaChanged();
    Q_EMIT fontChanged();
}

QColor FormulaItem::color() const { return m_color; }

void FormulaItem::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    m_formula.setColor(color);
    formulaChanged();
    Q_EMIT colorChanged();
}

FormulaItem::Typesetting FormulaItem::typesetting() const { return Typesetting(int(m_formula.typesetting())); }

void FormulaItem::setTypesetting(Typesetting typesetting)
{
    if (typesetting == this->typesetting())
        return;
    // The item's enumerators are defined from the Formula's, so the cast through int keeps the
    // value.
    m_formula.setTypesetting(Formula::Typesetting(int(typesetting)));
    formulaChanged();
    Q_EMIT typesettingChanged();
}

FormulaItem::Syntax FormulaItem::syntax() const { return Syntax(int(m_formula.syntax())); }

void FormulaItem::setSyntax(Syntax syntax)
{
    if (syntax == this->syntax())
        return;
    m_formula.setSyntax(Formula::Syntax(int(syntax)));
    formulaChanged();
    Q_EMIT syntaxChanged();
}

FormulaItem::HAlignment FormulaItem::horizontalAlignment() const { return m_horizontalAlignment; }

void FormulaItem::setHorizontalAlignment(HAlignment alignment)
{
    if (alignment == m_horizontalAlignment)
        return;
    m_horizontalAlignment = alignment;
    // The picture itself is unchanged: updatePaintNode only has to place it again from boxOrigin.
    update();
    Q_EMIT horizontalAlignmentChanged();
}

FormulaItem::VAlignment FormulaItem::verticalAlignment() const { return m_verticalAlignment; }

void FormulaItem::setVerticalAlignment(VAlignment alignment)
{
    if (alignment == m_verticalAlignment)
        return;
    m_verticalAlignment = alignment;
    // Moving the formula vertically moves its base line too, and items anchored to it must follow.
    updateBaseline();
    update();
    Q_EMIT verticalAlignmentChanged();
}

bool FormulaItem::isValid() const { return m_valid; }
QString FormulaItem::errorString() const { return m_errorString; }

void FormulaItem::componentComplete()
{
    QQuickItem::componentComplete();
    // Without a QML context the property is invalid, m_accessibleReady stays false and no name is
    // ever written.
    QQmlProperty role = AccessibleProperty(this, QStringLiteral("role"));
    if (role.isValid() && role.write(int(QAccessible::StaticText))) {
        m_accessibleReady = true;
        updateAccessibleName();
    }
}

void FormulaItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // With bottom or centre alignment the base line depends on the item's height.
    if (newGeometry.size() != oldGeometry.size())
        updateBaseline();
    // The picture moves with the item, onto the window's pixels again.
    update();
}

void FormulaItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Another scene can mean another window with its own pixel ratio, and the picture is made for
    // one ratio only.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange)
        redraw();
}

void FormulaItem::redraw()
{
    m_imageDirty = true;
    // The polish leads to updatePolish and the update to updatePaintNode; a new picture needs
    // both.
    polish();
    update();
}

void FormulaItem::updatePolish()
{
    if (!m_imageDirty)
        return;
    // An item outside a window is drawn at ratio 1; entering a scene later comes through
    // itemChange and draws it again.
    m_image = m_formula.toImage(window() ? window()->effectiveDevicePixelRatio() : 1.0);
    m_imageDirty = false;
    m_textureDirty = true;
}

// The scene graph calls this while the GUI thread is blocked, which is why the item's members can
// be read here without a lock.
QSGNode* FormulaItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<FormulaNode*>(old);
    if (m_image.isNull()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new FormulaNode(window()->createImageNode());
        // A new node has no texture yet, even if the current picture was already uploaded for an
        // earlier node.
        m_textureDirty = true;
    }
    if (m_textureDirty) {
        node->setTexture(window()->createTextureFromImage(m_image));
        m_textureDirty = false;
    }
    // One pixel of the picture on one pixel of the window: its corner on a whole device
    // pixel, its size that of the picture.
    const qreal dpr = m_image.devicePixelRatio();
    // At ratio 1.5 a scene x of 10.5 is device pixel 15.75; it is rounded to 16 and goes back as
    // 10.67, so that the linear filter does not blur the picture.
    const QPointF scene = mapToScene(boxOrigin()) * dpr;
    const QPointF corner = mapFromScene(QPointF(std::round(scene.x()), std::round(scene.y())) / dpr);
    // The image's size is in device pixels: 150 of them at ratio 1.5 cover 100 units of the item.
    node->image()->setRect(QRectF(corner, QSizeF(m_image.size()) / dpr));
    return node;
}

void FormulaItem::formulaChanged()
{
    const QSizeF size = m_formula.size();
    setImplicitSize(size.width(), size.height());
    // Called even when the size stays the same, since the ascent may have changed alone.
    updateBaseline();
    redraw();

    const bool valid = m_formula.isValid();
    const QString error = m_formula.errorString();
    const bool validChange = valid != m_valid;
    const bool errorChange = error != m_errorString;
    // Both values and the accessible name are in place before either signal, so a handler of one
    // never reads a stale other.
    m_valid = valid;
    m_errorString = error;
    updateAccessibleName();
    if (validChange)
        Q_EMIT validChanged();
    if (errorChange)
        Q_EMIT errorStringChanged();
}

// The offset turns negative when the item is smaller than the formula: in a width of 80, a formula
// of 100 starts at -20 aligned right and at -10 centred.
QPointF FormulaItem::boxOrigin() const
{
    const QSizeF size = m_formula.size();
    qreal x = 0, y = 0;
    if (m_horizontalAlignment == AlignRight)
        x = width() - size.width();
    else if (m_horizontalAlignment == AlignHCenter)
        x = (width() - size.width()) / 2;
    if (m_verticalAlignment == AlignBottom)
        y = height() - size.height();
    else if (m_verticalAlignment == AlignVCenter)
        y = (height() - size.height()) / 2;
    return {x, y};
}

// The ascent counts from the top of the formula's box. With the box at y = 10 and an ascent of 15,
// the base line lies at 25.
void FormulaItem::updateBaseline() { setBaselineOffset(boxOrigin().y() + m_formula.ascent()); }

void FormulaItem::updateAccessibleName()
{
    if (!m_accessibleReady)
        return;
    QQmlProperty name = AccessibleProperty(this, QStringLiteral("name"));
    // A name given in QML is the QML's to keep.
    const QString current = name.read().toString();
    // A name that is neither empty nor the one last written here came from elsewhere and is left
    // alone.
    if (!current.isEmpty() && current != m_accessibleName)
        return;
    // Remembered so that the next call recognises the name as this item's own and may replace it.
    // An invalid formula is read as its error message.
    m_accessibleName = m_valid ? ReadAloud(m_formula.markup(), m_formula.font(),
                                           m_formula.syntax() == Formula::Syntax::Structured)
                               : m_errorString;
    name.write(m_accessibleName);
}

} // namespace tessarel
