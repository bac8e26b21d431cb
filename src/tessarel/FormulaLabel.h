#pragma once
// tessarel::FormulaLabel: a widget that shows one formula, as QLabel shows text.
//
//     auto* label = new tessarel::FormulaLabel(QStringLiteral("x<sup>2</sup>"), parent);
//     connect(edit, &QLineEdit::textChanged, label, &tessarel::FormulaLabel::setMarkup);
//
// A label is an ordinary widget: made with or without a parent, placed by layouts, shown
// with show(). It draws in its font() and, unless a colour is set, its palette's
// WindowText (Disabled WindowText when disabled). A mark-up that cannot be drawn never
// throws: setMarkup returns false, errorString() holds the message, errorOccurred is
// emitted once, and the label shows the message in red. The size hint is the formula's
// size plus the contents margins.

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <memory>

#include "tessarel/Formula.h"

namespace tessarel {

class FormulaLabelPrivate;

class TESSAREL_EXPORT FormulaLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString markup READ markup WRITE setMarkup NOTIFY markupChanged)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)
    Q_PROPERTY(tessarel::Formula::Typesetting typesetting READ typesetting WRITE setTypesetting NOTIFY
                   typesettingChanged)
    Q_PROPERTY(tessarel::Formula::Syntax syntax READ syntax WRITE setSyntax NOTIFY syntaxChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorOccurred)
public:
    explicit FormulaLabel(QWidget* parent = nullptr);
    explicit FormulaLabel(const QString& markup, QWidget* parent = nullptr);
    ~FormulaLabel() override;

    QString markup() const;
    // Qt::AlignLeft | Qt::AlignVCenter by default.
    Qt::Alignment alignment() const;
    void setAlignment(Qt::Alignment alignment);
    // Fine by default (the structured syntax always sets the formula so).
    Formula::Typesetting typesetting() const;
    void setTypesetting(Formula::Typesetting typesetting);
    // Structured by default. A mark-up that the classic syntax draws may be an error of
    // structure in the structured one (a brace without its partner, a backslash before a
    // word): it is reported as every error is, and Classic reads it as TTessarel does.
    Formula::Syntax syntax() const;
    void setSyntax(Formula::Syntax syntax);
    // Invalid (the default): the palette's WindowText.
    QColor color() const;
    void setColor(const QColor& color);

    QString errorString() const;
    // The formula as drawn (font, colour, typesetting and syntax applied).
    const Formula& formula() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    // False when the mark-up cannot be drawn (see errorString()).
    bool setMarkup(const QString& markup);
    void clear();

Q_SIGNALS:
    void markupChanged(const QString& markup);
    void errorOccurred(const QString& message);
    void alignmentChanged(Qt::Alignment alignment);
    void typesettingChanged(tessarel::Formula::Typesetting typesetting);
    void syntaxChanged(tessarel::Formula::Syntax syntax);
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<FormulaLabelPrivate> d;
};

} // namespace tessarel
