#include "tessarel/FormulaDelegate.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <cmath>
#include <list>

namespace tessarel {

namespace {

// What a laid-out formula depends on: the same mark-up in another font or colour is
// another formula.
struct FormulaKey {
    QString markup;
    QString font;
    QRgb color;
    bool operator==(const FormulaKey& other) const
    {
        return color == other.color && markup == other.markup && font == other.font;
    }
};

size_t qHash(const FormulaKey& key, size_t seed = 0) { return qHashMulti(seed, key.markup, key.font, key.color); }

QStyle* StyleOf(const QStyleOptionViewItem& option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// The space the style leaves on each side of an item's text.
int TextMargin(const QStyleOptionViewItem& option)
{
    return StyleOf(option)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
}

QPalette::ColorGroup ColorGroup(const QStyleOptionViewItem& option)
{
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return (option.state & QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
}

QColor TextColor(const QStyleOptionViewItem& option)
{
    const QPalette::ColorRole role =
        (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    return option.palette.color(ColorGroup(option), role);
}

} // namespace

class FormulaDelegatePrivate {
public:
    // The kept formula for the key, laid out once; the least recently used one leaves
    // when more than cacheSize are kept.
    const Formula& formula(const QString& markup, const QFont& font, const QColor& color);
    void trim();

    int role = Qt::DisplayRole;
    Formula::Typesetting typesetting = Formula::Typesetting::Fine;
    Formula::Syntax syntax = Formula::Syntax::Structured;
    int cacheSize = 1000;

    struct Entry {
        FormulaKey key;
        Formula formula;
    };
    // Most recently used first.
    std::list<Entry> entries;
    QHash<FormulaKey, std::list<Entry>::iterator> index;
    // Used when nothing may be kept (cacheSize 0).
    Formula scratch;
};

const Formula& FormulaDelegatePrivate::formula(const QString& markup, const QFont& font, const QColor& color)
{
    if (cacheSize <= 0) {
        scratch = Formula(markup);
        scratch.setFont(font);
        scratch.setColor(color);
        scratch.setTypesetting(typesetting);
        scratch.setSyntax(syntax);
        return scratch;
    }
    FormulaKey key{markup, font.key(), color.rgba()};
    const auto found = index.constFind(key);
    if (found != index.constEnd()) {
        entries.splice(entries.begin(), entries, found.value());
        return entries.front().formula;
    }
    Formula made(markup);
    made.setFont(font);
    made.setColor(color);
    made.setTypesetting(typesetting);
    made.setSyntax(syntax);
    entries.push_front({key, std::move(made)});
    index.insert(std::move(key), entries.begin());
    trim();
    return entries.front().formula;
}

void FormulaDelegatePrivate::trim()
{
    while (entries.size() > std::size_t(qMax(0, cacheSize))) {
        index.remove(entries.back().key);
        entries.pop_back();
    }
}

FormulaDelegate::FormulaDelegate(QObject* parent)
    : QStyledItemDelegate(parent), d(std::make_unique<FormulaDelegatePrivate>())
{
}

FormulaDelegate::~FormulaDelegate() = default;

int FormulaDelegate::markupRole() const { return d->role; }

void FormulaDelegate::setMarkupRole(int role) { d->role = role; }

Formula::Typesetting FormulaDelegate::typesetting() const { return d->typesetting; }

void FormulaDelegate::setTypesetting(Formula::Typesetting typesetting)
{
    if (typesetting == d->typesetting)
        return;
    d->typesetting = typesetting;
    d->entries.clear();
    d->index.clear();
}

Formula::Syntax FormulaDelegate::syntax() const { return d->syntax; }

void FormulaDelegate::setSyntax(Formula::Syntax syntax)
{
    if (syntax == d->syntax)
        return;
    d->syntax = syntax;
    d->entries.clear();
    d->index.clear();
}

int FormulaDelegate::cacheSize() const { return d->cacheSize; }

void FormulaDelegate::setCacheSize(int formulas)
{
    d->cacheSize = qMax(0, formulas);
    d->trim();
}

void FormulaDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString markup = index.data(d->role).toString();
    // The style draws the item as for any delegate (background, selection, focus, check
    // box, icon), all but the text, which is the formula's.
    opt.text.clear();
    QStyle* style = StyleOf(opt);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    if (markup.isEmpty())
        return;

    // The room the text would have: the item less its check box and icon. (Without
    // showDecorationSelected the style would give the box of the text it knows, none.)
    QStyleOptionViewItem room = opt;
    room.showDecorationSelected = true;
    const int margin = TextMargin(opt);
    const QRect textRect =
        style->subElementRect(QStyle::SE_ItemViewItemText, &room, opt.widget).adjusted(margin, 0, -margin, 0);
    const Formula& formula = d->formula(markup, opt.font, TextColor(opt));
    const Qt::Alignment alignment = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    painter->save();
    painter->setClipRect(opt.rect, Qt::IntersectClip);
    if ((opt.state & QStyle::State_Selected) && !opt.showDecorationSelected) {
        // Views that highlight only the text (list views of some styles): the formula's box.
        const QSize size(int(std::ceil(formula.size().width())), int(std::ceil(formula.size().height())));
        const QRect box = QStyle::alignedRect(opt.direction, opt.displayAlignment, size, textRect);
        painter->fillRect(box.adjusted(-margin, 0, margin, 0) & room.rect,
                          opt.palette.brush(ColorGroup(opt), QPalette::Highlight));
    }
    formula.draw(painter, QRectF(textRect), alignment);
    painter->restore();
}

QSize FormulaDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant given = index.data(Qt::SizeHintRole);
    if (given.isValid())
        return given.toSize();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString markup = index.data(d->role).toString();
    // What the item needs besides its text (icon, check box, padding), and the formula
    // where the text would be.
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    const QSize rest = StyleOf(opt)->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), opt.widget);
    const QSizeF size = d->formula(markup, opt.font, TextColor(opt)).size();
    const int width = int(std::ceil(size.width())) + 2 * TextMargin(opt);
    const int height = int(std::ceil(size.height()));
    return {rest.width() + width, qMax(rest.height(), height)};
}

} // namespace tessarel
