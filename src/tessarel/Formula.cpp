// A first stand-in: the mark-up drawn as plain text until the engine draws it.
#include "tessarel/Formula.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

namespace tessarel {

class FormulaPrivate {
public:
    QString markup;
    QFont font;
    QColor color;
    Formula::Typesetting typesetting = Formula::Typesetting::Fine;
};

Formula::Formula() : d(std::make_unique<FormulaPrivate>()) {}
Formula::Formula(const QString& markup) : Formula() { d->markup = markup; }
Formula::Formula(const Formula& other) : d(std::make_unique<FormulaPrivate>(*other.d)) {}
Formula::Formula(Formula&& other) noexcept = default;
Formula& Formula::operator=(const Formula& other)
{
    if (this != &other)
        d = std::make_unique<FormulaPrivate>(*other.d);
    return *this;
}
Formula& Formula::operator=(Formula&& other) noexcept = default;
Formula::~Formula() = default;

void Formula::setMarkup(const QString& markup) { d->markup = markup; }
QString Formula::markup() const { return d->markup; }
void Formula::setFont(const QFont& font) { d->font = font; }
QFont Formula::font() const { return d->font; }
void Formula::setColor(const QColor& color) { d->color = color; }
QColor Formula::color() const { return d->color; }
void Formula::setTypesetting(Typesetting typesetting) { d->typesetting = typesetting; }
Formula::Typesetting Formula::typesetting() const { return d->typesetting; }
bool Formula::isValid() const { return true; }
QString Formula::errorString() const { return {}; }

QSizeF Formula::size() const
{
    const QFontMetricsF m(d->font);
    return {m.horizontalAdvance(d->markup), m.height()};
}

qreal Formula::ascent() const { return QFontMetricsF(d->font).ascent(); }

void Formula::draw(QPainter* painter, const QPointF& topLeft) const
{
    painter->save();
    painter->setFont(d->font);
    if (d->color.isValid())
        painter->setPen(d->color);
    painter->drawText(topLeft + QPointF(0, ascent()), d->markup);
    painter->restore();
}

void Formula::draw(QPainter* painter, const QRectF& rect, Qt::Alignment alignment) const
{
    const QSizeF s = size();
    QPointF at = rect.topLeft();
    if (alignment & Qt::AlignHCenter)
        at.rx() += (rect.width() - s.width()) / 2;
    else if (alignment & Qt::AlignRight)
        at.rx() += rect.width() - s.width();
    if (alignment & Qt::AlignVCenter)
        at.ry() += (rect.height() - s.height()) / 2;
    else if (alignment & Qt::AlignBottom)
        at.ry() += rect.height() - s.height();
    draw(painter, at);
}

QImage Formula::toImage(qreal devicePixelRatio, const QColor& background) const
{
    const QSizeF s = size() * devicePixelRatio;
    QImage image(qMax(1, qCeil(s.width())), qMax(1, qCeil(s.height())), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(background);
    QPainter painter(&image);
    draw(&painter, QPointF(0, 0));
    return image;
}

} // namespace tessarel
