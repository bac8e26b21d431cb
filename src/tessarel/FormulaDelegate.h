#pragma once
// tessarel::FormulaDelegate: an item delegate that draws an index's text as a formula.
//
//     view->setItemDelegateForColumn(1, new tessarel::FormulaDelegate(view));
//
// It draws the index's Qt::DisplayRole string (or the role set with setMarkupRole) with
// the item's font, alignment and colours (the highlighted text colour when selected), over
// the item's background as QStyledItemDelegate draws it, and gives the formula's size as
// the size hint. Formulas of the rows it has drawn are kept for the next paint, a bounded
// number of them.

#include <QtWidgets/QStyledItemDelegate>

#include <memory>

#include "tessarel/Formula.h"

namespace tessarel {

class FormulaDelegatePrivate;

class TESSAREL_EXPORT FormulaDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FormulaDelegate(QObject* parent = nullptr);
    ~FormulaDelegate() override;

    // Qt::DisplayRole by default.
    int markupRole() const;
    void setMarkupRole(int role);
    // Fine by default.
    Formula::Typesetting typesetting() const;
    void setTypesetting(Formula::Typesetting typesetting);
    // Structured by default, as a Formula reads its mark-up.
    Formula::Syntax syntax() const;
    void setSyntax(Formula::Syntax syntax);
    // How many laid-out formulas are kept (1,000 by default).
    int cacheSize() const;
    void setCacheSize(int formulas);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::unique_ptr<FormulaDelegatePrivate> d;
};

} // namespace tessarel
