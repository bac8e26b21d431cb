// The limits of what a caption can ask for. A font larger than Qt can draw is drawn at
// the largest size Qt draws, while the layout keeps the requested font's metrics: the
// pen, the auto-size width and height move as if the glyphs were full size. Sizes and
// positions beyond 32 bits raise the platform's errors instead of wrapping round.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <optional>
#include <string>

#include "RecordingCanvas.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/rtl/Math.h"

using namespace tessarel;

namespace {

struct TOutcome {
    std::optional<std::string> Error; // "class: message"
    std::int32_t Width = 0, Height = 0;
};

// A label with the real measuring canvas; each caption is measured and then painted
// once, on the Qt canvas into an image or on the recording canvas.
class Limits : public ::testing::Test {
protected:
    Limits()
    {
        Label.SetParent(&Parent);
        Label.Font().SetName("Arial");
        Label.Font().SetHeight(-11);
    }

    TOutcome Draw(std::string_view caption, bool qt)
    {
        TOutcome outcome;
        try {
            Label.SetCaption(caption);
            if (qt) {
                QImage image(200, 40, QImage::Format_RGB32);
                image.fill(Qt::white);
                QPainter painter(&image);
                TQtCanvas canvas(painter);
                Label.PaintOn(canvas);
            } else {
                TRecordingCanvas canvas(6);
                Label.PaintOn(canvas);
            }
        } catch (const Exception& e) {
            outcome.Error = std::string(e.ClassName()) + ": " + e.Message();
        }
        outcome.Width = Label.Width();
        outcome.Height = Label.Height();
        return outcome;
    }

    // The width of "x" in Arial at a size in points, as Qt measures it.
    static std::int32_t WidthOfX(std::int32_t points)
    {
        TFont font;
        font.SetName("Arial");
        font.SetSize(points);
        return QtFont(font).Advance("x");
    }

    QWidget Parent;
    TTessarel Label{&Parent};
};

TEST_F(Limits, FontsBeyondTheLargestDrawnSizeKeepTheirMetrics)
{
    // 12288 points are 16384 pixels, the largest size Qt draws; the others lie beyond it.
    ASSERT_EQ(kMaxDrawPixelSize, 16384);
    const std::int32_t atLimit = WidthOfX(12288);
    for (const std::int32_t points : {12288, 24576, 100000, 1000000, 100000000}) {
        const std::string caption = "<font size=\"" + std::to_string(points) + "\">x";
        const TOutcome drawn = Draw(caption, true);
        ASSERT_FALSE(drawn.Error) << caption << ": " << *drawn.Error;
        // Wide as the requested font's "x", linear in the size...
        EXPECT_EQ(drawn.Width, WidthOfX(points)) << caption;
        EXPECT_NEAR(static_cast<double>(drawn.Width) / atLimit, points / 12288.0, points / 12288.0 * 0.01) << caption;
        // ...and high as its cell: 1.5 times the run's bottom, Y 1 plus the pixel height.
        const std::int32_t pixels = MulDiv(points, 96, 72);
        EXPECT_EQ(drawn.Height, Round(1.5L * (1 + static_cast<long double>(pixels)))) << caption;
    }
}

TEST_F(Limits, PositionsAndSizesBeyond32BitsRaise)
{
    struct {
        const char* caption;
        const char* error;
        bool qtOnly; // the recording canvas has fixed widths that stay small
    } cases[] = {
        // the font's Height would leave 32 bits
        {"<font size=\"2147483647\">x", "ERangeError: Range check error", false},
        {"<font size=\"-2147483648\">x", "ERangeError: Range check error", false},
        {"<font size=\"1610612736\">x", "ERangeError: Range check error", false},
        // Height -2147483647 fits; the run's bottom below Y 1 does not
        {"<font size=\"1610612735\">x", "EIntOverflow: Integer overflow", false},
        // each "W" fits, the four of them do not
        {"<font size=\"1000000000\">WWWW", "ERangeError: Range check error", true},
        // the pen after a run that fits, plus the next run that fits too
        {"<font size=\"1000000000\">W</font><font size=\"1000000000\">W</font>"
         "<font size=\"1000000000\">W</font>",
         "EIntOverflow: Integer overflow", true},
    };
    for (const auto& c : cases) {
        for (const bool qt : {false, true}) {
            if (c.qtOnly && !qt)
                continue;
            const TOutcome drawn = Draw(c.caption, qt);
            EXPECT_EQ(drawn.Error.value_or("no error"), c.error) << c.caption << (qt ? " on the Qt canvas" : "");
        }
    }
}

TEST_F(Limits, LabelDrawsNormallyAgainAfterAnOverflow)
{
    // Nothing of a failed pass stays behind: the next caption draws in the label's font.
    ASSERT_TRUE(Draw("<font size=\"1610612735\">x", true).Error);
    const TOutcome next = Draw("x", true);
    ASSERT_FALSE(next.Error) << *next.Error;
    EXPECT_EQ(next.Width, WidthOfX(8));
    EXPECT_EQ(next.Height, 18);
}

} // namespace
