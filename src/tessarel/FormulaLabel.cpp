// A first stand-in until the label is written: the formula drawn at the top left.
#include "tessarel/FormulaLabel.h"

#include <QtGui/QPainter>

namespace tessarel {

class FormulaLabelPrivate {
public:
    Formula formula;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QColor color;
};

FormulaLabel::FormulaLabel(QWidget* parent) : QWidget(parent), d(std::make_unique<FormulaLabelPrivate>()) {}
FormulaLabel::FormulaLabel(const QString& markup, QWidget* parent) : FormulaLabel(parent) { setMarkup(markup); }
FormulaLabel::~FormulaLabel() = default;

QString FormulaLabel::markup() const { return d->formula.markup(); }
Qt::Alignment FormulaLabel::alignment() const { return d->alignment; }
void FormulaLabel::setAlignment(Qt::Alignment alignment) { d->alignment = alignment; }
Formula::Typesetting FormulaLabel::typesetting() const { return d->formula.typesetting(); }
void FormulaLabel::setTypesetting(Formula::Typesetting typesetting) { d->formula.setTypesetting(typesetting); }
QColor FormulaLabel::color() const { return d->color; }
void FormulaLabel::setColor(const QColor& color) { d->color = color; }
QString FormulaLabel::errorString() const { return d->formula.errorString(); }
const Formula& FormulaLabel::formula() const { return d->formula; }
QSize FormulaLabel::sizeHint() const { return d->formula.size().toSize(); }
QSize FormulaLabel::minimumSizeHint() const { return sizeHint(); }

bool FormulaLabel::setMarkup(const QString& markup)
{
    d->formula.setMarkup(markup);
    update();
    return d->formula.isValid();
}

void FormulaLabel::clear() { setMarkup(QString()); }

void FormulaLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    d->formula.draw(&painter, QRectF(rect()), d->alignment);
}

void FormulaLabel::changeEvent(QEvent* event) { QWidget::changeEvent(event); }

} // namespace tessarel
