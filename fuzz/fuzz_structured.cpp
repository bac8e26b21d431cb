// The structured reading over arbitrary bytes, through the engine on the recording canvas.
//
// Input: one byte of settings (bit 0 UTF-8, bits 1-3 the font height from a table), then
// the caption. The platform's errors (Exception) are results; anything else, or a
// sanitizer report, is a crash. What must also hold:
//   - a fresh engine draws the caption exactly as one that drew it before (kept layout or
//     not), and fails with the same message;
//   - a structure error names an offset within the caption, and draws nothing;
//   - every drawn item that inks lies in the box the pass reports, and every construct
//     named to the canvas (radical, accent, delimiter) within it. The box holds ink: a run
//     without any (here: UTF-8 bytes that only ever continue a character, which the fixed
//     metrics count as no character) may stand anywhere, as blanks may on a real canvas.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RecordingCanvas.h"
#include "tessarel/engine/Engine.h"
#include "tessarel/engine/Structured.h"

using namespace tessarel;

namespace {

constexpr std::int32_t kHeights[8] = {-11, -16, -8, 13, -1, 0, -200, -3000};

struct TOutcome {
    std::vector<std::string> Log, PlainLog;
    std::vector<bool> Inks; // per line of PlainLog
    std::vector<TRect> Constructs;
    std::optional<std::string> Error;
    bool StructureError = false;
    TFormulaExtents Extents;
};

TOutcome Pass(TFormulaEngine& engine, std::string_view caption, TTextEncoding encoding, std::int32_t height)
{
    TRecordingCanvas canvas(6);
    canvas.KeepPlainLog = true;
    canvas.SetTextEncoding(encoding);
    TFont font;
    font.SetHeight(height);
    TFormulaOptions options;
    options.Structured = true;
    TOutcome out;
    try {
        engine.Draw(canvas, caption, encoding, font, options);
    } catch (const EStructureError& e) {
        out.Error = e.Message();
        out.StructureError = true;
    } catch (const Exception& e) {
        out.Error = e.Message();
    }
    out.Log = canvas.Log;
    out.PlainLog = canvas.PlainLog;
    // The plain log holds the texts in the order the canvas recorded them; a text inks on
    // the recording canvas exactly when it has an advance (its ink is its cell).
    std::size_t text = 0;
    for (const std::string& line : canvas.PlainLog) {
        const bool isText = line.starts_with("text ");
        out.Inks.push_back(!isText || (text < canvas.Texts.size() && canvas.Texts[text].End != canvas.Texts[text].X));
        text += isText;
    }
    for (const auto& c : canvas.Constructs)
        out.Constructs.push_back(c.Construct.Box);
    out.Extents = engine.Extents();
    return out;
}

[[noreturn]] void Disagree(const char* what)
{
    std::fprintf(stderr, "fuzz_structured: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const TTextEncoding encoding = (data[0] & 1) ? TTextEncoding::teUtf8 : TTextEncoding::teAnsi;
    const std::int32_t height = kHeights[(data[0] >> 1) & 7];
    const std::string_view caption(reinterpret_cast<const char*>(data + 1), size - 1);

    static TFormulaEngine used; // has drawn every earlier input
    const TOutcome first = Pass(used, caption, encoding, height);
    const TOutcome again = Pass(used, caption, encoding, height);
    TFormulaEngine fresh;
    const TOutcome alone = Pass(fresh, caption, encoding, height);
    if (first.Log != alone.Log || again.Log != alone.Log)
        Disagree("the caption draws otherwise after other captions or from the kept layout");
    if (first.Error != alone.Error || again.Error != alone.Error)
        Disagree("the caption fails otherwise after other captions or from the kept layout");
    if (alone.StructureError) {
        if (!alone.Log.empty())
            Disagree("a structure error drew something");
        const std::size_t at = alone.Error->rfind(" at ");
        if (at == std::string::npos || std::strtoull(alone.Error->c_str() + at + 4, nullptr, 10) > caption.size())
            Disagree("a structure error without an offset in the caption");
    }
    if (!alone.Error) {
        const long long w = alone.Extents.BoxWidth, h = alone.Extents.BoxHeight;
        for (std::size_t i = 0; i < alone.PlainLog.size(); ++i) {
            long long x = 0, y = 0;
            if (alone.Inks[i] && std::sscanf(alone.PlainLog[i].c_str(), "%*s %lld %lld", &x, &y) == 2 &&
                (x < -w || y < -h || x > 2 * w || y > 2 * h))
                Disagree("an item far outside the box of what was drawn");
        }
        for (const TRect& r : alone.Constructs)
            if (r.Left < -1 || r.Top < -1 || r.Right > w + 1 || r.Bottom > h + 1 || r.Left > r.Right || r.Top > r.Bottom)
                Disagree("a construct outside the box of what was drawn");
    }
    return 0;
}
