// Every caption draws in bounded time and memory, whatever it holds. This tool draws the
// hardest captions we know of, each in a child process of its own, on the recording
// canvas (fixed metrics) and on the Qt canvas (into a window-sized image, with the real
// measuring canvas), and reports the time of the caption change plus one painting call,
// the child's peak resident memory and what the pass ended with.
//
//   bounded_resources [--canvas recording|qt] [CASE...]
//
// Limits: 1 s per caption on the recording canvas, 10 s on the Qt canvas, 1 GiB of
// memory. Exit 1 when a case goes beyond them, crashes or does not finish in a minute.
//
//   bounded_resources --table [--sizes 1,10,50] [--canvas qt|recording] [CONSTRUCT...]
//
// The same for every construct of the mark-up, one caption of nothing but that construct
// at each size (in MB), in both typesettings (the structured reading sets its own): the
// time of the caption change plus one painting call, the heap the label takes at the peak
// of it and keeps after it, per caption byte, and the child's peak resident memory (which
// also holds the program's own copy of the caption and Qt). A markdown table; exit 1 when
// a peak goes beyond 16 bytes a caption byte or what is kept beyond 4.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Corpus.h"
#include "HeapCounter.h"
#include "RecordingCanvas.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

std::string Repeat(const std::string& piece, std::size_t count)
{
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

std::string ToSize(const std::string& piece, std::size_t bytes) { return Repeat(piece, bytes / piece.size()); }

// The size of the "1 MB" cases (--bytes N scales them, to see how time grows).
std::size_t kMiB = 1 << 20;

struct TCase {
    const char* name;
    const char* what;
    std::function<std::string()> caption;
    bool structured = false; // read the structured way
};

const std::vector<TCase>& Cases()
{
    static const std::vector<TCase> cases = {
        {"size-max", "<font size=\"2147483647\">x", [] { return std::string("<font size=\"2147483647\">x"); }},
        {"size-min", "<font size=\"-2147483648\">x", [] { return std::string("<font size=\"-2147483648\">x"); }},
        {"height-overflow", "<font size=\"1610612736\">x: Height leaves 32 bits",
         [] { return std::string("<font size=\"1610612736\">x"); }},
        {"height-largest", "<font size=\"1610612735\">x: Height -2147483647, the run's bottom overflows",
         [] { return std::string("<font size=\"1610612735\">x"); }},
        {"size-clamped", "<font size=\"100000\">x: beyond the largest size Qt draws",
         [] { return std::string("<font size=\"100000\">x"); }},
        {"nested-sup", "100,000 nested <sup>", [] { return Repeat("<sup>", 100000) + "x" + Repeat("</sup>", 100000); }},
        {"unclosed-sup", "100,000 unclosed <sup>", [] { return Repeat("<sup>", 100000) + "x"; }},
        {"unclosed-b", "100,000 unclosed <b>", [] { return Repeat("<b>", 100000) + "x"; }},
        {"run-1mb", "1 MB caption of one run", [] { return std::string(kMiB, 'a'); }},
        {"tags-1mb", "1 MB caption of tags alone", [] { return ToSize("<b></b>", kMiB); }},
        {"open-tags-1mb", "1 MB caption of opening tags alone", [] { return ToSize("<i>", kMiB); }},
        {"refs-1mb", "1 MB of character references", [] { return ToSize("&#65;", kMiB); }},
        {"runs-1mb", "1 MB of one-byte runs between tags", [] { return ToSize("a<b>b</b>", kMiB); }},
        {"lt-1mb", "1 MB of \"<\" before a \"</\"", [] { return "a" + std::string(kMiB, '<') + "</"; }},
        {"fraction-100kb", "a fraction whose parts are 100 KB each",
         [] { return "\\frac{{" + std::string(100000, '1') + "}{" + std::string(100000, '2') + "}}"; }},
        {"openers-1mb", "1 MB of fraction openers without an end", [] { return ToSize("\\frac{{", kMiB); }},
        // Each opener's numerator would reach to the one "}{" at the end while only the
        // backslash goes per turn: drawn literally, the square of the caption.
        {"openers-middle-1mb", "1 MB of fraction openers, then one \"}{\"",
         [] { return ToSize("\\frac{{", kMiB) + "}{"; }},
        {"openers-middle-tiny-1mb", "the same in a font of 1 point, whose narrow runs overflow X later",
         [] { return "<font size=\"1\">" + ToSize("\\frac{{", kMiB) + "}{"; }},
        {"empty-fractions-middle-1mb", "1 MB of \\frac{{}}, then one \"}{\"",
         [] { return ToSize("\\frac{{}}", kMiB) + "}{"; }},
        {"structured-nested-1mb", "structured: 1 MB of nested fractions, roots, brackets, sums, scripts",
         [] {
             return ToSize("\\frac{{\\sqrt{{x<sub>i</sub><sup>2</sup>}}}{\\left(\\vec{{v}}+\\frac{{1}{\\sum{{k}{n}}}}"
                           "\\right)}}&alpha; ",
                           kMiB);
         },
         true},
        {"structured-deep-1mb", "structured: 1 MB of fractions nested 150 deep",
         [] { return ToSize(Repeat("\\frac{{", 150) + "x" + Repeat("}{y}}", 150), kMiB); }, true},
        {"structured-openers-1mb", "structured: 1 MB of \\sqrt{{ (too deep)", [] { return ToSize("\\sqrt{{", kMiB); },
         true},
        {"structured-braces-1mb", "structured: 1 MB of \"{\" (unbalanced)", [] { return std::string(kMiB, '{'); }, true},
    };
    return cases;
}

// Runs in the child: one caption change and one painting call. Writes the outcome to out.
std::string DrawOnce(const TCase& c, bool qt, double& seconds)
{
    int argc = 1;
    char name[] = "bounded_resources";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const std::string caption = c.caption();

    QWidget parent;
    TTessarel label(&parent);
    label.SetParent(&parent);
    label.Font().Assign(TFont()); // the platform's default font, not the host widget's
    label.SetSyntax(c.structured ? TSyntax::sxStructured : TSyntax::sxClassic);
    if (!qt)
        label.SetMeasuringCanvas(std::make_unique<TRecordingCanvas>(6));

    std::string outcome;
    const auto start = std::chrono::steady_clock::now();
    try {
        label.SetCaption(caption);
    } catch (const Exception&) {
        // The painting call that follows raises the same.
    }
    try {
        if (qt) {
            QImage image(640, 48, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            TQtCanvas canvas(painter);
            label.PaintOn(canvas);
        } else {
            TRecordingCanvas canvas(6);
            label.PaintOn(canvas);
        }
        outcome = "drew " + std::to_string(label.Width()) + "x" + std::to_string(label.Height());
    } catch (const Exception& e) {
        outcome = std::string(e.ClassName()) + " \"" + e.Message().substr(0, 40) + (e.Message().size() > 40 ? "...\"" : "\"");
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

struct TResult {
    bool finished = false;
    double seconds = 0;
    long peakKiB = 0;
    std::string outcome;
};

TResult RunInChild(const TCase& c, bool qt)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        alarm(60);
        double seconds = 0;
        const std::string outcome = DrawOnce(c, qt, seconds);
        const std::string line = std::to_string(seconds) + " " + outcome;
        (void)!write(pipeFds[1], line.data(), line.size());
        close(pipeFds[1]);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string line;
    char buf[512];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
        line.append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);

    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    TResult r;
    r.peakKiB = usage.ru_maxrss;
    r.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !line.empty();
    if (r.finished) {
        const auto space = line.find(' ');
        r.seconds = std::atof(line.substr(0, space).c_str());
        r.outcome = line.substr(space + 1);
    } else {
        r.outcome = WIFSIGNALED(status) ? std::string("killed by ") + strsignal(WTERMSIG(status)) : "failed";
    }
    return r;
}

// One construct, repeated to fill a caption.
struct TConstruct {
    const char* name;
    const char* unit; // UTF-8 in a caption set by setMarkup, else code page bytes
    bool utf8 = false;
    bool structured = false;
    bool corpus = false; // formulas as users type them (bench/Corpus.cpp) instead of a unit
};

const std::vector<TConstruct>& Constructs()
{
    static const std::vector<TConstruct> constructs = {
        {"plain text", "plain text "},
        {"bold runs", "<b>bold</b> text "},
        {"<sup>x", "<sup>x"},
        {"<sub>x", "<sub>x"},
        {"fractions", "\\frac{{a}{b}}"},
        {"unclosed fractions", "\\frac{{"},
        {"font tags", "<font size=\"9\" color=\"red\">x</font>"},
        {"references", "&#65;"},
        {"UTF-8", "Сила <i>F</i> = αβγ∫ ", true},
        {"formulas", "", false, false, true},
        {"structured: nested", "\\frac{{\\sqrt{{x<sub>i</sub><sup>2</sup>}}}{\\left(\\vec{{v}}+\\frac{{1}{\\sum{{k}{n}}}}\\right)}}&alpha; ",
         false, true},
        {"structured: roots", "\\sqrt{{x}} ", false, true},
        {"structured: brackets", "\\left(\\frac{{a}{b}}\\right) ", false, true},
    };
    return constructs;
}

// Runs in the child: the caption made first, then its change and one painting call with
// the heap counted. Returns "seconds peak kept outcome" (bytes of heap).
std::string DrawConstruct(const TConstruct& c, std::size_t bytes, bool fine, bool qt)
{
    int argc = 1;
    char name[] = "bounded_resources";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    const std::string caption = c.corpus ? std::string(MakeLongCaption(bytes)) : ToSize(c.unit, bytes);
    const QString markup = c.utf8 ? QString::fromStdString(caption) : QString();

    QWidget parent;
    TTessarel label(&parent);
    label.SetParent(&parent);
    label.SetTransparent(true);
    label.Font().Assign(TFont());
    label.SetTypesetting(fine ? TTypesetting::tsFine : TTypesetting::tsClassic);
    label.SetSyntax(c.structured ? TSyntax::sxStructured : TSyntax::sxClassic);
    if (!qt)
        label.SetMeasuringCanvas(std::make_unique<TRecordingCanvas>(6));
    QImage image(640, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<TCanvas> canvas;
    if (qt) {
        painter = std::make_unique<QPainter>(&image);
        canvas = std::make_unique<TQtCanvas>(*painter);
    } else {
        canvas = std::make_unique<TRecordingCanvas>(6);
    }

    // Qt's font caches (of every face and size the caption uses) and the label's own
    // first storage are made before counting: a few kilobytes of the same construct.
    const std::string start = c.corpus ? std::string(MakeLongCaption(8192)) : ToSize(c.unit, 4096);
    try {
        if (c.utf8)
            label.setMarkup(QString::fromStdString(start));
        else
            label.SetCaption(start);
        label.PaintOn(*canvas);
    } catch (const Exception&) {
    }

    std::string outcome = "drew";
    double seconds = 0;
    const heap::TGrowth growth = heap::Measure([&] {
        const auto start = std::chrono::steady_clock::now();
        try {
            if (c.utf8)
                label.setMarkup(markup);
            else
                label.SetCaption(caption);
        } catch (const Exception&) {
            // The painting call that follows raises the same.
        }
        try {
            label.PaintOn(*canvas);
        } catch (const Exception& e) {
            outcome = e.ClassName();
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    return std::to_string(seconds) + " " + std::to_string(growth.Peak) + " " + std::to_string(growth.Held) + " " +
           outcome;
}

struct TTableCell {
    bool finished = false;
    double seconds = 0, peak = 0, kept = 0; // peak and kept per caption byte
    long rssKiB = 0;
    std::string outcome;
};

TTableCell MeasureInChild(const TConstruct& c, std::size_t bytes, bool fine, bool qt)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        alarm(300);
        const std::string line = DrawConstruct(c, bytes, fine, qt);
        (void)!write(pipeFds[1], line.data(), line.size());
        close(pipeFds[1]);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string line;
    char buf[512];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
        line.append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    TTableCell cell;
    cell.rssKiB = usage.ru_maxrss;
    cell.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !line.empty();
    if (!cell.finished) {
        cell.outcome = WIFSIGNALED(status) ? std::string("killed by ") + strsignal(WTERMSIG(status)) : "failed";
        return cell;
    }
    long long peak = 0, held = 0;
    char outcome[64] = "";
    std::sscanf(line.c_str(), "%lf %lld %lld %63s", &cell.seconds, &peak, &held, outcome);
    cell.peak = static_cast<double>(peak) / static_cast<double>(bytes);
    cell.kept = static_cast<double>(held) / static_cast<double>(bytes);
    cell.outcome = outcome;
    return cell;
}

int Table(const std::vector<std::size_t>& sizesMB, bool qt, const std::vector<std::string>& only)
{
    bool allWithin = true;
    std::printf("| construct | MB | classic s | peak B/byte | kept B/byte | RSS MiB | fine s | peak B/byte | kept B/byte "
                "| RSS MiB |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const TConstruct& c : Constructs()) {
        if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end())
            continue;
        for (const std::size_t mb : sizesMB) {
            const std::size_t bytes = mb << 20;
            const std::string name = std::string_view(c.name).find('<') != std::string_view::npos
                                         ? "`" + std::string(c.name) + "`"
                                         : std::string(c.name);
            std::string row = "| " + name + " | " + std::to_string(mb) + " |";
            for (const bool fine : {false, true}) {
                if (c.structured && !fine) {
                    row += " | | | |";
                    continue;
                }
                const TTableCell cell = MeasureInChild(c, bytes, fine, qt);
                const bool within = cell.finished && cell.peak <= 16 && cell.kept <= 4;
                allWithin = allWithin && within;
                char text[160];
                if (cell.finished)
                    std::snprintf(text, sizeof text, " %.3f | %.2f | %.2f | %.0f |", cell.seconds, cell.peak, cell.kept,
                                  static_cast<double>(cell.rssKiB) / 1024.0);
                else
                    std::snprintf(text, sizeof text, " %s | | | |", cell.outcome.c_str());
                row += text;
                if (cell.finished && cell.outcome != "drew")
                    row.insert(row.size() - 1, "(" + cell.outcome + ") ");
                if (!within)
                    row.insert(row.size() - 1, "**over** ");
            }
            std::printf("%s\n", row.c_str());
            std::fflush(stdout);
        }
    }
    return allWithin ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::vector<bool> canvases = {false, true};
    std::vector<std::string> only;
    bool table = false;
    std::vector<std::size_t> sizesMB = {1, 10, 50};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--table") {
            table = true;
        } else if (arg == "--sizes" && i + 1 < argc) {
            sizesMB.clear();
            for (const char* p = argv[++i]; *p;) {
                char* end = nullptr;
                const unsigned long mb = std::strtoul(p, &end, 10);
                if (end == p)
                    break;
                sizesMB.push_back(mb);
                p = *end == ',' ? end + 1 : end;
            }
        } else if (arg == "--canvas" && i + 1 < argc) {
            const std::string which = argv[++i];
            canvases = {which == "qt"};
        } else if (arg == "--bytes" && i + 1 < argc) {
            kMiB = static_cast<std::size_t>(std::atol(argv[++i]));
        } else if (arg == "--list") {
            for (const TCase& c : Cases())
                std::printf("%-16s %s\n", c.name, c.what);
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            std::printf("usage: %s [--canvas recording|qt] [--bytes N] [--list] [CASE...]\n"
                        "       %s --table [--sizes 1,10,50] [--canvas qt|recording] [CONSTRUCT...]\n",
                        argv[0], argv[0]);
            return 0;
        } else {
            only.push_back(arg);
        }
    }
    if (table)
        return Table(sizesMB, canvases.size() != 1 || canvases[0], only);

    constexpr long kMemoryLimitKiB = 1024L * 1024L;
    bool allWithin = true;
    std::printf("%-16s %-9s %10s %10s  %s\n", "case", "canvas", "time (s)", "peak MiB", "outcome");
    for (const bool qt : canvases) {
        for (const TCase& c : Cases()) {
            if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end())
                continue;
            const TResult r = RunInChild(c, qt);
            const double limit = qt ? 10.0 : 1.0;
            const bool within = r.finished && r.seconds < limit && r.peakKiB < kMemoryLimitKiB;
            allWithin = allWithin && within;
            std::printf("%-16s %-9s %10.3f %10.1f  %s%s\n", c.name, qt ? "qt" : "recording", r.seconds,
                        static_cast<double>(r.peakKiB) / 1024.0, r.outcome.c_str(), within ? "" : "  <-- BEYOND LIMITS");
            std::fflush(stdout);
        }
    }
    return allWithin ? 0 : 1;
}
