// delegate_bench: a screen of 40 table rows painted by tessarel::FormulaDelegate, side by
// side with the same rows painted by a QStyledItemDelegate of QTextDocuments (Qt rich text
// with <sup>, <sub>, <i>, <b>, colours; a fraction written a/b, since rich text has no
// built-up one).
//
//   delegate_bench [--rounds=N]
//
// Contenders, each painting all 40 rows into the same image once per round:
//   formula             FormulaDelegate, its formulas kept from the rounds before (a repaint)
//   formula-unkept      FormulaDelegate keeping nothing: every row laid out again
//   richtext            a QTextDocument made per row and paint, as such delegates usually do
//   richtext-kept       a QTextDocument kept per row, laid out once
// Every round runs every contender once, in a new random order; the figure of a peer is the
// median over the rounds of its time divided by formula's time in the same round.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <tessarel/FormulaDelegate.h>

namespace {

constexpr int Rows = 40;
constexpr int Width = 640;

// One row's formula in both mark-ups.
struct Row {
    QString markup;
    QString html;
};

std::vector<Row> Corpus()
{
    std::vector<Row> rows;
    for (int n = 1; n <= Rows; ++n) {
        switch (n % 5) {
        case 0:
            rows.push_back({QStringLiteral("<i>x</i><sup>%1</sup> + <i>y</i><sub>%2</sub>").arg(n % 9 + 2).arg(n),
                            QStringLiteral("<i>x</i><sup>%1</sup> + <i>y</i><sub>%2</sub>").arg(n % 9 + 2).arg(n)});
            break;
        case 1:
            rows.push_back({QStringLiteral("\\frac{{%1}{%2}} = %3").arg(n).arg(n + 1).arg(double(n) / (n + 1), 0, 'f', 4),
                            QStringLiteral("%1/%2 = %3").arg(n).arg(n + 1).arg(double(n) / (n + 1), 0, 'f', 4)});
            break;
        case 2:
            rows.push_back({QStringLiteral("<b>F</b><sub>%1</sub> = <i>m</i>·<i>a</i> = %2 N").arg(n).arg(n * 3),
                            QStringLiteral("<b>F</b><sub>%1</sub> = <i>m</i>·<i>a</i> = %2 N").arg(n).arg(n * 3)});
            break;
        case 3:
            rows.push_back(
                {QStringLiteral("α<sub>%1</sub> + β<sup>2</sup> ≤ <font color=\"#c00000\">%2</font>").arg(n).arg(n * n),
                 QStringLiteral("α<sub>%1</sub> + β<sup>2</sup> ≤ <font color=\"#c00000\">%2</font>").arg(n).arg(n * n)});
            break;
        default:
            rows.push_back({QStringLiteral("<i>E</i> = <i>mc</i><sup>2</sup>, <i>m</i> = %1 kg").arg(n),
                            QStringLiteral("<i>E</i> = <i>mc</i><sup>2</sup>, <i>m</i> = %1 kg").arg(n)});
        }
    }
    return rows;
}

// The usual rich-text delegate: the style's item without its text, then the document.
class RichTextDelegate : public QStyledItemDelegate {
public:
    RichTextDelegate(bool keep, QObject* parent) : QStyledItemDelegate(parent), m_keep(keep) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString html = index.data(Qt::UserRole).toString();
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        QTextDocument made;
        QTextDocument* document = &made;
        if (m_keep) {
            auto& kept = m_documents[index.row()];
            if (!kept) {
                kept = std::make_unique<QTextDocument>();
                Prepare(*kept, html, opt.font);
            }
            document = kept.get();
        } else {
            Prepare(made, html, opt.font);
        }
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        painter->save();
        painter->translate(textRect.left(), textRect.top() + (textRect.height() - document->size().height()) / 2);
        painter->setClipRect(QRect(QPoint(0, 0), textRect.size()));
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = opt.palette;
        if (opt.state & QStyle::State_Selected)
            context.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
        document->documentLayout()->draw(painter, context);
        painter->restore();
    }

private:
    static void Prepare(QTextDocument& document, const QString& html, const QFont& font)
    {
        document.setDefaultFont(font);
        document.setDocumentMargin(0);
        document.setHtml(html);
    }

    bool m_keep;
    mutable std::map<int, std::unique_ptr<QTextDocument>> m_documents;
};

// A table that lends its item options, as it gives them to its delegates.
class Table : public QTableView {
public:
    using QTableView::initViewItemOption;
};

struct Contender {
    const char* name;
    QAbstractItemDelegate* delegate;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 300;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));

    const std::vector<Row> corpus = Corpus();
    QStandardItemModel model;
    for (const Row& row : corpus) {
        auto* item = new QStandardItem(row.markup);
        item->setData(row.html, Qt::UserRole);
        model.appendRow(item);
    }
    // The view lends its style, font and palette, as a shown table would.
    Table view;
    view.setModel(&model);
    QFont font = view.font();
    font.setPixelSize(16);
    view.setFont(font);

    auto* formula = new tessarel::FormulaDelegate(&view);
    auto* unkept = new tessarel::FormulaDelegate(&view);
    unkept->setCacheSize(0);
    const std::vector<Contender> contenders = {
        {"formula", formula},
        {"formula-unkept", unkept},
        {"richtext", new RichTextDelegate(false, &view)},
        {"richtext-kept", new RichTextDelegate(true, &view)},
    };

    // Rows as high as the tallest formula wants, as a view sized to its contents has them.
    int rowHeight = 0;
    {
        QStyleOptionViewItem option;
        view.initViewItemOption(&option);
        for (int row = 0; row < Rows; ++row)
            rowHeight = std::max(rowHeight, formula->sizeHint(option, model.index(row, 0)).height() + 2);
    }
    QImage screen(Width, Rows * rowHeight, QImage::Format_ARGB32_Premultiplied);
    // The nanoseconds the delegate takes for the screen (the image's clearing left out).
    QElapsedTimer clock;
    auto paintScreen = [&](QAbstractItemDelegate* delegate) {
        screen.fill(Qt::white);
        clock.start();
        QPainter painter(&screen);
        QStyleOptionViewItem option;
        view.initViewItemOption(&option);
        for (int row = 0; row < Rows; ++row) {
            option.rect = QRect(0, row * rowHeight, Width, rowHeight);
            option.state = QStyle::State_Enabled | QStyle::State_Active;
            if (row == 3)
                option.state |= QStyle::State_Selected;
            delegate->paint(&painter, option, model.index(row, 0));
        }
        painter.end();
        return double(clock.nsecsElapsed());
    };

    // A first screen each, unmeasured: fonts loaded, kept formulas and documents made.
    for (const Contender& c : contenders)
        paintScreen(c.delegate);

    std::mt19937 random(std::random_device{}());
    std::vector<std::size_t> order(contenders.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::vector<std::vector<double>> times(contenders.size());
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t i : order)
            times[i].push_back(paintScreen(contenders[i].delegate));
    }
    // What the screens look like, to see that every contender drew its rows.
    if (const QByteArray path = qgetenv("DELEGATE_BENCH_PICTURE"); !path.isEmpty()) {
        for (const Contender& c : contenders) {
            paintScreen(c.delegate);
            screen.save(QString::fromLocal8Bit(path) + QLatin1Char('-') + QLatin1String(c.name) + QStringLiteral(".png"));
        }
    }

    std::printf("A screen of %d rows (%d x %d pixels), %d rounds, each contender once per round in a new order\n",
                Rows, Width, Rows * rowHeight, rounds);
    std::printf("%-16s %14s %22s\n", "contender", "median ms", "median ratio to formula");
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round)
            ratios.push_back(times[i][round] / times[0][round]);
        std::printf("%-16s %14.3f %22.2f\n", contenders[i].name, Median(times[i]) / 1e6, Median(ratios));
    }
    return 0;
}
