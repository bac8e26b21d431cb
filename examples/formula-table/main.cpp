// 10,000 formulas in a QTableView: the number of each row, and its formula drawn by a
// tessarel::FormulaDelegate. The model makes each row's mark-up when the view asks for
// it; the delegate lays out the rows it draws and keeps them for the next paint.
//
//   formula-table               shows the window
//   formula-table --grab FILE   shows it, saves a picture of the table to FILE (PNG),
//                               prints the formula cell of each row shown whole, and quits
#include <QAbstractTableModel>
#include <QApplication>
#include <QCommandLineParser>
#include <QHeaderView>
#include <QPixmap>
#include <QTableView>
#include <QTimer>

#include <cstdio>

#include <tessarel/FormulaDelegate.h>

namespace {

class FormulaModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 10000; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        const int n = index.row() + 1;
        if (index.column() == 0)
            return n;
        // A handful of shapes, each with the row's own numbers.
        switch (n % 5) {
        case 0:
            return QStringLiteral("<i>x</i><sup>%1</sup> + <i>y</i><sub>%2</sub>").arg(n % 9 + 2).arg(n);
        case 1:
            return QStringLiteral("\\frac{{%1}{%2}} = %3").arg(n).arg(n + 1).arg(double(n) / (n + 1), 0, 'f', 4);
        case 2:
            return QStringLiteral("<b>F</b><sub>%1</sub> = <i>m</i>·<i>a</i> = %2 N").arg(n).arg(n * 3);
        case 3:
            return QStringLiteral("α<sub>%1</sub> + β<sup>2</sup> ≤ <font color=\"#c00000\">%2</font>").arg(n).arg(n * n);
        default:
            return QStringLiteral("<i>E</i> = <i>mc</i><sup>2</sup>, <i>m</i> = %1 kg").arg(n);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return section == 0 ? QStringLiteral("Row") : QStringLiteral("Formula");
        return QAbstractTableModel::headerData(section, orientation, role);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({"grab", "Save a picture of the table to <file> and quit.", "file"});
    options.process(app);

    FormulaModel model;
    QTableView view;
    view.setWindowTitle("Formulas");
    view.setModel(&model);
    auto* delegate = new tessarel::FormulaDelegate(&view);
    view.setItemDelegateForColumn(1, delegate);
    view.verticalHeader()->hide();
    view.horizontalHeader()->setStretchLastSection(true);
    // One height for every row, from a formula with a fraction (the tallest shape):
    // asking each of 10,000 rows for its size would lay them all out.
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.font = view.font();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(
        qMax(view.verticalHeader()->defaultSectionSize(), delegate->sizeHint(option, model.index(0, 1)).height() + 4));
    view.resize(520, 640);
    view.show();

    if (options.isSet("grab")) {
        QTimer::singleShot(0, &view, [&] {
            const bool saved = view.grab().save(options.value("grab"), "PNG");
            const int visible = view.viewport()->height();
            // The rows shown whole (the last one may be cut by the bottom of the view).
            for (int row = view.rowAt(0); row >= 0 && row < model.rowCount() &&
                                          view.rowViewportPosition(row) + view.rowHeight(row) <= visible;
                 ++row) {
                QRect cell = view.visualRect(model.index(row, 1));
                cell.moveTopLeft(view.viewport()->mapTo(&view, cell.topLeft()));
                std::printf("%d %d %d %d %d\n", row, cell.x(), cell.y(), cell.width(), cell.height());
            }
            app.exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
