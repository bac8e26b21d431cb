#pragma once
// Formula, the QML item of `import Tessarel`: one line of formula mark-up drawn by
// tessarel::Formula.
//
//     import QtQuick
//     import Tessarel
//
//     Row {
//         Text { id: label; text: "Energy:" }
//         Formula { markup: "E = mc<sup>2</sup>"; anchors.baseline: label.baseline }
//     }
//
// The item takes its implicit size from the formula, and its baselineOffset is the
// formula's base line, so anchors.baseline lines it up with a Text. Given more room than
// that, it places the formula by horizontalAlignment and verticalAlignment (left and top
// by default, as a Text). It draws at the window's device pixel ratio, one pixel of its
// picture on one pixel of the window.
//
// A mark-up that cannot be drawn raises nothing in QML: valid turns false, errorString
// holds the message, and the item shows that message in red. Screen readers meet a
// StaticText named by the formula's text (a fraction read "numerator/denominator").

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtQml/qqmlregistration.h>
#include <QtGui/QImage>
#include <QtQuick/QQuickItem>

#include "tessarel/Formula.h"

namespace tessarel {

class FormulaItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Formula)
    Q_PROPERTY(QString markup READ markup WRITE setMarkup NOTIFY markupChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(Typesetting typesetting READ typesetting WRITE setTypesetting NOTIFY typesettingChanged)
    Q_PROPERTY(Syntax syntax READ syntax WRITE setSyntax NOTIFY syntaxChanged)
    Q_PROPERTY(HAlignment horizontalAlignment READ horizontalAlignment WRITE setHorizontalAlignment NOTIFY
                   horizontalAlignmentChanged)
    Q_PROPERTY(VAlignment verticalAlignment READ verticalAlignment WRITE setVerticalAlignment NOTIFY
                   verticalAlignmentChanged)
    // The formula's size: read-only here, so that nothing set in QML outlives the next change.
    Q_PROPERTY(qreal implicitWidth READ implicitWidth NOTIFY implicitWidthChanged)
    Q_PROPERTY(qreal implicitHeight READ implicitHeight NOTIFY implicitHeightChanged)
    Q_PROPERTY(bool valid READ isValid NOTIFY validChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)
public:
    // The values of tessarel::Formula::Typesetting.
    enum Typesetting { Classic = int(Formula::Typesetting::Classic), Fine = int(Formula::Typesetting::Fine) };
    Q_ENUM(Typesetting)
    // The readings of tessarel::Formula::Syntax (named apart from the typesettings, since
    // QML keeps the enumerators of one type together): the label's own, or the structured
    // one with nested fractions, roots, accents, limits and growing brackets, the default
    // as for a Formula.
    enum Syntax {
        ClassicSyntax = int(Formula::Syntax::Classic),
        StructuredSyntax = int(Formula::Syntax::Structured)
    };
    Q_ENUM(Syntax)
    // The values of Qt's, as Text has them.
    enum HAlignment { AlignLeft = Qt::AlignLeft, AlignRight = Qt::AlignRight, AlignHCenter = Qt::AlignHCenter };
    Q_ENUM(HAlignment)
    enum VAlignment { AlignTop = Qt::AlignTop, AlignBottom = Qt::AlignBottom, AlignVCenter = Qt::AlignVCenter };
    Q_ENUM(VAlignment)

    explicit FormulaItem(QQuickItem* parent = nullptr);
    ~FormulaItem() override;

    QString markup() const;
    void setMarkup(const QString& markup);
    // The application's font by default.
    QFont font() const;
    void setFont(const QFont& font);
    // Black by default; font tags colour their own runs.
    QColor color() const;
    void setColor(const QColor& color);
    Typesetting typesetting() const;
    void setTypesetting(Typesetting typesetting);
    Syntax syntax() const;
    void setSyntax(Syntax syntax);
    HAlignment horizontalAlignment() const;
    void setHorizontalAlignment(HAlignment alignment);
    VAlignment verticalAlignment() const;
    void setVerticalAlignment(VAlignment alignment);

    bool isValid() const;
    QString errorString() const;

Q_SIGNALS:
    void markupChanged();
    void fontChanged();
    void colorChanged();
    void typesettingChanged();
    void syntaxChanged();
    void horizontalAlignmentChanged();
    void verticalAlignmentChanged();
    void validChanged();
    void errorStringChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    // After anything that changes what is drawn or how large it is.
    void formulaChanged();
    // The picture is drawn again before the next frame.
    void redraw();
    // Where the formula's box starts in the item, by the alignments.
    QPointF boxOrigin() const;
    void updateBaseline();
    void updateAccessibleName();

    Formula m_formula;
    // The formula drawn at the window's device pixel ratio, on the GUI thread (in the
    // polish before a frame), for the scene graph to take as a texture.
    QImage m_image;
    bool m_imageDirty = true;
    bool m_textureDirty = true;
    QColor m_color = Qt::black;
    HAlignment m_horizontalAlignment = AlignLeft;
    VAlignment m_verticalAlignment = AlignTop;
    bool m_valid = true;
    QString m_errorString;
    // The name this item gave its accessible attached object last (a name set in QML
    // stays).
    QString m_accessibleName;
    bool m_accessibleReady = false;
};

} // namespace tessarel
