// The label's drawing pass against what a user would pick instead: Pango markup, Qt rich
// text, and the floor of bare QPainter::drawText over the very runs the pass cuts.
//
//   tessarel_bench [--repetitions=N] [--filter=REGEX] [benchmark flags]
//                               runs every benchmark and prints the table
//   tessarel_bench --corpus     the formulas and their peer translations
//   tessarel_bench --check      the label's pixels against bare drawText of its runs
//   tessarel_bench --run=NAME --image=WxH [--iterations=N]
//                               one benchmark (formulas/pixels/ours, ...), as the table's
//                               runs start it; a fixed count of iterations for profiling
//
// Every benchmark runs in a process of its own (the program starts itself with --run=NAME),
// so that no contender works with the font caches another one has filled or thinned out.
// All lay out or draw the same captions in the same fonts (Liberation Sans for "MS Sans
// Serif", 11 pixels, 96 pixels per inch) into images of the same size.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Corpus.h"
#include "PeerMarkup.h"
#include "RunRecorder.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

namespace {

constexpr std::size_t kFormulaCount = 200;
constexpr int kBasePixelSize = 11;                     // the label's font: Height -11
constexpr const char* kBaseFamily = "Liberation Sans"; // what "MS Sans Serif" is drawn with
constexpr int kLongImageWidth = 1024;                  // long captions are drawn clipped to this

// ---- Workloads ------------------------------------------------------------------------

struct TWorkloadShape {
    const char* Key;   // the first part of a benchmark's name
    const char* Title; // the table's row title
    std::size_t Bytes; // 0: the corpus of formulas; else long captions of this size
    std::size_t Count; // how many different long captions, each drawn once a round
};

// Every size of long caption comes as 1 MB of different captions a round. Drawn over and
// over, one small caption would stay in the caches and, worse, the branch predictor
// would learn it by heart (a pass over the same 10 KB mispredicts a tenth as often as
// one over text it has not seen), which makes small captions look cheaper per byte than
// they are.
constexpr TWorkloadShape kWorkloads[] = {
    {"formulas", "200 formulas", 0, 0},
    {"10KB", "10 KB caption", 10 * 1024, 100},
    {"100KB", "100 KB caption", 100 * 1024, 10},
    {"1MB", "1 MB caption", 1024 * 1024, 1},
};

std::vector<AnsiString> Captions(const TWorkloadShape& shape)
{
    if (shape.Bytes == 0)
        return MakeFormulas(kFormulaCount);
    std::vector<AnsiString> captions;
    for (std::size_t i = 0; i < shape.Count; ++i)
        captions.push_back(MakeLongCaption(shape.Bytes, kCorpusSeed + static_cast<std::uint32_t>(i)));
    return captions;
}

// Captions a round: the times in the table are per caption.
double CaptionsPerRound(const TWorkloadShape& shape)
{
    return static_cast<double>(shape.Bytes == 0 ? kFormulaCount : shape.Count);
}

struct TWorkload {
    const TWorkloadShape* Shape = nullptr;
    std::vector<AnsiString> Captions;
    std::vector<std::unique_ptr<TTessarel>> Labels; // on the hidden parent
    std::vector<std::string> Pango;
    std::vector<QString> Html;
    std::unique_ptr<TFloor> Floor;
    std::size_t Bytes = 0;
    int ImageWidth = 1;
    int ImageHeight = 1;
};

QWidget* gParent = nullptr;

PangoFontDescription* BaseDescription()
{
    static PangoFontDescription* description = [] {
        PangoFontDescription* d = pango_font_description_from_string(kBaseFamily);
        pango_font_description_set_absolute_size(d, kBasePixelSize * PANGO_SCALE);
        return d;
    }();
    return description;
}

QFont BaseQFont()
{
    QFont font(QString::fromLatin1(kBaseFamily));
    font.setPixelSize(kBasePixelSize);
    return font;
}

// A Pango layout for drawing on cr at 96 pixels per inch, in the base font.
PangoLayout* NewPangoLayout(cairo_t* cr)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 96);
    pango_layout_context_changed(layout);
    pango_layout_set_font_description(layout, BaseDescription());
    return layout;
}

QTextDocument* NewDocument()
{
    auto* doc = new QTextDocument;
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(BaseQFont());
    return doc;
}

std::unique_ptr<TTessarel> NewLabel(const AnsiString& caption)
{
    auto label = std::make_unique<TTessarel>(gParent);
    label->SetParent(gParent);
    label->Font().Assign(TFont()); // the platform's default font, not the host widget's
    // The drawing pass alone: no background fill before it.
    label->SetTransparent(true);
    label->SetCaption(caption);
    return label;
}

// What a contender needs of a workload, and nothing more: each runs in a process of its own.
enum TNeeds { kLabels = 1, kFloor = 2, kPango = 4, kHtml = 8 };

std::unique_ptr<TWorkload> BuildWorkload(const TWorkloadShape& shape, int needs)
{
    auto w = std::make_unique<TWorkload>();
    w->Shape = &shape;
    w->Captions = Captions(shape);
    TRunRecorder recorder;
    for (const auto& caption : w->Captions) {
        w->Bytes += caption.size();
        if (needs & (kLabels | kFloor)) {
            std::unique_ptr<TTessarel> label = NewLabel(caption);
            if (needs & kFloor)
                label->PaintOn(recorder);
            w->Labels.push_back(std::move(label));
        }
        if (needs & (kPango | kHtml)) {
            TPeerMarkup peer = TranslateMarkup(caption);
            w->Html.push_back(QString::fromUtf8(peer.Html.data(), static_cast<qsizetype>(peer.Html.size())));
            w->Pango.push_back(std::move(peer.Pango));
        }
    }
    if (needs & kFloor)
        w->Floor = std::make_unique<TFloor>(recorder.Runs);
    return w;
}

// The image every contender draws a workload into: as large as the largest extent any of
// them lays a caption out to, so that nobody's drawing is cut off. A long caption is
// formulas of the corpus in a row, drawn clipped to kLongImageWidth at the corpus's height.
std::pair<int, int> ImageSizes(const TWorkloadShape& shape)
{
    const TWorkloadShape& corpus = kWorkloads[0];
    auto w = BuildWorkload(corpus, kLabels | kPango | kHtml);
    int width = 1, height = 1;
    TMeasuringCanvas measuring;
    for (const auto& label : w->Labels) {
        label->PaintOn(measuring);
        width = std::max(width, label->Width());
        height = std::max(height, label->Height());
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = NewPangoLayout(cr);
    std::unique_ptr<QTextDocument> doc(NewDocument());
    for (std::size_t i = 0; i < w->Captions.size(); ++i) {
        pango_layout_set_markup(layout, w->Pango[i].data(), static_cast<int>(w->Pango[i].size()));
        int pw = 0, ph = 0;
        pango_layout_get_pixel_size(layout, &pw, &ph);
        doc->setHtml(w->Html[i]);
        const QSizeF qs = doc->size();
        width = std::max({width, pw, static_cast<int>(qs.width() + 0.999)});
        height = std::max({height, ph, static_cast<int>(qs.height() + 0.999)});
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return {shape.Bytes == 0 ? width : kLongImageWidth, height};
}

QImage NewImage(const TWorkload& w)
{
    QImage image(w.ImageWidth, w.ImageHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

void Count(benchmark::State& state, const TWorkload& w)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.Bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * w.Captions.size()));
}

// ---- The contenders -------------------------------------------------------------------
// Each does one untimed round first, so that fonts and glyph caches are warm.

// One painting call of every label of the workload on canvas, per round.
void PaintRounds(benchmark::State& state, const TWorkload* w, TCanvas& canvas)
{
    const auto round = [&] {
        for (const auto& label : w->Labels)
            label->PaintOn(canvas);
    };
    round();
    for (auto _ : state)
        round();
    Count(state, *w);
}

void OursLayout(benchmark::State& state, const TWorkload* w)
{
    TMeasuringCanvas canvas;
    PaintRounds(state, w, canvas);
}

void OursPixels(benchmark::State& state, const TWorkload* w)
{
    QImage image = NewImage(*w);
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    PaintRounds(state, w, canvas);
}

void FloorPixels(benchmark::State& state, const TWorkload* w)
{
    QImage image = NewImage(*w);
    QPainter painter(&image);
    w->Floor->Draw(painter);
    for (auto _ : state)
        w->Floor->Draw(painter);
    Count(state, *w);
}

void PangoRound(benchmark::State& state, const TWorkload* w, bool pixels)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w->ImageWidth, w->ImageHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    PangoLayout* layout = NewPangoLayout(cr);
    const auto round = [&] {
        for (const auto& markup : w->Pango) {
            pango_layout_set_markup(layout, markup.data(), static_cast<int>(markup.size()));
            int width = 0, height = 0;
            pango_layout_get_pixel_size(layout, &width, &height);
            benchmark::DoNotOptimize(width);
            benchmark::DoNotOptimize(height);
            if (pixels) {
                cairo_move_to(cr, 0, 0);
                pango_cairo_show_layout(cr, layout);
            }
        }
        if (pixels)
            cairo_surface_flush(surface);
    };
    round();
    for (auto _ : state)
        round();
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    Count(state, *w);
}

void PangoLayoutOnly(benchmark::State& state, const TWorkload* w) { PangoRound(state, w, false); }
void PangoPixels(benchmark::State& state, const TWorkload* w) { PangoRound(state, w, true); }

void QtRound(benchmark::State& state, const TWorkload* w, bool pixels)
{
    std::unique_ptr<QTextDocument> doc(NewDocument());
    QImage image = NewImage(*w);
    QPainter painter(&image);
    const auto round = [&] {
        for (const auto& html : w->Html) {
            doc->setHtml(html);
            benchmark::DoNotOptimize(doc->size());
            if (pixels)
                doc->drawContents(&painter);
        }
    };
    round();
    for (auto _ : state)
        round();
    Count(state, *w);
}

void QtLayoutOnly(benchmark::State& state, const TWorkload* w) { QtRound(state, w, false); }
void QtPixels(benchmark::State& state, const TWorkload* w) { QtRound(state, w, true); }

struct TContender {
    const char* Mode; // "layout" or "pixels"
    const char* Who;  // "ours", "pango", "qt", "floor"
    void (*Run)(benchmark::State&, const TWorkload*);
    int Needs;
};

constexpr TContender kContenders[] = {
    {"layout", "ours", OursLayout, kLabels},     {"layout", "pango", PangoLayoutOnly, kPango},
    {"layout", "qt", QtLayoutOnly, kHtml},       {"pixels", "ours", OursPixels, kLabels},
    {"pixels", "pango", PangoPixels, kPango},    {"pixels", "qt", QtPixels, kHtml},
    {"pixels", "floor", FloorPixels, kFloor},
};

std::string BenchmarkName(const TWorkloadShape& shape, const TContender& c)
{
    return std::string(shape.Key) + "/" + c.Mode + "/" + c.Who;
}

bool IsPeer(const TContender& c) { return std::strcmp(c.Who, "pango") == 0 || std::strcmp(c.Who, "qt") == 0; }

// ---- One benchmark, in a child process -------------------------------------------------

// Shows Google Benchmark's usual lines on stderr and keeps the median CPU time.
class TCollector : public benchmark::ConsoleReporter {
public:
    TCollector() : ConsoleReporter(OO_None) {}

    std::optional<double> Seconds;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (median || single)
                Seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
        }
    }
};

int RunOne(const std::string& name, int repetitions, int iterations, int width, int height, int argc, char** argv)
{
    for (const auto& shape : kWorkloads) {
        for (const auto& c : kContenders) {
            if (BenchmarkName(shape, c) != name)
                continue;
            std::unique_ptr<TWorkload> w = BuildWorkload(shape, c.Needs);
            w->ImageWidth = width;
            w->ImageHeight = height;
            benchmark::Initialize(&argc, argv);
            auto* b = benchmark::RegisterBenchmark(name.c_str(), c.Run, w.get());
            b->Unit(shape.Bytes == 0 ? benchmark::kMicrosecond : benchmark::kMillisecond);
            // The peers take seconds over a long caption: one repetition tells enough there.
            const int reps = shape.Bytes != 0 && IsPeer(c) ? 1 : repetitions;
            if (reps > 1)
                b->Repetitions(reps)->ReportAggregatesOnly(true);
            if (iterations > 0)
                b->Iterations(iterations);
            TCollector collector;
            collector.SetOutputStream(&std::cerr);
            collector.SetErrorStream(&std::cerr);
            benchmark::RunSpecifiedBenchmarks(&collector);
            benchmark::Shutdown();
            if (!collector.Seconds)
                return 1;
            std::printf("result %s %.9e\n", name.c_str(), *collector.Seconds);
            return 0;
        }
    }
    std::fprintf(stderr, "no benchmark named %s\n", name.c_str());
    return 2;
}

// Every caption of the corpus and the 10 KB caption, drawn by the label on the Qt canvas
// and as its recorded runs and bars with nothing but QPainter::drawText and drawLine:
// the two pictures must be the same to the pixel, or the floor is no floor.
int Check()
{
    int captions = 0, differing = 0;
    for (const auto& shape : {kWorkloads[0], kWorkloads[1]}) { // 200 formulas, 1 MB of 10 KB captions
        const auto [width, height] = ImageSizes(shape);
        for (const auto& caption : Captions(shape)) {
            ++captions;
            const std::unique_ptr<TTessarel> label = NewLabel(caption);
            QImage ours(width, height, QImage::Format_ARGB32_Premultiplied);
            ours.fill(Qt::white);
            {
                QPainter painter(&ours);
                TQtCanvas canvas(painter);
                label->PaintOn(canvas);
            }
            TRunRecorder recorder;
            label->PaintOn(recorder);
            const TFloor floor(recorder.Runs, recorder.Lines);
            QImage bare(width, height, QImage::Format_ARGB32_Premultiplied);
            bare.fill(Qt::white);
            {
                QPainter painter(&bare);
                floor.DrawWithLines(painter);
            }
            if (ours == bare)
                continue;
            int pixels = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    pixels += ours.pixel(x, y) != bare.pixel(x, y);
            if (++differing <= 5)
                std::printf("differs in %d pixels: %s\n", pixels, AnsiToUtf8(caption.substr(0, 300), 1251).c_str());
        }
    }
    std::printf("%d of %d captions drawn exactly as bare drawText draws their runs\n", captions - differing,
                captions);
    return differing == 0 ? 0 : 1;
}

int PrintCorpus()
{
    for (const auto& f : MakeFormulas(kFormulaCount)) {
        const TPeerMarkup peer = TranslateMarkup(f);
        std::printf("ours:  %s\npango: %s\nhtml:  %s\n\n", AnsiToUtf8(f, 1251).c_str(), peer.Pango.c_str(),
                    peer.Html.c_str());
    }
    return 0;
}

// ---- The parent: every benchmark in turn, then the table --------------------------------

std::map<std::string, double> gResults; // CPU seconds per iteration

std::optional<double> Seconds(const std::string& name)
{
    auto it = gResults.find(name);
    if (it == gResults.end())
        return std::nullopt;
    return it->second;
}

std::optional<double> Ratio(const std::string& a, const std::string& b)
{
    auto x = Seconds(a), y = Seconds(b);
    if (!x || !y || *y <= 0)
        return std::nullopt;
    return *x / *y;
}

std::string FormatTime(double seconds)
{
    char buffer[32];
    if (seconds < 1e-6)
        std::snprintf(buffer, sizeof buffer, "%.1f ns", seconds * 1e9);
    else if (seconds < 1e-3)
        std::snprintf(buffer, sizeof buffer, "%.2f us", seconds * 1e6);
    else if (seconds < 1)
        std::snprintf(buffer, sizeof buffer, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(buffer, sizeof buffer, "%.2f s", seconds);
    return buffer;
}

std::string FormatOptionalTime(std::optional<double> seconds) { return seconds ? FormatTime(*seconds) : "-"; }

std::string FormatRatio(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b || *b <= 0)
        return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", *a / *b);
    return buffer;
}

struct TPeakMemory {
    long long Caption = 0, Layout = 0, Pixels = 0;
};

QStringList ChildArguments(const std::vector<std::string>& args)
{
    QStringList list;
    for (const auto& a : args)
        list << QString::fromStdString(a);
    return list;
}

// Runs the program (by default this one) with the arguments; its stdout, or nothing when
// it failed.
std::optional<QByteArray> RunChild(const QStringList& arguments, QString program = {})
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program.isEmpty() ? QCoreApplication::applicationFilePath() : program, arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    return child.readAllStandardOutput();
}

std::optional<TPeakMemory> MeasurePeakMemory()
{
    const auto out = RunChild({}, QCoreApplication::applicationDirPath() + QStringLiteral("/tessarel_peak_memory"));
    TPeakMemory m;
    if (!out || std::sscanf(out->constData(), "caption %lld layout %lld pixels %lld", &m.Caption, &m.Layout,
                            &m.Pixels) != 3)
        return std::nullopt;
    return m;
}

void PrintTable(int repetitions, const std::optional<TPeakMemory>& memory, const std::string& check, bool filtered)
{
    const std::string rule(110, '-');
    std::printf("\nTessarel against its peers: CPU time per caption (a formula of the corpus, or a long\n"
                "caption: a round draws 1 MB of different ones), median of %d repetitions, each benchmark\n"
                "in a process of its own\n",
                repetitions);
    std::printf("%s\n", rule.c_str());
    std::printf("%-28s %11s %11s %8s %11s %8s %11s %8s\n", "workload", "ours", "Pango", "/Pango", "Qt rich",
                "/Qt rich", "floor", "/floor");
    std::printf("%s\n", rule.c_str());
    for (const auto& shape : kWorkloads) {
        const double per = CaptionsPerRound(shape);
        for (const char* mode : {"layout", "pixels"}) {
            const std::string prefix = std::string(shape.Key) + "/" + mode + "/";
            auto get = [&](const char* who) -> std::optional<double> {
                auto s = Seconds(prefix + who);
                if (s)
                    *s /= per;
                return s;
            };
            const auto ours = get("ours"), pango = get("pango"), qt = get("qt"), floor = get("floor");
            if (!ours && !pango && !qt && !floor)
                continue;
            const std::string title = std::string(shape.Title) + (std::strcmp(mode, "layout") == 0 ? ", layout only" : ", with pixels");
            std::printf("%-28s %11s %11s %8s %11s %8s %11s %8s\n", title.c_str(), FormatOptionalTime(ours).c_str(),
                        FormatOptionalTime(pango).c_str(), FormatRatio(ours, pango).c_str(),
                        FormatOptionalTime(qt).c_str(), FormatRatio(ours, qt).c_str(),
                        FormatOptionalTime(floor).c_str(), FormatRatio(ours, floor).c_str());
        }
    }
    std::printf("%s\n", rule.c_str());
    std::printf("Peers over the long captions: one repetition. Long captions are drawn into a %d-pixel-wide\n"
                "image: ours skips what falls outside it, Qt clips the floor's runs to it, the peers lay out\n"
                "and draw it all.\n",
                kLongImageWidth);
    if (!check.empty())
        std::printf("Same pictures (--check): %s\n", check.c_str());

    std::printf("\nScaling of ours: CPU time per byte of caption\n");
    std::printf("%-28s %11s %11s %11s %15s\n", "", "10 KB", "100 KB", "1 MB", "1 MB / 10 KB");
    std::map<std::string, double> scaling;
    for (const char* mode : {"layout", "pixels"}) {
        std::vector<double> perByte;
        for (const auto& shape : kWorkloads) {
            if (shape.Bytes == 0)
                continue;
            if (auto s = Seconds(std::string(shape.Key) + "/" + mode + "/ours"))
                perByte.push_back(*s / CaptionsPerRound(shape) / static_cast<double>(shape.Bytes));
        }
        if (perByte.size() != 3)
            continue;
        scaling[mode] = perByte[2] / perByte[0];
        std::printf("%-28s %11s %11s %11s %15.3f\n", std::strcmp(mode, "layout") == 0 ? "layout only" : "with pixels",
                    FormatTime(perByte[0]).c_str(), FormatTime(perByte[1]).c_str(), FormatTime(perByte[2]).c_str(),
                    scaling[mode]);
    }

    if (memory) {
        std::printf("\nPeak heap of one pass over the 1 MB caption (%lld bytes), beyond the fonts and glyphs\n"
                    "already loaded (every allocation counted)\n",
                    memory->Caption);
        std::printf("  layout only: %lld bytes = %.6f x the caption\n", memory->Layout,
                    double(memory->Layout) / double(memory->Caption));
        std::printf("  with pixels: %lld bytes = %.6f x the caption\n", memory->Pixels,
                    double(memory->Pixels) / double(memory->Caption));
    } else {
        std::printf("\nPeak memory: not measured (%s)\n", filtered ? "only a part was asked for" : "tessarel_peak_memory failed");
    }

    struct TGoal {
        const char* Text;
        std::optional<double> Value;
        double Limit;
    };
    auto scale = [&](const char* mode) -> std::optional<double> {
        auto it = scaling.find(mode);
        return it == scaling.end() ? std::nullopt : std::optional<double>(it->second);
    };
    std::vector<TGoal> goals = {
        {"layout only <= 0.4 x Pango", Ratio("formulas/layout/ours", "formulas/layout/pango"), 0.4},
        {"layout only <= 0.4 x Qt rich text", Ratio("formulas/layout/ours", "formulas/layout/qt"), 0.4},
        {"with pixels <= 0.5 x Pango", Ratio("formulas/pixels/ours", "formulas/pixels/pango"), 0.5},
        {"with pixels <= 0.4 x Qt rich text", Ratio("formulas/pixels/ours", "formulas/pixels/qt"), 0.4},
        {"with pixels <= 1.2 x the bare drawText floor", Ratio("formulas/pixels/ours", "formulas/pixels/floor"), 1.2},
        {"time per byte 1 MB / 10 KB <= 1.3 (layout only)", scale("layout"), 1.3},
        {"time per byte 1 MB / 10 KB <= 1.3 (with pixels)", scale("pixels"), 1.3},
    };
    if (memory) {
        goals.push_back({"peak memory < 4 x caption (layout only)", double(memory->Layout) / double(memory->Caption), 4});
        goals.push_back({"peak memory < 4 x caption (with pixels)", double(memory->Pixels) / double(memory->Caption), 4});
    }
    std::printf("\nGoals (ratios on the %zu formulas unless said)\n", kFormulaCount);
    for (const auto& g : goals) {
        if (!g.Value)
            std::printf("  %-50s not measured\n", g.Text);
        else
            std::printf("  %-50s %7.3f  %s\n", g.Text, *g.Value, *g.Value <= g.Limit ? "met" : "NOT met");
    }
}

int RunAll(int repetitions, const std::string& filter, const std::vector<std::string>& passOn)
{
    const std::regex pattern(filter.empty() ? std::string(".*") : filter);
    for (const auto& shape : kWorkloads) {
        std::optional<std::pair<int, int>> size;
        for (const auto& c : kContenders) {
            const std::string name = BenchmarkName(shape, c);
            if (!std::regex_search(name, pattern))
                continue;
            if (!size)
                size = ImageSizes(shape);
            std::vector<std::string> args = {"--run=" + name, "--repetitions=" + std::to_string(repetitions),
                                             "--image=" + std::to_string(size->first) + "x" + std::to_string(size->second)};
            args.insert(args.end(), passOn.begin(), passOn.end());
            const auto out = RunChild(ChildArguments(args));
            double seconds = 0;
            char got[256] = {};
            if (!out || std::sscanf(out->constData(), "result %255s %lf", got, &seconds) != 2 || name != got) {
                std::fprintf(stderr, "%s failed\n", name.c_str());
                continue;
            }
            gResults[name] = seconds;
        }
    }
    std::optional<TPeakMemory> memory;
    std::string check;
    if (filter.empty()) {
        memory = MeasurePeakMemory();
        // Ours against bare drawText of the same runs, picture for picture.
        const auto out = RunChild({QStringLiteral("--check")});
        check = out ? QString::fromUtf8(*out).trimmed().split(QLatin1Char('\n')).last().toStdString()
                    : "the --check run found pictures that differ";
    }
    std::fflush(stderr);
    PrintTable(repetitions, memory, check, !filter.empty());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Never shown: the labels draw only where a benchmark asks them to.
    const auto parent = std::make_unique<QWidget>();
    gParent = parent.get();

    int repetitions = 5;
    int iterations = 0; // 0: as many as Google Benchmark finds it needs
    std::string run, filter;
    int width = 1, height = 1;
    std::vector<char*> benchArgs = {argv[0]};
    std::vector<std::string> passOn;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--corpus")
            return PrintCorpus();
        if (a == "--check")
            return Check();
        if (a.starts_with("--repetitions="))
            repetitions = std::max(1, std::atoi(a.c_str() + 14));
        else if (a.starts_with("--iterations="))
            iterations = std::max(0, std::atoi(a.c_str() + 13));
        else if (a.starts_with("--run="))
            run = a.substr(6);
        else if (a.starts_with("--filter="))
            filter = a.substr(9);
        else if (a.starts_with("--image="))
            std::sscanf(a.c_str() + 8, "%dx%d", &width, &height);
        else {
            benchArgs.push_back(argv[i]);
            passOn.push_back(a);
        }
    }
    if (!run.empty()) {
        int n = static_cast<int>(benchArgs.size());
        return RunOne(run, repetitions, iterations, width, height, n, benchArgs.data());
    }
    return RunAll(repetitions, filter, passOn);
}
