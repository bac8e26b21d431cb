// A FormulaLabel at the screen scale of this process (QT_SCALE_FACTOR; ctest runs it at
// 1, 1.25, 1.5 and 2): through the widget and through the window's backing store it shows
// what the formula draws into an image at that scale, every run and every bar of it.

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QTest>

#include <cmath>

#include "Pixels.h"
#include "tessarel/FormulaLabel.h"

using tessarel::Formula;
using tessarel::FormulaLabel;

namespace {

const QRgb White = qRgb(255, 255, 255);

// The longest horizontal stretch of ink: a fraction's bar, or the widest stroke.
int LongestInkRow(const QImage& image)
{
    int longest = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = IsInk(image.pixel(x, y), White) ? run + 1 : 0;
            longest = qMax(longest, run);
        }
    }
    return longest;
}

// Ink pixels of a that have no ink of b within one pixel: what anti-aliasing cannot explain.
int InkMissingFrom(const QImage& a, const QImage& b)
{
    int missing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!IsInk(a.pixel(x, y), White))
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = b.valid(x + dx, y + dy) && IsInk(b.pixel(x + dx, y + dy), White);
            missing += !near;
        }
    return missing;
}

int InkCount(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += IsInk(image.pixel(x, y), White);
    return n;
}

void ExpectSamePicture(const QImage& shown, const QImage& expected, const char* through)
{
    SCOPED_TRACE(through);
    const int ink = InkCount(expected);
    ASSERT_GT(ink, 0);
    EXPECT_LE(InkMissingFrom(expected, shown), qMax(2, ink / 100)) << "ink of the formula the label left out";
    EXPECT_LE(InkMissingFrom(shown, expected), qMax(2, ink / 100)) << "ink the formula does not draw";
    const QRect a = InkBox(shown, White), b = InkBox(expected, White);
    EXPECT_NEAR(a.left(), b.left(), 2);
    EXPECT_NEAR(a.right(), b.right(), 2) << "the last run is there";
    EXPECT_NEAR(a.top(), b.top(), 2);
    EXPECT_NEAR(a.bottom(), b.bottom(), 2);
    EXPECT_NEAR(LongestInkRow(shown), LongestInkRow(expected), 2) << "bars whole";
}

} // namespace

TEST(FormulaLabelAtScale, ShowsWhatTheFormulaDrawsAtThatScale)
{
    const char* captions[] = {
        "E = mc<sup>2</sup>",
        "€ 中",
        "y = \\frac{{a + b}{c - d}}",
        "α<sub>i</sub> + β<sub>j</sub> = 1",
        "<b>Сила</b>: <i>F</i> = <i>m</i>·<i>a</i>, and the rest of a long line of text",
        "\\frac{{1}{\\frac{{x<sup>2</sup>}{y}}}} + <font size=\"20\">z</font><sup>n</sup>",
    };
    for (const char* caption : captions) {
        SCOPED_TRACE(caption);
        QWidget window;
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        window.setPalette(palette);
        auto* label = new FormulaLabel(QString::fromUtf8(caption), &window);
        QFont font = label->font();
        font.setPixelSize(22);
        label->setFont(font);
        // Top left: the formula's box on whole logical pixels, as in its own image.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->move(10, 10);
        label->resize(label->sizeHint());
        window.resize(label->sizeHint() + QSize(20, 20));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const qreal scale = window.devicePixelRatio();
        ASSERT_NEAR(scale, qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                               ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                               : scale,
                    0.001);

        const QImage expected = label->formula().toImage(scale, Qt::white).convertToFormat(QImage::Format_RGB32);

        QImage widget = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ExpectSamePicture(widget, expected, "the widget's grab");

        // What the window shows: its backing store, where the label's paint landed (the
        // offscreen platform's store is an image of the window in device pixels).
        QCoreApplication::processEvents();
        ASSERT_NE(window.backingStore(), nullptr);
        const auto* store = dynamic_cast<const QImage*>(window.backingStore()->paintDevice());
        ASSERT_NE(store, nullptr);
        const QRect at(QPoint(qRound(10 * scale), qRound(10 * scale)), expected.size());
        ExpectSamePicture(store->convertToFormat(QImage::Format_RGB32).copy(at), expected,
                          "the window's backing store");
    }
}
