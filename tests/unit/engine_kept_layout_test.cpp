// The engine's kept layout: an unchanged caption replays it; a layout far larger than its
// caption is not kept, and the walk made again draws exactly what the kept one would.
#include <gtest/gtest.h>

#include <string>

#include "RecordingCanvas.h"
#include "tessarel/engine/Engine.h"

using namespace tessarel;

namespace {

// Adds whole units until the text holds at least the given number of bytes, so no tag is cut in
// half and the result may run over: 28-byte units asked for 614,400 bytes give 21,943 units,
// 614,404 bytes. An empty unit with a nonzero size would loop forever.
std::string Repeated(std::string_view unit, std::size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += unit;
    return out;
}

struct TDrawn {
    std::vector<std::string> Log;
    TFormulaExtents Extents;
    TFormulaBox Box;
};

// The canvas is new on each call, so the log holds this pass alone; the engine is the caller's, so
// whatever layout it keeps lives on from call to call.
TDrawn Draw(TFormulaEngine& engine, std::string_view caption, const TFormulaOptions& options)
{
    TRecordingCanvas canvas(6);
    TFont font;
    font.SetHeight(-11);
    engine.Draw(canvas, caption, TTextEncoding::teAnsi, font, options);
    return {canvas.Log, engine.Extents(), engine.Box()};
}

} // namespace

TEST(EngineKeptLayout, ReplayedOrWalkedAgainTheSame)
{
    struct TCase {
        const char* Name;
        std::string Caption;
        // 1 means the first pass walked and the other two replayed it; 3 means that no pass left a
        // layout to replay.
        std::uint64_t Walks; // after three passes
    };
    const TCase cases[] = {
        {"short", "E=mc<sup>2</sup> + \\frac{{1}{2}}", 1},
        {"long, few runs", Repeated("plain text ", 600 * 1024), 1},
        {"long, a run every 8 bytes", Repeated("<b>x</b>\\frac{{<i>a</i>}{b}}", 600 * 1024), 3},
    };
    for (const bool fine : {false, true}) {
        for (const TCase& c : cases) {
            TFormulaOptions options;
            options.Fine = fine;
            // A fresh engine for each case keeps one caption's layout and walk count out of the
            // next.
            TFormulaEngine engine;
            const TDrawn first = Draw(engine, c.Caption, options);
            for (int pass = 0; pass < 2; ++pass) {
                const TDrawn again = Draw(engine, c.Caption, options);
                EXPECT_EQ(again.Log, first.Log) << c.Name << " fine " << fine;
                EXPECT_EQ(again.Extents.ExtentX, first.Extents.ExtentX) << c.Name;
                EXPECT_EQ(again.Extents.BoxWidth, first.Extents.BoxWidth) << c.Name;
                EXPECT_EQ(again.Box.Right, first.Box.Right) << c.Name;
                EXPECT_EQ(again.Box.Bottom, first.Box.Bottom) << c.Name;
            }
            EXPECT_EQ(engine.Walks(), c.Walks) << c.Name << " fine " << fine;
            // A copy replays the layout it was given.
            TFormulaEngine copy = engine;
            EXPECT_EQ(Draw(copy, c.Caption, options).Log, first.Log) << c.Name;
            // The copy takes over the count along with the layout: a kept one stays at 1, one not
            // kept goes from 3 to 4.
            EXPECT_EQ(copy.Walks(), c.Walks + (c.Walks == 1 ? 0 : 1)) << c.Name;
        }
    }
}

// Every input of a pass is part of what the kept layout stands for.
TEST(EngineKeptLayout, AnyChangedInputWalksAgain)
{
    const std::string caption = "x<sup>2</sup><font color=\"#102030\">y</font>";
    TFormulaEngine engine;
    TRecordingCanvas canvas(6);
    TFont font;
    font.SetHeight(-11);
    TFormulaOptions options;
    engine.Draw(canvas, caption, TTextEncoding::teAnsi, font, options);
    std::uint64_t walks = engine.Walks();
    const auto expectWalk = [&](const char* what) {
        // Raises the expected count by one each time, so exactly one draw must stand between two
        // calls. The changes add up, and each draw differs from the one before in a single input.
        EXPECT_EQ(engine.Walks(), ++walks) << what;
    };
    engine.Draw(canvas, caption, TTextEncoding::teUtf8, font, options);
    expectWalk("encoding");
    options.HtmlColors = true;
    engine.Draw(canvas, caption, TTextEncoding::teUtf8, font, options);
    expectWalk("colour order");
    // The colour of the run follows the order.
    EXPECT_EQ(canvas.Texts.back().Font.Color(), RGB(0x10, 0x20, 0x30));
    options.Fine = true;
    engine.Draw(canvas, caption, TTextEncoding::teUtf8, font, options);
    expectWalk("typesetting");
    font.SetStyle(fsBold);
    engine.Draw(canvas, caption, TTextEncoding::teUtf8, font, options);
    expectWalk("font");
    TRecordingCanvas other(7);
    engine.Draw(other, caption, TTextEncoding::teUtf8, font, options);
    expectWalk("canvas metrics");
    engine.Draw(other, caption + " ", TTextEncoding::teUtf8, font, options);
    expectWalk("caption");
    // An equal caption in a new temporary string: the replay has to go by the text's content.
    engine.Draw(other, caption + " ", TTextEncoding::teUtf8, font, options);
    EXPECT_EQ(engine.Walks(), walks) << "nothing changed";
}
