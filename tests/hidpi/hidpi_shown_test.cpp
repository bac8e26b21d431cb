// Formulas shown by real widgets at the screen scale the process runs at (QT_SCALE_FACTOR,
// one ctest entry per scale): what the window shows, taken from the widget's grab and
// from the window's backing store, is the formula drawn into an image of the same device
// pixel ratio, every run and every bar of it, within anti-aliasing.
//
// The widgets are a table of kinds: each says how it shows a caption and how the same
// caption is drawn into an image, so another widget joins the tests with one entry.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTest>
#include <QWindow>
#include <QWidget>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tessarel/FormulaLabel.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

void Settle()
{
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A widget that shows a formula: how it is made on a parent, and how the formula it
// shows is drawn into an image of the given device pixel ratio on white.
struct TShownKind {
    const char* Name;
    std::function<QWidget*(QWidget* parent, const QString& markup)> Make;
    std::function<QImage(QWidget* shown, qreal ratio)> Reference;
};

QImage TessarelImage(QWidget* shown, qreal ratio)
{
    auto& label = *static_cast<TTessarel*>(shown);
    QImage image(QSize(label.Width(), label.Height()) * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    label.PaintOn(canvas);
    return image;
}

std::function<QWidget*(QWidget*, const QString&)> MakeTessarel(TTypesetting typesetting)
{
    return [typesetting](QWidget* parent, const QString& markup) -> QWidget* {
        auto* label = new TTessarel(parent);
        label->Font().SetName("Liberation Sans");
        label->Font().SetHeight(-16);
        label->SetColor(clWhite);
        label->SetTypesetting(typesetting);
        label->setMarkup(markup);
        return label;
    };
}

std::function<QWidget*(QWidget*, const QString&)> MakeFormulaLabel(Formula::Typesetting typesetting)
{
    return [typesetting](QWidget* parent, const QString& markup) -> QWidget* {
        auto* label = new FormulaLabel(parent);
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(16);
        label->setFont(font);
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, Qt::white);
        label->setPalette(palette);
        label->setTypesetting(typesetting);
        label->setMarkup(markup);
        label->resize(label->sizeHint());
        return label;
    };
}

QImage FormulaLabelImage(QWidget* shown, qreal ratio)
{
    return static_cast<FormulaLabel*>(shown)->formula().toImage(ratio, Qt::white);
}

const TShownKind kTessarelKinds[] = {
    {"TTessarelClassic", MakeTessarel(TTypesetting::tsClassic), TessarelImage},
    {"TTessarelFine", MakeTessarel(TTypesetting::tsFine), TessarelImage},
};

// Disabled below while FormulaLabel is a stand-in that paints in its widget font what its
// formula draws in its own.
const TShownKind kFormulaLabelKinds[] = {
    {"FormulaLabelClassic", MakeFormulaLabel(Formula::Typesetting::Classic), FormulaLabelImage},
    {"FormulaLabelFine", MakeFormulaLabel(Formula::Typesetting::Fine), FormulaLabelImage},
};

struct TCaption {
    const char* Name;
    const char* Markup; // UTF-8
};

const TCaption kCaptions[] = {
    {"Superscript", "E = mc<sup>2</sup>"},
    {"Fraction", "y = \\frac{{a + b}{c - d}}"},
    {"Unicode", "€ 中"},
    {"Long", "Энергия покоя равна <i>E</i> = <i>mc</i><sup>2</sup>, а \\frac{{<i>s</i>}{<i>t</i>}} — "
             "это скорость <b>v</b><sub>0</sub> и x<sup>2</sup> + y<sup>2</sup> = r<sup>2</sup>"},
    {"FractionsToTheEnd", "\\frac{{1}{2}} + \\frac{{3}{4}} + \\frac{{5}{6}} + \\frac{{7}{8}} + \\frac{{x + y}{z}}<sup>2</sup>"},
};

bool IsInk(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 160; }

// The ink pixels of a that have no ink in b within one pixel: what b lost of a, beyond
// what anti-aliasing moves.
int InkMissing(const QImage& a, const QImage& b)
{
    int missing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!IsInk(a, x, y))
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < b.width() && ny < b.height() && IsInk(b, nx, ny);
                }
            missing += !near;
        }
    return missing;
}

int InkCount(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += IsInk(image, x, y);
    return n;
}

// The part of the window's backing store that shows the widget: the pixels the paint
// events of the window left, as the platform shows them. The offscreen platform keeps its
// backing store as an image (its own grab of a window cuts the picture at the window's
// logical size).
QImage Stored(QWidget& window, QWidget& shown)
{
    if (!window.windowHandle() || !window.windowHandle()->isExposed() || !window.backingStore())
        return {};
    QPaintDevice* device = window.backingStore()->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return {};
    const qreal ratio = window.devicePixelRatioF();
    const QRect area(shown.mapTo(&window, QPoint(0, 0)) * ratio, shown.size() * ratio);
    return static_cast<QImage*>(device)->copy(area).convertToFormat(QImage::Format_RGB32);
}

// Pictures for a person to look at, when TESSAREL_TEST_PICTURES names a folder.
void Keep(const QImage& image, const std::string& name)
{
    const QString folder = qEnvironmentVariable("TESSAREL_TEST_PICTURES");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QString scale = QString::number(qApp->devicePixelRatio());
    image.save(QDir(folder).filePath(QString::fromStdString(name) + "@" + scale + ".png"));
}

void ExpectSame(const QImage& reference, const QImage& shown, const std::string& what)
{
    SCOPED_TRACE(what);
    // A widget is whole logical pixels, an image of a formula may round its size up.
    const int slack = static_cast<int>(std::ceil(qApp->devicePixelRatio()));
    ASSERT_NEAR(shown.width(), reference.width(), slack);
    ASSERT_NEAR(shown.height(), reference.height(), slack);
    const QRect common(QPoint(), shown.size().boundedTo(reference.size()));
    const QImage a = reference.copy(common), b = shown.copy(common);
    const int ink = InkCount(a);
    ASSERT_GT(ink, 20) << "the reference shows the formula";
    // Anti-aliasing may move an edge by a pixel; no run or bar may be lost or cut.
    const int tolerance = ink / 200;
    EXPECT_LE(InkMissing(a, b), tolerance) << "ink of the formula missing from the window";
    EXPECT_LE(InkMissing(b, a), tolerance) << "ink in the window the formula does not have";
}

// Printed by name, so that the tests' names stay the same from one build to the next.
void PrintTo(const TShownKind* kind, std::ostream* out) { *out << kind->Name; }
void PrintTo(const TCaption* caption, std::ostream* out) { *out << caption->Name; }

using TParam = std::tuple<const TShownKind*, const TCaption*>;

class ShownAtScale : public ::testing::TestWithParam<TParam> {};

TEST_P(ShownAtScale, WindowShowsTheFormulaAsAnImageOfItsRatioDoes)
{
    const TShownKind& kind = *std::get<0>(GetParam());
    const TCaption& caption = *std::get<1>(GetParam());
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    window.resize(900, 120);
    QWidget* shown = kind.Make(&window, QString::fromUtf8(caption.Markup));
    // At a place whole in device pixels at 1.25 and 1.5 too, so that the window's pixels
    // and the image's line up.
    shown->move(8, 4);
    window.show();
    // On an X server the window is exposed a little later, and a label sizes itself in
    // its first paint: paint until what is shown stays.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 2; ++i) {
        Settle();
        window.repaint();
    }
    Settle();
    const qreal ratio = window.devicePixelRatioF();
    ASSERT_EQ(ratio, qApp->devicePixelRatio());
    ASSERT_TRUE(window.rect().contains(shown->geometry())) << "the window holds the whole formula";

    const QImage reference = kind.Reference(shown, ratio).convertToFormat(QImage::Format_RGB32);
    const QImage grabbed = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage stored = Stored(window, *shown);
    const std::string name = std::string(kind.Name) + "-" + caption.Name;
    Keep(reference, name + "-image");
    Keep(grabbed, name + "-grab");
    Keep(stored, name + "-window");
    ExpectSame(reference, grabbed, "the widget's grab");
    ExpectSame(reference, stored, "the window's backing store");
}

std::string ParamName(const ::testing::TestParamInfo<TParam>& info)
{
    return std::string(std::get<0>(info.param)->Name) + "_" + std::get<1>(info.param)->Name;
}

template <std::size_t N> std::vector<const TShownKind*> Kinds(const TShownKind (&kinds)[N])
{
    std::vector<const TShownKind*> out;
    for (const TShownKind& kind : kinds)
        out.push_back(&kind);
    return out;
}

std::vector<const TCaption*> Captions()
{
    std::vector<const TCaption*> captions;
    for (const TCaption& caption : kCaptions)
        captions.push_back(&caption);
    return captions;
}

INSTANTIATE_TEST_SUITE_P(Tessarel, ShownAtScale,
                         ::testing::Combine(::testing::ValuesIn(Kinds(kTessarelKinds)), ::testing::ValuesIn(Captions())),
                         ParamName);
INSTANTIATE_TEST_SUITE_P(FormulaLabel, ShownAtScale,
                         ::testing::Combine(::testing::ValuesIn(Kinds(kFormulaLabelKinds)), ::testing::ValuesIn(Captions())),
                         ParamName);

} // namespace
