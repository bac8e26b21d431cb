// Whole drawing passes of TTessarel over arbitrary bytes.
//
// Input: one byte of settings, then captions separated by NUL bytes. The captions become
// in turn the caption of one label, each followed by a painting call, so that whatever a
// pass leaves behind meets the next caption. The platform's errors (Exception) are
// expected results; anything else, or a sanitizer report, is a crash.
//
// On the recording canvas three things must also hold for every caption:
//   - the painting call draws what the same caption draws on a label that has never drawn
//     anything (no state leaks from one pass, or one caption, to the next);
//   - the measuring call that the caption change makes draws the same runs and bars;
//   - with AutoSize on and no error, the label takes the same size as that fresh label.
// On the Qt canvas the passes paint into a small image; a transparent label must paint
// the same pixels as a fresh one.
//
// Settings byte: bit 0 Qt canvas, bit 1 AutoSize off, bit 2 Layout centre (two passes per
// paint), bit 3 Transparent, bits 4-6 the label's font height (a table below), bit 7 the
// real measuring canvas in place of the recording one.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Printable.h"
#include "RecordingCanvas.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

QApplication* gApplication = nullptr; // reachable until exit: not a leak

constexpr std::int32_t kHeights[8] = {-11, -16, -8, 13, -1, 0, -200, -3000};

struct TSettings {
    bool QtCanvas, AutoSize, Centred, Transparent, RealMeasuring;
    std::int32_t Height;
};

struct TOutcome {
    std::vector<std::string> Drawn; // the "text" and "line" entries of the canvas log
    std::optional<std::string> Error;
    std::int32_t Width = 0, Height = 0;
};

std::vector<std::string> Drawing(const TRecordingCanvas& canvas)
{
    std::vector<std::string> drawn;
    for (const std::string& entry : canvas.Log)
        if (entry.rfind("fill ", 0) != 0)
            drawn.push_back(entry);
    return drawn;
}

class TLabelUnderTest {
public:
    explicit TLabelUnderTest(const TSettings& settings)
    {
        Label.SetParent(&Parent);
        Label.Font().Assign(TFont()); // the platform's default font, not the host widget's
        Label.Font().SetHeight(settings.Height);
        if (!settings.RealMeasuring) {
            auto measuring = std::make_unique<TRecordingCanvas>(6);
            Measuring = measuring.get();
            Label.SetMeasuringCanvas(std::move(measuring));
        }
        Label.SetAutoSize(settings.AutoSize);
        Label.SetTransparent(settings.Transparent);
        if (settings.Centred)
            Label.SetLayout(TTextLayout::tlCenter);
    }

    // The caption change with its measuring call; its error, if any.
    std::optional<std::string> SetCaption(std::string_view caption)
    {
        if (Measuring != nullptr)
            Measuring->Clear();
        try {
            Label.SetCaption(caption);
        } catch (const Exception& e) {
            return std::string(e.ClassName()) + ": " + e.Message();
        }
        return std::nullopt;
    }

    void Paint(TCanvas& canvas, std::optional<std::string>& error)
    {
        try {
            Label.PaintOn(canvas);
        } catch (const Exception& e) {
            error = std::string(e.ClassName()) + ": " + e.Message();
        }
    }

    TOutcome PaintRecorded()
    {
        TRecordingCanvas canvas(6);
        TOutcome outcome;
        Paint(canvas, outcome.Error);
        outcome.Drawn = Drawing(canvas);
        outcome.Width = Label.Width();
        outcome.Height = Label.Height();
        return outcome;
    }

    QWidget Parent;
    TTessarel Label{&Parent};
    TRecordingCanvas* Measuring = nullptr;
};

std::string Describe(const TOutcome& o)
{
    std::string out = o.Error ? "error " + *o.Error : "size " + std::to_string(o.Width) + "x" + std::to_string(o.Height);
    for (const std::string& d : o.Drawn)
        out += "\n    " + Printable(d);
    return out;
}

[[noreturn]] void Disagree(std::size_t index, std::string_view caption, const std::string& what)
{
    std::fprintf(stderr, "caption %zu \"%s\": %s\n", index, Printable(caption).c_str(), what.c_str());
    std::abort();
}

void CheckRecorded(const TSettings& settings, TLabelUnderTest& shared, std::size_t index, std::string_view caption)
{
    // (Setting the caption it already has measures nothing.)
    const bool changed = shared.Label.Caption() != caption;
    const auto measuringError = shared.SetCaption(caption);
    const std::vector<std::string> measured = shared.Measuring ? Drawing(*shared.Measuring) : std::vector<std::string>{};
    const TOutcome seen = shared.PaintRecorded();

    TLabelUnderTest fresh(settings);
    fresh.SetCaption(caption);
    const TOutcome expected = fresh.PaintRecorded();

    if (seen.Drawn != expected.Drawn || seen.Error != expected.Error)
        Disagree(index, caption, "after the earlier captions it draws\n  " + Describe(seen) +
                                     "\n  while a fresh label draws\n  " + Describe(expected));
    if (settings.AutoSize && !seen.Error && (seen.Width != expected.Width || seen.Height != expected.Height))
        Disagree(index, caption, "size differs from a fresh label's: " + Describe(seen) + " / " + Describe(expected));
    if (settings.AutoSize && shared.Measuring != nullptr && !settings.Centred && changed) {
        if (measured != seen.Drawn || measuringError != seen.Error)
            Disagree(index, caption,
                     "the measuring call drew other things than the painting call (" +
                         std::to_string(measured.size()) + " against " + std::to_string(seen.Drawn.size()) + ")");
    }
    if (settings.Centred && !seen.Error) {
        // Two passes per paint: the same picture twice.
        const std::size_t half = seen.Drawn.size() / 2;
        if (seen.Drawn.size() % 2 != 0 ||
            !std::equal(seen.Drawn.begin(), seen.Drawn.begin() + static_cast<std::ptrdiff_t>(half),
                        seen.Drawn.begin() + static_cast<std::ptrdiff_t>(half)))
            Disagree(index, caption, "the two passes of one paint differ:\n  " + Describe(seen));
    }
}

QImage PaintOnQt(TLabelUnderTest& label, std::string_view caption, std::optional<std::string>& error)
{
    label.SetCaption(caption);
    QImage image(48, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        label.Paint(canvas, error);
    }
    return image;
}

void CheckQt(const TSettings& settings, TLabelUnderTest& shared, std::size_t index, std::string_view caption)
{
    std::optional<std::string> error;
    const QImage seen = PaintOnQt(shared, caption, error);
    if (!settings.Transparent)
        return; // the fill takes the size the label had before the pass
    // A transparent label paints only what the pass draws: the same as a fresh label.
    TLabelUnderTest fresh(settings);
    std::optional<std::string> freshError;
    if (PaintOnQt(fresh, caption, freshError) != seen || freshError != error)
        Disagree(index, caption, "on the Qt canvas it paints other pixels (or errors: " + error.value_or("none") + " / " +
                                     freshError.value_or("none") + ") than on a fresh label");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    gApplication = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t bits = data[0];
    const TSettings settings{(bits & 1) != 0, (bits & 2) == 0, (bits & 4) != 0,
                             (bits & 8) != 0, (bits & 128) != 0, kHeights[(bits >> 4) & 7]};
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string_view> captions;
    for (std::size_t from = 0;;) {
        const std::size_t sep = rest.find('\0', from);
        captions.push_back(rest.substr(from, sep == std::string_view::npos ? std::string_view::npos : sep - from));
        if (sep == std::string_view::npos)
            break;
        from = sep + 1;
    }

    TLabelUnderTest label(settings);
    for (std::size_t i = 0; i < captions.size(); ++i) {
        if (settings.QtCanvas)
            CheckQt(settings, label, i, captions[i]);
        else
            CheckRecorded(settings, label, i, captions[i]);
    }
    return 0;
}
