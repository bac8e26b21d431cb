// The kept layout: a repaint and the paint after a caption change draw what the last pass
// found without walking the caption again; anything that changes what a pass finds walks
// it again; failing passes are never kept.

#include "tessarel_fixture.h"

#include <QImage>
#include <QPainter>

#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

// Counts the widths asked for outside of writing text: one per run of a walk, none for a
// replay.
class TCountingCanvas : public TRecordingCanvas {
public:
    TCountingCanvas() : TRecordingCanvas(0) {}
    int Measured = 0;

protected:
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override
    {
        ++FWriting;
        const std::int32_t width = TRecordingCanvas::DoTextOut(x, y, text);
        --FWriting;
        return width;
    }
    std::int32_t DoTextWidth(std::string_view text) override
    {
        if (FWriting == 0)
            ++Measured;
        return TRecordingCanvas::DoTextWidth(text);
    }

private:
    int FWriting = 0;
};

class TessarelLayoutTest : public TessarelTest {
protected:
    TessarelLayoutTest()
    {
        Label.SetTransparent(true);
        auto measuring = std::make_unique<TCountingCanvas>();
        Measuring = measuring.get();
        Label.SetMeasuringCanvas(std::move(measuring));
    }

    TCountingCanvas Paint()
    {
        TCountingCanvas canvas;
        Label.PaintOn(canvas);
        return canvas;
    }

    TCountingCanvas* Measuring;
};

constexpr const char* kFormula = "a<sup>2</sup>+\\frac{{<b>1</b>}{x<sub>i</sub>}}=<font color=\"red\">c</font>";

TEST_F(TessarelLayoutTest, PaintAfterACaptionChangeReplaysTheMeasuringPass)
{
    Label.SetCaption(kFormula);
    EXPECT_EQ(Measuring->Measured, 8);
    const TCountingCanvas painted = Paint();
    EXPECT_EQ(painted.Measured, 0);
    EXPECT_EQ(painted.Log, Measuring->Log);
    const TCountingCanvas again = Paint();
    EXPECT_EQ(again.Measured, 0);
    EXPECT_EQ(again.Log, Measuring->Log);
    ASSERT_EQ(again.Texts.size(), Measuring->Texts.size());
    for (std::size_t i = 0; i < again.Texts.size(); ++i)
        EXPECT_TRUE(again.Texts[i].Font.SameAs(Measuring->Texts[i].Font)) << i;
    ASSERT_EQ(again.Lines.size(), 1u);
    EXPECT_EQ(again.Lines[0].Color, Label.Font().Color());
}

// Each change below must be seen by the next paint: it walks again and draws the change.
TEST_F(TessarelLayoutTest, WhatAPassDependsOnWalksAgain)
{
    struct {
        const char* what;
        std::function<void(TTessarel&)> change;
    } cases[] = {
        {"caption", [](TTessarel& l) { l.SetCaption("other"); }},
        {"font height", [](TTessarel& l) { l.Font().SetHeight(-20); }},
        {"font colour", [](TTessarel& l) { l.Font().SetColor(clBlue); }},
        {"typesetting", [](TTessarel& l) { l.SetTypesetting(TTypesetting::tsFine); }},
        // The same bytes read as UTF-8 are other runs (other references, other widths).
        {"caption encoding", [](TTessarel& l) { l.SetCaptionEncoding(TTextEncoding::teUtf8); }},
    };
    for (const auto& c : cases) {
        Label.SetCaptionEncoding(TTextEncoding::teAnsi);
        Label.SetCaption(kFormula);
        Label.SetTypesetting(TTypesetting::tsClassic);
        Label.Font().SetHeight(-11);
        Label.Font().SetColor(clWindowText);
        Label.SetAutoSize(false); // no measuring call: the paint itself must walk
        Paint();
        const std::string before = Runs(Paint());
        c.change(Label);
        const TCountingCanvas after = Paint();
        EXPECT_GT(after.Measured, 0) << c.what;
        TRecordingCanvas fresh(0);
        TTessarel other(&Parent);
        other.SetParent(&Parent);
        other.SetAutoSize(false);
        other.SetTransparent(true);
        other.Font().Assign(Label.Font());
        other.SetTypesetting(Label.Typesetting());
        other.SetCaptionEncoding(Label.CaptionEncoding());
        other.SetCaption(Label.Caption());
        other.PaintOn(fresh);
        EXPECT_EQ(after.Log, fresh.Log) << c.what;
        Label.SetAutoSize(true);
    }
}

TEST_F(TessarelLayoutTest, CanvasOfOtherMetricsWalksAgain)
{
    Label.SetCaption("ab\\frac{{1}{234}}");
    TRecordingCanvas wide(10);
    Label.PaintOn(wide);
    EXPECT_EQ(Runs(wide), "0,9:ab | 20,1:1 | 20,20:234");
    EXPECT_EQ(Bars(wide), "20,17-50,17");
    EXPECT_EQ(Label.Width(), 50);
}

// A failing pass draws what it reached every time, and raises every time; the label
// reports it once, as before.
TEST_F(TessarelLayoutTest, FailingPassesAreWalkedEveryTime)
{
    Draw("ab<b>c</b>&#x;d");
    for (int round = 0; round < 2; ++round) {
        const TPassOutcome outcome = PaintAgain();
        EXPECT_EQ(outcome.ErrorClass, std::optional<std::string>("EConvertError")) << round;
        EXPECT_EQ(outcome.ErrorMessage, "'x' is not a valid integer value");
        EXPECT_EQ(Runs(outcome.Canvas), "0,1:ab | 12,1:c") << round;
    }
    // A run whose end leaves 32 bits is written, then the pass fails.
    Label.SetMeasuringCanvas(std::make_unique<TRecordingCanvas>((1 << 30) - 1));
    Draw("ab<b>c</b>");
    for (int round = 0; round < 2; ++round) {
        TRecordingCanvas huge((1 << 30) - 1);
        EXPECT_THROW(Label.PaintOn(huge), EIntOverflow);
        EXPECT_EQ(Runs(huge), "0,1:ab | 2147483646,1:c");
    }
}

// Runs far outside the painted area are left out on the Qt canvas; what shows is the same.
TEST(TessarelLayoutQt, LeftOutRunsChangeNoPixel)
{
    QWidget parent;
    TTessarel label(&parent);
    label.SetParent(&parent);
    std::string caption;
    for (int i = 0; i < 400; ++i)
        caption += "a<b>b</b><i>f</i>\\frac{{1}{2}}";
    label.SetCaption(caption);
    const auto paint = [&](int width) {
        QImage image(width, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        label.PaintOn(canvas);
        return image;
    };
    paint(1); // the first painting call sizes the label
    const QImage narrow = paint(120);
    const QImage wide = paint(label.Width());
    EXPECT_EQ(narrow, wide.copy(0, 0, 120, 40));
    QImage shifted(120, 40, QImage::Format_ARGB32_Premultiplied);
    shifted.fill(Qt::white);
    {
        QPainter painter(&shifted);
        painter.translate(-2000, 0);
        TQtCanvas canvas(painter);
        label.PaintOn(canvas);
    }
    EXPECT_EQ(shifted, wide.copy(2000, 0, 120, 40));
}

} // namespace
