// The memory a label keeps and takes at its peak, per byte of its caption, for every
// construct of the mark-up in both typesettings; and that a short caption after a long
// one gives the long one's memory back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <memory>
#include <string>

#include "HeapCounter.h"
#include "tessarel/Formula.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

constexpr std::size_t kCaptionBytes = 1 << 20;

std::string Repeated(std::string_view unit)
{
    std::string out;
    out.reserve(kCaptionBytes + unit.size());
    while (out.size() < kCaptionBytes)
        out += unit;
    return out;
}

// A label on a window, painted into a picture; every error is shown, not raised, so
// that each pass runs to its end.
struct TPaintedLabel {
    explicit TPaintedLabel(TTypesetting typesetting)
    {
        Label.SetParent(&Parent);
        Label.SetTransparent(true);
        Label.SetTypesetting(typesetting);
        Set("short");
    }

    void Set(const std::string& caption)
    {
        try {
            Label.SetCaption(caption);
        } catch (const Exception&) {
        }
        QPainter painter(&Image);
        TQtCanvas canvas(painter);
        try {
            Label.PaintOn(canvas);
        } catch (const Exception&) {
        }
    }

    QWidget Parent;
    TTessarel Label{&Parent};
    QImage Image{640, 48, QImage::Format_ARGB32_Premultiplied};
};

// Draws the caption on a new label in the typesetting and checks what the label takes.
void ExpectBounded(const std::string& caption, TTypesetting typesetting, const char* construct)
{
    const double bytes = static_cast<double>(caption.size());
    const int fine = static_cast<int>(typesetting);
    TPaintedLabel painted(typesetting);
    const heap::TGrowth taken = heap::Measure([&] { painted.Set(caption); });
    // Painted again: the label keeps no more for a second pass.
    const heap::TGrowth again = heap::Measure([&] { painted.Set(caption); });
    const heap::TGrowth after = heap::Measure([&] { painted.Set("short"); });
    std::printf("%-28s %s peak %6.2f kept %6.2f again %6.2f, after short %lld bytes\n", construct,
                fine ? "fine   " : "classic", taken.Peak / bytes, taken.Held / bytes, again.Peak / bytes,
                taken.Held + again.Held + after.Held);
    EXPECT_LE(taken.Peak, 16 * bytes) << construct << ": peak, typesetting " << fine;
    EXPECT_LE(again.Peak, 16 * bytes) << construct << ": peak of a second pass, typesetting " << fine;
    EXPECT_LE(taken.Held + again.Held, 4 * bytes) << construct << ": kept, typesetting " << fine;
    // What the long caption made is given back, but for small storage kept for reuse.
    EXPECT_LE(taken.Held + again.Held + after.Held, 256 * 1024)
        << construct << ": kept after a short caption, typesetting " << fine;
}

class LabelMemory : public ::testing::TestWithParam<const char*> {};

TEST_P(LabelMemory, BoundedPerCaptionByte)
{
    const std::string caption = Repeated(GetParam());
    ExpectBounded(caption, TTypesetting::tsClassic, GetParam());
    ExpectBounded(caption, TTypesetting::tsFine, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Constructs, LabelMemory,
                         ::testing::Values("plain text ", "<b>x</b>", "<b>", "</b>", "&#65;", "<font size=\"9\">x",
                                           "<font color=\"red\">x</font>", "x<sup>2</sup>", "<", "<i>ab</i><u>c</u>",
                                           "}{}}"));

// A caption that fails at its end (after a long walk) keeps nothing of its layout.
TEST(LabelMemoryFailing, AFailedPassKeepsNoLayout)
{
    const std::string caption = Repeated("<b>x</b>") + "<font size=\"q\">x";
    const double bytes = static_cast<double>(caption.size());
    for (const TTypesetting typesetting : {TTypesetting::tsClassic, TTypesetting::tsFine}) {
        TPaintedLabel painted(typesetting);
        const heap::TGrowth taken = heap::Measure([&] { painted.Set(caption); });
        EXPECT_LE(taken.Held, 1.5 * bytes) << "typesetting " << static_cast<int>(typesetting);
        EXPECT_LE(taken.Peak, 16 * bytes) << "typesetting " << static_cast<int>(typesetting);
    }
}

// Scripts, fractions and underlines every few bytes (a run, a script or a fraction every
// five to thirteen bytes), where the layout itself comes closest to the bound; fractions
// in scripts, which the fine placement raises. The fine placement takes little more than
// the classic one: it keeps each run's ink, its place and each fraction's shape in the
// run's own fields, and finds underlines twice rather than keeping them wide.
class LabelMemoryManyRuns : public ::testing::TestWithParam<const char*> {};

TEST_P(LabelMemoryManyRuns, BoundedPerCaptionByteClassic)
{
    ExpectBounded(Repeated(GetParam()), TTypesetting::tsClassic, GetParam());
}

TEST_P(LabelMemoryManyRuns, BoundedPerCaptionByteFine)
{
    ExpectBounded(Repeated(GetParam()), TTypesetting::tsFine, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Constructs, LabelMemoryManyRuns,
                         ::testing::Values("<sup>x", "<sub>x", "\\frac{{a}{b}}", "\\frac{{", "<u>x</u>y",
                                           "x<sup>\\frac{{a}{b}}</sup>", "<sup>\\frac{{a}{b}}", "<sub>\\frac{{",
                                           "<u>x<sup>y"));

// The Qt door's formula measures every run's ink in classic placement too (its box is
// that of the ink); it keeps only their union, not one ink a run. Its mark-up is read the
// classic way here: the structured reading, its default, keeps a box for every row and
// construct while it reads, and has its own bound (StructuredMemory).
class FormulaMemory : public ::testing::TestWithParam<const char*> {};

TEST_P(FormulaMemory, BoundedPerCaptionByte)
{
    const QString caption = QString::fromStdString(Repeated(GetParam()));
    const double bytes = static_cast<double>(caption.size());
    for (const Formula::Typesetting typesetting : {Formula::Typesetting::Classic, Formula::Typesetting::Fine}) {
        Formula formula(QStringLiteral("x<sup>2</sup>"));
        formula.setSyntax(Formula::Syntax::Classic);
        formula.setTypesetting(typesetting);
        QImage image(640, 48, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        formula.draw(&painter, QPointF(0, 0));
        const heap::TGrowth taken = heap::Measure([&] {
            formula.setMarkup(caption);
            formula.draw(&painter, QPointF(0, 0));
        });
        EXPECT_LE(taken.Peak, 16 * bytes) << GetParam() << ", typesetting " << static_cast<int>(typesetting);
        EXPECT_LE(taken.Held, 4 * bytes) << GetParam() << ", typesetting " << static_cast<int>(typesetting);
    }
}

INSTANTIATE_TEST_SUITE_P(Constructs, FormulaMemory,
                         ::testing::Values("plain text ", "<sup>x", "\\frac{{a}{b}}", "\\frac{{", "<u>x</u>y"));

// The structured reading keeps a box for every row and construct while it reads: its
// peak grows with the caption, by the same share per byte whatever its length (a quarter
// or the whole megabyte of constructs nested a few deep).
TEST(StructuredMemory, PeakLinearInTheCaption)
{
    const std::string unit =
        "\\frac{{\\sqrt{{x<sub>i</sub><sup>2</sup>}}}{\\left(\\vec{{v}}+\\frac{{1}{\\sum{{k}{n}}}}\\right)}}&alpha; ";
    double perByte[2] = {0, 0};
    int k = 0;
    for (const std::size_t size : {kCaptionBytes / 4, kCaptionBytes}) {
        std::string caption;
        while (caption.size() < size)
            caption += unit;
        TPaintedLabel painted(TTypesetting::tsClassic);
        painted.Label.SetSyntax(TSyntax::sxStructured);
        const heap::TGrowth taken = heap::Measure([&] { painted.Set(caption); });
        perByte[k++] = static_cast<double>(taken.Peak) / static_cast<double>(caption.size());
        std::printf("structured, %7zu bytes: peak %6.2f a byte, kept %6.2f\n", caption.size(), perByte[k - 1],
                    static_cast<double>(taken.Held) / static_cast<double>(caption.size()));
    }
    EXPECT_LE(perByte[1], perByte[0] * 1.25);
    // Its boxes, positions and marks grow in chunks, never holding old and new storage at
    // once, and the nodes hold their own origins while placing. 54.4 bytes a byte, the
    // same on every run (each chunk below the size the C library maps from the system, so
    // neither its threshold nor the page size moves it): the nodes 21.6 (120 bytes, one
    // every 5.6 bytes of this caption), bars and strokes 16.1 (an item and a position, 60
    // bytes, one every 3.7 bytes), marks 5.6, runs 6.1, their ink 3.0, the label's copy of
    // the caption 1.0, colour entries, scripts and the rest 1.1. The bound leaves a tenth
    // for another compiler's or Qt's share.
    EXPECT_LE(perByte[1], 60.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
