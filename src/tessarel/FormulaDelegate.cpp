// A first stand-in until the delegate is written: the formula drawn over the item.
#include "tessarel/FormulaDelegate.h"

#include <QtGui/QPainter>

namespace tessarel {

class FormulaDelegatePrivate {
public:
    int role = Qt::DisplayRole;
    Formula::Typesetting typesetting = Formula::Typesetting::Fine;
    int cacheSize = 1000;
};

FormulaDelegate::FormulaDelegate(QObject* parent)
    : QStyledItemDelegate(parent), d(std::make_unique<FormulaDelegatePrivate>())
{
}
FormulaDelegate::~FormulaDelegate() = default;

int FormulaDelegate::markupRole() const { return d->role; }
void FormulaDelegate::setMarkupRole(int role) { d->role = role; }
Formula::Typesetting FormulaDelegate::typesetting() const { return d->typesetting; }
void FormulaDelegate::setTypesetting(Formula::Typesetting typesetting) { d->typesetting = typesetting; }
int FormulaDelegate::cacheSize() const { return d->cacheSize; }
void FormulaDelegate::setCacheSize(int formulas) { d->cacheSize = formulas; }

void FormulaDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Formula formula(index.data(d->role).toString());
    formula.setFont(option.font);
    formula.draw(painter, QRectF(option.rect), option.displayAlignment);
}

QSize FormulaDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Formula formula(index.data(d->role).toString());
    formula.setFont(option.font);
    return formula.size().toSize();
}

} // namespace tessarel
