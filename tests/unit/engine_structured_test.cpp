// The structured reading on the recording canvas (every byte 6 pixels wide, a cell as high
// as the font's character height) and with real faces: it sets plain mark-up exactly as
// the fine placement does, nests constructs by their braces, and says where a caption's
// structure is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Corpus.h"
#include "RecordingCanvas.h"
#include "tessarel/engine/Engine.h"
#include "tessarel/engine/Structured.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/rtl/CodePage.h"
#include "tessarel/rtl/SysUtils.h"

using namespace tessarel;

namespace {

constexpr std::size_t kMaxDepthForTest = kMaxStructureDepth;

// What was drawn, constructs or not.
struct TOp {
    std::string Kind; // text, bar, line
    int X = 0, Y = 0, X2 = 0, Y2 = 0;
    std::string Text;
};

struct TDrawn {
    std::vector<std::string> Log;
    std::vector<TOp> Ops;
    std::vector<TRecordedText> Texts;
    std::vector<TRecordingCanvas::TRecordedConstruct> Constructs;
    TFormulaExtents Extents;
    std::string Error;
};

TFormulaOptions Structured()
{
    TFormulaOptions options;
    options.Structured = true;
    return options;
}

TFormulaOptions Fine()
{
    TFormulaOptions options;
    options.Fine = true;
    return options;
}

TDrawn Draw(TFormulaEngine& engine, std::string_view caption, const TFormulaOptions& options,
            TTextEncoding encoding = TTextEncoding::teAnsi)
{
    TRecordingCanvas canvas(6);
    canvas.KeepPlainLog = true;
    canvas.SetTextEncoding(encoding);
    TFont font;
    font.SetHeight(-20);
    TDrawn drawn;
    try {
        engine.Draw(canvas, caption, encoding, font, options);
    } catch (const Exception& e) {
        drawn.Error = e.Message();
    }
    drawn.Log = canvas.Log;
    drawn.Texts = canvas.Texts;
    drawn.Extents = engine.Extents();
    drawn.Constructs = canvas.Constructs;
    for (const std::string& line : canvas.PlainLog) {
        std::istringstream in(line);
        TOp op;
        in >> op.Kind >> op.X >> op.Y;
        if (op.Kind == "text") {
            in.get();
            std::getline(in, op.Text);
        } else {
            in >> op.X2 >> op.Y2;
        }
        drawn.Ops.push_back(op);
    }
    return drawn;
}

TDrawn Draw(std::string_view caption, const TFormulaOptions& options = Structured(),
            TTextEncoding encoding = TTextEncoding::teAnsi)
{
    TFormulaEngine engine;
    return Draw(engine, caption, options, encoding);
}

std::vector<TOp> OfKind(const TDrawn& d, std::string_view kind)
{
    std::vector<TOp> out;
    for (const TOp& op : d.Ops)
        if (op.Kind == kind)
            out.push_back(op);
    return out;
}

const TRecordedText& TextOf(const TDrawn& d, std::string_view text)
{
    for (const TRecordedText& t : d.Texts)
        if (t.Text == text)
            return t;
    ADD_FAILURE() << "no run " << text;
    static TRecordedText none{};
    return none;
}

// The bottom of a run's cell (the recording canvas: as high as the font's character height).
int Bottom(const TRecordedText& t) { return t.Y + std::abs(t.Font.Height()); }

} // namespace

namespace {

// A canvas that measures with real faces (ink, kerning, metrics, as the Qt canvas does)
// and writes down what it is asked to draw, with each run's font.
class TFaceRecordingCanvas : public TMeasuringCanvas {
public:
    std::vector<std::string> Log;
    bool MayShow(std::int64_t, std::int64_t, std::int64_t, std::int64_t) const override { return true; }

protected:
    void DoTextOutMeasured(std::int32_t x, std::int32_t y, std::string_view text, std::int32_t advance) override
    {
        Log.push_back(Run(x, y, text) + " " + std::to_string(advance));
    }
    std::int32_t DoTextOut(std::int32_t x, std::int32_t y, std::string_view text) override
    {
        Log.push_back(Run(x, y, text));
        return TMeasuringCanvas::DoTextOut(x, y, text);
    }
    void DoLine(TPoint from, TPoint to) override
    {
        Log.push_back("line " + std::to_string(from.X) + " " + std::to_string(from.Y) + " " + std::to_string(to.X) +
                      " " + std::to_string(to.Y) + " pen " + std::to_string(Pen().Width));
    }
    void DoFillBar(const TRect& r, TColor color) override
    {
        Log.push_back("bar " + std::to_string(r.Left) + " " + std::to_string(r.Top) + " " + std::to_string(r.Right) +
                      " " + std::to_string(r.Bottom) + " " + std::to_string(color));
    }

private:
    std::string Run(std::int32_t x, std::int32_t y, std::string_view text)
    {
        const TFont& f = Font();
        return "text " + std::to_string(x) + " " + std::to_string(y) + " " + std::string(text) + " [" +
               std::string(f.Name()) + " " + std::to_string(f.Height()) + " " + std::to_string(f.Style()) + " " +
               std::to_string(f.Color()) + "]";
    }
};

// Everything a layout shows: what it drew, in order, and its box.
std::vector<std::string> Shown(std::string_view caption, const TFormulaOptions& options, TTextEncoding encoding,
                               bool faces, std::string* error = nullptr)
{
    TFormulaEngine engine;
    TFont font;
    font.SetHeight(faces ? -16 : -20);
    if (faces)
        font.SetName("Liberation Serif", encoding);
    std::vector<std::string> shown;
    std::unique_ptr<TCanvas> canvas;
    if (faces)
        canvas = std::make_unique<TFaceRecordingCanvas>();
    else
        canvas = std::make_unique<TRecordingCanvas>(6);
    canvas->SetTextEncoding(encoding);
    try {
        engine.Draw(*canvas, caption, encoding, font, options);
    } catch (const Exception& e) {
        if (error)
            *error = e.Message();
    }
    if (faces) {
        shown = static_cast<TFaceRecordingCanvas&>(*canvas).Log;
    } else {
        const auto& recording = static_cast<TRecordingCanvas&>(*canvas);
        shown = recording.Log;
        for (const TRecordedText& t : recording.Texts)
            shown.push_back("font of " + t.Text + ": " + std::string(t.Font.Name()) + " " +
                            std::to_string(t.Font.Height()) + " " + std::to_string(t.Font.Style()));
    }
    const TFormulaExtents& e = engine.Extents();
    shown.push_back("box " + std::to_string(e.BoxWidth) + " x " + std::to_string(e.BoxHeight) + ", base line " +
                    std::to_string(e.Baseline));
    return shown;
}

// A caption says nothing the fine layout could not: no construct but the fraction (none
// in another), no named reference, no script stacked on another, no brace of its own in
// a fraction. (Whether its braces balance, the structured reading says.)
bool PlainMarkup(std::string_view caption)
{
    std::string lower(caption);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower.find("</sub><sup>") != std::string::npos || lower.find("</sup><sub>") != std::string::npos)
        return false;
    for (std::size_t at = lower.find('&'); at != std::string::npos; at = lower.find('&', at + 1))
        if (at + 1 < lower.size() && lower[at + 1] >= 'a' && lower[at + 1] <= 'z')
            return false;
    // Outside fractions no brace; inside one only its own, and no second opener.
    bool inFraction = false;
    for (std::size_t at = 0; at < lower.size(); ++at) {
        const std::string_view rest = std::string_view(lower).substr(at);
        if (rest.starts_with("\\frac{{")) {
            if (inFraction)
                return false;
            inFraction = true;
            at += 6;
        } else if (inFraction && rest.starts_with("}{")) {
            ++at;
        } else if (inFraction && rest.starts_with("}}")) {
            inFraction = false;
            ++at;
        } else if (rest[0] == '\\' || (inFraction && (rest[0] == '{' || rest[0] == '}'))) {
            return false;
        }
    }
    return !inFraction;
}

struct TReading {
    const char* Name;
    bool Faces;
    TTextEncoding Encoding;
};

constexpr TReading kReadings[] = {
    {"fixed metrics, ANSI", false, TTextEncoding::teAnsi},
    {"fixed metrics, UTF-8", false, TTextEncoding::teUtf8},
    {"faces, ANSI", true, TTextEncoding::teAnsi},
    {"faces, UTF-8", true, TTextEncoding::teUtf8},
};

void ExpectSetAsFine(const std::string& caption, const TReading& reading)
{
    const std::string text =
        reading.Encoding == TTextEncoding::teUtf8 ? AnsiToUtf8(caption, 1251) : caption;
    std::string error;
    TFormulaOptions structured = Structured();
    const std::vector<std::string> fine = Shown(text, Fine(), reading.Encoding, reading.Faces);
    const std::vector<std::string> read = Shown(text, structured, reading.Encoding, reading.Faces, &error);
    EXPECT_EQ(error, "") << reading.Name << ": " << text;
    EXPECT_EQ(read, fine) << reading.Name << ": " << text;
    // Asked for with the fine typesetting too, it is the same.
    structured.Fine = true;
    EXPECT_EQ(Shown(text, structured, reading.Encoding, reading.Faces), fine) << reading.Name << ": " << text;
}

} // namespace

// What uses no construct of its own is set exactly as the fine placement sets it, run for
// run, font for font, with the same box: on fixed metrics and with real faces (ink,
// kerning), in ANSI and UTF-8.
TEST(StructuredReading, PlainMarkupAsFinePlacementSetsIt)
{
    const char* captions[] = {
        "",
        "plain text",
        "E=mc<sup>2</sup> + 1",
        "a<sub>i</sub>b<sup>n<sup>k</sup></sup>c",
        "\\frac{{1}{2}}",
        "v = \\frac{{<i>s</i>}{<i>t</i><sub>0</sub>}}, x",
        // Fractions in superscripts: set smaller and lifted, a script in a part too.
        "<sup>\\frac{{1}{2}}</sup>\\frac{{}{}}",
        "<i>e</i><sup>\\frac{{<i>x</i>}{2}}</sup> = y",
        "x<sup>\\frac{{a<sup>2</sup>}{b<sub>k</sub>}}</sup>",
        "x<sub>\\frac{{1}{n}}</sub>",
        // Thin spaces beside fractions, and a blank typed instead of one.
        "a \\frac{{1}{2}} b\\frac{{3}{4}}\\frac{{5}{6}}c",
        "x<sup>\\frac{{1}{2}}</sup> y<sup>\\frac{{1 }{2 }}</sup>z",
        "\\frac{{1}{2}}&#32;\\frac{{ 3}{4}}<sup> 2</sup>",
        "<b>Сила</b>: <font size=\"14\" face=\"Arial\" color=\"navy\">F</font> = m&#215;a",
        "f(x) = {a, b}",
        "0 < x < 1, a > b, 0 < x<sup>2</sup>",
        // One underline through scripts; a fraction's parts keep their own.
        "<u>Ответ: <i>x</i><sub>1</sub> = 5 см<sup>2</sup>, <font face=\"symbol\">a</font> = 30&#176;</u>",
        "<u>a \\frac{{b}{c}} d</u>",
        "<u>x</u></i> stray close",
        "<SUP>x</SUP> <font size=\"6\">a<sub>b<sub>c</sub></sub></font>",
        // A part that holds nothing but scripts reaches only as far as they do.
        "\\frac{{<sub><sup>x</sup></sub>}{y}}",
        // A fraction a thin space clear of an italic letter's overhang, on the line and in
        // a script.
        "<i>f</i>\\frac{{1}{2}} <i>y</i><sup>\\frac{{<i>f</i>}{2}}</sup><i>f</i> \\frac{{1}{2}}",
        // Superscripts clear of an italic letter's lean, in a part too; subscripts not.
        "<i>e</i><sup>2</sup> + <i>f</i><sub>k</sub> <sup>2</sup> = <i>ab</i><sup><i>c</i><sup>2</sup></sup>",
        "\\frac{{<i>x</i><sup>2</sup>}{<i>y</i><sub>2</sub>}} <i>V</i> <sup>3</sup>",
        "<i>f</i><sup><sub>1</sub>2</sup> <i>f</i><sup><sub></sub>2</sup>",
    };
    for (const TReading& reading : kReadings)
        for (const char* caption : captions) {
            const std::string ansi = Utf8ToAnsi(caption, 1251);
            ASSERT_TRUE(PlainMarkup(ansi)) << caption;
            ExpectSetAsFine(ansi, reading);
        }
}

// Neighbouring runs of one face (a colour or a decoration changes between them) are kerned
// as one run would be, by the fine placement's rule: on the line, in a script, in a
// fraction's part (whose ink centres it on the bar), across an empty script; a change of
// face or the end of a script or part stops it.
TEST(StructuredReading, KernsAcrossRunsAsFinePlacementDoes)
{
    const char* captions[] = {
        "A<font color=\"red\">V</font>A",
        "<i>T<font color=\"red\">o</font></i> W<u>A</u>",
        "x<sup>A<font color=\"red\">V</font></sup>V",
        "\\frac{{A<font color=\"red\">V</font>}{1<font color=\"red\">V</font>A}}A",
        "A<sup></sup><font color=\"red\">V</font>",
        "A<b>V</b><i>A</i>V",
    };
    for (const char* caption : captions) {
        ASSERT_TRUE(PlainMarkup(caption)) << caption;
        for (const TReading& reading : kReadings)
            ExpectSetAsFine(caption, reading);
    }
}

// Kerning stops at a construct, even one that draws nothing: the run after it starts where
// an unkerned one (another face) does.
TEST(StructuredReading, KerningStopsAtAConstruct)
{
    for (const char* construct : {"\\left.\\right.", "\\sqrt{{}}", "\\frac{{}{}}"}) {
        const auto runAfter = [&](const std::string& v) {
            const std::vector<std::string> shown =
                Shown(std::string("A") + construct + v, Structured(), TTextEncoding::teAnsi, true);
            for (const std::string& line : shown)
                if (line.find(" V [") != std::string::npos)
                    return line.substr(0, line.find(" V ["));
            ADD_FAILURE() << construct << ": no run V";
            return std::string();
        };
        EXPECT_EQ(runAfter("<font color=\"red\">V</font>"), runAfter("<i>V</i>")) << construct;
    }
}

// ... and so is every formula of the benchmark's corpus that uses no construct of its
// own and whose braces balance.
TEST(StructuredReading, CorpusAsFinePlacementSetsIt)
{
    const std::vector<AnsiString> corpus = MakeFormulas(300);
    std::size_t plain = 0;
    for (const AnsiString& caption : corpus) {
        if (!PlainMarkup(caption))
            continue;
        ++plain;
        for (const TReading& reading : kReadings)
            ExpectSetAsFine(caption, reading);
        if (::testing::Test::HasFailure())
            break; // one caption's differences say enough
    }
    // The corpus is made of such formulas: a filter that let none through would test nothing.
    EXPECT_GT(plain, corpus.size() * 9 / 10);
}

// Tags nest in the structured reading: what a row opens ends with it, and a script ends
// at the first closing tag that closes nothing opened inside it. (The classic reading
// keeps a script raised until </sup> or </sub>, lets a part's open tags run on past the
// fraction, and takes a stray '<' up to the next tag's '>' as one tag.)
TEST(StructuredReading, TagsEndWithTheirRow)
{
    struct TCase {
        const char* Caption;
        const char* Run;
        bool OnTheLine; // on the base line of the run "x"
        bool Bold;
    };
    const TCase cases[] = {
        {"x<sup>2</> + 1", " + 1", true, false},
        {"x<sup><b>2</> 3</> + 1", " 3", false, false},
        {"x<sup><b>2</> 3</> + 1", " + 1", true, false},
        {"x\\frac{{<b>1}{2}} y", "2", false, false},
        {"x\\frac{{<b>1}{2}} y", " y", true, false},
        {"<b>x<sub>i</b> j</sub>", " j", true, true},
        {"x<u>a < b</u> z", "a < b", true, false},
    };
    for (const TCase& c : cases) {
        const TDrawn d = Draw(c.Caption);
        ASSERT_EQ(d.Error, "") << c.Caption;
        const TRecordedText& run = TextOf(d, c.Run);
        EXPECT_EQ(run.Y == TextOf(d, "x").Y, c.OnTheLine) << c.Caption << ": " << c.Run;
        EXPECT_EQ((run.Font.Style() & fsBold) != 0, c.Bold) << c.Caption << ": " << c.Run;
    }
}

// Braces are matched: a fraction holds fractions, in either part and in scripts, and each
// inner bar lies within the part it stands in.
TEST(StructuredReading, FractionsNestByTheirBraces)
{
    // 1 over (1 + 1/x): the whole denominator under the outer bar, no stray braces.
    const TDrawn d = Draw("\\frac{{1}{1 + \\frac{{1}{<i>x</i>}}}}");
    ASSERT_EQ(d.Error, "");
    const std::vector<TOp> bars = OfKind(d, "bar");
    ASSERT_EQ(bars.size(), 2u);
    const TOp& inner = bars[0];
    const TOp& outer = bars[1];
    EXPECT_GT(inner.Y, outer.Y2); // under the outer bar
    EXPECT_LE(outer.X, inner.X);
    EXPECT_GE(outer.X2, inner.X2);
    for (const TRecordedText& t : d.Texts)
        EXPECT_EQ(t.Text.find('}'), std::string::npos) << t.Text;
    EXPECT_LT(Bottom(TextOf(d, "1 + ")), inner.Y + 20); // beside the inner fraction
    EXPECT_GT(TextOf(d, "1 + ").Y, outer.Y2);

    // Three deep in the numerator: each bar above and within the next one out.
    const TDrawn deep = Draw("\\frac{{\\frac{{\\frac{{a}{b}}}{c}}}{d}}");
    ASSERT_EQ(deep.Error, "");
    const std::vector<TOp> three = OfKind(deep, "bar");
    ASSERT_EQ(three.size(), 3u);
    for (std::size_t k = 0; k + 1 < three.size(); ++k) {
        EXPECT_LT(three[k].Y2, three[k + 1].Y) << k;
        EXPECT_GE(three[k].X, three[k + 1].X) << k;
        EXPECT_LE(three[k].X2, three[k + 1].X2) << k;
    }
    EXPECT_GT(TextOf(deep, "d").Y, three[2].Y2);

    // In a superscript: set in the script's font, above the base's middle.
    const TDrawn up = Draw("x<sup>\\frac{{1}{2}}</sup>");
    ASSERT_EQ(up.Error, "");
    EXPECT_LT(std::abs(TextOf(up, "1").Font.Height()), 20);
    EXPECT_LT(OfKind(up, "bar")[0].Y, TextOf(up, "x").Y + 10);

    // A part's fraction is a size smaller than the part on the line; in a superscript,
    // where the parts are already the smallest size but one, it keeps theirs.
    const auto heights = [](const char* caption) {
        const TDrawn d = Draw(caption);
        EXPECT_EQ(d.Error, "") << caption;
        return std::pair{std::abs(TextOf(d, "a").Font.Height()), std::abs(TextOf(d, "c").Font.Height())};
    };
    const auto [innerOnLine, outerOnLine] = heights("\\frac{{\\frac{{a}{b}}}{c}}");
    EXPECT_LT(innerOnLine, outerOnLine);
    const auto [innerUp, outerUp] = heights("x<sup>\\frac{{\\frac{{a}{b}}}{c}}</sup>");
    EXPECT_EQ(innerUp, outerUp);
    EXPECT_LT(outerUp, outerOnLine);
}

namespace {

// Fixed metrics whose ink is the cell, but for a few texts: "." a dot on the base line,
// blanks none, "f" 3 pixels beyond its advance (an italic overhang).
class TShapedInkCanvas : public TRecordingCanvas {
public:
    TRect InkBounds(std::string_view text, std::int32_t advance) override
    {
        const TFontMetrics m = FontMetrics();
        if (text == ".")
            return {1, m.Ascent - 2, 3, m.Ascent};
        if (text.find_first_not_of(' ') == std::string_view::npos)
            return {};
        if (text == "f")
            return {0, 0, advance + 3, m.Ascent + m.Descent};
        return TRecordingCanvas::InkBounds(text, advance);
    }
};

TDrawn DrawShaped(std::string_view caption, const TFormulaOptions& options)
{
    TShapedInkCanvas canvas;
    TFont font;
    font.SetHeight(-20);
    TFormulaEngine engine;
    TDrawn drawn;
    try {
        engine.Draw(canvas, caption, TTextEncoding::teAnsi, font, options);
    } catch (const Exception& e) {
        drawn.Error = e.Message();
    }
    drawn.Texts = canvas.Texts;
    for (const TRecordedBar& b : canvas.FilledBars)
        drawn.Ops.push_back({"bar", b.Rect.Left, b.Rect.Top, b.Rect.Right, b.Rect.Bottom, ""});
    return drawn;
}

int BaselineOf(const TRecordedText& t)
{
    TRecordingCanvas canvas(6);
    canvas.Font().Assign(t.Font);
    return t.Y + canvas.FontMetrics().Ascent;
}

struct TPartCase {
    const char* Caption;
    bool StructuredOnly;
    const char* Part;   // the run, the first of its text in the caption
    std::size_t Bar;    // the bar of its fraction, in drawing order
    bool Numerator;
    // Expected: the gap between the run's ink and the bar in bars, or 0 for a part that
    // stands at its share of the em (ShareOf, from the base line of the run "x").
    int Bars;
    double Share;
};

} // namespace

// A fraction's part stands its style's share of the em from the fraction's base line (0.677
// em up, 0.686 down on the line), further where its ink would come closer to the bar than
// the clearance: three bars on the line, one where the parts are already smaller (in a
// script, in another fraction's part). A part without ink stands at its share, never on
// the bar. Both readings alike (the structured one alone nests).
TEST(FractionShape, PartsStandAtTheirShareOrClearOfTheBar)
{
    const TPartCase cases[] = {
        // 20 px: "a" reaches its descent, 4 px, below its base line; shares 14 px.
        {"x\\frac{{a}{b}}", false, "a", 0, true, 0, 0.677},
        {"x\\frac{{a}{b}}", false, "b", 0, false, 3, 0},
        {"x\\frac{{a<sub>2</sub>}{b}}", false, "2", 0, true, 3, 0},
        {"x\\frac{{.}{ }}", false, ".", 0, true, 0, 0.677},
        {"x\\frac{{.}{ }}", false, " ", 0, false, 0, 0.686},
        {"x\\frac{{ }{.}}", false, " ", 0, true, 0, 0.677},
        // In a superscript: the fraction in the script's font, its parts smaller still.
        {"x<sup>\\frac{{a}{b}}</sup>", false, "a", 0, true, 1, 0},
        {"x<sup>\\frac{{a}{b}}</sup>", false, "b", 0, false, 1, 0},
        // In a part: the inner fraction in the part's font, its own parts smaller.
        {"\\frac{{\\frac{{a}{b}}}{c}}", true, "a", 0, true, 1, 0},
        {"\\frac{{\\frac{{a}{b}}}{c}}", true, "c", 1, false, 3, 0},
    };
    TFormulaOptions fine;
    fine.Fine = true;
    for (const TPartCase& c : cases)
        for (const TFormulaOptions& options : {Structured(), fine}) {
            if (c.StructuredOnly && !options.Structured)
                continue;
            const TDrawn d = DrawShaped(c.Caption, options);
            const std::string what = std::string(c.Caption) + " " + c.Part + (options.Structured ? " structured" : " fine");
            ASSERT_EQ(d.Error, "") << what;
            ASSERT_GT(d.Ops.size(), c.Bar) << what;
            const TOp& bar = d.Ops[c.Bar];
            const TRecordedText& run = TextOf(d, c.Part);
            TShapedInkCanvas canvas;
            canvas.Font().Assign(run.Font);
            const TRect ink = canvas.InkBounds(run.Text, run.End - run.X);
            if (c.Bars > 0) {
                const int thickness = bar.Y2 - bar.Y;
                EXPECT_EQ(c.Numerator ? bar.Y - (run.Y + ink.Bottom) : run.Y + ink.Top - bar.Y2, c.Bars * thickness)
                    << what;
            } else {
                const int share = static_cast<int>(std::lround(c.Share * 20));
                const int base = BaselineOf(TextOf(d, "x"));
                EXPECT_EQ(c.Numerator ? base - BaselineOf(run) : BaselineOf(run) - base, share) << what;
            }
        }
}

// A fraction stands a thin space (1/6 em) clear of the ink of the run before it, which may
// reach beyond its advance; a blank typed there stands for the space.
TEST(FractionShape, AThinSpaceClearOfTheInkBefore)
{
    const std::pair<const char*, int> cases[] = {
        {"a\\frac{{1}{2}}", 6 + 3},
        {"f\\frac{{1}{2}}", 6 + 3 + 3},
        {"f \\frac{{1}{2}}", 12},
        // The box begins at the first bar: 8 wide, a thin space, "f", its overhang.
        {"\\frac{{1}{2}}f\\frac{{1}{2}}", 8 + 3 + 6 + 3 + 3},
    };
    TFormulaOptions fine;
    fine.Fine = true;
    for (const auto& [caption, left] : cases)
        for (const TFormulaOptions& options : {Structured(), fine}) {
            const TDrawn d = DrawShaped(caption, options);
            ASSERT_EQ(d.Error, "") << caption;
            EXPECT_EQ(d.Ops.back().X, left) << caption << (options.Structured ? " structured" : " fine");
        }
}

// A superscript after an italic run starts beyond the run's italic correction: the ink the
// run leans beyond its advance and 0.065 em of the run's font (1 px at 20 px, 1 px at a
// script's 14); a subscript, and anything after an upright run, starts at the advance.
// Stacked on one base, the subscript tucks in at the advance and the superscript stands
// the correction to its right. Here "f" overhangs its advance by 3 px, other ink is the
// cell (no overhang). Both readings alike (the structured one alone stacks).
TEST(ScriptPlacement, ASuperscriptClearsTheItalicLean)
{
    struct TCase {
        const char* Caption;
        bool StructuredOnly;
        const char* Base;   // the run the script follows
        const char* Script; // the script's first run
        int Gap;            // from the base's advance to the script's start
    };
    const TCase cases[] = {
        {"<i>a</i><sup>2</sup>y", false, "a", "2", 1},
        {"<i>f</i><sup>2</sup>y", false, "f", "2", 3 + 1},
        {"f<sup>2</sup>y", false, "f", "2", 0},
        {"<b>f</b><sup>2</sup>y", false, "f", "2", 0},
        {"<i>f</i><sub>2</sub>y", false, "f", "2", 0},
        // After a subscript of an italic letter a superscript follows the subscript.
        {"<i>f</i><sub>1</sub> <sup>2</sup>y", false, " ", "2", 0},
        // In a script (its own font's em) and in a fraction's part, whose bar covers it.
        {"x<sup><i>f</i><sup>2</sup></sup>y", false, "f", "2", 3 + 1},
        {"\\frac{{<i>f</i><sup>2</sup>}{1}}y", false, "f", "2", 3 + 1},
        // A fraction that begins the superscript keeps its own space clear of the ink.
        {"<i>f</i><sup>\\frac{{1}{2}}</sup>y", false, "f", "1", -1},
        // Stacked: the subscript at the advance, the superscript beyond the correction.
        {"<i>f</i><sub>1</sub><sup>2</sup>y", true, "f", "1", 0},
        {"<i>f</i><sub>1</sub><sup>2</sup>y", true, "f", "2", 3 + 1},
        {"<i>f</i><sup>2</sup><sub>1</sub>y", true, "f", "1", 0},
        {"<i>f</i><sup>2</sup><sub>1</sub>y", true, "f", "2", 3 + 1},
        {"x<sub>1</sub><sup>2</sup>y", true, "x", "2", 0},
    };
    for (const TCase& c : cases)
        for (const TFormulaOptions& options : {Structured(), Fine()}) {
            if (c.StructuredOnly && !options.Structured)
                continue;
            const std::string what = std::string(c.Caption) + (options.Structured ? " structured" : " fine");
            const TDrawn d = DrawShaped(c.Caption, options);
            ASSERT_EQ(d.Error, "") << what;
            const TRecordedText &base = TextOf(d, c.Base), &script = TextOf(d, c.Script), &after = TextOf(d, "y");
            if (c.Gap >= 0)
                EXPECT_EQ(script.X - base.End, c.Gap) << what;
            else // the fraction's thin space (3 px at 14) beyond the overhang
                EXPECT_GT(script.X - base.End, 3) << what;
            // What follows starts where the scripts end.
            int end = 0;
            for (const TRecordedText& t : d.Texts)
                if (t.Text != "y")
                    end = std::max(end, t.End);
            for (const TOp& bar : d.Ops)
                end = std::max(end, bar.X2);
            EXPECT_GE(after.X, end) << what;
            if (!d.Ops.empty() && c.Caption[1] == 'f') // the fraction's bar covers its part
                EXPECT_GE(d.Ops[0].X2, script.End) << what;
        }
}

// A bar spans the ink it stands on; over an italic letter it moves with the lean and so
// keeps within the letter's top: no wider than the letter.
TEST(Accents, ABarStaysWithinTheLetter)
{
    // 20 px: the lean 1 px; "xxx" 18 px of ink.
    const std::pair<const char*, int> cases[] = {{"\\bar{{xxx}}", 0}, {"\\bar{{<i>xxx</i>}}", 1}};
    for (const auto& [caption, lean] : cases) {
        const TDrawn d = Draw(caption);
        ASSERT_EQ(d.Error, "") << caption;
        const TOp bar = OfKind(d, "bar").at(0);
        const TRecordedText& letters = d.Texts.at(0);
        EXPECT_EQ(bar.X, letters.X + 2 * lean) << caption;
        EXPECT_EQ(bar.X2, letters.End) << caption;
    }
}

// In another fraction's part a fraction is spaced as on the line (a blank typed beside it
// stands for its thin space), and what encloses it keeps a null delimiter's space (0.09 em
// beyond the overhang) beside its bar.
TEST(FractionShape, AFractionInAPartIsSpacedAsOnTheLine)
{
    const auto inner = [](const char* caption) {
        const TDrawn d = Draw(caption);
        EXPECT_EQ(d.Error, "") << caption;
        return std::pair{d, OfKind(d, "bar").at(0)};
    };
    const auto [typed, typedBar] = inner("\\frac{{1}{1 + \\frac{{1}{x}}}}");
    EXPECT_EQ(typedBar.X, TextOf(typed, "1 + ").End);
    const auto [tight, tightBar] = inner("\\frac{{1}{1 +\\frac{{1}{x}}}}");
    EXPECT_EQ(tightBar.X, TextOf(tight, "1 +").End + 3);
    const auto [after, afterBar] = inner("\\frac{{1}{\\frac{{1}{x}} + 1}}");
    EXPECT_EQ(TextOf(after, " + 1").X, afterBar.X2);
    const auto [close, closeBar] = inner("\\frac{{1}{\\frac{{1}{x}}+ 1}}");
    EXPECT_EQ(TextOf(close, "+ 1").X, closeBar.X2 + 3);

    // 20 px: the null delimiter's space 2 px, the outer bar's overhang 1 px.
    const TDrawn nested = Draw("\\frac{{\\frac{{aaa}{b}}}{c}}");
    ASSERT_EQ(nested.Error, "");
    const std::vector<TOp> bars = OfKind(nested, "bar");
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].X - bars[1].X, 3);
    EXPECT_EQ(bars[1].X2 - bars[0].X2, 3);
}

// A radical covers what it stands over: the vinculum above it and as thick as a fraction
// bar, the sign reaching from the vinculum to below it, taller for a taller radicand.
TEST(StructuredReading, RadicalsCoverTheirRadicand)
{
    const auto signHeight = [](const TDrawn& d) {
        int top = INT32_MAX, bottom = INT32_MIN;
        for (const TOp& l : OfKind(d, "line")) {
            top = std::min({top, l.Y, l.Y2});
            bottom = std::max({bottom, l.Y, l.Y2});
        }
        return bottom - top;
    };
    const TDrawn x = Draw("\\sqrt{{x}}");
    ASSERT_EQ(x.Error, "");
    ASSERT_EQ(OfKind(x, "line").size(), 3u);
    const TOp vinculum = OfKind(x, "bar")[0];
    const TRecordedText& radicand = TextOf(x, "x");
    EXPECT_LT(vinculum.Y2, radicand.Y + 4); // above the x's ink (the cell's top fifth is empty)
    EXPECT_LE(vinculum.X, radicand.X);
    EXPECT_GE(vinculum.X2, radicand.End);

    const TDrawn over = Draw("\\sqrt{{\\frac{{a}{b}}}}");
    ASSERT_EQ(over.Error, "");
    const std::vector<TOp> bars = OfKind(over, "bar");
    ASSERT_EQ(bars.size(), 2u); // the fraction's bar, then the vinculum
    EXPECT_EQ(bars[1].Y2 - bars[1].Y, bars[0].Y2 - bars[0].Y);
    EXPECT_LT(bars[1].Y2, TextOf(over, "a").Y);
    EXPECT_LE(bars[1].X, bars[0].X);
    EXPECT_GE(bars[1].X2, bars[0].X2);
    EXPECT_GT(signHeight(over), signHeight(x));
    int lowest = INT32_MIN;
    for (const TOp& l : OfKind(over, "line"))
        lowest = std::max({lowest, l.Y, l.Y2});
    EXPECT_GE(lowest, Bottom(TextOf(over, "b")) - 4); // down to the denominator's ink

    // An index: small, over the sign's left part, clear of the vinculum.
    const TDrawn root = Draw("\\root{{3}{x}}");
    ASSERT_EQ(root.Error, "");
    const TRecordedText& index = TextOf(root, "3");
    EXPECT_LT(std::abs(index.Font.Height()), 20);
    EXPECT_LE(index.End, OfKind(root, "bar")[0].X);
    EXPECT_LT(Bottom(index), TextOf(root, "x").Y + 20);
}

// A subscript directly followed by a superscript (or the reverse) stands one above the
// other from one x; what follows starts after the wider of the two.
TEST(StructuredReading, ScriptsStackOnOneBase)
{
    struct TCase {
        const char* Caption;
        const char* Sub;
        const char* Sup;
        bool Stacked;
    };
    const TCase cases[] = {
        {"x<sub>i</sub><sup>2</sup>y", "i", "2", true},
        {"x<sup>2</sup><sub>ij</sub>y", "ij", "2", true},
        {"x<sub>i</sub> <sup>2</sup>y", "i", "2", false},
    };
    for (const TCase& c : cases) {
        const TDrawn d = Draw(c.Caption);
        ASSERT_EQ(d.Error, "") << c.Caption;
        const TRecordedText &sub = TextOf(d, c.Sub), &sup = TextOf(d, c.Sup), &base = TextOf(d, "x"),
                            &after = TextOf(d, "y");
        if (!c.Stacked) {
            EXPECT_GT(sup.X, sub.End) << c.Caption;
            continue;
        }
        EXPECT_EQ(sub.X, base.End) << c.Caption;
        EXPECT_EQ(sup.X, base.End) << c.Caption;
        EXPECT_LT(Bottom(sup), sub.Y + 4) << c.Caption; // ink clear of each other
        EXPECT_EQ(after.X, std::max(sub.End, sup.End)) << c.Caption;
    }
}

// Accents, operators with limits and growing brackets, each where it belongs.
TEST(StructuredReading, AccentsLimitsAndBrackets)
{
    const TDrawn vec = Draw("\\vec{{<i>v</i>}}");
    ASSERT_EQ(vec.Error, "");
    ASSERT_EQ(OfKind(vec, "bar").size(), 1u);
    ASSERT_EQ(OfKind(vec, "line").size(), 2u);
    const TRecordedText& v = TextOf(vec, "v");
    EXPECT_LE(OfKind(vec, "bar")[0].Y2, v.Y + 4);
    for (const TOp& l : OfKind(vec, "line"))
        EXPECT_EQ(l.X2, OfKind(vec, "bar")[0].X2); // the head at the arrow's right end

    // Centred on the letter's ink; over an italic letter a little to the right, as it leans.
    const auto barOffset = [](const TDrawn& d) {
        const TOp bar = OfKind(d, "bar").at(0);
        return (bar.X + bar.X2) - (d.Texts.at(0).X + d.Texts.at(0).End);
    };
    EXPECT_EQ(barOffset(Draw("\\bar{{x}}")), 0);
    EXPECT_GT(barOffset(Draw("\\bar{{<i>x</i>}}")), 0);

    const TDrawn sum = Draw("\\sum{{i=1}{n}}x");
    ASSERT_EQ(sum.Error, "");
    // The sign drawn 1.4 em tall, its limits clear of it (ink is all cell here) and centred.
    ASSERT_EQ(sum.Constructs.size(), 1u);
    EXPECT_EQ(sum.Constructs[0].Name, "sum");
    const TRect sign = sum.Constructs[0].Construct.Box;
    const TRecordedText &lower = TextOf(sum, "i=1"), &upper = TextOf(sum, "n");
    EXPECT_GE(sign.Height(), 28); // 1.4 em, and the pens' halves beyond it
    EXPECT_LE(sign.Height(), 31);
    EXPECT_LE(Bottom(upper), sign.Top);
    EXPECT_GE(lower.Y, sign.Bottom);
    EXPECT_LE(std::abs((lower.X + lower.End) - (sign.Left + sign.Right)), 1);
    EXPECT_LE(std::abs((upper.X + upper.End) - (sign.Left + sign.Right)), 1);
    EXPECT_GE(TextOf(sum, "x").X, std::max(lower.End, sign.Right));
    for (const TOp& op : sum.Ops)
        if (op.Kind != "text")
            EXPECT_TRUE(op.X >= sign.Left - 2 && op.X <= sign.Right + 2 && op.Y >= sign.Top - 2 && op.Y <= sign.Bottom + 2)
                << op.Kind << " " << op.X << " " << op.Y;

    const TDrawn integral = Draw("\\int{{a}{b}}");
    ASSERT_EQ(integral.Error, "");
    EXPECT_GE(TextOf(integral, "b").X, integral.Texts[0].End); // limits at its side
    EXPECT_LT(TextOf(integral, "b").Y, TextOf(integral, "a").Y);

    // Grown brackets are drawn (no text), both alike: at least 0.901 of what they enclose
    // (here all cell) and no taller, centred on the bar, beside it.
    for (const char* caption : {"\\left(\\frac{{a}{b}}\\right)", "\\left[\\frac{{a}{b}}\\right]", "\\left|\\frac{{a}{b}}\\right|"}) {
        const TDrawn fenced = Draw(caption);
        ASSERT_EQ(fenced.Error, "") << caption;
        ASSERT_EQ(fenced.Constructs.size(), 2u) << caption;
        EXPECT_EQ(fenced.Texts.size(), 2u) << caption; // a and b
        const TRect open = fenced.Constructs[0].Construct.Box, close = fenced.Constructs[1].Construct.Box;
        EXPECT_EQ(fenced.Constructs[0].Name, std::string(1, caption[5])) << caption;
        EXPECT_EQ(open.Height(), close.Height()) << caption;
        EXPECT_EQ(open.Width(), close.Width()) << caption;
        const int enclosed = Bottom(TextOf(fenced, "b")) - TextOf(fenced, "a").Y;
        EXPECT_GE(1000 * open.Height(), 901 * enclosed - 1000) << caption;
        EXPECT_LE(open.Height(), enclosed + 4) << caption; // and the pen's ends
        const TOp bar = OfKind(fenced, "bar").at(0); // the fraction's: drawn before the brackets
        EXPECT_LE(std::abs((open.Top + open.Bottom) - (bar.Y + bar.Y2)), 2) << caption;
        EXPECT_LE(open.Right, bar.X) << caption;
        EXPECT_GE(close.Left, bar.X2) << caption;
    }
    // Around one line of text the brackets stay the text's size; "." draws none.
    const TDrawn plain = Draw("\\left[x\\right.");
    ASSERT_EQ(plain.Error, "");
    ASSERT_EQ(plain.Texts.size(), 2u);
    EXPECT_EQ(TextOf(plain, "[").Font.Height(), -20);
}

// Every construct named to the canvas lies within the box the pass reports, empty
// arguments, large fonts and nesting included (a vector over nothing once reached above it).
TEST(StructuredReading, NamedConstructsLieInTheDrawnBox)
{
    const char* captions[] = {
        "\\vec{{}}", "\\hat{{}}\\ddot{{}}", "\\sqrt{{}}", "\\root{{}{}}", "\\left(\\right)", "\\sum",
        "\\prod{{}{}}", "\\sqrt{{\\sqrt{{\\vec{{<i>v</i>}}}}}}",
        "\\left[\\frac{{\\sum{{i}{n}}}{\\root{{3}{\\bar{{x}}}}}}\\right|",
    };
    for (const std::int32_t height : {-20, -200, 13, -1}) {
        for (const char* caption : captions) {
            TRecordingCanvas canvas(6);
            TFont font;
            font.SetHeight(height);
            TFormulaEngine engine;
            engine.Draw(canvas, caption, TTextEncoding::teAnsi, font, Structured());
            ASSERT_FALSE(canvas.Constructs.empty()) << caption;
            const TFormulaExtents& e = engine.Extents();
            for (const auto& c : canvas.Constructs) {
                const TRect& r = c.Construct.Box;
                EXPECT_TRUE(r.Left >= 0 && r.Top >= 0 && r.Right <= e.BoxWidth && r.Bottom <= e.BoxHeight && r.Left <= r.Right &&
                            r.Top <= r.Bottom)
                    << caption << " at " << height << ": " << c.Name << " " << r.Left << " " << r.Top << " " << r.Right
                    << " " << r.Bottom << " in " << e.BoxWidth << "x" << e.BoxHeight;
            }
        }
    }
}

// Named references: one run each, the letter itself in UTF-8, in an ANSI caption the
// Symbol face's byte (or the code page's own); unknown names stay text.
TEST(StructuredReading, NamedReferences)
{
    const TDrawn utf8 = Draw("&alpha;&Omega;&le;x&foo;", Structured(), TTextEncoding::teUtf8);
    ASSERT_EQ(utf8.Error, "");
    std::vector<std::string> texts;
    for (const TRecordedText& t : utf8.Texts)
        texts.push_back(t.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"\u03b1", "\u03a9", "\u2264", "x&foo;"}));

    const TDrawn ansi = Draw("&alpha;&plusmn;");
    ASSERT_EQ(ansi.Error, "");
    ASSERT_EQ(ansi.Texts.size(), 2u);
    EXPECT_EQ(ansi.Texts[0].Text, "a");
    EXPECT_EQ(ansi.Texts[0].Font.Name(), "Symbol");
    EXPECT_EQ(ansi.Texts[1].Text, "\xB1");
    EXPECT_NE(ansi.Texts[1].Font.Name(), "Symbol");
}

// Every mistake of structure names itself and where it is (characters from 0); nothing of
// the caption is drawn, and the next caption draws as if none had failed.
TEST(StructuredReading, ErrorsSayWhatAndWhere)
{
    struct TCase {
        std::string Caption;
        const char* Message;
        TTextEncoding Encoding = TTextEncoding::teAnsi;
    };
    const TCase cases[] = {
        {"\\frac{{1}{1 + \\frac{{1}{x}}", "Unbalanced '{{' at 5"},
        {"x = \\sqrt{{a", "Unbalanced '{{' at 9"},
        {"a{b", "Unbalanced '{' at 1"},
        {"\\frac{{a{b}{c}}", "Missing arguments of '\\frac' at 0"}, // {b}{c} is text of the first part
        {"\\frac{{a}{b", "Unbalanced '{{' at 5"},
        {"\\frac{{a}{b}}}", "Unbalanced '}' at 13"},
        {"<sup>{x</sup>}", "Unbalanced '{' at 5"},
        {"\\foo{{x}}", "Unknown construct '\\foo' at 0"},
        {"y\\Alpha", "Unknown construct '\\Alpha' at 1"},
        {"\\frac x", "Missing arguments of '\\frac' at 0"},
        {"\\frac{{a}}", "Missing arguments of '\\frac' at 0"},
        {"\\vec", "Missing arguments of '\\vec' at 0"},
        {"\\sqrt{{a}{b}}", "Too many arguments of '\\sqrt' at 0"},
        {"\\left( x", "Unbalanced '\\left' at 0"},
        {"\\left( \\frac{{x}{y\\right)}}", "Unbalanced '\\right' at 18"},
        {"\\left( \\frac{{x}{y}} }\\right)", "Unbalanced '\\left' at 0"},
        {"x\\right)", "Unbalanced '\\right' at 1"},
        {"\\left x\\right)", "Missing delimiter after '\\left' at 0"},
        {"\xD0\xA1\xD0\xB8\xD0\xBB\xD0\xB0 \\frac{{a}{b", "Unbalanced '{{' at 10", TTextEncoding::teUtf8},
    };
    TFormulaEngine engine;
    for (const TCase& c : cases) {
        const TDrawn d = Draw(engine, c.Caption, Structured(), c.Encoding);
        EXPECT_EQ(d.Error, c.Message) << c.Caption;
        EXPECT_TRUE(d.Log.empty()) << c.Caption;
        const TDrawn next = Draw(engine, "x<sup>2</sup>", Structured());
        EXPECT_EQ(next.Log, Draw("x<sup>2</sup>").Log) << "after " << c.Caption;
    }
    // The same caption in the classic reading is what it always was.
    EXPECT_EQ(Draw("\\foo{{x}}", TFormulaOptions{}).Error, "");
}

namespace {

std::string Repeated(std::string_view unit, std::size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += unit;
    return out;
}

} // namespace

// Depth is bounded without recursion: a nesting too deep is an error at the construct that
// goes too deep; as deep as allowed, it draws.
TEST(StructuredReading, DepthIsBounded)
{
    const auto nested = [](std::size_t depth) {
        std::string caption;
        for (std::size_t k = 0; k < depth; ++k)
            caption += "\\sqrt{{";
        caption += "x";
        for (std::size_t k = 0; k < depth; ++k)
            caption += "}}";
        return caption;
    };
    const TDrawn allowed = Draw(nested(kMaxDepthForTest - 1));
    EXPECT_EQ(allowed.Error, "");
    EXPECT_EQ(OfKind(allowed, "bar").size(), kMaxDepthForTest - 1);
    const TDrawn deeper = Draw(nested(kMaxDepthForTest));
    EXPECT_EQ(deeper.Error, "Nesting deeper than 200 at " + std::to_string(7 * (kMaxDepthForTest - 1) + 5));
    // A megabyte of openers fails at the same place, at once.
    EXPECT_EQ(Draw(Repeated("\\sqrt{{", 1 << 20)).Error, deeper.Error);
    EXPECT_EQ(Draw(Repeated("<sup>", 1 << 20)).Error, "Nesting deeper than 200 at 995");
}

// A megabyte of nested constructs is read once: every construct is drawn, and the pass
// keeps no more than a layout's share per byte.
TEST(StructuredReading, MegabyteOfConstructsInOnePass)
{
    const std::string unit =
        "\\frac{{\\sqrt{{x<sub>i</sub><sup>2</sup>}}}{\\left(\\vec{{v}}+\\frac{{1}{\\sum{{k}{n}}}}\\right)}}&alpha; ";
    const std::string caption = Repeated(unit, 1 << 20);
    const std::size_t units = caption.size() / unit.size();
    TFormulaEngine engine;
    const TDrawn d = Draw(engine, caption, Structured());
    ASSERT_EQ(d.Error, "");
    EXPECT_EQ(engine.Walks(), 1u);
    // Per unit: x i 2 v + 1 k n alpha " ": 10 runs; bars: two fractions', the arrow's
    // shaft, the vinculum and the sum sign's top and foot; lines: 3 of the radical sign, 2
    // of the arrow's head, 4 of the sum sign and the two parentheses' arcs.
    EXPECT_EQ(d.Texts.size(), 10 * units);
    EXPECT_EQ(OfKind(d, "bar").size(), 6 * units);
    const std::size_t arcs = OfKind(d, "line").size() - 9 * units;
    EXPECT_EQ(arcs % (2 * units), 0u);
    EXPECT_GE(arcs, 2 * 4 * units);
}
