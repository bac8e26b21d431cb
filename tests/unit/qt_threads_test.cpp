// Separate drawings on separate threads at once: every thread measures with its own
// measuring canvas and draws with its own Qt canvas into its own image, and gets exactly
// the pixels and the measurements that the GUI thread gets for the same caption. The
// fonts, glyph and ink tables, code-page tables and system colours behind the canvases
// are shared by the whole program; tests/tsan.sh runs these under ThreadSanitizer.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessarel/Formula.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel/qt/QtColor.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/rtl/CodePage.h"

using namespace tessarel;

namespace {

struct TCaption {
    const char* Face;
    std::int32_t Height;
    TFontStyles Style;
    TFontCharset Charset;
    TTextEncoding Encoding;
    std::string Text;
    TColor Color;
};

std::string Ansi(const char* utf8) { return Utf8ToAnsi(utf8, 1251); }

std::vector<TCaption> Captions()
{
    using enum TTextEncoding;
    return {
        {"Arial", -13, 0, DEFAULT_CHARSET, teAnsi, "E=mc2 + sin(x)", clWindowText},
        {"Times New Roman", -16, 0, DEFAULT_CHARSET, teAnsi, Ansi("Сила: F = m·a"), clBtnText},
        {"Symbol", -16, 0, DEFAULT_CHARSET, teAnsi, "abgd W = 2p r \xE5\xF2\xA5", clNavy},
        {"Symbol", -20, fsBold, DEFAULT_CHARSET, teAnsi, "a\xB1" "b \xD2\xE6", clHighlight},
        {"Arial", -12, 0, GREEK_CHARSET, teAnsi, "\xE1\xE2\xE3 = 1", clWindowText},
        {"Arial", -13, 0, DEFAULT_CHARSET, teUtf8, "Формула α≤β ⊗ 中 😀", clWindowText},
        {"Arial", -15, fsItalic, DEFAULT_CHARSET, teUtf8, "a\xCC\x88 + \xD7\x90\xD7\x91", clRed},
        {"Symbol", -14, 0, DEFAULT_CHARSET, teUtf8, "abp ∫", clGrayText},
        {"Courier New", -11, fsBold | fsItalic, DEFAULT_CHARSET, teAnsi, "lim f(x) 123", clWindowText},
        {"Arial", 24, fsUnderline, DEFAULT_CHARSET, teAnsi, "cell 24", clWindowText},
        {"Arial", 7, 0, DEFAULT_CHARSET, teAnsi, "tiny", clWindowText},
        {"Liberation Serif", -40, fsBold, DEFAULT_CHARSET, teUtf8, "Ωmega ∑", clMaroon},
    };
}

struct TDrawn {
    std::int32_t Width = 0;
    TRect Ink;
    std::int32_t Ascent = 0;
    QImage Image;
    bool operator==(const TDrawn& o) const
    {
        return Width == o.Width && Ink == o.Ink && Ascent == o.Ascent && Image == o.Image;
    }
};

// What of a drawing differs from another, for the failure's message.
std::string Differences(const TDrawn& a, const TDrawn& b)
{
    std::string out;
    if (a.Width != b.Width)
        out += " width " + std::to_string(a.Width) + " against " + std::to_string(b.Width);
    if (!(a.Ink == b.Ink))
        out += " ink";
    if (a.Ascent != b.Ascent)
        out += " ascent";
    if (a.Image != b.Image)
        out += " pixels";
    return out;
}

TFont FontOf(const TCaption& c)
{
    TFont font;
    font.SetName(c.Face);
    font.SetHeight(c.Height);
    font.SetStyle(c.Style);
    font.SetCharset(c.Charset);
    font.SetColor(c.Color);
    return font;
}

// Measured on a measuring canvas, drawn on a Qt canvas at that measure, over a system colour.
TDrawn Draw(const TCaption& c)
{
    TDrawn out;
    TMeasuringCanvas measure;
    measure.SetTextEncoding(c.Encoding);
    measure.Font() = FontOf(c);
    out.Width = measure.TextWidth(c.Text);
    out.Ink = measure.InkBounds(c.Text, out.Width);
    out.Ascent = measure.FontMetrics().Ascent;
    out.Image = QImage(out.Width + 40, measure.TextHeight(c.Text) + 20, QImage::Format_ARGB32_Premultiplied);
    out.Image.fill(Qt::transparent);
    QPainter painter(&out.Image);
    TQtCanvas canvas(painter);
    canvas.SetTextEncoding(c.Encoding);
    canvas.Font() = FontOf(c);
    canvas.Brush().Color = clBtnFace;
    canvas.FillRect({0, 0, 10, 10});
    canvas.Brush().Style = TBrushStyle::bsClear;
    canvas.TextOutMeasured(20, 10, c.Text, out.Width);
    return out;
}

} // namespace

// Every caption at thirty sizes: more fonts than a thread's cache keeps, so that caches
// also start afresh while other threads draw.
std::vector<TCaption> CaptionsAtManySizes()
{
    std::vector<TCaption> out;
    for (const TCaption& c : Captions())
        for (std::int32_t step = 0; step < 30; ++step) {
            TCaption sized = c;
            sized.Height += c.Height < 0 ? -step : step;
            out.push_back(sized);
        }
    return out;
}

TEST(QtThreads, EightThreadsDrawTheSamePixelsAsTheGuiThread)
{
    const std::vector<TCaption> captions = CaptionsAtManySizes();
    std::vector<TDrawn> expected;
    for (const TCaption& c : captions) {
        expected.push_back(Draw(c));
        ASSERT_GT(expected.back().Width, 0);
    }
    // Fresh tables: the threads fill them at once, from nothing.
    ClearQtFontCache();

    constexpr int kThreads = 8, kEach = 1000;
    std::vector<std::vector<std::string>> failures(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kEach; ++i) {
                // Each thread walks the table from its own place.
                const std::size_t k = static_cast<std::size_t>(i * 7 + t * 45) % captions.size();
                const TDrawn drawn = Draw(captions[k]);
                if (!(drawn == expected[k]) && failures[static_cast<std::size_t>(t)].size() < 5)
                    failures[static_cast<std::size_t>(t)].push_back("caption " + std::to_string(k) + " at " +
                                                                    std::to_string(i) + Differences(drawn, expected[k]));
            }
        });
    }
    // The GUI thread goes on drawing meanwhile.
    for (int i = 0; i < 300; ++i) {
        const std::size_t k = static_cast<std::size_t>(i * 11) % captions.size();
        const TDrawn drawn = Draw(captions[k]);
        EXPECT_TRUE(drawn == expected[k]) << "caption " << k << " on the GUI thread:" << Differences(drawn, expected[k]);
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (const std::string& f : failures[static_cast<std::size_t>(t)])
            ADD_FAILURE() << "thread " << t << ": " << f << " differs from the GUI thread's";
}

// The same through the Qt door: separate formulas drawn into images on many threads.
TEST(QtThreads, FormulasDrawnOnManyThreadsMatchTheGuiThread)
{
    const QStringList markups = {
        QStringLiteral("E=mc<sup>2</sup>"),
        QStringLiteral("<b>Сила</b>: <i>F</i> = <i>m</i>·<i>a</i>"),
        QStringLiteral("<font face=\"symbol\">a</font><sub>i</sub> + \\frac{{1}{2}}"),
        QStringLiteral("x<sup>2</sup> <font color=\"red\">≤ 1</font>"),
    };
    std::vector<QImage> expected;
    for (const QString& m : markups)
        expected.push_back(Formula(m).toImage());
    constexpr int kThreads = 8, kEach = 250;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const auto k = static_cast<std::size_t>(i + t) % expected.size();
                if (Formula(markups[static_cast<qsizetype>(k)]).toImage() != expected[k])
                    ++mismatches;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Other threads read the system colours from the palette the application has now: a
// change on the GUI thread reaches them without a colour asked for there in between.
TEST(QtThreads, SystemColoursOffTheGuiThreadFollowThePalette)
{
    const QPalette saved = QGuiApplication::palette();
    const auto offTheGuiThread = [](TColor color) {
        QColor seen;
        std::thread([&] { seen = ToQColor(color); }).join();
        return seen;
    };
    const QColor before = offTheGuiThread(clBtnFace);
    EXPECT_EQ(before, ToQColor(clBtnFace));
    QPalette changed = saved;
    changed.setColor(QPalette::Active, QPalette::Window, QColor(1, 2, 3));
    changed.setColor(QPalette::Active, QPalette::Text, QColor(4, 5, 6));
    QGuiApplication::setPalette(changed);
    EXPECT_EQ(offTheGuiThread(clBtnFace), QColor(1, 2, 3));
    EXPECT_EQ(offTheGuiThread(clWindowText), QColor(4, 5, 6));
    QGuiApplication::setPalette(saved);
    EXPECT_EQ(offTheGuiThread(clBtnFace), before);
}

// A QThread (as a thread pool's) ends after Qt's own font caches of the thread have gone:
// its fonts go with it, and what it drew matches the GUI thread's.
TEST(QtThreads, AQThreadsFontsGoWithIt)
{
    const std::vector<TCaption> captions = Captions();
    std::vector<TDrawn> expected;
    for (const TCaption& c : captions)
        expected.push_back(Draw(c));
    for (int round = 0; round < 3; ++round) {
        int mismatches = 0;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            for (std::size_t k = 0; k < captions.size(); ++k)
                mismatches += !(Draw(captions[k]) == expected[k]);
        }));
        thread->start();
        ASSERT_TRUE(thread->wait(60000));
        EXPECT_EQ(mismatches, 0);
    }
}
