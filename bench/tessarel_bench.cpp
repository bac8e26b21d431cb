// The label's drawing pass against what a user would pick instead: Pango markup, Qt rich
// text, and the floor of bare QPainter::drawText over the very runs the pass cuts.
//
//   tessarel_bench [benchmark flags]   runs every benchmark and prints the table
//   tessarel_bench --peak-memory       one pass over the 1 MB caption, peak memory
//   tessarel_bench --corpus            the formulas and their peer translations
//
// Every benchmark draws or lays out the same captions in the same fonts (Liberation Sans
// for "MS Sans Serif", 11 pixels, 96 pixels per inch) into images of the same size.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTextDocument>
#include <QWidget>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Corpus.h"
#include "PeerMarkup.h"
#include "RunRecorder.h"
#include "component/Tessarel.h"
#include "qt/QtCanvas.h"
#include "rtl/CodePage.h"

namespace {

constexpr std::size_t kFormulaCount = 200;
constexpr int kBasePixelSize = 11;             // the label's font: Height -11
constexpr const char* kBaseFamily = "Liberation Sans"; // what "MS Sans Serif" is drawn with
constexpr int kLongImageWidth = 1024;          // long captions are drawn clipped to this

// ---- Workloads ------------------------------------------------------------------------

struct TWorkload {
    std::string Key;   // benchmark name prefix
    std::string Title; // row title of the table
    bool PerFormula;   // times are per caption of a corpus (else per whole caption)
    std::vector<AnsiString> Captions;
    std::vector<TTessarel*> Labels; // owned by the hidden parent
    std::vector<std::string> Pango;
    std::vector<QString> Html;
    std::unique_ptr<TFloor> Floor;
    std::size_t Bytes = 0;
    int ImageWidth = 1;
    int ImageHeight = 1;
};

QWidget* gParent = nullptr;
std::vector<std::unique_ptr<TWorkload>> gWorkloads;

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

TTessarel* NewLabel(const AnsiString& caption)
{
    auto* label = new TTessarel(gParent);
    label->SetParent(gParent);
    // The drawing pass alone: no background fill before it.
    label->SetTransparent(true);
    label->SetCaption(caption);
    return label;
}

// Widens width and height to the largest extents Pango and Qt rich text lay the captions out to.
void PeerExtents(const TWorkload& w, int& width, int& height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = NewPangoLayout(cr);
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(BaseQFont());
    for (std::size_t i = 0; i < w.Captions.size(); ++i) {
        pango_layout_set_markup(layout, w.Pango[i].data(), static_cast<int>(w.Pango[i].size()));
        int pw = 0, ph = 0;
        pango_layout_get_pixel_size(layout, &pw, &ph);
        doc.setHtml(w.Html[i]);
        const QSizeF qs = doc.size();
        width = std::max({width, pw, static_cast<int>(qs.width() + 0.999)});
        height = std::max({height, ph, static_cast<int>(qs.height() + 0.999)});
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

std::unique_ptr<TWorkload> MakeWorkload(std::string key, std::string title, bool perFormula,
                                        std::vector<AnsiString> captions)
{
    auto w = std::make_unique<TWorkload>();
    w->Key = std::move(key);
    w->Title = std::move(title);
    w->PerFormula = perFormula;
    w->Captions = std::move(captions);

    TRunRecorder recorder;
    int width = 1, height = 1;
    for (const auto& caption : w->Captions) {
        w->Bytes += caption.size();
        TTessarel* label = NewLabel(caption);
        label->PaintOn(recorder);
        width = std::max(width, label->Width());
        height = std::max(height, label->Height());
        w->Labels.push_back(label);
        TPeerMarkup peer = TranslateMarkup(caption);
        w->Html.push_back(QString::fromUtf8(peer.Html.data(), static_cast<qsizetype>(peer.Html.size())));
        w->Pango.push_back(std::move(peer.Pango));
    }
    w->Floor = std::make_unique<TFloor>(recorder.Runs);

    // The peers' own extents count too, so that nobody's drawing is cut off. A long caption
    // is formulas of the corpus in a row, drawn clipped: it takes the corpus's height.
    if (perFormula)
        PeerExtents(*w, width, height);
    w->ImageWidth = perFormula ? width : std::min(width, kLongImageWidth);
    w->ImageHeight = height;
    return w;
}

void MakeWorkloads()
{
    gWorkloads.push_back(MakeWorkload("formulas", std::to_string(kFormulaCount) + " formulas", true,
                                      MakeFormulas(kFormulaCount)));
    struct TLong {
        std::size_t bytes;
        const char* key;
        const char* title;
    };
    for (const TLong& l : {TLong{10 * 1024, "10KB", "10 KB caption"}, TLong{100 * 1024, "100KB", "100 KB caption"},
                           TLong{1024 * 1024, "1MB", "1 MB caption"}})
    {
        gWorkloads.push_back(MakeWorkload(l.key, l.title, false, {MakeLongCaption(l.bytes)}));
        gWorkloads.back()->ImageHeight = std::max(gWorkloads.back()->ImageHeight, gWorkloads.front()->ImageHeight);
    }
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

// ---- The benchmarks -------------------------------------------------------------------

void OursLayout(benchmark::State& state, const TWorkload* w)
{
    TMeasuringCanvas canvas;
    for (auto _ : state)
        for (TTessarel* label : w->Labels)
            label->PaintOn(canvas);
    Count(state, *w);
}

void OursPixels(benchmark::State& state, const TWorkload* w)
{
    QImage image = NewImage(*w);
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    for (auto _ : state)
        for (TTessarel* label : w->Labels)
            label->PaintOn(canvas);
    Count(state, *w);
}

void FloorPixels(benchmark::State& state, const TWorkload* w)
{
    QImage image = NewImage(*w);
    QPainter painter(&image);
    for (auto _ : state)
        w->Floor->Draw(painter);
    Count(state, *w);
}

void PangoLayoutOnly(benchmark::State& state, const TWorkload* w)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w->ImageWidth, w->ImageHeight);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = NewPangoLayout(cr);
    for (auto _ : state) {
        for (const auto& markup : w->Pango) {
            pango_layout_set_markup(layout, markup.data(), static_cast<int>(markup.size()));
            int width = 0, height = 0;
            pango_layout_get_pixel_size(layout, &width, &height);
            benchmark::DoNotOptimize(width);
            benchmark::DoNotOptimize(height);
        }
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    Count(state, *w);
}

void PangoPixels(benchmark::State& state, const TWorkload* w)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w->ImageWidth, w->ImageHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    PangoLayout* layout = NewPangoLayout(cr);
    for (auto _ : state) {
        for (const auto& markup : w->Pango) {
            pango_layout_set_markup(layout, markup.data(), static_cast<int>(markup.size()));
            int width = 0, height = 0;
            pango_layout_get_pixel_size(layout, &width, &height);
            benchmark::DoNotOptimize(width);
            cairo_move_to(cr, 0, 0);
            pango_cairo_show_layout(cr, layout);
        }
        cairo_surface_flush(surface);
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    Count(state, *w);
}

QTextDocument* NewDocument()
{
    auto* doc = new QTextDocument;
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(BaseQFont());
    return doc;
}

void QtLayoutOnly(benchmark::State& state, const TWorkload* w)
{
    std::unique_ptr<QTextDocument> doc(NewDocument());
    for (auto _ : state) {
        for (const auto& html : w->Html) {
            doc->setHtml(html);
            benchmark::DoNotOptimize(doc->size());
        }
    }
    Count(state, *w);
}

void QtPixels(benchmark::State& state, const TWorkload* w)
{
    std::unique_ptr<QTextDocument> doc(NewDocument());
    QImage image = NewImage(*w);
    QPainter painter(&image);
    for (auto _ : state) {
        for (const auto& html : w->Html) {
            doc->setHtml(html);
            benchmark::DoNotOptimize(doc->size());
            doc->drawContents(&painter);
        }
    }
    Count(state, *w);
}

// ---- Results and the table ------------------------------------------------------------

struct TResult {
    double Seconds = 0; // CPU time of one iteration
};
std::map<std::string, TResult> gResults;

// Shows Google Benchmark's usual lines and keeps the median of every benchmark.
class TCollector : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single)
                continue;
            const double perIteration = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            gResults[run.run_name.function_name] = {perIteration};
        }
    }
};

std::optional<double> Seconds(const std::string& name)
{
    auto it = gResults.find(name);
    if (it == gResults.end())
        return std::nullopt;
    return it->second.Seconds;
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

std::optional<TPeakMemory> MeasurePeakMemoryInChild()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak-memory")});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return std::nullopt;
    TPeakMemory m;
    const QByteArray out = child.readAllStandardOutput();
    if (std::sscanf(out.constData(), "caption %lld layout %lld pixels %lld", &m.Caption, &m.Layout, &m.Pixels) != 3)
        return std::nullopt;
    return m;
}

void PrintTable(int repetitions, const std::optional<TPeakMemory>& memory)
{
    const char* rule = "-----------------------------------------------------------------------------------------------"
                       "------------------";
    std::printf("\nTessarel against its peers: CPU time per caption, median of %d repetition%s\n", repetitions,
                repetitions == 1 ? "" : "s");
    std::printf("%s\n", rule);
    std::printf("%-28s %11s %11s %8s %11s %8s %11s %8s\n", "workload", "ours", "Pango", "/Pango", "Qt rich",
                "/Qt rich", "floor", "/floor");
    std::printf("%s\n", rule);
    for (const auto& w : gWorkloads) {
        for (const char* mode : {"layout", "pixels"}) {
            const std::string prefix = w->Key + "/" + mode + "/";
            const double per = w->PerFormula ? static_cast<double>(w->Captions.size()) : 1.0;
            auto get = [&](const char* who) -> std::optional<double> {
                auto s = Seconds(prefix + who);
                if (s)
                    *s /= per;
                return s;
            };
            const auto ours = get("ours"), pango = get("pango"), qt = get("qt"), floor = get("floor");
            if (!ours)
                continue;
            const std::string title =
                w->Title + (std::string(mode) == "layout" ? ", layout only" : ", with pixels");
            std::printf("%-28s %11s %11s %8s %11s %8s %11s %8s\n", title.c_str(), FormatTime(*ours).c_str(),
                        pango ? FormatTime(*pango).c_str() : "-", FormatRatio(ours, pango).c_str(),
                        qt ? FormatTime(*qt).c_str() : "-", FormatRatio(ours, qt).c_str(),
                        floor ? FormatTime(*floor).c_str() : "-", FormatRatio(ours, floor).c_str());
        }
    }
    std::printf("%s\n", rule);

    std::printf("\nScaling of ours: CPU time per byte of caption\n");
    std::printf("%-28s %11s %11s %11s %18s\n", "", "10 KB", "100 KB", "1 MB", "largest/smallest");
    for (const char* mode : {"layout", "pixels"}) {
        std::vector<double> perByte;
        for (const auto& w : gWorkloads) {
            if (w->PerFormula)
                continue;
            if (auto s = Seconds(w->Key + "/" + mode + "/ours"))
                perByte.push_back(*s / static_cast<double>(w->Bytes));
        }
        if (perByte.size() != 3)
            continue;
        const auto [lo, hi] = std::minmax_element(perByte.begin(), perByte.end());
        std::printf("%-28s %11s %11s %11s %18.3f\n", std::string(mode) == "layout" ? "layout only" : "with pixels",
                    FormatTime(perByte[0]).c_str(), FormatTime(perByte[1]).c_str(), FormatTime(perByte[2]).c_str(),
                    *hi / *lo);
    }

    if (memory) {
        std::printf("\nPeak memory of one pass over the 1 MB caption (%lld bytes), beyond the fonts\n",
                    memory->Caption);
        std::printf("  layout only: %.2f MB = %.2f x the caption\n", memory->Layout / 1048576.0,
                    double(memory->Layout) / double(memory->Caption));
        std::printf("  with pixels: %.2f MB = %.2f x the caption\n", memory->Pixels / 1048576.0,
                    double(memory->Pixels) / double(memory->Caption));
    } else {
        std::printf("\nPeak memory: not measured (the --peak-memory run failed)\n");
    }

    // The goals, from the figures above.
    auto ratio = [](const std::string& a, const std::string& b) -> std::optional<double> {
        auto x = Seconds(a), y = Seconds(b);
        if (!x || !y || *y <= 0)
            return std::nullopt;
        return *x / *y;
    };
    struct TGoal {
        const char* text;
        std::optional<double> value;
        double limit;
    };
    std::vector<TGoal> goals = {
        {"layout only <= 0.4 x Pango", ratio("formulas/layout/ours", "formulas/layout/pango"), 0.4},
        {"layout only <= 0.4 x Qt rich text", ratio("formulas/layout/ours", "formulas/layout/qt"), 0.4},
        {"with pixels <= 0.5 x Pango", ratio("formulas/pixels/ours", "formulas/pixels/pango"), 0.5},
        {"with pixels <= 0.4 x Qt rich text", ratio("formulas/pixels/ours", "formulas/pixels/qt"), 0.4},
        {"with pixels <= 1.2 x the drawText floor", ratio("formulas/pixels/ours", "formulas/pixels/floor"), 1.2},
    };
    for (const char* mode : {"layout", "pixels"}) {
        auto small = Seconds(std::string("10KB/") + mode + "/ours"), mid = Seconds(std::string("100KB/") + mode + "/ours"),
             large = Seconds(std::string("1MB/") + mode + "/ours");
        std::optional<double> spread;
        if (small && mid && large) {
            const double a = *small / 10240, b = *mid / 102400, c = *large / 1048576;
            spread = std::max({a, b, c}) / std::min({a, b, c});
        }
        goals.push_back({std::string(mode) == "layout" ? "time per byte within 1.3x (layout only)"
                                                       : "time per byte within 1.3x (with pixels)",
                         spread, 1.3});
    }
    if (memory) {
        goals.push_back({"peak memory < 4 x caption (layout only)", double(memory->Layout) / double(memory->Caption), 4});
        goals.push_back({"peak memory < 4 x caption (with pixels)", double(memory->Pixels) / double(memory->Caption), 4});
    }
    std::printf("\nGoals (on the %zu formulas unless said)\n", kFormulaCount);
    for (const auto& g : goals) {
        if (!g.value)
            std::printf("  %-45s not measured\n", g.text);
        else
            std::printf("  %-45s %7.3f  %s\n", g.text, *g.value, *g.value <= g.limit ? "met" : "NOT met");
    }
}

// ---- Peak memory ----------------------------------------------------------------------

long long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atoll(line.c_str() + n + 1);
    return -1;
}

// Starts the peak resident size afresh at the current one; false where the kernel cannot.
bool ResetPeak()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

// The growth of the peak resident size during fn, in bytes.
template <typename Fn> long long PeakGrowth(Fn&& fn)
{
    if (!ResetPeak()) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        fn();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        return (after.ru_maxrss - before.ru_maxrss) * 1024LL;
    }
    const long long base = StatusKilobytes("VmRSS");
    fn();
    return (StatusKilobytes("VmHWM") - base) * 1024LL;
}

int PeakMemory()
{
    // The fonts and Qt's glyph caches are loaded by passes over the formulas, whose text
    // and fonts the long caption repeats; what a pass over the caption adds beyond them is
    // the pass's own memory.
    const std::vector<AnsiString> formulas = MakeFormulas(kFormulaCount);
    QImage image(kLongImageWidth, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        TMeasuringCanvas measuring;
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        for (const auto& f : formulas) {
            TTessarel* label = NewLabel(f);
            label->PaintOn(measuring);
            label->PaintOn(canvas);
            delete label;
        }
    }
    const AnsiString caption = MakeLongCaption(1024 * 1024);
    TTessarel* label = new TTessarel(gParent);
    label->SetParent(gParent);
    label->SetTransparent(true);
    label->SetAutoSize(false); // no measuring call when the caption is set
    label->SetCaption(caption);
    label->SetAutoSize(true);

    TMeasuringCanvas measuring;
    const long long layout = PeakGrowth([&] { label->PaintOn(measuring); });
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    const long long pixels = PeakGrowth([&] { label->PaintOn(canvas); });
    std::printf("caption %zu layout %lld pixels %lld\n", caption.size(), std::max(0LL, layout), std::max(0LL, pixels));
    return 0;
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

void Register(const std::string& name, void (*fn)(benchmark::State&, const TWorkload*), const TWorkload* w,
              int repetitions)
{
    auto* b = benchmark::RegisterBenchmark(name.c_str(), fn, w);
    b->Unit(w->PerFormula ? benchmark::kMicrosecond : benchmark::kMillisecond);
    if (repetitions > 1)
        b->Repetitions(repetitions)->ReportAggregatesOnly(true);
    if (!w->PerFormula && w->Bytes >= 1024 * 1024)
        b->MinTime(1.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gParent = new QWidget; // never shown: the labels draw only where a benchmark asks
    struct TCleanup {
        ~TCleanup() { delete gParent; }
    } cleanup;

    int repetitions = 5;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peak-memory") == 0)
            return PeakMemory();
        if (std::strcmp(argv[i], "--corpus") == 0)
            return PrintCorpus();
        if (std::strncmp(argv[i], "--repetitions=", 14) == 0) {
            repetitions = std::max(1, std::atoi(argv[i] + 14));
            continue;
        }
        args.push_back(argv[i]);
    }
    int benchArgc = static_cast<int>(args.size());
    benchmark::Initialize(&benchArgc, args.data());

    MakeWorkloads();
    for (const auto& w : gWorkloads) {
        Register(w->Key + "/layout/ours", OursLayout, w.get(), repetitions);
        Register(w->Key + "/layout/pango", PangoLayoutOnly, w.get(), repetitions);
        Register(w->Key + "/layout/qt", QtLayoutOnly, w.get(), repetitions);
        Register(w->Key + "/pixels/ours", OursPixels, w.get(), repetitions);
        Register(w->Key + "/pixels/pango", PangoPixels, w.get(), repetitions);
        Register(w->Key + "/pixels/qt", QtPixels, w.get(), repetitions);
        Register(w->Key + "/pixels/floor", FloorPixels, w.get(), repetitions);
    }

    // Progress on stderr; stdout holds only the table.
    TCollector collector(benchmark::ConsoleReporter::OO_None);
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    std::fflush(stdout);

    PrintTable(repetitions, MeasurePeakMemoryInChild());
    gWorkloads.clear();
    return 0;
}
