// Graphic controls as widgets: bounds inside and outside paint events, owner and parent,
// the parent's font and colour, visibility, Designer properties, shapes and images.

#include <gtest/gtest.h>

#include <QPainter>
#include <QVariant>

#include "RecordingCanvas.h"
#include "tessarel/controls/Image.h"
#include "tessarel/controls/Shape.h"
#include "controls_fixture.h"
#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

// ---- Bounds -----------------------------------------------------------------------------

TEST(ControlBounds, OutsideAPaintTheWidgetFollowsAtOnce)
{
    TTestWindow window;
    // Declared after the window so that it is destroyed first and leaves the window's children. In
    // the other order the window would delete an object that lives on the stack. The other tests
    // with local controls keep the same order.
    TLabel label(&window);
    label.SetParent(&window);
    // With AutoSize off no measuring pass replaces the bounds set below.
    label.SetAutoSize(false);
    label.SetBounds(5, 6, 70, 20);
    EXPECT_EQ(label.geometry(), QRect(5, 6, 70, 20));
    // Setting one side leaves the other three as they were.
    label.SetLeft(8);
    label.SetHeight(30);
    EXPECT_EQ(label.geometry(), QRect(8, 6, 70, 30));
    EXPECT_EQ(label.ClientRect(), (TRect{0, 0, 70, 30}));
    // The right edge, INT32_MAX + 10, does not fit in 32 bits. The call fails as a whole: the
    // geometry checked next is still the old one.
    EXPECT_THROW(label.SetBounds(INT32_MAX, 0, 10, 10), EIntOverflow);
    EXPECT_EQ(label.geometry(), QRect(8, 6, 70, 30));
}

TEST(ControlBounds, InsideAPaintEventTheBoundsChangeAtOnceAndTheWidgetAfterwards)
{
    TTestWindow window;
    TProbeLabel label(&window);
    label.SetParent(&window);
    label.SetAutoSize(false);
    std::vector<std::int32_t> seen;
    // Runs inside DoDrawText, and so in the middle of the label's own paint event. The sizes are
    // read back there to show that the control already answers with the new ones.
    label.Action = [&](TProbeLabel& self, TRect&, std::uint32_t) {
        self.SetWidth(120);
        self.SetHeight(30);
        seen.push_back(self.Width());
        seen.push_back(self.Height());
    };
    RenderWidget(label);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{120, 30}));
    EXPECT_EQ(label.Width(), 120);
    // The widget keeps the default size of 65 by 17 until the queued change is delivered.
    EXPECT_EQ(label.geometry().size(), QSize(65, 17)) << "no geometry change inside the paint";
    RunQueued();
    EXPECT_EQ(label.geometry(), QRect(0, 0, 120, 30));
    EXPECT_EQ(label.Height(), 30);
}

TEST(ControlBounds, GeometrySetOnTheWidgetShowsInTheBounds)
{
    // As Designer code does it, on a control that is hidden and has no parent yet.
    TTestWindow form;
    TLabel label(&form);
    // Goes through Qt's own call rather than SetBounds, so the control has to take its bounds from
    // the widget.
    label.setGeometry(QRect(12, 34, 56, 78));
    EXPECT_EQ(label.Left(), 12);
    EXPECT_EQ(label.Top(), 34);
    EXPECT_EQ(label.Width(), 56);
    EXPECT_EQ(label.Height(), 78);
    // A move alone keeps the size, and Width stays 56.
    label.move(1, 2);
    EXPECT_EQ(label.Left(), 1);
    EXPECT_EQ(label.Width(), 56);
}

// ---- Owner and parent -------------------------------------------------------------------------

TEST(ControlParent, OwnerIsNotParent)
{
    TTestWindow owner;
    owner.show();
    auto* label = new TLabel(&owner); // the owner frees it
    // The owner is already the Qt parent, which takes care of freeing the label, while the
    // control's own Parent is still empty.
    EXPECT_EQ(label->Parent(), nullptr);
    EXPECT_EQ(label->parentWidget(), &owner);
    EXPECT_FALSE(label->isVisible()) << "not shown before it has a parent";
    // Visible is the control's setting and is true from the start; isVisible tells whether the
    // widget is really on screen, which needs a parent too.
    EXPECT_TRUE(label->Visible());
    label->SetParent(&owner);
    EXPECT_EQ(label->Parent(), &owner);
    EXPECT_TRUE(label->isVisible());
    // Without a parent the label goes off the screen again.
    label->SetParent(nullptr);
    EXPECT_EQ(label->Parent(), nullptr);
    EXPECT_FALSE(label->isVisible());
}

TEST(ControlParent, GoesOnTheClientWidgetOfAWindowThatHasOne)
{
    TTestWindow window;
    QWidget client(&window);
    window.Client = &client;
    TLabel label(&window);
    label.SetParent(&window);
    // Parent answers with the window that was passed in, although the widget itself now sits on
    // the client area.
    EXPECT_EQ(label.Parent(), &window);
    EXPECT_EQ(label.parentWidget(), &client);
}

TEST(ControlParent, LiesUnderWindowedControlsInPlacingOrder)
{
    TTestWindow window;
    auto* first = new TLabel(&window);
    // Created between the two labels, so creation order alone would put it below the second one.
    // Placing the labels has to move them beneath it, in the order of the SetParent calls.
    auto* edit = new QWidget(&window);
    auto* second = new TLabel(&window);
    first->SetParent(&window);
    second->SetParent(&window);
    const QObjectList& order = window.children(); // bottom to top
    EXPECT_LT(order.indexOf(first), order.indexOf(second));
    EXPECT_LT(order.indexOf(second), order.indexOf(edit));
}

TEST(ControlParent, FontAndColourFollowTheParent)
{
    TTestWindow window;
    window.WindowColor = clInfoBk;
    QWidget panel(&window); // not a TParentAttributes: the window above it counts
    TProbeLabel label(&window);
    label.SetParent(&panel);
    EXPECT_EQ(label.Font().Name(), "Arial");
    EXPECT_EQ(label.Font().Height(), -13);
    EXPECT_EQ(label.Color(), clInfoBk);
    EXPECT_TRUE(label.ParentFont());

    label.SetCaption("x");
    // Earlier steps have measured already, so only the difference from this count says anything.
    const int measures = label.Measures();
    window.WindowFont.SetHeight(-20);
    window.WindowColor = clAqua;
    // Carries both changes to the label in one call. Only the font can alter the size of the text,
    // which is why a single measuring call is expected for the two.
    NotifyParentAttributesChanged(&window);
    EXPECT_EQ(label.Font().Height(), -20);
    EXPECT_EQ(label.Color(), clAqua);
    EXPECT_TRUE(label.ParentFont()) << "following is no change of the control's own";
    EXPECT_EQ(label.Measures(), measures + 1) << "a font change measures";

    // A change made through the Font() reference is noticed as well, and it ends ParentFont just
    // as SetColor ends ParentColor.
    label.Font().SetHeight(-9); // its own font from now on
    label.SetColor(clRed);
    EXPECT_FALSE(label.ParentFont());
    EXPECT_FALSE(label.ParentColor());
    window.WindowFont.SetHeight(-30);
    window.WindowColor = clLime;
    NotifyParentAttributesChanged(&window);
    EXPECT_EQ(label.Font().Height(), -9);
    EXPECT_EQ(label.Color(), clRed);

    // Takes the parent's font at once, without another notification: -30 was set while the label
    // was not following.
    label.SetParentFont(true); // back to the parent's
    EXPECT_EQ(label.Font().Height(), -30);
}

// ---- Visible and Enabled --------------------------------------------------------------

TEST(ControlVisible, QtVisibilityCallsSetVisible)
{
    // Both windows are shown, since a child of a hidden window could never report isVisible as
    // true.
    TTestWindow window, other;
    window.show();
    other.show();
    TLabel label(&window);
    label.setVisible(false); // as Designer code may do before the parent is set
    EXPECT_FALSE(label.Visible());
    // Getting a parent shows a label only if Visible allows it, and here it was switched off
    // before.
    label.SetParent(&window);
    EXPECT_FALSE(label.isVisible());
    label.show();
    EXPECT_TRUE(label.Visible());
    EXPECT_TRUE(label.isVisible());
    label.SetVisible(false);
    EXPECT_TRUE(label.isHidden());
    // Reparenting, which Qt does by hiding, does not touch Visible.
    label.SetVisible(true);
    label.SetParent(&other);
    EXPECT_TRUE(label.Visible());
    EXPECT_TRUE(label.isVisible());
}

TEST(ControlVisible, EnabledIsTheControlsOwnSetting)
{
    TTestWindow window;
    TLabel label(&window);
    label.SetParent(&window);
    // Qt's own call and SetEnabled work on the same setting, so either can be read back through
    // the other.
    label.setEnabled(false);
    EXPECT_FALSE(label.Enabled());
    label.SetEnabled(true);
    EXPECT_TRUE(label.isEnabled());
    // Qt reports the children of a disabled window as disabled too. Enabled leaves the window out
    // and answers for the label alone.
    window.setEnabled(false); // a disabled window does not change the control's own Enabled
    EXPECT_TRUE(label.Enabled());
}

// ---- Designer files -------------------------------------------------------------------------

TEST(ControlDesigner, PropertiesReachThePlatformProperties)
{
    TTestWindow form;
    auto* label = new TProbeLabel(&form);
    label->setObjectName("Label1");
    label->setGeometry(QRect(8, 12, 40, 13));
    // Names and plain values as a Designer file would set them; enumerations, colours and style
    // sets travel as integers.
    const struct {
        const char* name;
        QVariant value;
    } writes[] = {
        {"caption", QString::fromUtf16(u"Формула: ✓")},
        {"fontName", QStringLiteral("Times New Roman")},
        {"fontHeight", -16},
        {"fontStyle", int(fsBold | fsItalic)},
        {"fontCharset", int(RUSSIAN_CHARSET)},
        {"fontColor", int(clNavy)},
        {"color", int(clInfoBk)},
        {"transparent", true},
        {"wordWrap", true},
        {"alignment", 2},
        {"layout", 1},
    };
    // setProperty returns false for a name the class does not declare, so a misspelt or missing
    // property fails here.
    for (const auto& w : writes)
        EXPECT_TRUE(label->setProperty(w.name, w.value)) << w.name;
    // The caption is held as Windows-1251 bytes: seven for the word, then the colon and the blank.
    // The check mark has no place in that code page and becomes a question mark.
    EXPECT_EQ(label->Caption(), "\xD4\xEE\xF0\xEC\xF3\xEB\xE0: ?");
    EXPECT_EQ(label->Font().Name(), "Times New Roman");
    EXPECT_EQ(label->Font().Height(), -16);
    EXPECT_EQ(label->Font().Style(), fsBold | fsItalic);
    EXPECT_EQ(label->Font().Charset(), RUSSIAN_CHARSET);
    EXPECT_EQ(label->Font().Color(), clNavy);
    EXPECT_EQ(label->Color(), clInfoBk);
    EXPECT_FALSE(label->ParentFont());
    EXPECT_FALSE(label->ParentColor());
    EXPECT_TRUE(label->Transparent());
    EXPECT_TRUE(label->WordWrap());
    EXPECT_EQ(label->Alignment(), TAlignment::taCenter);
    EXPECT_EQ(label->Layout(), TTextLayout::tlCenter);
    // Reading decodes the bytes again. The letters survive the round trip; the check mark was lost
    // on writing.
    EXPECT_EQ(label->property("caption").toString(), QString::fromUtf16(u"Формула: ?"));
    EXPECT_EQ(label->Measures(), 0) << "a form being read does not measure";

    // Ends the reading of the form: the label gets its parent and its name, and the one measuring
    // call held back until now.
    LoadDesignedControls(&form);
    EXPECT_EQ(label->Parent(), &form);
    EXPECT_EQ(label->Name(), "Label1");
    EXPECT_EQ(label->Measures(), 1) << "reading ends with one measuring call";
    EXPECT_EQ(label->Font().Name(), "Times New Roman") << "its own font, not the form's";
}

TEST(ControlDesigner, ErrorsOfAPropertyWriteGoToTheHandler)
{
    TTestWindow form;
    TLabel label(&form);
    TErrorCatcher errors;
    // 7 is outside the alignments. The error goes to the handler instead of being thrown through
    // Qt's property call, and the old value stays.
    label.setProperty("alignment", 7);
    EXPECT_EQ(label.Alignment(), TAlignment::taLeftJustify);
    EXPECT_EQ(errors.Messages, std::vector<std::string>{"Range check error"});
}

// ---- Shape and image ------------------------------------------------------------------------

TEST(Shape, DefaultsAndPainting)
{
    TTestWindow window;
    TShape shape(&window);
    shape.SetParent(&window);
    EXPECT_EQ(shape.Width(), 65);
    EXPECT_EQ(shape.Height(), 65);
    EXPECT_EQ(shape.Brush().Color, clWhite);
    EXPECT_EQ(shape.Brush().Style, TBrushStyle::bsSolid);
    EXPECT_EQ(shape.Pen().Color, clBlack);
    EXPECT_EQ(shape.Pen().Width, 1);

    shape.SetBounds(0, 0, 10, 8);
    EXPECT_TRUE(shape.setProperty("brushColor", int(clYellow)));
    EXPECT_TRUE(shape.setProperty("penColor", int(clRed)));
    EXPECT_EQ(shape.Brush().Color, clYellow);
    const QImage image = RenderWidget(shape);
    // The outline is drawn inside the bounds: in a shape of 10 by 8 the corner pixels (0, 0) and
    // (9, 7) have the pen's colour, and (5, 4) lies in the filling.
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(9, 7), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(5, 4), qRgb(255, 255, 0));

    TRecordingCanvas canvas;
    shape.SetBrushStyle(TBrushStyle::bsClear);
    shape.PaintOn(canvas);
    EXPECT_TRUE(canvas.Fills.empty());
    // A clear brush leaves out the filling, and the outline arrives as one line for each side.
    EXPECT_EQ(canvas.Lines.size(), 4u);
}

TEST(Image, AutoSizeTransparentAndPainting)
{
    TTestWindow window;
    TImage image(&window);
    image.SetParent(&window);
    EXPECT_EQ(image.Width(), 105);
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    picture.setPixel(0, 3, qRgb(0, 255, 0)); // bottom-left: the transparent colour
    picture.setPixel(5, 0, qRgb(0, 255, 0));
    // Switched on before there is a picture, so SetPicture is what brings the size from the
    // default to 6 by 4.
    image.SetAutoSize(true);
    image.SetPicture(picture);
    EXPECT_EQ(image.Width(), 6);
    EXPECT_EQ(image.Height(), 4);

    const QImage opaque = RenderWidget(image);
    EXPECT_EQ(opaque.pixel(2, 2), qRgb(0, 0, 255));
    EXPECT_EQ(opaque.pixel(5, 0), qRgb(0, 255, 0));
    image.SetTransparent(true);
    const QImage see = RenderWidget(image);
    EXPECT_EQ(see.pixel(2, 2), qRgb(0, 0, 255));
    // This pixel has the colour of the bottom-left corner, so it must now match what the window
    // itself shows there.
    EXPECT_EQ(see.pixel(5, 0), RenderWidget(window).pixel(5, 0)) << "the background shows";

    // AutoSize is still on, so a picture that comes in through the property resizes the control
    // too.
    EXPECT_TRUE(image.setProperty("picture", QPixmap::fromImage(picture.scaled(9, 9))));
    EXPECT_EQ(image.Width(), 9);
}

TEST(ControlBounds, InsideThePaintEventOfItsWindowTheWidgetFollowsAfterwards)
{
    // A form's paint handler that fits a control, as the transparency test does.
    struct TPaintingWindow : TTestWindow {
        // Must be set before the first paint, as paintEvent uses it without a check.
        TShape* Shape = nullptr;
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            Shape->SetBounds(3, 4, 50, 60);
            // Taken while the paint is still running; afterwards the queued change would hide
            // whether the widget had moved too early.
            Seen = Shape->geometry();
        }
        QRect Seen;
    } window;
    TShape shape(&window);
    shape.SetParent(&window);
    window.Shape = &shape;
    RenderWidget(window);
    EXPECT_EQ(shape.Width(), 50);
    // During the paint the widget was still at its default place and size, though Width already
    // answers 50. The new geometry comes with the queued events.
    EXPECT_EQ(window.Seen, QRect(0, 0, 65, 65));
    RunQueued();
    EXPECT_EQ(shape.geometry(), QRect(3, 4, 50, 60));
}
