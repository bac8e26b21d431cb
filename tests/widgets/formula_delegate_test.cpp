// tessarel::FormulaDelegate in a real QTableView: each row's formula drawn in its cell,
// selection colours, the item's alignment and font, the markup role, size hints, and the
// kept formulas giving the same pictures whatever their number.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QListView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <cmath>
#include <functional>
#include <memory>

#include "Pixels.h"
#include "tessarel/FormulaDelegate.h"

using tessarel::Formula;
using tessarel::FormulaDelegate;

namespace {

// The background InkBox() measures against. It has to stay equal to the Base colour the views are
// given, or the whole cell would count as ink.
const QRgb White = qRgb(255, 255, 255);

// A one-column table with a white base, black text, a blue highlight with yellow text.
struct Table {
    // Declared before the view, so the view is destroyed while its model still exists.
    QStandardItemModel model;
    QTableView view;
    // Owned by the view, its parent; the pointer is kept to change settings in the tests.
    FormulaDelegate* delegate;

    // Fixes everything that would move or tint pixels: colours, font size, row height and column
    // width. An empty string still makes a row, with an empty cell.
    explicit Table(const QStringList& rows)
    {
        for (const QString& row : rows)
            model.appendRow(new QStandardItem(row));
        view.setModel(&model);
        delegate = new FormulaDelegate(&view);
        // The view does not take ownership of a delegate set on it, which is why the delegate was
        // given the view as its parent.
        view.setItemDelegate(delegate);
        QPalette palette = view.palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Highlight, QColor(0, 0, 200));
        palette.setColor(QPalette::HighlightedText, QColor(255, 255, 0));
        view.setPalette(palette);
        QFont font = view.font();
        // A size in pixels, not points, keeps the measured boxes independent of the screen's
        // resolution.
        font.setPixelSize(20);
        view.setFont(font);
        // Grid lines would be found as ink inside the cells.
        view.setShowGrid(false);
        view.horizontalHeader()->hide();
        view.verticalHeader()->hide();
        view.verticalHeader()->setDefaultSectionSize(40);
        view.setColumnWidth(0, 300);
        // Tall enough for every row without scrolling: five rows of 40 make 200, and the window is
        // 210 high. Its width of 320 leaves room for the column of 300.
        view.resize(320, 40 * int(rows.size()) + 10);
        view.show();
        // EXPECT and not ASSERT, because ASSERT returns from the function with a value-less
        // expression, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Grabs the viewport and not the view, so that the picture has the coordinates in which
    // visualRect(), and so Cell(), gives its boxes.
    QImage Grab() { return view.viewport()->grab().toImage(); }
    QRect Cell(int row) { return view.visualRect(model.index(row, 0)); }
};

// A list view as styles that highlight only an item's text give it.
class TextHighlightList : public QListView {
protected:
    void initViewItemOption(QStyleOptionViewItem* option) const override
    {
        QListView::initViewItemOption(option);
        // Set after the base call, which fills in the option from the view and its style and would
        // write over it.
        option->showDecorationSelected = false;
    }
};

} // namespace

TEST(FormulaDelegate, DrawsEachRowsFormulaInItsCell)
{
    const QStringList rows = {QStringLiteral("E = mc<sup>2</sup>"), QStringLiteral("\\frac{{a + b}{c}}"),
                              QStringLiteral("α<sub>i</sub> ≤ 1"), QString(), QStringLiteral("<b>x</b>")};
    Table table(rows);
    const QImage image = table.Grab();
    for (int row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(row);
        const QRect cell = table.Cell(row);
        const QRect ink = InkBox(image, White, cell);
        // The row with no mark-up must leave its cell blank; the checks after it need ink to
        // measure.
        if (rows[row].isEmpty()) {
            EXPECT_TRUE(ink.isEmpty()) << "an empty mark-up draws nothing";
            continue;
        }
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_TRUE(cell.contains(ink));
        // The width of the formula, not of its mark-up as plain text.
        Formula formula(rows[row]);
        formula.setFont(table.view.font());
        // The tolerance is a quarter of the width plus 2 pixels: for a formula 40 wide, 12. The
        // tags and braces drawn as plain text would exceed that by far.
        EXPECT_NEAR(ink.width(), formula.size().width(), formula.size().width() / 4 + 2);
    }
}

TEST(FormulaDelegate, SelectedRowsUseTheHighlightAndItsTextColour)
{
    // Table views highlight the whole item; list and tree views of some styles only the
    // text, here the formula.
    struct Case {
        const char* name;
        // Returns a new view that the caller owns; the loop puts it in a unique_ptr at once.
        std::function<QAbstractItemView*()> make;
    };
    const Case cases[] = {
        {"table", [] { return new QTableView; }},
        {"list", [] { return new QListView; }},
        {"list highlighting the text", [] { return new TextHighlightList; }},
        {"tree", [] {
             auto* tree = new QTreeView;
             tree->setHeaderHidden(true);
             tree->setRootIsDecorated(false);
             return tree;
         }},
    };
    const QColor highlight(0, 0, 200), highlighted(255, 255, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStandardItemModel model;
        model.appendRow(new QStandardItem(QStringLiteral("HHHH")));
        model.appendRow(new QStandardItem(QStringLiteral("HHHH")));
        // Declared after the model, so it goes first, and takes the delegate, its child, with it.
        std::unique_ptr<QAbstractItemView> view(c.make());
        view->setModel(&model);
        view->setItemDelegate(new FormulaDelegate(view.get()));
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::Highlight, highlight);
        palette.setColor(QPalette::HighlightedText, highlighted);
        view->setPalette(palette);
        QFont font = view->font();
        font.setPixelSize(24);
        view->setFont(font);
        view->resize(300, 200);
        if (auto* table = qobject_cast<QTableView*>(view.get()))
            table->setColumnWidth(0, 280);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // No focus: the row in focus would have a focus frame besides.
        view->setFocusPolicy(Qt::NoFocus);
        // select() changes the selection only and leaves the current index alone, so row 1 is
        // selected without becoming the current row.
        view->selectionModel()->select(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
        const QImage image = view->viewport()->grab().toImage();
        const QRect plain = view->visualRect(model.index(0, 0)), selected = view->visualRect(model.index(1, 0));
        Formula formula(QStringLiteral("HHHH"));
        formula.setFont(font);

        // The formula whole on the highlight, in the highlighted text colour.
        const QRect ink = ColorBox(image, highlighted, selected);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.width(), formula.size().width() * 3 / 4);
        // Three pixels beyond each end of the text, at its middle height, the highlight must still
        // be there: it may not stop at the glyphs or leave a patch of another colour behind them.
        for (int x : {ink.left() - 3, ink.right() + 3}) {
            const QColor behind(image.pixel(x, ink.center().y()));
            EXPECT_TRUE(CloseColors(behind, highlight, 8)) << qPrintable(behind.name()) << " beside the formula";
        }
        // The other row as any item is drawn.
        const QRect plainInk = InkBox(image, White, plain);
        ASSERT_FALSE(plainInk.isEmpty());
        // Both rows hold the same text, so selecting one may change its colours but not the size
        // of its ink. One pixel is allowed because the two boxes are found by different colour
        // tests.
        EXPECT_NEAR(plainInk.width(), ink.width(), 1);
        EXPECT_NEAR(plainInk.height(), ink.height(), 1);
        EXPECT_TRUE(CloseColors(StrongestColor(image.copy(plainInk), White), Qt::black));
    }
}

TEST(FormulaDelegate, HonoursTheItemsAlignmentFontAndForeground)
{
    // The same mark-up three times, so that any difference in the picture comes from the data set
    // on the items.
    Table table({QStringLiteral("<i>a</i>"), QStringLiteral("<i>a</i>"), QStringLiteral("<i>a</i>")});
    table.model.item(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table.model.item(1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont big = table.view.font();
    big.setPixelSize(34);
    table.model.item(2)->setFont(big);
    table.model.item(2)->setForeground(QColor(0, 150, 0));
    const QImage image = table.Grab();

    const QRect left = InkBox(image, White, table.Cell(0)), right = InkBox(image, White, table.Cell(1));
    ASSERT_FALSE(left.isEmpty());
    ASSERT_FALSE(right.isEmpty());
    EXPECT_LT(left.right(), table.Cell(0).center().x());
    EXPECT_GT(right.left(), table.Cell(1).center().x());
    // The same glyph in the same font: alignment moves it without scaling or cutting it.
    EXPECT_EQ(left.width(), right.width());

    const QRect large = InkBox(image, White, table.Cell(2));
    // The font grows from 20 to 34 pixels, 1.7 times, so a growth of more than 4/3 holds with room
    // for rounding.
    EXPECT_GT(large.height(), left.height() * 4 / 3) << "the item's font";
    EXPECT_TRUE(CloseColors(StrongestColor(image.copy(table.Cell(2)), White), QColor(0, 150, 0)));

    // The size hint follows the item's font too.
    QStyleOptionViewItem option;
    option.initFrom(&table.view);
    // initFrom() takes the palette, state and font metrics from the widget but not the option's
    // font field, so this is set by hand.
    option.font = table.view.font();
    EXPECT_GT(table.delegate->sizeHint(option, table.model.index(2, 0)).height(),
              table.delegate->sizeHint(option, table.model.index(0, 0)).height());
}

TEST(FormulaDelegate, DrawsTheMarkupRoleInPlaceOfTheDisplayText)
{
    Table table({QStringLiteral("WWWWWWWWWWWWWW")});
    table.model.item(0)->setData(QStringLiteral("x"), Qt::UserRole + 1);
    // Measured before the role is set, as the width to compare with. Data under another role does
    // not change what is drawn until then.
    const int displayWidth = InkBox(table.Grab(), White, table.Cell(0)).width();
    table.delegate->setMarkupRole(Qt::UserRole + 1);
    EXPECT_EQ(table.delegate->markupRole(), Qt::UserRole + 1);
    table.view.viewport()->update();
    const QRect ink = InkBox(table.Grab(), White, table.Cell(0));
    ASSERT_FALSE(ink.isEmpty());
    // One narrow letter against fourteen wide ones. Had the display text been drawn too, the ink
    // would be about displayWidth wide.
    EXPECT_LT(ink.width(), displayWidth / 4) << "the display text is not drawn as well";
}

TEST(FormulaDelegate, SizeHintHoldsTheFormula)
{
    Table table({QStringLiteral("a"), QStringLiteral("a + b + c + \\frac{{x<sup>2</sup>}{y<sub>j</sub>}}")});
    QStyleOptionViewItem option;
    option.initFrom(&table.view);
    option.font = table.view.font();
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        Formula formula(table.model.item(row)->text());
        formula.setFont(option.font);
        const QSize hint = table.delegate->sizeHint(option, table.model.index(row, 0));
        // Formula sizes are fractional and hints whole pixels, so the hint has to be rounded up: a
        // width of 30.2 needs 31.
        EXPECT_GE(hint.width(), std::ceil(formula.size().width()));
        EXPECT_GE(hint.height(), std::ceil(formula.size().height()));
        EXPECT_LE(hint.width(), std::ceil(formula.size().width()) + 24) << "no more than the item's margins";
    }
    // A size the model gives wins, as for QStyledItemDelegate.
    table.model.item(0)->setData(QSize(77, 33), Qt::SizeHintRole);
    EXPECT_EQ(table.delegate->sizeHint(option, table.model.index(0, 0)), QSize(77, 33));
}

TEST(FormulaDelegate, KeptFormulasDrawTheSameWhateverTheirNumber)
{
    // The same mark-up in two fonts, and more rows than two kept formulas hold.
    const QStringList rows = {QStringLiteral("x<sup>2</sup>"), QStringLiteral("x<sup>2</sup>"),
                              QStringLiteral("\\frac{{1}{2}}"), QStringLiteral("a<sub>1</sub>"),
                              QStringLiteral("b<sub>2</sub>"), QStringLiteral("x<sup>2</sup>")};
    Table table(rows);
    QFont big = table.view.font();
    big.setPixelSize(32);
    table.model.item(1)->setFont(big);
    table.delegate->setCacheSize(0);
    // The reference for all passes below, drawn with a cache size of 0.
    const QImage fresh = table.Grab();
    // Rows 0 and 1 differ in font only, 20 against 32 pixels. Formulas looked up by mark-up alone
    // would come out equally high.
    EXPECT_GT(InkBox(fresh, White, table.Cell(1)).height(), InkBox(fresh, White, table.Cell(0)).height())
        << "a kept formula is not shared across fonts";

    // The six rows hold five different pairs of mark-up and font, since rows 0 and 5 are alike.
    // Sizes 1 and 2 therefore cannot keep them all, while 1000 can.
    for (int kept : {1, 2, 1000}) {
        SCOPED_TRACE(kept);
        table.delegate->setCacheSize(kept);
        EXPECT_EQ(table.delegate->cacheSize(), kept);
        for (int pass = 0; pass < 3; ++pass) {
            // Rows drawn in another order each time: the kept ones and those laid out again.
            table.view.scrollToBottom();
            table.view.scrollToTop();
            // Writes back the text the row already has, for rows 0, 1 and 2 in turn, so the
            // picture must stay as it was.
            table.model.item(pass % rows.size())->setData(rows[pass % rows.size()], Qt::DisplayRole);
            // QImage compares pixel by pixel: no tolerance is granted for a formula that was kept.
            EXPECT_EQ(table.Grab(), fresh) << "pass " << pass;
        }
    }
    // Syntax and typesetting reach the kept formulas (the classic typesetting takes the
    // classic syntax: the structured one, the default, is always set fine).
    EXPECT_EQ(table.delegate->syntax(), Formula::Syntax::Structured);
    table.delegate->setSyntax(Formula::Syntax::Classic);
    table.delegate->setTypesetting(Formula::Typesetting::Classic);
    EXPECT_EQ(table.delegate->syntax(), Formula::Syntax::Classic);
    EXPECT_EQ(table.delegate->typesetting(), Formula::Typesetting::Classic);
    table.delegate->setCacheSize(0);
    const QImage classic = table.Grab();
    // Without this the comparison with the kept formulas below would prove nothing, as both
    // settings would look alike.
    EXPECT_NE(classic, fresh);
    table.delegate->setCacheSize(1000);
    EXPECT_EQ(table.Grab(), classic);
    table.delegate->setTypesetting(Formula::Typesetting::Fine);
    table.delegate->setSyntax(Formula::Syntax::Structured);
    // The cache still has room for 1000 and has just served the classic pictures. Going back must
    // not show any of those.
    EXPECT_EQ(table.Grab(), fresh);
}
