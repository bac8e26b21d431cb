// The UTF-8 caption beside the ANSI one: the same formulas (Russian, Latin, Greek in the
// Symbol face, tags, fractions, references), once as code page 1251 bytes and once as
// UTF-8, each on labels of its own, laid out only (the measuring canvas) and drawn into
// an image (the Qt canvas).
//
//   utf8_bench [--rounds=N] [--formulas=N]
//
// Every round runs both encodings of a mode once, in a new random order, in this one
// process; a run is one painting call of every label. The figure of a mode is the median
// over the rounds of the per-round ratio UTF-8 / ANSI.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Corpus.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

namespace {

using TLabels = std::vector<std::unique_ptr<TTessarel>>;

// Canvases for which no label keeps its layout (a canvas without a metrics key): every
// painting call walks the caption and draws it, the whole pass this benchmark compares,
// not a replay of a kept layout.
class TWalkMeasuringCanvas : public TMeasuringCanvas {
public:
    std::uint64_t MetricsKey() const override { return 0; }
};

class TWalkQtCanvas : public TQtCanvas {
public:
    using TQtCanvas::TQtCanvas;
    std::uint64_t MetricsKey() const override { return 0; }
};

TLabels MakeLabels(QWidget& parent, const std::vector<AnsiString>& formulas, bool utf8)
{
    TLabels labels;
    for (const AnsiString& formula : formulas) {
        auto label = std::make_unique<TTessarel>(&parent);
        label->Font().Assign(TFont()); // the platform's default font for both, not the host's
        label->SetTransparent(true);
        if (utf8)
            label->setMarkup(QString::fromStdString(AnsiToUtf8(formula, 1251)));
        else
            label->SetCaption(formula);
        labels.push_back(std::move(label));
    }
    return labels;
}

// One painting call of every label; seconds.
double LayoutRun(const TLabels& labels)
{
    TWalkMeasuringCanvas canvas;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& label : labels)
        label->PaintOn(canvas);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double PixelRun(const TLabels& labels, QImage& image)
{
    const auto start = std::chrono::steady_clock::now();
    for (const auto& label : labels) {
        QPainter painter(&image);
        TWalkQtCanvas canvas(painter);
        label->PaintOn(canvas);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rounds = 31;
    std::size_t formulaCount = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.starts_with("--rounds="))
            rounds = std::max(1, std::atoi(a.c_str() + 9));
        else if (a.starts_with("--formulas="))
            formulaCount = static_cast<std::size_t>(std::max(1, std::atoi(a.c_str() + 11)));
        else {
            std::fprintf(stderr, "usage: utf8_bench [--rounds=N] [--formulas=N]\n");
            return 2;
        }
    }
    static int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QWidget parent; // never shown

    const std::vector<AnsiString> formulas = MakeFormulas(formulaCount);
    std::size_t bytesAnsi = 0, bytesUtf8 = 0;
    for (const AnsiString& f : formulas) {
        bytesAnsi += f.size();
        bytesUtf8 += AnsiToUtf8(f, 1251).size();
    }
    const TLabels ansi = MakeLabels(parent, formulas, false);
    const TLabels utf8 = MakeLabels(parent, formulas, true);
    // Warm-up: every font and glyph the runs need is made before the clock runs; the
    // painting calls also give the labels the size of what they draw.
    LayoutRun(ansi);
    LayoutRun(utf8);
    int width = 1, height = 1;
    for (const TLabels* labels : {&ansi, &utf8})
        for (const auto& label : *labels) {
            width = std::max(width, label->Width());
            height = std::max(height, label->Height());
        }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    PixelRun(ansi, image);
    PixelRun(utf8, image);

    struct TMode {
        const char* Name;
        std::function<double(const TLabels&)> Run;
        std::vector<double> Ratios, Ansi, Utf8;
    };
    TMode modes[] = {
        {"layout only", [](const TLabels& labels) { return LayoutRun(labels); }, {}, {}, {}},
        {"with pixels", [&image](const TLabels& labels) { return PixelRun(labels, image); }, {}, {}, {}},
    };
    std::mt19937 random(20240517);
    for (int round = 0; round < rounds; ++round) {
        for (TMode& mode : modes) {
            const bool utf8First = random() % 2 == 1;
            double a = 0, u = 0;
            if (utf8First) {
                u = mode.Run(utf8);
                a = mode.Run(ansi);
            } else {
                a = mode.Run(ansi);
                u = mode.Run(utf8);
            }
            mode.Ansi.push_back(a);
            mode.Utf8.push_back(u);
            mode.Ratios.push_back(u / a);
        }
    }

    std::printf("UTF-8 captions against ANSI captions: %zu formulas (%zu bytes in code page 1251, %zu in UTF-8), "
                "%d rounds, image %dx%d\n\n",
                formulas.size(), bytesAnsi, bytesUtf8, rounds, width, height);
    std::printf("| mode | ANSI pass (median) | UTF-8 pass (median) | UTF-8 / ANSI (median of per-round ratios) | goal |\n");
    std::printf("|---|---|---|---|---|\n");
    bool met = true;
    for (const TMode& mode : modes) {
        const double ratio = Median(mode.Ratios);
        met = met && ratio <= 1.5;
        std::printf("| %s | %.1f us | %.1f us | %.3f | <= 1.5: %s |\n", mode.Name, Median(mode.Ansi) * 1e6 / formulas.size(),
                    Median(mode.Utf8) * 1e6 / formulas.size(), ratio, ratio <= 1.5 ? "met" : "NOT met");
    }
    std::printf("\nTimes are per formula (one painting call of one label).\n");
    return met ? 0 : 1;
}
