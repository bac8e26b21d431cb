// Inputs the fuzz targets (fuzz/) found faults with, kept so that the faults stay mended.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RecordingCanvas.h"
#include "tessarel/engine/Engine.h"
#include "tessarel/forms/IniFiles.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

namespace {

// fuzz_inifile: a sample holding a byte that cp1251 leaves undefined (0x98) came back
// from the combo box as "?": the program shows samples as Unicode and converts them back
// at the save, and the way back had no byte for the character the way in had made of it.
// Every byte must survive that round trip, so that a save never changes a sample the
// user did not touch.
TEST(FuzzRegressions, EveryByteSurvivesTheComboBox)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    for (const int codePage : {1251, 1252, 1253})
        EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all, codePage), codePage), all) << codePage;
}

TEST(FuzzRegressions, SampleWithAnUndefinedByteIsSavedAsItWasRead)
{
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("tessarel-fuzz-regression-" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/test.ini";
    const std::string sample = "\x98te\x8f\xd9+<b>x</b>";
    std::ofstream(path, std::ios::binary) << "[test]\ns0=" << sample << "\n";

    std::vector<std::string> shown; // what the combo box holds
    {
        TIniFile ini(path);
        for (int n = 0; ini.ValueExists("test", "s" + std::to_string(n)); ++n)
            shown.push_back(AnsiToUtf8(ini.ReadString("test", "s" + std::to_string(n), ""), 1251));
    }
    {
        TIniFile ini(path);
        ini.EraseSection("test");
        for (std::size_t n = 0; n < shown.size(); ++n)
            ini.WriteString("test", "s" + std::to_string(n), Utf8ToAnsi(shown[n], 1251));
        ini.UpdateFile();
    }
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("test", "s0", "missing"), sample);
    std::filesystem::remove_all(dir);
}

// fuzz_inifile: in a file whose first line ends with a lone CR, the key a save wrote
// (ending with that CR) stood in front of a blank line ending with LF; read back, the two
// made one CRLF, so every save of the same list dropped one blank line.
TEST(FuzzRegressions, SavingTheSameListAgainKeepsTheBlankLines)
{
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("tessarel-fuzz-blank-" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/test.ini";
    std::ofstream(path, std::ios::binary) << "[other]\rk=v\r[test]\ns0=a\n\n\n[next]\nx=y\n";

    const auto save = [&path] {
        TIniFile ini(path);
        const std::string value = ini.ReadString("test", "s0", "missing");
        ini.EraseSection("test");
        ini.WriteString("test", "s0", value);
        ini.UpdateFile();
    };
    const auto read = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    save();
    const std::string first = read();
    EXPECT_NE(first.find("\n\n[next]"), std::string::npos) << first; // the blank lines stay apart
    for (int i = 0; i < 3; ++i) {
        save();
        EXPECT_EQ(read(), first);
    }
    EXPECT_EQ(TIniFile(path).ReadString("test", "s0", "missing"), "a");
    EXPECT_EQ(TIniFile(path).ReadString("next", "x", "missing"), "y");
    std::filesystem::remove_all(dir);
}

// fuzz_structured: bytes that only ever continue a UTF-8 character, in a superscript at
// 3000 pixels. The fixed metrics count them as no character, so on the recording canvas the
// run has no advance and no ink, and stands high above a box of 1 x 1 that holds nothing;
// the target took that for an item outside the box. With real faces each byte draws a
// replacement glyph, and the box must hold their ink. Runs of the structured reading
// measured as the Qt canvas measures them, their ink each within the box.
class TRunRecordingCanvas : public TMeasuringCanvas {
public:
    struct TRun {
        std::int32_t X, Y;
        std::string Text;
        TFont Font;
    };
    std::vector<TRun> Runs;
    bool MayShow(std::int64_t, std::int64_t, std::int64_t, std::int64_t) const override { return true; }

protected:
    void DoTextOutMeasured(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t) override
    {
        Runs.push_back({x, y, std::string(text), Font()});
    }
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override
    {
        Runs.push_back({x, y, std::string(text), Font()});
        return TMeasuringCanvas::DoTextOut(x, y, text);
    }
};

TEST(FuzzRegressions, InvalidUtf8InksWithinTheBox)
{
    const std::string continuations(42, '\x9c');
    const std::string captions[] = {"<sup>" + continuations, "x<sup>" + continuations + "</sup>y",
                                    "\\frac{{\xe2\x82}{\xc0\x80}}"};
    TFormulaOptions structured;
    structured.Structured = true;
    for (const std::int32_t height : {-20, -3000}) {
        for (const std::string& caption : captions) {
            SCOPED_TRACE(std::to_string(height) + " " + caption);
            TRunRecordingCanvas canvas;
            canvas.SetTextEncoding(TTextEncoding::teUtf8);
            TFont font;
            font.SetHeight(height);
            TFormulaEngine engine;
            engine.Draw(canvas, caption, TTextEncoding::teUtf8, font, structured);
            const TFormulaExtents& box = engine.Extents();
            ASSERT_FALSE(canvas.Runs.empty());
            for (const TRunRecordingCanvas::TRun& run : canvas.Runs) {
                canvas.Font().Assign(run.Font);
                const TRect ink = canvas.InkBounds(run.Text, canvas.TextWidth(run.Text));
                EXPECT_TRUE(ink.Right > ink.Left && ink.Bottom > ink.Top) << "no ink at " << run.X << " " << run.Y;
                EXPECT_TRUE(run.X + ink.Left >= 0 && run.Y + ink.Top >= 0 && run.X + ink.Right <= box.BoxWidth &&
                            run.Y + ink.Bottom <= box.BoxHeight)
                    << "ink " << run.X + ink.Left << " " << run.Y + ink.Top << " " << run.X + ink.Right << " "
                    << run.Y + ink.Bottom << " outside " << box.BoxWidth << " x " << box.BoxHeight;
            }
        }
    }
}

} // namespace
