// TTessarel in ordinary Qt windows: a plain QWidget owner, layouts, style sheets and the
// host's font and palette. Real widgets on the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QMainWindow>
#include <QPalette>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ink.h"
#include "controls_fixture.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

// Delivers what is queued (layout requests, deferred geometry, paints).
void Settle()
{
    // A new size hint posts a layout request, which sets geometry, which in turn queues a paint.
    // Several rounds let such a chain finish.
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The size a painting pass gives the label now; the label is left as it was.
QSize PassSize(TTessarel& label)
{
    // PaintOn itself sizes the label, so its bounds are saved first and put back after the result
    // is read.
    const QRect saved(label.Left(), label.Top(), label.Width(), label.Height());
    TMeasuringCanvas canvas;
    label.PaintOn(canvas);
    const QSize size(label.Width(), label.Height());
    label.SetBounds(saved.x(), saved.y(), saved.width(), saved.height());
    return size;
}

// Restores the application's font, palette and style sheet after a test that changes them.
class HostTest : public ::testing::Test {
protected:
    // These settings belong to the whole process and would leak into later tests. The sheet goes
    // first, so font and palette are restored with none in force. It is cleared and not restored,
    // so tests are taken to start without one. Window is still alive at this point and sees the
    // changes.
    ~HostTest() override
    {
        qApp->setStyleSheet(QString());
        QApplication::setFont(FSavedFont);
        QApplication::setPalette(FSavedPalette);
    }

    // A window with four labels in a vertical layout, shown.
    void MakeWindow(const std::vector<QString>& markups)
    {
        // Labels is appended to and not cleared, so call this once per test. The window owns the
        // labels; the pointers are good while it lives.
        Window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(Window.get());
        for (const QString& markup : markups) {
            auto* label = new TTessarel(Window.get());
            label->setMarkup(markup);
            layout->addWidget(label);
            Labels.push_back(label);
        }
        Window->show();
        Settle();
    }

    void ExpectLaidOutWithoutOverlap() const
    {
        // Ties three sizes together: the geometry the layout gave, the hint, and what a painting
        // pass produces. Each label is compared with the one before it, which is enough because
        // the layout stacks them in order.
        for (std::size_t i = 0; i < Labels.size(); ++i) {
            TTessarel* label = Labels[i];
            SCOPED_TRACE(label->markup().toStdString());
            // A collapsed label would pass the overlap check below, since an empty rectangle
            // intersects nothing.
            EXPECT_GT(label->height(), 1);
            EXPECT_EQ(label->geometry().size(), label->sizeHint());
            EXPECT_EQ(label->sizeHint(), PassSize(*label)) << "the hint is the auto-size size";
            EXPECT_TRUE(Window->rect().contains(label->geometry())) << "inside its window";
            if (i > 0) {
                EXPECT_FALSE(label->geometry().intersects(Labels[i - 1]->geometry()));
            }
        }
    }

    std::unique_ptr<QWidget> Window;
    std::vector<TTessarel*> Labels;

private:
    // Initialised when the fixture is constructed, before the test body can change anything.
    QFont FSavedFont = QApplication::font();
    QPalette FSavedPalette = QApplication::palette();
};

// Chosen to differ in height: a raised script, a fraction, a larger font and glyphs from other
// fonts.
const std::vector<QString> kFourFormulas = {
    QStringLiteral("E=mc<sup>2</sup>"),
    QStringLiteral("<b>Формула:</b> a<sub>i</sub> + \\frac{{1}{2}}"),
    QStringLiteral("<font size=\"18\">Big</font> text"),
    QStringLiteral("<font face=\"Symbol\">a</font> ≤ € 中"),
};

} // namespace

// ---- Construction ---------------------------------------------------------------------------

TEST(WidgetConstruction, PlainOwnerIsTheParentAndTheLabelShows)
{
    QWidget window;
    window.resize(200, 50);
    auto* label = new TTessarel(&window);
    EXPECT_EQ(label->Parent(), &window);
    EXPECT_NO_THROW(label->SetCaption("<b>Shown</b>"));
    window.show();
    Settle();
    EXPECT_TRUE(label->isVisible());
    const QImage image = RenderWidget(window);
    bool ink = false;
    // Scans from the window's origin, which is where the label lies, as nothing has moved it.
    // Stops at the first dark pixel.
    for (int y = 0; y < label->height() && !ink; ++y)
        for (int x = 0; x < label->width() && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 100;
    EXPECT_TRUE(ink) << "the caption is drawn";
}

TEST(WidgetConstruction, FormOwnerKeepsTheOwnerAndParentRules)
{
    // As Designer code makes it: a client widget inside the form owns the label.
    TTestWindow form;
    QWidget client(&form);
    // The owner is a widget inside a form, so no Parent is set by construction, unlike with the
    // plain window of the test before.
    auto* label = new TTessarel(&client);
    EXPECT_EQ(label->Parent(), nullptr);
    EXPECT_FALSE(label->isVisible());
    // Without a Parent the caption cannot be measured, and the setter raises. The same label works
    // after SetParent.
    try {
        label->SetCaption("x");
        FAIL() << "no error";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "Control '' has no parent window");
    }
    label->SetParent(&form);
    EXPECT_EQ(label->Font().Name(), "Arial") << "the form's font, as before";
    EXPECT_EQ(label->Font().Height(), -13);
}

// ---- A label made empty ---------------------------------------------------------------------

// A label without a size gets no paint; with AutoSize on it still takes its size again,
// in both typesettings, however it was made empty.
TEST(WidgetEmpty, AutoSizedLabelMadeEmptyTakesItsSizeAgain)
{
    struct TCase {
        const char* Name;
        std::function<void(TTessarel&)> Empty;
    };
    // Goes through the label's own setters as well as QWidget's, with zero and with negative
    // sizes, as each may take another path to an empty label.
    const TCase cases[] = {
        {"SetWidth(0)", [](TTessarel& l) { l.SetWidth(0); }},
        {"SetHeight(0)", [](TTessarel& l) { l.SetHeight(0); }},
        {"SetBounds to 0 x 0", [](TTessarel& l) { l.SetBounds(l.Left(), l.Top(), 0, 0); }},
        {"SetWidth(-20)", [](TTessarel& l) { l.SetWidth(-20); }},
        {"setGeometry with a negative size", [](TTessarel& l) { l.setGeometry(QRect(l.x(), l.y(), -5, -7)); }},
        {"resize(0, 0)", [](TTessarel& l) { l.resize(0, 0); }},
    };
    for (const TTypesetting typesetting : {TTypesetting::tsClassic, TTypesetting::tsFine})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (typesetting == TTypesetting::tsFine ? ", fine" : ", classic"));
            // A new window for every case, so no size carries over from the one before.
            QWidget window;
            window.resize(400, 100);
            auto* label = new TTessarel(&window);
            label->SetTypesetting(typesetting);
            label->setMarkup(QStringLiteral("E = mc<sup>2</sup> + \\frac{{1}{2}}"));
            window.show();
            Settle();
            const QSize size = label->size();
            // Makes sure the label has settled at its true size; otherwise the comparison after
            // emptying could pass with a wrong one.
            ASSERT_EQ(size, PassSize(*label));
            ASSERT_FALSE(size.isEmpty());
            c.Empty(*label);
            Settle();
            EXPECT_EQ(label->size(), size);
            // The label answers for its size through two sets of accessors, and both must agree.
            EXPECT_EQ(QSize(label->Width(), label->Height()), size);
            EXPECT_EQ(label->sizeHint(), size);
        }
}

// As a Designer form may make it: empty before it has the window it draws on.
TEST(WidgetEmpty, LabelMadeEmptyOnAFormBeforeItsParentTakesItsSizeWhenShown)
{
    TTestWindow form;
    QWidget client(&form);
    auto* label = new TTessarel(&client);
    label->SetWidth(0);
    Settle();
    EXPECT_EQ(label->Width(), 0) << "no parent yet: nothing to size it by";
    label->SetParent(&form);
    // The caption is now accepted, as there is a parent, but the width stays 0 until the form is
    // shown and its events are delivered.
    label->SetCaption("E = mc<sup>2</sup>");
    EXPECT_EQ(label->Width(), 0);
    form.show();
    Settle();
    EXPECT_EQ(label->size(), PassSize(*label));
    EXPECT_FALSE(label->size().isEmpty());
}

TEST(WidgetEmpty, LabelWithoutAutoSizeStaysAsSet)
{
    QWidget window;
    auto* label = new TTessarel(&window);
    label->setMarkup(QStringLiteral("E = mc<sup>2</sup>"));
    window.show();
    Settle();
    // Switched off after the label has its size, so the zero that follows is a size the program
    // chose and must survive the events.
    label->SetAutoSize(false);
    label->SetWidth(0);
    Settle();
    EXPECT_EQ(label->width(), 0);
    EXPECT_EQ(label->Width(), 0);
}

// ---- Layouts --------------------------------------------------------------------------------

TEST_F(HostTest, FourLabelsInAVerticalLayoutDoNotOverlap)
{
    MakeWindow(kFourFormulas);
    ExpectLaidOutWithoutOverlap();
    for (TTessarel* label : Labels) {
        // Equal hints with a Fixed policy mean the layout can neither squeeze nor stretch an
        // auto-sized label.
        EXPECT_EQ(label->minimumSizeHint(), label->sizeHint());
        EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
}

TEST_F(HostTest, FourLabelsInTheCentralWidgetOfAMainWindow)
{
    QMainWindow window;
    // Made without a parent; setCentralWidget hands it to the main window, which then owns it and
    // its labels.
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    std::vector<TTessarel*> labels;
    for (const QString& markup : kFourFormulas) {
        auto* label = new TTessarel(central);
        label->setMarkup(markup);
        layout->addWidget(label);
        labels.push_back(label);
    }
    window.setCentralWidget(central);
    window.show();
    Settle();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(labels[i]->isVisible());
        EXPECT_EQ(labels[i]->geometry().size(), PassSize(*labels[i]));
        EXPECT_TRUE(central->rect().contains(labels[i]->geometry()));
        if (i > 0) {
            // QRect's bottom is the last row inside: a label at top 10 with height 20 has bottom
            // 29, so the next may start at 30.
            EXPECT_GE(labels[i]->geometry().top(), labels[i - 1]->geometry().bottom() + 1);
        }
    }
}

TEST_F(HostTest, WindowGrowsForALongerCaptionSetAfterShow)
{
    MakeWindow({QStringLiteral("short"), QStringLiteral("x")});
    // The longer caption raises the label's minimum hint. The window's layout raises the window's
    // minimum size with it, which forces the window to grow.
    const int before = Window->width();
    Labels[0]->setMarkup(QStringLiteral("a much, much longer caption than before: <b>bold</b> \\frac{{1}{2}}"));
    Settle();
    EXPECT_GT(Window->width(), before);
    EXPECT_EQ(Labels[0]->geometry().size(), Labels[0]->sizeHint());
    EXPECT_EQ(Labels[0]->sizeHint(), PassSize(*Labels[0]));
    EXPECT_TRUE(Window->rect().contains(Labels[0]->geometry())) << "not clipped by its window";
}

TEST_F(HostTest, AutoSizeOffHintsTheSetSizeAndLetsTheLayoutStretch)
{
    MakeWindow({QStringLiteral("fixed"), QStringLiteral("x")});
    TTessarel* label = Labels[0];
    label->SetAutoSize(false);
    // With auto-size off the bounds set here become both hints, and the policy turns to Preferred.
    label->SetBounds(0, 0, 150, 40);
    EXPECT_EQ(label->sizeHint(), QSize(150, 40));
    EXPECT_EQ(label->minimumSizeHint(), QSize(150, 40));
    EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    label->setMarkup(QStringLiteral("a caption that would be much wider with auto-size on"));
    EXPECT_EQ(label->sizeHint(), QSize(150, 40)) << "the caption does not size the label";
    Settle();
    // A lower limit, not an equality: 40 is the minimum hint, and the layout may hand out more.
    EXPECT_GE(label->height(), 40);
}

TEST_F(HostTest, LabelsKeepTheirHeightUnderAnApplicationStyleSheet)
{
    // Set before the window is made, so the labels are measured under the sheet from the start.
    qApp->setStyleSheet(QStringLiteral("QWidget { background: #003000; color: yellow; font-size: 20pt; }"));
    MakeWindow(kFourFormulas);
    ExpectLaidOutWithoutOverlap();
    // A point is 1/72 inch: at 96 dpi 20 pt is 26.67 pixels, rounded to 27, and the font height is
    // expected as -27.
    const int pixels = static_cast<int>(std::lround(20.0 * Labels[0]->logicalDpiY() / 72));
    for (TTessarel* label : Labels) {
        EXPECT_EQ(label->Font().Height(), -pixels) << "the style sheet's font size";
        EXPECT_EQ(label->Font().Color(), RGB(255, 255, 0)) << "the style sheet's colour";
        EXPECT_GE(label->height(), pixels);
    }
}

// ---- The host's font and palette ------------------------------------------------------------

TEST_F(HostTest, BaseFontAndColourComeFromTheHostAndFollowItsChanges)
{
    // Comes before the label, which must take this font at construction. At 96 dpi 15 pt gives a
    // height of -20.
    QApplication::setFont(QFont(QStringLiteral("Liberation Serif"), 15));
    QWidget window;
    auto* label = new TTessarel(&window);
    label->setMarkup(QStringLiteral("Host <b>font</b>"));
    const int dpi = label->logicalDpiY();
    EXPECT_EQ(label->Font().Name(), "Liberation Serif");
    EXPECT_EQ(label->Font().Height(), -static_cast<int>(std::lround(15.0 * dpi / 72)));
    EXPECT_TRUE(label->ParentFont());
    // Kept for the last check of the test, as the size in the first font.
    const QSize serif15 = label->sizeHint();

    // A change together with the full state expected after it. Changes add up: the palette's light
    // colour still holds in the font rows that follow it, until the label's own style sheet turns
    // it red.
    struct TChange {
        const char* What;
        std::function<void()> Apply;
        const char* Name;
        int Height;
        TColor Color;
    };
    QPalette dark;
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    // Fonts set in pixels give their height directly, -30 and -9, whatever the screen's dpi.
    QFont mono(QStringLiteral("Liberation Mono"));
    mono.setPixelSize(30);
    QFont sans(QStringLiteral("Liberation Sans"));
    sans.setPixelSize(9);
    // The lambdas hold references to the locals above and run in the loop below, within the same
    // scope.
    const std::vector<TChange> changes = {
        {"application font", [] { QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 12)); },
         "Liberation Sans", -static_cast<int>(std::lround(12.0 * dpi / 72)), RGB(0, 0, 0)},
        {"dark palette on the parent", [&] { window.setPalette(dark); }, "Liberation Sans",
         -static_cast<int>(std::lround(12.0 * dpi / 72)), RGB(230, 230, 230)},
        {"setFont on the parent", [&] { window.setFont(sans); }, "Liberation Sans", -9, RGB(230, 230, 230)},
        {"setFont on the label", [&] { label->setFont(mono); }, "Liberation Mono", -30, RGB(230, 230, 230)},
        {"style sheet on the label", [&] { label->setStyleSheet(QStringLiteral("font: 10pt \"Liberation Serif\"; color: #ff0000;")); },
         "Liberation Serif", -static_cast<int>(std::lround(10.0 * dpi / 72)), RGB(255, 0, 0)},
    };
    for (const TChange& change : changes) {
        SCOPED_TRACE(change.What);
        change.Apply();
        Settle();
        EXPECT_EQ(label->Font().Name(), change.Name);
        EXPECT_EQ(label->Font().Height(), change.Height);
        EXPECT_EQ(label->Font().Color(), change.Color);
        // Even setFont and a style sheet on the label itself count as the host's font here; the
        // flag falls when the label's Font() is edited.
        EXPECT_TRUE(label->ParentFont()) << "following is no change of the label's own";
        EXPECT_EQ(label->sizeHint(), PassSize(*label)) << "measured again in the new font";
    }
    // The hint and the pass could agree while both were out of date. Serif at 10 pt against 15 pt
    // must give another size.
    EXPECT_NE(label->sizeHint(), serif15);
}

TEST_F(HostTest, DarkPaletteShowsLightTextOnTheHostsBackground)
{
    QWidget window;
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(20, 20, 40));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    window.setPalette(dark);
    // Makes the window paint its palette's dark colour, which the label's corner is compared with
    // below.
    window.setAutoFillBackground(true);
    window.resize(300, 60);
    auto* label = new TTessarel(&window);
    label->setMarkup(QStringLiteral("<b>Light</b> on dark"));
    window.show();
    Settle();
    EXPECT_EQ(label->Color(), RGB(20, 20, 40));
    const QImage image = RenderWidget(window);
    int light = 0;
    for (int y = 0; y < label->height(); ++y)
        for (int x = 0; x < label->width(); ++x)
            light += image.pixelColor(label->x() + x, label->y() + y) == QColor(240, 240, 240);
    EXPECT_GT(light, 20) << "the text in the palette's window-text colour";
    // The last pixel inside the label's bottom right corner, where this caption leaves the
    // background showing.
    EXPECT_EQ(image.pixelColor(label->x() + label->width() - 1, label->y() + label->height() - 1), QColor(20, 20, 40))
        << "the host's background under the label";
}

TEST_F(HostTest, OwnFontOrAFormStopFollowingTheHost)
{
    QWidget window;
    auto* own = new TTessarel(&window);
    // Editing the font through Font() is what detaches the label from the host; the flag checked
    // below drops with it.
    own->Font().SetName("Liberation Mono");
    own->Font().SetHeight(-20);
    EXPECT_FALSE(own->ParentFont());

    TTestWindow form;
    auto* onForm = new TTessarel(&form);
    // With a form as Parent the label takes the form's own font, so the QWidget font and palette
    // set on that form must not reach it.
    onForm->SetParent(&form);

    QFont big(QStringLiteral("Liberation Serif"));
    big.setPixelSize(40);
    window.setFont(big);
    form.setFont(big);
    QPalette red;
    red.setColor(QPalette::WindowText, Qt::red);
    form.setPalette(red);
    Settle();
    EXPECT_EQ(own->Font().Name(), "Liberation Mono");
    EXPECT_EQ(own->Font().Height(), -20);
    EXPECT_EQ(onForm->Font().Name(), "Arial") << "a form's controls follow the form's own font";
    EXPECT_EQ(onForm->Font().Height(), -13);
    // Compared with a default TFont, so the red of the form's palette would show as a difference.
    EXPECT_EQ(onForm->Font().Color(), TFont().Color());
}

// ---- HiDPI ----------------------------------------------------------------------------------

namespace {
// The smallest rectangle holding every pixel darker than mid-grey, in device pixels.
QRect InkBounds(const QImage& image)
{
    // Starts as a null rectangle, which takes the value of the first one united with it. An image
    // with no dark pixel therefore returns an empty rectangle.
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The image has ratio times the label's size in device pixels. The ratio is set before the painter
// starts, so drawing stays in logical coordinates, and the fill comes first because a new QImage
// holds undefined pixels.
QImage PaintAtRatio(TTessarel& label, qreal ratio)
{
    QImage image(qRound(label.Width() * ratio), qRound(label.Height() * ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    label.PaintOn(canvas);
    return image;
}
} // namespace

TEST(WidgetHiDpi, TwiceTheResolutionWithTheSameLogicalLayout)
{
    QWidget window;
    auto* label = new TTessarel(&window);
    // Leaves the white of the image as background, so the ink found is that of the text and the
    // fraction.
    label->SetTransparent(true);
    label->Font().SetName("Liberation Sans");
    label->Font().SetHeight(-16);
    label->setMarkup(QStringLiteral("Hx<sup>2</sup> \\frac{{1}{2}} ≤ Формула"));
    const QSize logical = PassSize(*label);
    // PassSize has put the old bounds back, so the measured size is set here: the images take
    // their dimensions from it.
    label->SetBounds(0, 0, logical.width(), logical.height());

    const QImage single = PaintAtRatio(*label, 1);
    const QImage doubled = PaintAtRatio(*label, 2);
    EXPECT_EQ(QSize(label->Width(), label->Height()), logical) << "the layout in logical pixels stays";
    ASSERT_EQ(doubled.size(), 2 * single.size());
    const QRect a = InkBounds(single), b = InkBounds(doubled);
    // Without ink both rectangles would be empty and the comparisons of edges would say nothing.
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NEAR(b.left(), 2 * a.left(), 2);
    EXPECT_NEAR(b.top(), 2 * a.top(), 2);
    // Adding 1 gives the edge just past the ink. Columns 0 to 9 become 0 to 19 when doubled: 20 is
    // twice 10, while 19 is not twice 9. The tolerance allows for glyph edges falling differently
    // at the finer resolution.
    EXPECT_NEAR(b.right() + 1, 2 * (a.right() + 1), 3);
    EXPECT_NEAR(b.bottom() + 1, 2 * (a.bottom() + 1), 3);
    // Four device pixels for every logical one: drawn at the finer resolution, not scaled up.
    const double ratio = static_cast<double>(InkPixels(doubled)) / InkPixels(single);
    // The limits lie around the ideal 4, because smoothing changes which edge pixels count as ink.
    EXPECT_GT(ratio, 3.0);
    EXPECT_LT(ratio, 5.5);
    // The fast transformation repeats each pixel as a 2 by 2 block. Such a picture would pass the
    // checks of bounds and ratio too, so the doubled one must be shown to differ from it.
    QImage blownUp = single.scaled(doubled.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    blownUp.setDevicePixelRatio(2);
    EXPECT_NE(blownUp, doubled) << "drawn finer, not the single picture blown up";
}
