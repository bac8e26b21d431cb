// The transparency test: the component transparent over a white frame fitted to it at
// every paint.

#include <QCheckBox>
#include <QImage>
#include <QTest>

#include "Fixture.h"
#include "tessarel/controls/Shape.h"
#include "tessarel/qt/QtColor.h"

using namespace tessarel;

class TestTransparency : public TFormFixture {
    Q_OBJECT

    TRect Bounds(const TGraphicControl& c) const { return {c.Left(), c.Top(), c.Left() + c.Width(), c.Top() + c.Height()}; }

    // A pixel of the component's lowest row but one, below the text, just inside its
    // left edge: the frame's white when the component is transparent.
    QRgb BelowTheText()
    {
        const TTessarel* t = Form1->Tessarel1;
        const QImage image = Form1->ClientArea->grab().toImage();
        return image.pixel(t->Left() + 2, t->Top() + t->Height() - 2) & 0xFFFFFF;
    }

private slots:
    void TheFrameFollowsTheComponent()
    {
        StartForm();
        Type("x");
        Press();
        Repaint();
        const QRgb face = ToQColor(clBtnFace).rgb() & 0xFFFFFF;
        QCOMPARE(BelowTheText(), face);

        Form1->CheckBox1->click();
        Pump();
        QVERIFY(Form1->Tessarel1->Transparent());
        QVERIFY(Form1->Shape1->Visible());
        QVERIFY(Form1->Shape1->isVisible());
        QCOMPARE(Bounds(*Form1->Shape1), Bounds(*Form1->Tessarel1));
        QCOMPARE(BelowTheText(), QRgb(0xFFFFFF));

        // A longer formula makes the component larger; the next paint refits the frame.
        const TRect small = Bounds(*Form1->Tessarel1);
        Type("x<sup>2</sup> + \\frac{{a + b}{c}} + <b>longer text</b>");
        Press();
        Repaint();
        const TRect large = Bounds(*Form1->Tessarel1);
        QVERIFY(large.Width() > small.Width());
        QVERIFY(large.Height() > small.Height());
        QCOMPARE(Bounds(*Form1->Shape1), large);
        QCOMPARE(BelowTheText(), QRgb(0xFFFFFF));
        QVERIFY(TakeMessages().empty());

        // Off again: frame hidden, component opaque.
        Form1->CheckBox1->click();
        Repaint();
        QVERIFY(!Form1->Tessarel1->Transparent());
        QVERIFY(!Form1->Shape1->Visible());
        QCOMPARE(BelowTheText(), face);
    }

    void AFittedFrameStartsNoFurtherPaint()
    {
        StartForm();
        Type("a<sub>i</sub>");
        Press();
        Form1->CheckBox1->click();
        Repaint();
        int paints = 0;
        const auto counter = connect(Form1, &TForm::OnPaint, this, [&paints] { ++paints; });
        QTest::qWait(50);
        disconnect(counter);
        QCOMPARE(paints, 0);
    }
};

static TRegisterTests<TestTransparency> registerTransparency("Transparency");

#include "test_transparency.moc"
