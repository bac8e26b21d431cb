// typeset_bench: what the kept layout and fine typesetting cost, side by side.
//
//   typeset_bench [--rounds=N]
//
// Every round runs each contender once over the same 200 formulas (one label each, the
// label's default font, images 1024 x 64), in a new random order; a figure is the median
// over the rounds of the per-round ratio, with its minimum and maximum.
//
//   classic pass, fine pass   a drawing pass that walks the caption and paints, on a
//                             Qt canvas that keeps no layout
//   classic walk, fine walk   the same without pixels (a measuring canvas that keeps none)
//   structured pass, walk     the same in the structured reading (the Qt door's default),
//                             which sets these formulas exactly as the fine walk does
//   repaint                   a paint of an unchanged caption: the kept layout is drawn
//   caption change            a new caption and its paint, the paint drawing the layout of
//                             the measuring call; "no kept layout" walks twice, as every
//                             paint did before the layout was kept
//   repaint of a long caption an unchanged 1 MB and 10 KB caption, clipped to the image

#include <malloc.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Corpus.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

constexpr std::size_t kFormulaCount = 200;

// Canvases that promise nothing about their metrics: every pass on them walks.
class TUnkeyedQtCanvas : public TQtCanvas {
public:
    using TQtCanvas::TQtCanvas;
    std::uint64_t MetricsKey() const override { return 0; }
};

class TUnkeyedMeasuringCanvas : public TMeasuringCanvas {
public:
    std::uint64_t MetricsKey() const override { return 0; }
};

struct TLabels {
    QWidget Parent;
    std::vector<std::unique_ptr<TTessarel>> Labels;

    TLabels(const std::vector<AnsiString>& captions, TTypesetting typesetting, TSyntax syntax = TSyntax::sxClassic)
    {
        for (const AnsiString& caption : captions) {
            auto label = std::make_unique<TTessarel>(&Parent);
            label->SetParent(&Parent);
            label->SetTypesetting(typesetting);
            label->SetSyntax(syntax);
            label->SetCaption(caption);
            Labels.push_back(std::move(label));
        }
    }
};

// Heap in use (glibc's count, large blocks included).
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What a label keeps of a pass over a long caption: its layout, once the pass is over.
void ReportKeptLayout()
{
    const AnsiString caption = MakeLongCaption(1 << 20);
    for (const TTypesetting typesetting : {TTypesetting::tsClassic, TTypesetting::tsFine}) {
        // Fonts and Qt's caches first, with a label of its own.
        TLabels warm({caption}, typesetting);
        QWidget parent;
        const std::size_t before = HeapInUse();
        {
            TTessarel label(&parent);
            label.SetParent(&parent);
            label.SetTypesetting(typesetting);
            label.SetCaption(caption); // the measuring call walks and keeps the layout
            const std::size_t after = HeapInUse();
            std::printf("kept layout of a %zu-byte caption, %s: %zu bytes (%.1f x the caption)\n", caption.size(),
                        typesetting == TTypesetting::tsFine ? "fine" : "classic", after - before,
                        static_cast<double>(after - before) / static_cast<double>(caption.size()));
        }
    }
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int rounds = 41;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    QApplication app(argc, argv);

    const std::vector<AnsiString> formulas = MakeFormulas(kFormulaCount);
    const std::vector<AnsiString> others = MakeFormulas(kFormulaCount, kCorpusSeed + 1);
    TLabels classic(formulas, TTypesetting::tsClassic), fine(formulas, TTypesetting::tsFine);
    TLabels structured(formulas, TTypesetting::tsFine, TSyntax::sxStructured);
    TLabels changing(formulas, TTypesetting::tsClassic), changingUnkept(formulas, TTypesetting::tsClassic);
    TLabels longCaption({MakeLongCaption(1 << 20)}, TTypesetting::tsClassic);
    TLabels shortCaption({MakeLongCaption(10 << 10)}, TTypesetting::tsClassic);
    QImage image(1024, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);

    const auto paintAll = [&](TLabels& set, auto makeCanvas) {
        for (auto& label : set.Labels) {
            auto canvas = makeCanvas();
            label->PaintOn(*canvas);
        }
    };
    const auto onQt = [&] { return std::make_unique<TQtCanvas>(painter); };
    const auto onUnkeyedQt = [&] { return std::make_unique<TUnkeyedQtCanvas>(painter); };
    const auto onUnkeyedMeasuring = [] { return std::make_unique<TUnkeyedMeasuringCanvas>(); };
    bool flip = false, flipUnkept = false;
    const auto change = [&](TLabels& set, bool& flipped, auto makeCanvas) {
        flipped = !flipped;
        const auto& captions = flipped ? others : formulas;
        for (std::size_t i = 0; i < set.Labels.size(); ++i) {
            set.Labels[i]->SetCaption(captions[i]);
            auto canvas = makeCanvas();
            set.Labels[i]->PaintOn(*canvas);
        }
    };

    struct TContender {
        const char* Name;
        std::function<void()> Run;
        std::vector<double> Seconds;
    };
    std::vector<TContender> contenders = {
        {"classic pass", [&] { paintAll(classic, onUnkeyedQt); }, {}},
        {"fine pass", [&] { paintAll(fine, onUnkeyedQt); }, {}},
        {"classic walk", [&] { paintAll(classic, onUnkeyedMeasuring); }, {}},
        {"fine walk", [&] { paintAll(fine, onUnkeyedMeasuring); }, {}},
        {"structured pass", [&] { paintAll(structured, onUnkeyedQt); }, {}},
        {"structured walk", [&] { paintAll(structured, onUnkeyedMeasuring); }, {}},
        {"repaint", [&] { paintAll(classic, onQt); }, {}},
        {"caption change", [&] { change(changing, flip, onQt); }, {}},
        {"caption change, no kept layout", [&] { change(changingUnkept, flipUnkept, onUnkeyedQt); }, {}},
        {"repaint of a 1 MB caption", [&] { paintAll(longCaption, onQt); }, {}},
        {"repaint of a 10 KB caption", [&] { paintAll(shortCaption, onQt); }, {}},
    };
    // Warm the fonts and glyph caches.
    for (auto& c : contenders)
        c.Run();

    std::mt19937 random(std::random_device{}());
    std::vector<std::size_t> order(contenders.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (const std::size_t i : order) {
            const auto start = std::chrono::steady_clock::now();
            contenders[i].Run();
            contenders[i].Seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }

    const auto byName = [&](const char* name) -> const TContender& {
        for (const auto& c : contenders)
            if (std::strcmp(c.Name, name) == 0)
                return c;
        std::abort();
    };
    std::printf("%d rounds, %zu formulas a contender; median time a formula (us; a caption for the long ones):\n",
                rounds, kFormulaCount);
    for (const auto& c : contenders) {
        const bool one = std::strncmp(c.Name, "repaint of", 10) == 0;
        std::printf("  %-32s %8.2f\n", c.Name, Median(c.Seconds) * 1e6 / (one ? 1 : kFormulaCount));
    }
    struct {
        const char *What, *Over, *Under;
        double Goal;
    } ratios[] = {
        {"fine pass / classic pass", "fine pass", "classic pass", 1.3},
        {"fine walk / classic walk", "fine walk", "classic walk", 1.3},
        {"structured pass / fine pass", "structured pass", "fine pass", 0},
        {"structured walk / fine walk", "structured walk", "fine walk", 0},
        {"repaint / classic pass", "repaint", "classic pass", 0},
        {"caption change / without kept layout", "caption change", "caption change, no kept layout", 0},
        {"repaint 1 MB / repaint 10 KB caption", "repaint of a 1 MB caption", "repaint of a 10 KB caption", 0},
    };
    std::printf("ratios (median of per-round ratios, min-max):\n");
    for (const auto& r : ratios) {
        const auto& over = byName(r.Over).Seconds;
        const auto& under = byName(r.Under).Seconds;
        std::vector<double> perRound;
        for (std::size_t i = 0; i < over.size(); ++i)
            perRound.push_back(over[i] / under[i]);
        const double median = Median(perRound);
        std::printf("  %-40s %.3f  (%.3f-%.3f)", r.What, median, *std::min_element(perRound.begin(), perRound.end()),
                    *std::max_element(perRound.begin(), perRound.end()));
        if (r.Goal > 0)
            std::printf("  goal <= %.2f: %s", r.Goal, median <= r.Goal ? "met" : "NOT met");
        std::printf("\n");
    }
    ReportKeptLayout();
    return 0;
}
