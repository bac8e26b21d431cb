// A long caption in a scroll area: a paint draws what its region shows, not the whole
// label. What is drawn is counted by a paint device that only counts, so no test here
// depends on time.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextItem>

#include <algorithm>
#include <memory>
#include <string>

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

// Counts the text drawn on it: the characters of a text item, one for a run of shaped
// glyphs (which carries no characters); draws nothing.
class TCountingEngine : public QPaintEngine {
public:
    TCountingEngine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawRects(const QRectF*, int) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override
    {
        Characters += std::max<qsizetype>(1, item.text().size());
    }
    Type type() const override { return User; }

    qsizetype Characters = 0;
};

class TCountingDevice : public QPaintDevice {
public:
    explicit TCountingDevice(QSize size) : FSize(size) {}
    QPaintEngine* paintEngine() const override { return &FEngine; }
    qsizetype Characters() const { return FEngine.Characters; }
    void Reset() { FEngine.Characters = 0; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return FSize.width();
        case PdmHeight: return FSize.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        default: return 0;
        }
    }

private:
    QSize FSize;
    mutable TCountingEngine FEngine;
};

// About 1 MB of short runs: scripts and operators, 15 bytes and 5 characters a term.
QString LongCaption()
{
    QString caption;
    for (int i = 0; i < 70000; ++i)
        caption += QStringLiteral("x<sup>2</sup> + ");
    return caption;
}

constexpr qsizetype kCaptionCharacters = 70000 * 5;
// A strip 600 pixels wide shows about 15 terms of three runs each ("x", "2", " + "): more
// than this is drawn of it whether runs come as characters or as shaped glyph runs.
constexpr qsizetype kStripAtLeast = 25;

class LongCaptionTest : public ::testing::Test {
protected:
    LongCaptionTest()
    {
        Label = new TTessarel(Host.get());
        Label->Font().SetName("Liberation Sans");
        Label->Font().SetHeight(-16);
        Label->SetColor(clWhite);
        Label->setMarkup(LongCaption());
        // The size its first paint would give it.
        Label->resize(Label->sizeHint());
        Host->resize(Label->size());
    }

    // The label's owner and parent: a plain widget, which a scroll area may take.
    std::unique_ptr<QWidget> Host = std::make_unique<QWidget>();
    TTessarel* Label;
};

// A paint of a strip 600 pixels wide, onto a device as large as the label, draws the
// terms near that strip: the region of the paint decides, not the device.
TEST_F(LongCaptionTest, PaintOfARegionDrawsWhatTheRegionShows)
{
    ASSERT_GT(Label->Width(), 1000000);
    TCountingDevice device(Label->size());
    for (const int at : {0, Label->Width() / 2, Label->Width() - 600}) {
        SCOPED_TRACE(at);
        device.Reset();
        Label->render(&device, QPoint(), QRegion(at, 0, 600, Label->Height()));
        // The label's blocks of runs reach a little wider than the strip.
        EXPECT_GT(device.Characters(), kStripAtLeast) << "the strip's own terms are drawn";
        EXPECT_LT(device.Characters(), kCaptionCharacters / 100) << "terms far from the strip are drawn too";
    }
}

class TPaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        Count += event->type() == QEvent::Paint;
        return false;
    }
    int Count = 0;
};

// The backing store's image, the window's pixels as its paint events left them.
QImage Stored(QWidget& window, const QRect& area)
{
    QPaintDevice* device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return {};
    return static_cast<QImage*>(device)->copy(area).convertToFormat(QImage::Format_RGB32);
}

// Scrolled along, the view shows the caption's part at each place, drawn from that part.
TEST_F(LongCaptionTest, ScrollAreaShowsEachPlaceAndDrawsOnlyThere)
{
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.viewport()->resize(600, Label->Height());
    area.resize(600, Label->Height() + area.horizontalScrollBar()->sizeHint().height());
    area.setWidget(Host.release());
    area.show();
    Settle();
    QScrollBar& bar = *area.horizontalScrollBar();
    TPaintCounter paintsOfLabel;
    Label->installEventFilter(&paintsOfLabel);
    ASSERT_TRUE(Label->isVisible());
    ASSERT_EQ(bar.maximum(), Label->Width() - area.viewport()->width());
    // Far along, a short scroll (the view moves what it shows and paints the strip that
    // comes in), the end, and back to the start.
    for (const int at : {1234567 % bar.maximum(), bar.maximum() / 2, bar.maximum() / 2 + 250, bar.maximum(), 0}) {
        SCOPED_TRACE(at);
        const int paints = paintsOfLabel.Count;
        bar.setValue(at);
        // The window repaints at its next update request, a few milliseconds on.
        QElapsedTimer waited;
        waited.start();
        while (paintsOfLabel.Count == paints && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        Settle();
        ASSERT_EQ(Label->mapTo(&area, QPoint()).x(), -at);

        QWidget* viewport = area.viewport();
        QImage expected(viewport->size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.translate(-at, 0);
            TQtCanvas canvas(painter);
            Label->PaintOn(canvas);
        }
        const QImage shown = Stored(area, QRect(viewport->mapTo(&area, QPoint()), viewport->size()));
        if (!shown.isNull())
            EXPECT_EQ(shown, expected) << "the view shows the caption's part at this place";

        TCountingDevice device(viewport->size());
        viewport->render(&device);
        EXPECT_GT(device.Characters(), kStripAtLeast);
        EXPECT_LT(device.Characters(), kCaptionCharacters / 100);
    }
}

} // namespace
