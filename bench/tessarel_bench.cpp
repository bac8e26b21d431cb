// The label against what a user would pick instead (Pango markup, Qt rich text) and
// against the floor of drawing its own runs and bars with bare Qt calls, in the
// scenarios a user feels: repaint, caption change, a new label, first use of fonts,
// process start to a PNG file, long captions, scrolling along a long caption.
//
//   tessarel_bench [--quick] [--rounds=N] [--only=REGEX]
//                               every scenario, then the table with the goals
//   tessarel_bench --corpus     the formulas and their peer translations
//   tessarel_bench --check      the label's pixels against its glyph-run floor and bare
//                               drawText of its runs
//
// Every ratio is taken side by side: a round runs each contender of a scenario once, in
// one process (the first use of fonts excepted, see FirstUse), in an order shuffled anew
// for every round, and the figure is the median over the rounds of the per-round ratio,
// with the smallest and largest of those ratios beside it. Times are the thread's CPU
// time (the machines this runs on are shared), except for the process start, which is
// wall time. All contenders lay out or draw the same captions in the same fonts
// (Liberation Sans for "MS Sans Serif", 11 pixels, 96 pixels per inch) into images of the
// same size.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QWidget>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "Corpus.h"
#include "PeerMarkup.h"
#include "RenderHooks.h"
#include "RenderLabel.h"
#include "RenderPlatform.h"
#include "RunRecorder.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/rtl/CodePage.h"

// Draws the same captions with the label, with its recorded runs on bare Qt, with Pango and with
// Qt rich text, and prices them against one another. A scenario prepares its contenders untimed,
// lets RunRounds time them (or starts child processes and times those), and leaves text lines and
// goals in a TReport that PrintTable prints at the end. Times are kept per contender name with one
// entry a round, so that RatioOf can pair them by index; anything that filters rounds has to drop
// the whole round. The labels hang on gParent, which must be set before the first one is made.
extern char** environ;

using namespace tessarel;

namespace {

// The scenario titles spell out "200 formulas" as text, while the per-caption division uses the
// real size of the list. Whoever changes this number has to change those titles too.
constexpr std::size_t kFormulaCount = 200;
constexpr int kBasePixelSize = 11;                     // the label's font: Height -11
constexpr const char* kBaseFamily = "Liberation Sans"; // what "MS Sans Serif" is drawn with
constexpr int kLongImageWidth = 1024;                  // long captions are drawn clipped to this
// A face no caption of the corpus uses: the first-use runs warm the font database with it.
constexpr const char* kWarmUpFamily = "Nimbus Sans";
// The formula drawn from process start to PNG.
constexpr const char* kStartFormula = "E=mc<sup>2</sup> + <font face=\"symbol\">a</font><sub>i</sub> + \\frac{{1}{2}}";

// Not owned here: main and the "ours" branch of FirstUseChild point it at a widget of their own
// before any label is made. Labels are held by unique_ptr as well as being children of this
// widget, so they have to be gone before it is destroyed.
QWidget* gParent = nullptr;

// ---- Clocks, statistics ---------------------------------------------------------------

double ThreadSeconds()
{
    timespec t{};
    // Counts the CPU time of the calling thread alone, so waiting and other processes do not show
    // up in it. That is also why a spawned program cannot be timed with it and WallOf uses the
    // wall clock.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The monotonic clock is used because setting the system's time of day does not make it jump; only
// differences between two calls mean anything.
double WallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Takes the vector by value because it sorts: the caller's list must keep its order of rounds,
// which RatioOf relies on. An even count gives the mean of the middle two, so {9, 1, 4, 2} gives
// (2 + 4) / 2 = 3. An empty list gives NaN, which the formatters print as "-".
double Median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A NaN median stands for "not measured": a default-made TRatio is invalid, FormatRatio prints it
// as "-", and PrintTable then shows the goal's note instead of a verdict.
struct TRatio {
    double Median = NAN, Min = NAN, Max = NAN;
    bool Valid() const { return !std::isnan(Median); }
};

// Divides round by round and takes the median of the quotients, not the quotient of the medians,
// so a slow spell of the machine that hits both contenders of a round largely cancels out. With a
// = {1, 4, 6} and b = {2, 4, 3} the quotients are 0.5, 1 and 2, and the result is 1 (0.5-2), where
// the medians alone would give 4 / 3. Index i must mean the same round in both lists.
TRatio RatioOf(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r;
    // A surplus at the end of the longer list is ignored, and a round whose divisor is zero is
    // left out so that no infinity gets into the largest ratio.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (b[i] > 0)
            r.push_back(a[i] / b[i]);
    if (r.empty())
        return {};
    return {Median(r), *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end())};
}

// One engine for the whole run, seeded once from the system, so the shuffled orders differ from
// round to round and from run to run.
std::mt19937& Random()
{
    static std::mt19937 engine(std::random_device{}());
    return engine;
}

// ---- Contenders and rounds ------------------------------------------------------------

struct TContender {
    // Also the key under which the times are stored and later looked up by Describe and Ratio. Two
    // contenders of one scenario must not share a name, or their times would be mixed in one list.
    std::string Name;
    std::function<void()> Pass; // one timed pass
    double Per = 1;             // the pass covers this many captions: times are per caption
};

// Per contender, the time of its pass in every round (per caption).
using TTimes = std::map<std::string, std::vector<double>>;

// Times one pass of every contender per round and returns a list per name in which entry i belongs
// to round i. The contenders must be ready to run again and again: a pass runs rounds + 1 times,
// since the first one goes untimed.
TTimes RunRounds(std::vector<TContender>& contenders, int rounds, bool wall = false)
{
    // One untimed round first: fonts and glyph caches warm, layouts kept.
    for (auto& c : contenders)
        c.Pass();
    TTimes times;
    std::vector<std::size_t> order(contenders.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int r = 0; r < rounds; ++r) {
        // Shuffles the order left by the round before, which is as random as starting from the
        // sorted one. Without the shuffle a contender would keep the same predecessor and inherit
        // the same state of the caches each time.
        std::shuffle(order.begin(), order.end(), Random());
        for (std::size_t i : order) {
            TContender& c = contenders[i];
            const double start = wall ? WallSeconds() : ThreadSeconds();
            c.Pass();
            // The clock is read right after the pass, before the map lookup and the push_back
            // below, so the bookkeeping is not charged to the contender.
            const double seconds = (wall ? WallSeconds() : ThreadSeconds()) - start;
            // A pass over 200 formulas that took 1 ms is stored as 5 us. Both sides of a ratio
            // need their own Per set correctly, since RatioOf sees only these per-caption figures.
            times[c.Name].push_back(seconds / c.Per);
        }
    }
    return times;
}

// ---- Workloads ------------------------------------------------------------------------

PangoFontDescription* BaseDescription()
{
    // Built on the first call and kept for the life of the process; callers get a shared pointer
    // and must neither free nor change it. Pango layouts take a copy when it is set on them.
    static PangoFontDescription* description = [] {
        PangoFontDescription* d = pango_font_description_from_string(kBaseFamily);
        // An absolute size is in device units, not points, so the 96 pixels per inch do not scale
        // it: 11 * PANGO_SCALE is 11 pixels, as setPixelSize(11) is on the Qt side.
        pango_font_description_set_absolute_size(d, kBasePixelSize * PANGO_SCALE);
        return d;
    }();
    return description;
}

QFont BaseQFont()
{
    // Has to stay in step with BaseDescription: the same family and pixel size, or Pango and Qt
    // rich text would be drawing text of different sizes.
    QFont font(QString::fromLatin1(kBaseFamily));
    font.setPixelSize(kBasePixelSize);
    return font;
}

// A Pango layout for drawing on cr at 96 pixels per inch, in the base font.
PangoLayout* NewPangoLayout(cairo_t* cr)
{
    // The caller owns the returned layout and has to release it with g_object_unref.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 96);
    // The resolution was changed on the context after the layout was made from it; this call tells
    // the layout to drop whatever it derived from the old value.
    pango_layout_context_changed(layout);
    pango_layout_set_font_description(layout, BaseDescription());
    return layout;
}

std::unique_ptr<QTextDocument> NewDocument()
{
    auto doc = std::make_unique<QTextDocument>();
    // Undo history and the page margin are no part of drawing a caption. With the margin at 0 the
    // text starts at the image's corner, as Pango's does, and the measured size holds no border.
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(BaseQFont());
    return doc;
}

std::unique_ptr<TTessarel> NewLabel(const AnsiString& caption)
{
    // Needs gParent to be set. The label belongs to the returned unique_ptr; deleting it first
    // also takes it off its parent, so the parent does not delete it a second time.
    auto label = std::make_unique<TTessarel>(gParent);
    label->SetParent(gParent);
    label->Font().Assign(TFont()); // the platform's default font, not the host widget's
    // The drawing pass alone: no background fill before it.
    label->SetTransparent(true);
    // Set last, once font and transparency are in place, so the caption does not have to be worked
    // out again because one of them changed after it.
    label->SetCaption(caption);
    return label;
}

// Two parallel lists: entry i of both is the translation of caption i, and FormulaImageSize
// indexes them with the captions' own index.
struct TPeers {
    std::vector<std::string> Pango;
    std::vector<QString> Html;
};

TPeers Translate(const std::vector<AnsiString>& captions)
{
    TPeers p;
    for (const auto& caption : captions) {
        // The translation happens here, ahead of all timing, so the peers are charged for parsing
        // their own markup but not for having it made. The Pango string is moved out only after
        // the HTML has been read from the same object.
        TPeerMarkup peer = TranslateMarkup(caption);
        p.Html.push_back(QString::fromUtf8(peer.Html.data(), static_cast<qsizetype>(peer.Html.size())));
        p.Pango.push_back(std::move(peer.Pango));
    }
    return p;
}

// The runs and bars of one pass of the label over the caption.
TRunRecorder Record(TTessarel& label)
{
    // The recorder takes the place of the canvas in an ordinary PaintOn call, so what it holds is
    // what the label itself asks to have drawn. The floors are built from this, which makes them
    // the same work without the label.
    TRunRecorder recorder;
    label.PaintOn(recorder);
    return recorder;
}

// The image every contender draws the formulas into: as large as the largest extent any
// of them lays one out to, so that nobody's drawing is cut off.
QSize FormulaImageSize(const std::vector<AnsiString>& captions, const TPeers& peers)
{
    // Starts at 1 so that an empty list of captions still gives an image a painter can open.
    int width = 1, height = 1;
    for (const auto& caption : captions) {
        const auto label = NewLabel(caption);
        width = std::max(width, label->Width());
        height = std::max(height, label->Height());
    }
    // Nothing is drawn on this surface; one pixel is enough to get a context on which Pango can
    // measure.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = NewPangoLayout(cr);
    auto doc = NewDocument();
    for (std::size_t i = 0; i < captions.size(); ++i) {
        pango_layout_set_markup(layout, peers.Pango[i].data(), static_cast<int>(peers.Pango[i].size()));
        int pw = 0, ph = 0;
        pango_layout_get_pixel_size(layout, &pw, &ph);
        doc->setHtml(peers.Html[i]);
        const QSizeF qs = doc->size();
        // Qt's document size is fractional and is rounded up by adding 0.999 before the cut:
        // 120.25 becomes 121, while an exact 120 stays 120. Pango already reports whole pixels.
        width = std::max({width, pw, static_cast<int>(qs.width() + 0.999)});
        height = std::max({height, ph, static_cast<int>(qs.height() + 0.999)});
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return {width, height};
}

QImage NewImage(QSize size)
{
    // The fill is needed because a new QImage holds undefined pixels. White matches what TCairo
    // paints, so blending text onto the ground is the same job for both.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// A cairo image surface with its context, black source.
struct TCairo {
    // Must stay declared before Cr: members are initialised in the order of declaration, and the
    // context is created from the surface.
    cairo_surface_t* Surface;
    cairo_t* Cr;
    explicit TCairo(QSize size)
        : Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width(), size.height())), Cr(cairo_create(Surface))
    {
        // Paints the ground white and leaves black as the source colour, which is what later text
        // is drawn with. In the cold scenario this belongs to the timed pass, as NewImage's fill
        // does for the Qt contenders.
        cairo_set_source_rgb(Cr, 1, 1, 1);
        cairo_paint(Cr);
        cairo_set_source_rgb(Cr, 0, 0, 0);
    }
    ~TCairo()
    {
        cairo_destroy(Cr);
        cairo_surface_destroy(Surface);
    }
    // Both members are owning raw pointers, so a copy would release them twice.
    TCairo(const TCairo&) = delete;
    TCairo& operator=(const TCairo&) = delete;
};

void ShowPango(cairo_t* cr, PangoLayout* layout)
{
    // The current point is part of the context's state and is set anew for each layout, so
    // captions shown one after another all start at the top left corner.
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
}

void SetPango(PangoLayout* layout, const std::string& markup)
{
    pango_layout_set_markup(layout, markup.data(), static_cast<int>(markup.size()));
    int width = 0, height = 0;
    // Pango lays text out lazily. Asking for the size forces it here, so in Repaint the kept
    // layouts are finished before the timing, and in the other scenarios the layout falls inside
    // the timed pass.
    pango_layout_get_pixel_size(layout, &width, &height);
    // Writing to a volatile keeps the measured size in use, so the optimiser cannot treat the
    // result as unwanted.
    static volatile int sink = 0;
    sink = width + height;
}

// ---- The results ----------------------------------------------------------------------

struct TGoal {
    std::string Scenario;
    std::string Text;
    TRatio Value;
    // The goal is met when the median is at or below this; the smallest and largest ratio are
    // printed but do not decide.
    double Limit;
    // A reason shown after "not measured" when Value is invalid. It may be filled in up front, as
    // FirstUse does, because it is not printed beside a valid figure.
    std::string Note; // when not measured
};

struct TReport {
    std::vector<std::string> Lines; // the scenarios' own lines, in order
    std::vector<TGoal> Goals;
    void Add(const std::string& line) { Lines.push_back(line); }
};

std::string FormatTime(double seconds)
{
    // Picks the unit by size: 5e-7 prints as "500.0 ns", 2.5e-4 as "250.00 us", 0.02 as "20.00
    // ms".
    char buffer[32];
    if (std::isnan(seconds))
        return "-";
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

std::string FormatRatio(const TRatio& r)
{
    if (!r.Valid())
        return "-";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f (%.3f-%.3f)", r.Median, r.Min, r.Max);
    return buffer;
}

// The scenario's lines: every contender's median time, and ours over each of the others.
void Describe(TReport& report, const std::string& title, const TTimes& times, const std::string& ours,
              const std::vector<std::string>& order, int rounds)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s (%d rounds)", title.c_str(), rounds);
    report.Add(buffer);
    // Goes by the given order because the map would give the names alphabetically. A name without
    // times is skipped, which is how the bare Qt program drops out of the start scenario when it
    // could not be run.
    for (const auto& name : order) {
        const auto it = times.find(name);
        if (it == times.end())
            continue;
        std::string ratio;
        // Ours is the numerator, so a figure below 1 means the label is faster than the contender
        // on that line. Names that begin with "ours" get no ratio, which leaves out the
        // widget-alone line of the cold scenario.
        if (name != ours && name.rfind("ours", 0) != 0 && times.count(ours))
            ratio = "   ours / this: " + FormatRatio(RatioOf(times.at(ours), it->second));
        std::snprintf(buffer, sizeof buffer, "  %-36s %11s%s", name.c_str(), FormatTime(Median(it->second)).c_str(),
                      ratio.c_str());
        report.Add(buffer);
    }
}

// The names must match the contenders' exactly. A misspelt one raises no error: it gives an
// invalid ratio, and the goal shows up as "not measured".
TRatio Ratio(const TTimes& times, const std::string& a, const std::string& b)
{
    if (!times.count(a) || !times.count(b))
        return {};
    return RatioOf(times.at(a), times.at(b));
}

// ---- Scenario: repaint of unchanged formulas -----------------------------------------

struct TFormulas {
    std::vector<AnsiString> Captions;
    TPeers Peers;
    QSize Image;
};

// Built on the first call and shared by the scenarios and by Check. Building it makes labels, so
// gParent has to be set by then, and it lays out every formula in label, Pango and Qt, so a
// process that is to time the first use of fonts must not call it.
const TFormulas& Formulas()
{
    static const TFormulas f = [] {
        TFormulas f;
        f.Captions = MakeFormulas(kFormulaCount);
        f.Peers = Translate(f.Captions);
        f.Image = FormulaImageSize(f.Captions, f.Peers);
        return f;
    }();
    return f;
}

void Repaint(TReport& report, int rounds)
{
    const TFormulas& f = Formulas();
    std::vector<std::unique_ptr<TTessarel>> labels;
    std::vector<TRecordedRun> runs;
    std::vector<TRecordedLine> lines;
    for (const auto& caption : f.Captions) {
        labels.push_back(NewLabel(caption));
        TRunRecorder r = Record(*labels.back());
        for (auto& l : r.Lines) {
            // Each recording counts the runs before a bar from its own start, while the floors get
            // one list for all captions. With 4 runs collected so far, a bar recorded after 2 runs
            // of its own caption becomes 6. The shift has to happen before this caption's runs are
            // appended below, or it would include them.
            l.RunsBefore += runs.size();
            lines.push_back(l);
        }
        runs.insert(runs.end(), r.Runs.begin(), r.Runs.end());
    }
    const TGlyphFloor glyphFloor(runs, lines);
    const TFloor textFloor(runs, lines);

    QImage oursImage = NewImage(f.Image), glyphImage = NewImage(f.Image), textImage = NewImage(f.Image),
           qtImage = NewImage(f.Image);
    // The painters stay open through all rounds, so opening one is not part of a repaint. They are
    // declared after the images and therefore end before the images are destroyed.
    QPainter oursPainter(&oursImage), glyphPainter(&glyphImage), textPainter(&textImage), qtPainter(&qtImage);
    TQtCanvas canvas(oursPainter);

    TCairo cairo(f.Image);
    std::vector<PangoLayout*> layouts;
    for (const auto& markup : f.Peers.Pango) {
        layouts.push_back(NewPangoLayout(cairo.Cr));
        SetPango(layouts.back(), markup);
    }
    std::vector<std::unique_ptr<QTextDocument>> docs;
    for (const auto& html : f.Peers.Html) {
        docs.push_back(NewDocument());
        // The size() call after this makes the document lay itself out now, so that the timed pass
        // only draws it.
        docs.back()->setHtml(html);
        (void)docs.back()->size();
    }

    const double n = static_cast<double>(f.Captions.size());
    std::vector<TContender> contenders = {
        {"ours: repaint", [&] { for (auto& l : labels) l->PaintOn(canvas); }, n},
        {"floor: kept glyph runs, drawGlyphRun", [&] { glyphFloor.Draw(glyphPainter); }, n},
        {"bare drawText of the runs and bars", [&] { textFloor.DrawWithLines(textPainter); }, n},
        {"Pango: kept PangoLayout, show", [&] {
             for (PangoLayout* l : layouts)
                 ShowPango(cairo.Cr, l);
             // Makes cairo finish any pending drawing inside the timed pass.
             cairo_surface_flush(cairo.Surface);
         }, n},
        {"Qt rich text: kept QTextDocument, draw", [&] { for (auto& d : docs) d->drawContents(&qtPainter); }, n},
    };
    const TTimes t = RunRounds(contenders, rounds);
    Describe(report, "Repaint of an unchanged caption, 200 formulas; time per formula", t, "ours: repaint",
             {"ours: repaint", "floor: kept glyph runs, drawGlyphRun", "bare drawText of the runs and bars",
              "Pango: kept PangoLayout, show", "Qt rich text: kept QTextDocument, draw"},
             rounds);
    const std::string s = "repaint, 200 formulas";
    // The tightest of these goals: 1.05 leaves the label 5 percent over drawing its own glyph
    // runs, so a floor of 2.00 us per formula allows 2.10 us.
    report.Goals.push_back({s, "<= 1.05 x the glyph-run floor", Ratio(t, "ours: repaint", "floor: kept glyph runs, drawGlyphRun"), 1.05, ""});
    report.Goals.push_back({s, "<= 0.4 x cached Pango", Ratio(t, "ours: repaint", "Pango: kept PangoLayout, show"), 0.4, ""});
    report.Goals.push_back({s, "<= 0.15 x cached Qt", Ratio(t, "ours: repaint", "Qt rich text: kept QTextDocument, draw"), 0.15, ""});
    // Whether the goals against the peers can be met by a repaint at the floor at all.
    report.Goals.push_back({s, "(the floor itself) <= 0.4 x cached Pango",
                            Ratio(t, "floor: kept glyph runs, drawGlyphRun", "Pango: kept PangoLayout, show"), 0.4, ""});
    report.Goals.push_back({s, "(the floor itself) <= 0.15 x cached Qt",
                            Ratio(t, "floor: kept glyph runs, drawGlyphRun", "Qt rich text: kept QTextDocument, draw"), 0.15, ""});

    // Released by hand because the vector holds bare pointers; cairo, whose context they were made
    // from, is still alive here.
    for (PangoLayout* l : layouts)
        g_object_unref(l);
}

// ---- Scenario: caption change ---------------------------------------------------------

void CaptionChange(TReport& report, int rounds)
{
    const TFormulas& f = Formulas();
    // One label takes all the captions in turn, as the one Pango layout and the one document do,
    // so making these objects is not counted here; Cold does that.
    const auto label = NewLabel("");
    QImage oursImage = NewImage(f.Image), qtImage = NewImage(f.Image);
    QPainter oursPainter(&oursImage), qtPainter(&qtImage);
    TQtCanvas canvas(oursPainter);
    TCairo cairo(f.Image);
    PangoLayout* layout = NewPangoLayout(cairo.Cr);
    const auto doc = NewDocument();

    const double n = static_cast<double>(f.Captions.size());
    std::vector<TContender> contenders = {
        {"ours: set caption + paint", [&] {
             for (const auto& caption : f.Captions) {
                 label->SetCaption(caption);
                 label->PaintOn(canvas);
             }
             // Changing a caption queues events. Delivering them inside the pass charges them to
             // the contender that caused them; left in the queue, they would be worked off in
             // somebody else's time. The peers make the same call so that its cost is on both
             // sides.
             QCoreApplication::sendPostedEvents();
         }, n},
        {"Pango: set markup + show", [&] {
             for (const auto& markup : f.Peers.Pango) {
                 SetPango(layout, markup);
                 ShowPango(cairo.Cr, layout);
             }
             cairo_surface_flush(cairo.Surface);
             QCoreApplication::sendPostedEvents();
         }, n},
        {"Qt rich text: setHtml + draw", [&] {
             for (const auto& html : f.Peers.Html) {
                 // setHtml replaces the content, and size() below forces the new layout before the
                 // drawing, the counterpart of what SetPango does.
                 doc->setHtml(html);
                 (void)doc->size();
                 doc->drawContents(&qtPainter);
             }
             QCoreApplication::sendPostedEvents();
         }, n},
    };
    const TTimes t = RunRounds(contenders, rounds);
    Describe(report, "Caption change (set + paint), 200 formulas; time per formula", t, "ours: set caption + paint",
             {"ours: set caption + paint", "Pango: set markup + show", "Qt rich text: setHtml + draw"}, rounds);
    const std::string s = "caption change, 200 formulas";
    report.Goals.push_back({s, "<= 0.15 x Pango set+draw", Ratio(t, "ours: set caption + paint", "Pango: set markup + show"), 0.15, ""});
    report.Goals.push_back({s, "<= 0.1 x Qt set+draw", Ratio(t, "ours: set caption + paint", "Qt rich text: setHtml + draw"), 0.1, ""});
    g_object_unref(layout);
}

// ---- Scenario: cold, a new label and a new image per formula --------------------------

void Cold(TReport& report, int rounds)
{
    const TFormulas& f = Formulas();
    std::vector<TGlyphFloor> glyphFloors;
    std::vector<TFloor> textFloors;
    for (const auto& caption : f.Captions) {
        const auto label = NewLabel(caption);
        const TRunRecorder r = Record(*label);
        glyphFloors.emplace_back(r.Runs, r.Lines);
        textFloors.emplace_back(r.Runs, r.Lines);
    }
    // Empties the queue of what the labels made above have posted, so that the first timed
    // contender does not pay for it.
    QCoreApplication::sendPostedEvents();

    const double n = static_cast<double>(f.Captions.size());
    static volatile int sink = 0;
    std::vector<TContender> contenders = {
        {"ours: new label, new image", [&] {
             for (const auto& caption : f.Captions) {
                 QImage image = NewImage(f.Image);
                 {
                     // The painter, and here the label too, live in an inner block so that the
                     // drawing is finished and the painter closed before the pixel is read below.
                     QPainter painter(&image);
                     TQtCanvas canvas(painter);
                     const auto label = NewLabel(caption);
                     label->PaintOn(canvas);
                 }
                 // What an event loop would deliver: the geometry the caption change queued.
                 QCoreApplication::sendPostedEvents();
                 // Reads a pixel into a volatile so that the image counts as used.
                 sink = image.constBits()[0];
             }
         }, n},
        // What of it is the widget: a label made and deleted, no caption, nothing drawn.
        {"ours: the widget alone, made and deleted", [&] {
             // Runs once per formula although no caption is involved, so that dividing by n gives
             // the time of one widget, comparable with the line above it.
             for (std::size_t i = 0; i < f.Captions.size(); ++i) {
                 const auto label = NewLabel("");
                 sink = label->Width();
             }
             QCoreApplication::sendPostedEvents();
         }, n},
        {"floor: glyph runs, new image", [&] {
             for (const auto& floor : glyphFloors) {
                 QImage image = NewImage(f.Image);
                 {
                     QPainter painter(&image);
                     floor.Draw(painter);
                 }
                 QCoreApplication::sendPostedEvents();
                 sink = image.constBits()[0];
             }
         }, n},
        {"bare drawText floor, new image", [&] {
             for (const auto& floor : textFloors) {
                 QImage image = NewImage(f.Image);
                 {
                     QPainter painter(&image);
                     floor.DrawWithLines(painter);
                 }
                 QCoreApplication::sendPostedEvents();
                 sink = image.constBits()[0];
             }
         }, n},
        {"Pango: new layout, new surface", [&] {
             for (const auto& markup : f.Peers.Pango) {
                 // Surface, context and layout are all new for each formula, as image, painter and
                 // label are for ours; the layout is released before the context it came from goes
                 // away.
                 TCairo cairo(f.Image);
                 PangoLayout* layout = NewPangoLayout(cairo.Cr);
                 SetPango(layout, markup);
                 ShowPango(cairo.Cr, layout);
                 cairo_surface_flush(cairo.Surface);
                 g_object_unref(layout);
             }
             QCoreApplication::sendPostedEvents();
         }, n},
        {"Qt rich text: new document, new image", [&] {
             for (const auto& html : f.Peers.Html) {
                 QImage image = NewImage(f.Image);
                 {
                     QPainter painter(&image);
                     const auto doc = NewDocument();
                     doc->setHtml(html);
                     doc->drawContents(&painter);
                 }
                 QCoreApplication::sendPostedEvents();
                 sink = image.constBits()[0];
             }
         }, n},
    };
    const TTimes t = RunRounds(contenders, rounds);
    Describe(report, "Cold: a new label and a new image per formula, 200 formulas; time per formula", t,
             "ours: new label, new image",
             {"ours: new label, new image", "ours: the widget alone, made and deleted", "floor: glyph runs, new image",
              "bare drawText floor, new image",
              "Pango: new layout, new surface", "Qt rich text: new document, new image"},
             rounds);
    const std::string s = "cold: new label, new image";
    // Both floors allocate and fill a new image as ours does, so the 10 percent allowed has to
    // cover the widget, parsing and layout.
    report.Goals.push_back({s, "<= 1.1 x the bare drawText floor, new image", Ratio(t, "ours: new label, new image", "bare drawText floor, new image"), 1.1, ""});
    report.Goals.push_back({s, "(stricter) <= 1.1 x the glyph-run floor, new image", Ratio(t, "ours: new label, new image", "floor: glyph runs, new image"), 1.1, ""});
}

// ---- Scenario: first use of fonts -----------------------------------------------------

// First use of fonts needs a process that has not used them: each sample is a child of its
// own (this program with --first-use=WHO --round=R), which loads its font database with a
// face the formulas never use (untimed), and then times one pass of set caption (or
// markup) and paint over 20 formulas (a different 20 every round) in the fonts of the
// corpus, none of which it has used yet. A round starts the contenders' children in a
// shuffled order; the ratio is that of their two passes.
constexpr std::size_t kFirstUseFormulas = 20;

// Runs instead of the normal program, before main makes an application object, because only the Qt
// branches may have one. All preparation comes before the clock, and the one line on standard
// output is the result that RunFirstUseChild parses.
int FirstUseChild(const std::string& who, int round, int argc, char** argv)
{
    const std::vector<AnsiString> all = MakeFormulas(kFormulaCount);
    std::vector<AnsiString> captions;
    // Round r takes the formulas from r * 20 on, wrapping at the end of the list: round 3 draws 60
    // to 79 and round 10 starts at 0 again. The contenders of a round get the same number and so
    // the same formulas.
    for (std::size_t i = 0; i < kFirstUseFormulas; ++i)
        captions.push_back(all[(static_cast<std::size_t>(round) * kFirstUseFormulas + i) % all.size()]);
    // A fixed size, not Formulas().Image: finding that one lays out all the formulas and would use
    // the very fonts whose first use is to be timed.
    const QSize image(1024, 64);
    double seconds = 0;
    if (who == "ours") {
        QApplication app(argc, argv);
        QWidget parent;
        gParent = &parent;
        {
            // The database and the raster engine, with a face of its own.
            (void)QFontDatabase::families();
            // A throw-away image in a block of its own, so its painter is closed before the timed
            // one opens. Drawing real text brings up the raster engine and the glyph path, which
            // opening the database alone would not.
            QImage warm = NewImage(image);
            QPainter painter(&warm);
            QFont font(QString::fromLatin1(kWarmUpFamily));
            font.setPixelSize(kBasePixelSize);
            painter.setFont(font);
            painter.drawText(QPointF(0, 20), QStringLiteral("warm-up"));
        }
        auto label = std::make_unique<TTessarel>(gParent);
        label->SetParent(gParent);
        label->Font().Assign(TFont()); // the platform's default font, not the host widget's
        label->SetTransparent(true);
        QImage target = NewImage(image);
        QPainter painter(&target);
        TQtCanvas canvas(painter);
        // Label, image, painter and canvas exist by now; what is timed is caption, layout, font
        // loading and drawing.
        const double start = ThreadSeconds();
        for (const auto& caption : captions) {
            label->SetCaption(caption);
            label->PaintOn(canvas);
        }
        // Inside the timing, as in CaptionChange. The renderer's branch has no such call because
        // it draws without a widget.
        QCoreApplication::sendPostedEvents();
        seconds = ThreadSeconds() - start;
    } else if (who == "render" || who == "render-fontconfig") {
        // As tessarel-render --batch draws: the engine without a widget, on the renderer's
        // own platform with every face listed; "render-fontconfig" has fontconfig
        // substitute every request, a face's new sizes too, as the renderer did before.
        const auto app = render::StartRenderQt(argv[0], render::TFontList::Whole);
        if (who == "render-fontconfig")
            tessarel_render_reuse_substitutions = 0;
        {
            (void)QFontDatabase::families();
            QImage warm = NewImage(image);
            QPainter painter(&warm);
            QFont font(QString::fromLatin1(kWarmUpFamily));
            font.setPixelSize(kBasePixelSize);
            painter.setFont(font);
            painter.drawText(QPointF(0, 20), QStringLiteral("warm-up"));
        }
        TRenderLabel label;
        label.SetTransparent(true);
        QImage target = NewImage(image);
        QPainter painter(&target);
        TQtCanvas canvas(painter);
        const double start = ThreadSeconds();
        for (const auto& caption : captions) {
            label.SetCaption(caption);
            label.PaintOn(canvas);
        }
        seconds = ThreadSeconds() - start;
    } else if (who == "pango") {
        // Translated before the clock starts, so Pango is not charged for the making of its
        // markup.
        const TPeers peers = Translate(captions);
        TCairo cairo(image);
        PangoLayout* layout = NewPangoLayout(cairo.Cr);
        {
            PangoFontDescription* d = pango_font_description_from_string(kWarmUpFamily);
            pango_font_description_set_absolute_size(d, kBasePixelSize * PANGO_SCALE);
            pango_layout_set_font_description(layout, d);
            pango_layout_set_text(layout, "warm-up", -1);
            ShowPango(cairo.Cr, layout);
            // The layout keeps a copy of the description, so this one can go at once; the next
            // line puts the base font back before the timing starts.
            pango_font_description_free(d);
            pango_layout_set_font_description(layout, BaseDescription());
        }
        const double start = ThreadSeconds();
        for (const auto& markup : peers.Pango) {
            SetPango(layout, markup);
            ShowPango(cairo.Cr, layout);
        }
        cairo_surface_flush(cairo.Surface);
        seconds = ThreadSeconds() - start;
        g_object_unref(layout);
    } else {
        // An unknown contender name. The nonzero exit code makes the parent count this child as
        // failed.
        return 2;
    }
    // The format is a contract with the sscanf in RunFirstUseChild. The exponent form keeps ten
    // significant digits even for very short times.
    std::printf("first-use %.9e\n", seconds);
    return 0;
}

// Starts this same executable with the hidden options and returns the seconds it printed, for the
// whole pass and not per formula. A child that crashed, exited with an error or printed something
// else gives nullopt.
std::optional<double> RunFirstUseChild(const std::string& who, int round)
{
    QProcess child;
    // The child's messages go through to the terminal, while its standard output stays in the pipe
    // and holds the result alone.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromStdString("--first-use=" + who), QStringLiteral("--round=%1").arg(round)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    double seconds = 0;
    if (std::sscanf(child.readAllStandardOutput().constData(), "first-use %lf", &seconds) != 1)
        return std::nullopt;
    return seconds;
}

void FirstUse(TReport& report, int rounds)
{
    TTimes t;
    const double n = kFirstUseFormulas;
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::string> order = {"ours", "render", "render-fontconfig", "pango"};
        std::shuffle(order.begin(), order.end(), Random());
        std::map<std::string, double> got;
        for (const auto& who : order)
            if (auto s = RunFirstUseChild(who, r))
                got[who] = *s;
        // A round in which any child failed is dropped for all four. Keeping the others' times
        // would shift the lists against each other, and RatioOf would pair different rounds.
        if (got.size() != order.size())
            continue;
        t["ours: set caption + paint, first use"].push_back(got["ours"] / n);
        t["renderer: engine + paint, first use"].push_back(got["render"] / n);
        t["renderer, every size substituted"].push_back(got["render-fontconfig"] / n);
        t["Pango: set markup + show, first use"].push_back(got["pango"] / n);
    }
    Describe(report, "First use of fonts: 20 formulas in a process that has not used their fonts; time per formula", t,
             "ours: set caption + paint, first use",
             {"ours: set caption + paint, first use", "renderer: engine + paint, first use",
              "renderer, every size substituted", "Pango: set markup + show, first use"},
             rounds);
    // Testing one name is enough: the four lists above grow together or not at all.
    if (t.count("renderer: engine + paint, first use"))
        report.Add("  renderer / renderer, every size substituted: " +
                   FormatRatio(RatioOf(t.at("renderer: engine + paint, first use"), t.at("renderer, every size substituted"))));
    report.Goals.push_back({"first use of fonts", "<= 0.3 x Pango",
                            Ratio(t, "ours: set caption + paint, first use", "Pango: set markup + show, first use"), 0.3,
                            "a child process failed"});
    report.Goals.push_back({"first use of fonts", "(the renderer's platform) <= 0.3 x Pango",
                            Ratio(t, "renderer: engine + paint, first use", "Pango: set markup + show, first use"), 0.3,
                            "a child process failed"});
}

// ---- Scenario: process start to PNG ---------------------------------------------------

// Wall time from spawning the program to its exit, its output thrown away.
std::optional<double> WallOf(const std::vector<std::string>& command)
{
    // The pointers lead into the strings of command, which therefore has to stay unchanged until
    // the spawn. The cast is there because posix_spawnp takes char* const[]; the list must end
    // with a null pointer.
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Taken after the file actions are set up, so the time covers the spawn, the program's run and
    // the wait for its exit.
    const double start = WallSeconds();
    // The p variant searches PATH for a name without a slash, which is how pango-view is found;
    // the other two programs are given by their path. The environment is passed on,
    // QT_QPA_PLATFORM included.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return std::nullopt;
    const double seconds = WallSeconds() - start;
    // A run that failed gives no time. This also catches a program that could not be started but
    // is only reported by the exit status of the child.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return seconds;
}

void ProcessStart(TReport& report, int rounds)
{
    // The process id in the name keeps two benchmark runs at the same time from writing into each
    // other's directory.
    const QString dir = QDir::tempPath() + QStringLiteral("/tessarel_bench_%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    // Looked up relative to the benchmark's own place in the build tree: from bench to
    // ../src/tools. Moving either program in the tree breaks this.
    const std::string ours = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tools"))
                                 .absoluteFilePath(QStringLiteral("tessarel-render"))
                                 .toStdString();
    const std::string oursPng = (dir + QStringLiteral("/ours.png")).toStdString();
    const std::string pangoPng = (dir + QStringLiteral("/pango.png")).toStdString();
    const std::string pangoMarkup = TranslateMarkup(kStartFormula).Pango;
    const std::vector<std::string> oursCommand = {ours, "-o", oursPng, kStartFormula};
    const std::vector<std::string> pangoCommand = {"pango-view", "-q", "--markup", "--dpi=96", "--margin=0",
                                                   "--font=Liberation Sans 11px", "-o", pangoPng, "-t", pangoMarkup};
    // What Qt itself takes to start and write a line of text as PNG (bench/qt_start.cpp).
    const std::vector<std::string> qtCommand = {
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("qt_start")).toStdString(),
        (dir + QStringLiteral("/qt.png")).toStdString(), "E=mc2 + a i + 1/2"};
    // A trial run, not timed for the report. It finds out whether qt_start is there, which is
    // optional, and brings its files into the system's cache; the two trial runs below do the same
    // for the required programs.
    const bool withQt = WallOf(qtCommand).has_value();
    TTimes t;
    std::string note;
    if (!WallOf(oursCommand))
        note = "tessarel-render failed (build it: cmake --build --preset release --target tessarel-render)";
    else if (!WallOf(pangoCommand))
        note = "pango-view failed or is missing (Debian package pango1.0-tools)";
    else {
        // Every round starts each program once, in an order shuffled anew; the bare Qt
        // program is one of them, for the record.
        std::map<std::string, const std::vector<std::string>*> commands = {
            {"tessarel-render -o PNG", &oursCommand}, {"pango-view -o PNG", &pangoCommand}};
        // Only added when the trial run worked; a command that keeps failing would otherwise make
        // every round incomplete and lose the two others' times as well.
        if (withQt)
            commands["bare Qt program: drawText, save PNG"] = &qtCommand;
        for (int i = 0; i < rounds; ++i) {
            std::vector<std::string> order;
            for (const auto& [name, command] : commands)
                order.push_back(name);
            std::shuffle(order.begin(), order.end(), Random());
            std::map<std::string, double> got;
            for (const auto& name : order)
                if (const auto seconds = WallOf(*commands[name]))
                    got[name] = *seconds;
            // As in FirstUse, a round counts only when all its programs succeeded, so the lists
            // stay aligned.
            if (got.size() != commands.size())
                continue;
            for (const auto& [name, seconds] : got)
                t[name].push_back(seconds);
        }
    }
    // Removes the directory with the pictures whether or not anything was measured.
    QDir(dir).removeRecursively();
    if (note.empty()) {
        Describe(report, "Process start to PNG written, one formula; wall time, shuffled rounds", t, "tessarel-render -o PNG",
                 {"tessarel-render -o PNG", "pango-view -o PNG", "bare Qt program: drawText, save PNG"}, rounds);
    } else {
        report.Add("Process start to PNG written: not measured: " + note);
    }
    report.Goals.push_back({"process start to PNG", "<= 0.9 x pango-view, wall, median of rounds",
                            Ratio(t, "tessarel-render -o PNG", "pango-view -o PNG"), 0.9, note});
}

// ---- Scenario: repaint of long captions -----------------------------------------------

struct TLongShape {
    const char* Name;
    std::size_t Bytes;
    // Count times Bytes is about 1 MB for the first two: 100 x 10 KB and 10 x 100 KB. The count is
    // also the Per of the contender, so the printed time is for one caption.
    std::size_t Count; // different captions a round
};

// Each size but the largest comes as 1 MB of different captions: drawn over and over, one
// small caption would let the branch predictor learn it by heart.
constexpr TLongShape kLongShapes[] = {
    {"10 KB", 10 * 1024, 100},
    {"100 KB", 100 * 1024, 10},
    {"1 MB", 1024 * 1024, 1},
    {"10 MB", 10 * 1024 * 1024, 1},
};

void LongCaptions(TReport& report, int rounds, bool withTenMegabytes)
{
    // Uses the formulas' image height, so with only this scenario chosen the formulas are still
    // built and measured here, before any timing.
    const int height = Formulas().Image.height();
    QImage image = NewImage(QSize(kLongImageWidth, height));
    QPainter painter(&image);
    TQtCanvas canvas(painter);
    std::vector<std::vector<std::unique_ptr<TTessarel>>> labels;
    labels.reserve(std::size(kLongShapes)); // the contenders keep pointers to its elements
    std::vector<TContender> contenders;
    std::vector<std::string> names;
    for (const auto& shape : kLongShapes) {
        if (shape.Bytes > 1024 * 1024 && !withTenMegabytes)
            continue;
        auto& set = labels.emplace_back();
        // The seed moves on by one per caption, which gives different captions within a shape and
        // the same ones again on the next run.
        for (std::size_t i = 0; i < shape.Count; ++i)
            set.push_back(NewLabel(MakeLongCaption(shape.Bytes, kCorpusSeed + static_cast<std::uint32_t>(i))));
        // The goal at the end looks up "10 KB" and "1 MB" by this text, so a changed shape name
        // has to be changed there as well.
        const std::string name = std::string("ours: repaint of a ") + shape.Name + " caption";
        names.push_back(name);
        // A pointer, captured by value, because the loop's reference is gone when the pass runs;
        // the reserve above keeps the element in its place.
        auto* kept = &set;
        contenders.push_back({name, [kept, &canvas] { for (auto& l : *kept) l->PaintOn(canvas); },
                              static_cast<double>(shape.Count)});
    }
    QCoreApplication::sendPostedEvents();
    const TTimes t = RunRounds(contenders, rounds);
    char title[160];
    std::snprintf(title, sizeof title,
                  "Repaint of an unchanged long caption in a %d-pixel-wide image; time per caption, ratio to 10 KB",
                  kLongImageWidth);
    report.Add(std::string(title) + " (" + std::to_string(rounds) + " rounds)");
    // Written out here because Describe gives names beginning with "ours" no ratio. The base is
    // names.front(), so the 10 KB shape has to stay first in kLongShapes; it is also one that is
    // not skipped.
    for (const auto& name : names) {
        std::string ratio;
        if (name != names.front())
            ratio = "   this / 10 KB: " + FormatRatio(RatioOf(t.at(name), t.at(names.front())));
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "  %-36s %11s%s", name.c_str(), FormatTime(Median(t.at(name))).c_str(),
                      ratio.c_str());
        report.Add(buffer);
    }
    report.Goals.push_back({"repaint of a 1 MB caption, 1024-px image", "<= 3 x the repaint of a 10 KB caption",
                            Ratio(t, "ours: repaint of a 1 MB caption", "ours: repaint of a 10 KB caption"), 3, ""});
}

// ---- Scenario: scrolling along a long caption ------------------------------------------

// A label far wider than its view, in a 600-pixel QScrollArea on the offscreen platform:
// each pass scrolls on and repaints the view, as a user's scroll does. A paint draws what
// the view shows, so a long caption should cost no more than a short one.
constexpr int kScrollViewWidth = 600;

struct TScrolledLabel {
    std::unique_ptr<QScrollArea> Area;
    int At = 0;

    // Sizes go from the inside out: the label to its hint, the host to the label, then the area
    // around both. The area takes ownership of the host through setWidget, and the host owns the
    // label, so deleting the area frees all three.
    explicit TScrolledLabel(const AnsiString& caption) : Area(std::make_unique<QScrollArea>())
    {
        auto* host = new QWidget; // a plain owner: the label shows in it at once
        auto* label = new TTessarel(host);
        label->Font().Assign(TFont());
        label->SetCaption(caption);
        label->resize(label->sizeHint());
        host->resize(label->size());
        Area->setFrameShape(QFrame::NoFrame);
        Area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        Area->setWidget(host);
        // The room for the horizontal scroll bar is added to the label's height, so the bar does
        // not cover part of the label and the view shows its full height.
        Area->resize(kScrollViewWidth, label->height() + Area->horizontalScrollBar()->sizeHint().height());
        Area->show();
    }

    void Scroll()
    {
        QScrollBar& bar = *Area->horizontalScrollBar();
        // Steps on by 997 and wraps: with a maximum of 5000 the positions run 997, 1994, up to
        // 4985 and then 982, so later turns land on other places than the first. A caption that
        // fits the view has a maximum of 0, which must not reach the modulo.
        At = bar.maximum() > 0 ? (At + 997) % bar.maximum() : 0;
        bar.setValue(At);
        // repaint() draws at once, inside the timed pass; update() would only queue the drawing
        // for later.
        Area->viewport()->repaint();
    }
};

void Scrolling(TReport& report, int rounds, bool withTenMegabytes)
{
    std::vector<std::unique_ptr<TScrolledLabel>> views;
    std::vector<TContender> contenders;
    std::vector<std::string> names;
    for (const auto& shape : kLongShapes) {
        if (shape.Bytes > 1024 * 1024 && !withTenMegabytes)
            continue;
        // The vector holds unique_ptrs, so the raw pointer kept for the lambda stays good while
        // the vector grows.
        auto* view = views.emplace_back(std::make_unique<TScrolledLabel>(MakeLongCaption(shape.Bytes))).get();
        const std::string name = std::string("ours: scroll along a ") + shape.Name + " caption";
        names.push_back(name);
        contenders.push_back({name, [view] { view->Scroll(); }, 1});
    }
    // Showing the areas posts events, and handling those can post more, so the queue is worked off
    // several times to keep the first paints and layouts out of the timing.
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    const TTimes t = RunRounds(contenders, rounds);
    char title[160];
    std::snprintf(title, sizeof title,
                  "Scroll and repaint of a long caption in a %d-pixel QScrollArea; time per scroll, ratio to 10 KB",
                  kScrollViewWidth);
    report.Add(std::string(title) + " (" + std::to_string(rounds) + " rounds)");
    for (const auto& name : names) {
        std::string ratio;
        if (name != names.front())
            ratio = "   this / 10 KB: " + FormatRatio(RatioOf(t.at(name), t.at(names.front())));
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "  %-36s %11s%s", name.c_str(), FormatTime(Median(t.at(name))).c_str(),
                      ratio.c_str());
        report.Add(buffer);
    }
    report.Goals.push_back({"scroll along a 1 MB caption, 600-px view", "<= 3 x the scroll along a 10 KB caption",
                            Ratio(t, "ours: scroll along a 1 MB caption", "ours: scroll along a 10 KB caption"), 3, ""});
}

// ---- The table ------------------------------------------------------------------------

struct TPeakMemory {
    long long Caption = 0, Layout = 0, Pixels = 0;
};

// Runs the separate program tessarel_peak_memory beside this one and reads its three numbers. A
// missing program or another output format gives nullopt, and PrintTable then leaves the line out.
std::optional<TPeakMemory> MeasurePeakMemory()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessarel_peak_memory"), {});
    TPeakMemory m;
    if (!child.waitForFinished(-1) || child.exitCode() != 0 ||
        std::sscanf(child.readAllStandardOutput().constData(), "caption %lld layout %lld pixels %lld", &m.Caption,
                    &m.Layout, &m.Pixels) != 3)
        return std::nullopt;
    return m;
}

// Runs Check in a child of its own and folds its output into one line, with "; " between the
// lines. Check exits with 1 when a picture differs, which puts "FAILED: " in front.
std::string CheckLine()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--check")});
    if (!child.waitForFinished(-1))
        return "the --check run did not finish";
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    return (child.exitCode() == 0 ? "" : "FAILED: ") + lines.join(QStringLiteral("; ")).toStdString();
}

void PrintTable(const TReport& report, const std::string& check, const std::optional<TPeakMemory>& memory)
{
    const std::string rule(100, '-');
    std::printf("\nTessarel against its peers and its floor, side by side: every contender once a round, in a\n"
                "shuffled order, in one process; thread CPU time (wall time for the process start). Ratios:\n"
                "median over the rounds of the per-round ratio, (smallest-largest).\n%s\n",
                rule.c_str());
    for (const auto& line : report.Lines)
        std::printf("%s\n", line.c_str());
    std::printf("%s\n", rule.c_str());
    if (!check.empty())
        std::printf("Same pictures (--check): %s\n", check.c_str());
    if (memory)
        std::printf("Peak heap of one pass over the 1 MB caption beyond the fonts already loaded: %lld bytes "
                    "(layout only), %lld bytes (with pixels)\n",
                    memory->Layout, memory->Pixels);

    std::printf("\nGoals (ratios from this run)\n");
    std::printf("%-40s %-52s %-26s %s\n", "scenario", "goal", "figure (min-max)", "met");
    for (const auto& g : report.Goals) {
        // An invalid ratio gets no verdict at all, so a scenario that could not be measured is not
        // taken for a missed goal.
        if (!g.Value.Valid())
            std::printf("%-40s %-52s %-26s %s\n", g.Scenario.c_str(), g.Text.c_str(), "-",
                        g.Note.empty() ? "not measured" : ("not measured: " + g.Note).c_str());
        else
            std::printf("%-40s %-52s %-26s %s\n", g.Scenario.c_str(), g.Text.c_str(), FormatRatio(g.Value).c_str(),
                        g.Value.Median <= g.Limit ? "met" : "NOT met");
    }
    std::printf("%-40s %-52s %-26s %s\n", "UTF-8 captions", "<= 1.5 x the ANSI pass", "-",
                "not measured here: bench/run.sh prints the UTF-8 benchmark's figure below, when it is built");
}

int RunAll(bool quick, int roundsOverride, const std::string& only)
{
    // An explicit --rounds wins over both built-in counts, also over --quick; 0 means that none
    // was given.
    const auto rounds = [&](int full, int fast) { return roundsOverride > 0 ? roundsOverride : (quick ? fast : full); };
    const std::regex pattern(only.empty() ? std::string(".*") : only);
    // Searches for the pattern anywhere in the key: --only=st runs both "first-use" and "start",
    // --only=^start only the second.
    const auto wanted = [&](const char* key) { return std::regex_search(std::string(key), pattern); };
    TReport report;
    const auto step = [&](const char* key, const std::function<void()>& fn) {
        if (!wanted(key))
            return;
        // Progress goes to standard error so that standard output holds nothing but the table.
        std::fprintf(stderr, "tessarel_bench: %s\n", key);
        fn();
        report.Add("");
    };
    step("repaint", [&] { Repaint(report, rounds(200, 30)); });
    step("change", [&] { CaptionChange(report, rounds(100, 20)); });
    step("cold", [&] { Cold(report, rounds(100, 15)); });
    step("first-use", [&] { FirstUse(report, rounds(40, 8)); });
    step("start", [&] { ProcessStart(report, rounds(40, 10)); });
    step("long", [&] { LongCaptions(report, rounds(30, 6), !quick); });
    step("scroll", [&] { Scrolling(report, rounds(30, 6), !quick); });
    std::string check;
    std::optional<TPeakMemory> memory;
    // Only for a full run: these two belong to no scenario key, and someone who picks a scenario
    // does not have to wait for them.
    if (only.empty()) {
        std::fprintf(stderr, "tessarel_bench: check, peak memory\n");
        check = CheckLine();
        memory = MeasurePeakMemory();
    }
    PrintTable(report, check, memory);
    return 0;
}

// ---- --check, --corpus ----------------------------------------------------------------

// Every formula and 100 captions of 10 KB, drawn by the label on the Qt canvas, by its
// glyph-run floor and by bare drawText of its runs and bars: the pictures must be the same
// to the pixel, or the floor is no floor of the same work.
int Check()
{
    int captions = 0, glyphDiffer = 0, textDiffer = 0;
    const TFormulas& f = Formulas();
    std::vector<AnsiString> all = f.Captions;
    // These are far wider than the formulas' image, so the comparison covers the part of them that
    // falls inside it.
    for (std::uint32_t i = 0; i < 100; ++i)
        all.push_back(MakeLongCaption(10 * 1024, kCorpusSeed + i));
    // Called only for a caption already found to differ and still to be reported, since going
    // through the pixels one by one is slow; the comparison itself is done by QImage.
    const auto differing = [&](const QImage& a, const QImage& b) {
        int pixels = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                pixels += a.pixel(x, y) != b.pixel(x, y);
        return pixels;
    };
    for (const auto& caption : all) {
        ++captions;
        const auto label = NewLabel(caption);
        QImage ours = NewImage(f.Image);
        {
            QPainter painter(&ours);
            TQtCanvas canvas(painter);
            label->PaintOn(canvas);
        }
        // Recorded from the same label that has just painted, so the floors get the runs of this
        // very layout.
        const TRunRecorder recorder = Record(*label);
        QImage glyphs = NewImage(f.Image), text = NewImage(f.Image);
        {
            QPainter painter(&glyphs);
            TGlyphFloor(recorder.Runs, recorder.Lines).Draw(painter);
        }
        {
            QPainter painter(&text);
            TFloor(recorder.Runs, recorder.Lines).DrawWithLines(painter);
        }
        // The increment stands behind the && and so counts all differing captions, while the limit
        // of 5 only holds back the messages. The text is cut to 300 bytes because the long
        // captions have 10 KB.
        if (ours != glyphs && ++glyphDiffer <= 5)
            std::fprintf(stderr, "glyph-run floor differs in %d pixels: %s\n", differing(ours, glyphs),
                         AnsiToUtf8(caption.substr(0, 300), 1251).c_str());
        if (ours != text && ++textDiffer <= 5)
            std::fprintf(stderr, "bare drawText differs in %d pixels: %s\n", differing(ours, text),
                         AnsiToUtf8(caption.substr(0, 300), 1251).c_str());
    }
    std::printf("%d of %d captions drawn exactly as their glyph-run floor\n", captions - glyphDiffer, captions);
    std::printf("%d of %d captions drawn exactly as bare drawText of their runs\n", captions - textDiffer, captions);
    // CheckLine reads this exit code, so a single differing caption marks the whole check as
    // failed.
    return glyphDiffer == 0 && textDiffer == 0 ? 0 : 1;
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

} // namespace

int main(int argc, char** argv)
{
    // Has to come before any QApplication, which picks its platform plugin when it is made. A
    // value set by the user is kept, and the child processes inherit whichever applies.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bool quick = false;
    int rounds = 0, round = 0;
    std::string only, firstUse;
    // The last of --check and --corpus on the command line wins; without either, the scenarios
    // run.
    enum { kAll, kCheck, kCorpus } mode = kAll;
    for (int i = 1; i < argc; ++i) {
        // The numbers in the substr and pointer offsets below are the lengths of the option names,
        // "--rounds=" being 9 characters. A round count that is no number or below 1 becomes 1, so
        // it still counts as an override in RunAll.
        const std::string a = argv[i];
        if (a == "--corpus")
            mode = kCorpus;
        else if (a == "--check")
            mode = kCheck;
        else if (a == "--quick")
            quick = true;
        else if (a.starts_with("--rounds="))
            rounds = std::max(1, std::atoi(a.c_str() + 9));
        else if (a.starts_with("--only="))
            only = a.substr(7);
        else if (a.starts_with("--first-use="))
            firstUse = a.substr(12);
        else if (a.starts_with("--round="))
            round = std::atoi(a.c_str() + 8);
        else {
            std::fprintf(stderr, "usage: %s [--quick] [--rounds=N] [--only=REGEX] | --check | --corpus\n", argv[0]);
            return 2;
        }
    }
    // Before any application object: a Pango program makes none.
    if (!firstUse.empty())
        return FirstUseChild(firstUse, round, argc, argv);

    QApplication app(argc, argv);
    // Never shown: the labels draw only where a benchmark asks them to.
    const auto parent = std::make_unique<QWidget>();
    // From here on NewLabel may be called. The widget is declared after app and so is destroyed
    // before it, as Qt requires of widgets.
    gParent = parent.get();
    switch (mode) {
    case kCorpus: return PrintCorpus();
    case kCheck: return Check();
    default: return RunAll(quick, rounds, only);
    }
}
