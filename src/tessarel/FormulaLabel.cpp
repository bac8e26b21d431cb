#include "tessarel/FormulaLabel.h"

#include <QtCore/QEvent>
#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QStyle>

#include <cmath>

#include "tessarel/Tessarel.h"

namespace tessarel {

class FormulaLabelPrivate {
public:
    explicit FormulaLabelPrivate(FormulaLabel* label) : q(label) {}

    // The formula's font and colour from the widget's state: its font, and the colour set
    // or else the palette's WindowText; the Disabled WindowText when the label is disabled.
    void syncFont();
    void syncColor();
    // After anything that changes what is drawn and how large it is.
    void formulaChanged();
    // errorOccurred once per mark-up that fails and its error (a new mark-up may fail
    // again, the same one in another syntax with another message).
    void reportError();

    QSize contentsSize() const;

    FormulaLabel* q;
    Formula formula;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QColor color;
    // The mark-up and message errorOccurred was last emitted for.
    QString reportedMarkup;
    QString reportedError;
    bool errorReported = false;
};

namespace {

// A formula is read as TTessarel reads its caption in the formula's syntax (the runs' text
// in drawing order, a fraction as "numerator/denominator", Symbol letters as the Greek they
// show; structured constructs as they nest): that label does the reading, hidden, when a
// screen reader asks.
QString ReadAloud(const QString& markup, Formula::Syntax syntax)
{
    QWidget host;
    auto* reader = new TTessarel(&host);
    reader->SetErrorMode(TErrorMode::emShow);
    reader->SetSyntax(syntax == Formula::Syntax::Structured ? TSyntax::sxStructured : TSyntax::sxClassic);
    try {
        reader->setMarkup(markup);
    } catch (...) {
        // Under emShow the label shows its errors instead of raising them; whatever else
        // escapes leaves the text read so far.
    }
    return reader->AccessibleText();
}

// Qt keeps one interface per label for the label's life, so the text read lives here,
// made again when the mark-up or its error changes.
class FormulaLabelAccessible : public QAccessibleWidget {
public:
    explicit FormulaLabelAccessible(FormulaLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t);
        const Formula& formula = static_cast<FormulaLabel*>(widget())->formula();
        if (!formula.isValid())
            return formula.errorString();
        if (!m_read || m_markup != formula.markup() || m_syntax != formula.syntax()) {
            m_markup = formula.markup();
            m_syntax = formula.syntax();
            m_spoken = ReadAloud(m_markup, m_syntax);
            m_read = true;
        }
        return m_spoken;
    }

private:
    mutable QString m_markup;
    mutable Formula::Syntax m_syntax = Formula::Syntax::Structured;
    mutable QString m_spoken;
    mutable bool m_read = false;
};

QAccessibleInterface* FormulaLabelAccessibleFactory(const QString&, QObject* object)
{
    if (auto* label = qobject_cast<FormulaLabel*>(object))
        return new FormulaLabelAccessible(label);
    return nullptr;
}

} // namespace

void FormulaLabelPrivate::syncFont() { formula.setFont(q->font()); }

void FormulaLabelPrivate::syncColor()
{
    // The palette's current group: Disabled, or Active or Inactive as the window is.
    const QColor shown = (q->isEnabled() && color.isValid()) ? color : q->palette().color(q->foregroundRole());
    if (formula.color() != shown)
        formula.setColor(shown);
}

void FormulaLabelPrivate::formulaChanged()
{
    q->updateGeometry();
    q->update();
}

void FormulaLabelPrivate::reportError()
{
    if (formula.isValid()) {
        errorReported = false;
        return;
    }
    if (errorReported && reportedMarkup == formula.markup() && reportedError == formula.errorString())
        return;
    errorReported = true;
    reportedMarkup = formula.markup();
    reportedError = formula.errorString();
    Q_EMIT q->errorOccurred(formula.errorString());
}

QSize FormulaLabelPrivate::contentsSize() const
{
    // Whole pixels that hold the whole box, ink included.
    const QSizeF size = formula.size();
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

FormulaLabel::FormulaLabel(QWidget* parent) : QWidget(parent), d(std::make_unique<FormulaLabelPrivate>(this))
{
    static const bool factoryInstalled = (QAccessible::installFactory(FormulaLabelAccessibleFactory), true);
    Q_UNUSED(factoryInstalled);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    d->syncFont();
    d->syncColor();
}

FormulaLabel::FormulaLabel(const QString& markup, QWidget* parent) : FormulaLabel(parent) { setMarkup(markup); }

FormulaLabel::~FormulaLabel() = default;

QString FormulaLabel::markup() const { return d->formula.markup(); }

Qt::Alignment FormulaLabel::alignment() const { return d->alignment; }

void FormulaLabel::setAlignment(Qt::Alignment alignment)
{
    if (alignment == d->alignment)
        return;
    d->alignment = alignment;
    update();
    Q_EMIT alignmentChanged(alignment);
}

Formula::Typesetting FormulaLabel::typesetting() const { return d->formula.typesetting(); }

void FormulaLabel::setTypesetting(Formula::Typesetting typesetting)
{
    if (typesetting == d->formula.typesetting())
        return;
    d->formula.setTypesetting(typesetting);
    d->formulaChanged();
    Q_EMIT typesettingChanged(typesetting);
}

Formula::Syntax FormulaLabel::syntax() const { return d->formula.syntax(); }

void FormulaLabel::setSyntax(Formula::Syntax syntax)
{
    if (syntax == d->formula.syntax())
        return;
    d->formula.setSyntax(syntax);
    d->formulaChanged();
    // The same mark-up may read differently, or fail in one syntax and not the other.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    Q_EMIT syntaxChanged(syntax);
    d->reportError();
}

QColor FormulaLabel::color() const { return d->color; }

void FormulaLabel::setColor(const QColor& color)
{
    // Every invalid colour is the same "none set".
    if (color == d->color || (!color.isValid() && !d->color.isValid()))
        return;
    d->color = color;
    d->syncColor();
    update();
    Q_EMIT colorChanged(color);
}

QString FormulaLabel::errorString() const { return d->formula.errorString(); }

const Formula& FormulaLabel::formula() const { return d->formula; }

QSize FormulaLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return d->contentsSize().grownBy(margins);
}

QSize FormulaLabel::minimumSizeHint() const { return sizeHint(); }

bool FormulaLabel::setMarkup(const QString& markup)
{
    if (markup == d->formula.markup())
        return d->formula.isValid();
    d->formula.setMarkup(markup);
    d->formulaChanged();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    Q_EMIT markupChanged(markup);
    d->reportError();
    return d->formula.isValid();
}

void FormulaLabel::clear() { setMarkup(QString()); }

void FormulaLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Qt::Alignment alignment = QStyle::visualAlignment(layoutDirection(), d->alignment);
    d->formula.draw(&painter, QRectF(contentsRect()), alignment);
}

void FormulaLabel::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
        // Style sheets reach the label as font and palette changes too.
        d->syncFont();
        d->formulaChanged();
        // A larger font can make a mark-up fail that drew before.
        d->reportError();
        break;
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
    case QEvent::StyleChange:
        d->syncColor();
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

} // namespace tessarel
