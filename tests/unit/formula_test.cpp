// tessarel::Formula: the same runs as TTessarel, its errors in the label's words, colours
// read red first, independent copies, the kept layout, device pixel ratios and threads.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tessarel/Formula.h"
#include "tessarel/FormulaPrivate.h"
#include "tessarel/Tessarel.h"
#include "tessarel/qt/QtCanvas.h"

using namespace tessarel;

namespace {

constexpr int kPixels = 16;

QFont TestFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(kPixels);
    return font;
}

// The classic typesetting places runs in the classic syntax only (the structured one is
// always set fine): a formula made to be classic is read the classic way too.
Formula Make(const char* markup, Formula::Typesetting typesetting = Formula::Typesetting::Fine)
{
    Formula f(QString::fromUtf8(markup));
    f.setFont(TestFont());
    f.setTypesetting(typesetting);
    if (typesetting == Formula::Typesetting::Classic)
        f.setSyntax(Formula::Syntax::Classic);
    return f;
}

// The smallest rectangle holding every pixel that is not the background.
QRect InkRect(const QImage& image, QRgb background)
{
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (line[x] == background)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

int InkPixelsOf(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 128;
    return n;
}

QImage Cropped(const QImage& image, QRgb background)
{
    return image.convertToFormat(QImage::Format_ARGB32).copy(InkRect(image, background));
}

// The formula drawn at an offset into a white picture larger than its box.
constexpr int kMargin = 30;
QImage DrawnWithMargin(const Formula& f, const QColor& pen = Qt::black)
{
    const QSize box = f.size().toSize();
    QImage image(box.width() + 2 * kMargin, box.height() + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(pen);
    f.draw(&painter, QPointF(kMargin, kMargin));
    return image;
}

// TTessarel with the same font, in black, painted into a white picture.
QImage LabelDrawn(const char* markup, TTypesetting typesetting, TSyntax syntax = TSyntax::sxClassic)
{
    QWidget parent;
    TTessarel label(&parent);
    label.SetParent(&parent);
    label.SetTransparent(true);
    label.SetTypesetting(typesetting);
    label.SetSyntax(syntax);
    label.Font().SetName("DejaVu Sans");
    label.Font().SetPixelsPerInch(96);
    label.Font().SetHeight(-kPixels);
    label.Font().SetColor(clBlack);
    label.setMarkup(QString::fromUtf8(markup));
    QImage image(600, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(kMargin, kMargin + 40);
    TQtCanvas canvas(painter);
    label.PaintOn(canvas);
    return image;
}

std::optional<std::string> LabelError(const char* markup)
{
    QWidget parent;
    TTessarel label(&parent);
    label.SetParent(&parent);
    try {
        label.setMarkup(QString::fromUtf8(markup));
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        TQtCanvas canvas(painter);
        label.PaintOn(canvas);
    } catch (const Exception& e) {
        return e.Message();
    }
    return std::nullopt;
}

const char* const kCaptions[] = {
    "E = mc<sup>2</sup> + \\frac{{a + b}{c - d}}",
    "<b>Сила</b>: <i>F</i> = <i>m</i>&#215;<i>a</i>",
    "x<sub>i</sub><sup>2</sup> <u>u</u> <font size=\"20\">Q</font>",
    "\\frac{{1}{2}}<sup>\\frac{{x}{y}}</sup>",
    "€ 中 α",
    "<font color=\"navy\">x</font><sup>2</sup>",
};

} // namespace

// The two doors lay out and draw the same runs in either reading: the same pixels, up to
// where the box sits.
TEST(FormulaDrawing, SamePixelsAsTheLabel)
{
    struct TDoors {
        Formula::Typesetting Typesetting;
        Formula::Syntax Syntax;
        TTypesetting LabelTypesetting;
        TSyntax LabelSyntax;
    };
    const TDoors doors[] = {
        {Formula::Typesetting::Classic, Formula::Syntax::Classic, TTypesetting::tsClassic, TSyntax::sxClassic},
        {Formula::Typesetting::Fine, Formula::Syntax::Classic, TTypesetting::tsFine, TSyntax::sxClassic},
        {Formula::Typesetting::Fine, Formula::Syntax::Structured, TTypesetting::tsFine, TSyntax::sxStructured},
    };
    for (const TDoors& d : doors) {
        for (const char* caption : kCaptions) {
            Formula f = Make(caption, d.Typesetting);
            f.setSyntax(d.Syntax);
            f.setColor(Qt::black);
            ASSERT_TRUE(f.isValid()) << caption;
            const QImage mine = Cropped(DrawnWithMargin(f), 0xFFFFFFFFu);
            const QImage label = Cropped(LabelDrawn(caption, d.LabelTypesetting, d.LabelSyntax), 0xFFFFFFFFu);
            ASSERT_FALSE(mine.isNull()) << caption;
            EXPECT_EQ(mine, label) << caption << " typesetting " << static_cast<int>(d.Typesetting) << " syntax "
                                   << static_cast<int>(d.Syntax);
        }
    }
}

// size() holds every pixel drawn: classic superscripts, fractions and the ink of glyphs
// that leave their cell are not cut.
TEST(FormulaDrawing, NothingLeavesTheBox)
{
    const char* const captions[] = {
        "x<sup>2</sup>", "<sup><sup>2</sup></sup>", "\\frac{{a}{b}}", "<i>f</i>", "Å<sub>j</sub>", "<sup>x",
        "<sub><sub>y</sub></sub>", "\\frac{{x<sup>2</sup>}{y<sub>j</sub>}}",
    };
    for (const auto typesetting : {Formula::Typesetting::Classic, Formula::Typesetting::Fine}) {
        for (const char* caption : captions) {
            const Formula f = Make(caption, typesetting);
            const QImage image = DrawnWithMargin(f);
            const QRect ink = InkRect(image, 0xFFFFFFFFu);
            const QRect box(QPoint(kMargin, kMargin), f.size().toSize());
            ASSERT_FALSE(ink.isNull()) << caption;
            EXPECT_TRUE(box.contains(ink)) << caption << " typesetting " << static_cast<int>(typesetting) << ": ink "
                                           << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height()
                                           << " box " << box.width() << "x" << box.height();
        }
    }
}

TEST(FormulaDrawing, AscentIsTheBaseLineOfOneLine)
{
    const QFontMetrics m(TestFont());
    for (const auto typesetting : {Formula::Typesetting::Classic, Formula::Typesetting::Fine}) {
        // Plain text: its cell is the box, the base line its ascent.
        EXPECT_EQ(Make("xa", typesetting).ascent(), m.ascent());
        // A raised script moves the box's top, not the base line within the line.
        const Formula raised = Make("x<sup>2</sup>", typesetting);
        const QImage image = DrawnWithMargin(Make("x", typesetting));
        const QImage scripted = DrawnWithMargin(raised);
        EXPECT_EQ(InkRect(image, 0xFFFFFFFFu).bottom() - kMargin - Make("x", typesetting).ascent(),
                  InkRect(scripted, 0xFFFFFFFFu).bottom() - kMargin - raised.ascent());
    }
}

// Each layout starts afresh: what one caption did to the line (a fraction moves it down)
// is not left to the next.
TEST(FormulaDrawing, ANewMarkupStartsItsLineAfresh)
{
    for (const auto typesetting : {Formula::Typesetting::Classic, Formula::Typesetting::Fine}) {
        Formula f = Make("\\frac{{1}{n}}", typesetting);
        EXPECT_GT(f.ascent(), Make("a", typesetting).ascent());
        f.setMarkup(QStringLiteral("a"));
        const Formula fresh = Make("a", typesetting);
        EXPECT_EQ(f.ascent(), fresh.ascent()) << static_cast<int>(typesetting);
        EXPECT_EQ(f.size(), fresh.size()) << static_cast<int>(typesetting);
        EXPECT_EQ(f.toImage(), fresh.toImage()) << static_cast<int>(typesetting);
    }
}

// Errors are the label's own messages, word for word, and never thrown.
TEST(FormulaErrors, TheLabelsMessage)
{
    struct TCase {
        const char* Markup;
        const char* Message;
    };
    const TCase cases[] = {
        {"ab<font size=\"q\">c</font>", "'q' is not a valid integer value"},
        {"<font size=\"12>x", nullptr},
        {"<font color=\"#zz\">x</font>", nullptr},
        {"<font color=\"nosuchcolour\">x</font>", nullptr},
        {"a&#q;b", nullptr},
        {"&#1114112;", nullptr},
        {"<font size=\"99999999999\">x</font>", nullptr},
        {"\\frac{{<font size=\"a\">1}{2}}", nullptr},
    };
    for (const TCase& c : cases) {
        const std::optional<std::string> expected = LabelError(c.Markup);
        ASSERT_TRUE(expected) << c.Markup << " draws in the label";
        if (c.Message)
            EXPECT_EQ(*expected, c.Message);
        for (const auto typesetting : {Formula::Typesetting::Classic, Formula::Typesetting::Fine}) {
            Formula f;
            EXPECT_NO_THROW({
                f = Make(c.Markup, typesetting);
                EXPECT_FALSE(f.isValid()) << c.Markup;
                EXPECT_EQ(f.errorString().toStdString(), *expected) << c.Markup;
            });
            // The message is what is drawn, in red, and it fits its box.
            const QImage image = f.toImage(1.0, Qt::white);
            EXPECT_EQ(image.size(), f.size().toSize());
            int red = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor px = image.pixelColor(x, y);
                    red += px.red() > 200 && px.green() < 100 && px.blue() < 100;
                }
            EXPECT_GT(red, 20) << c.Markup;
            EXPECT_GT(f.size().width(), Make("x", typesetting).size().width() * 5) << c.Markup;
        }
    }
    // A valid formula after an invalid one is valid again.
    Formula f = Make("<font size=\"q\">x");
    EXPECT_FALSE(f.isValid());
    f.setMarkup(QStringLiteral("x"));
    EXPECT_TRUE(f.isValid());
    EXPECT_TRUE(f.errorString().isEmpty());
}

// A mark-up that is the message of another one's error is drawn as its text, tags and all.
TEST(FormulaErrors, MessageTextIsNotReadAsMarkup)
{
    // (The structured reading takes this tag for text: a '<' stands in it.)
    Formula f = Make("<font size=\"<&#60;\\x\">y");
    f.setSyntax(Formula::Syntax::Classic);
    ASSERT_FALSE(f.isValid());
    EXPECT_EQ(f.errorString(), QStringLiteral("'<&#60;\\x' is not a valid integer value"));
    // Every character of the message is drawn: as wide as the plain text in that font.
    EXPECT_NEAR(f.size().width(), QFontMetrics(TestFont()).horizontalAdvance(f.errorString()), 2.0);
}

// Formula reads #rrggbb and #rgb red first; TTessarel keeps red in the low byte.
TEST(FormulaColours, HtmlOrderInTheFormulaOnly)
{
    struct TCase {
        const char* Value;
        TColor Html, Label;
    };
    const TCase cases[] = {
        {"#ff0000", clRed, clBlue},
        {"#0000ff", clBlue, clRed},
        {"#f00", clRed, static_cast<TColor>(0xF00)},
        {"#123456", RGB(0x12, 0x34, 0x56), RGB(0x56, 0x34, 0x12)},
        {"#ABCDEF", RGB(0xAB, 0xCD, 0xEF), RGB(0xEF, 0xCD, 0xAB)},
        // Other lengths read alike in both.
        {"#ff000000", static_cast<TColor>(0xFF000000u), static_cast<TColor>(0xFF000000u)},
        {"#ff", static_cast<TColor>(0xFF), static_cast<TColor>(0xFF)},
        {"red", clRed, clRed},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ColorAttribute(c.Value, true), c.Html) << c.Value;
        EXPECT_EQ(ColorAttribute(c.Value, false), c.Label) << c.Value;
        EXPECT_EQ(TTessarel::ColorAttribute(c.Value), c.Label) << c.Value;
    }
    // A value that is not a colour fails alike in both readings.
    for (const char* bad : {"#zzzzzz", "#", "#12g", "blau"}) {
        std::string html, label;
        try {
            ColorAttribute(bad, true);
        } catch (const EConvertError& e) {
            html = e.Message();
        }
        try {
            ColorAttribute(bad, false);
        } catch (const EConvertError& e) {
            label = e.Message();
        }
        EXPECT_FALSE(html.empty()) << bad;
        EXPECT_EQ(html, label) << bad;
    }

    // Drawn: red in the formula, blue in the label.
    const char* markup = "<font color=\"#ff0000\">&#9608;&#9608;</font>";
    const QImage mine = DrawnWithMargin(Make(markup));
    const QImage label = LabelDrawn(markup, TTypesetting::tsFine);
    const auto dominant = [](const QImage& image) {
        const QRect ink = InkRect(image, 0xFFFFFFFFu);
        return image.pixelColor(ink.center());
    };
    EXPECT_EQ(dominant(mine), QColor(Qt::red));
    EXPECT_EQ(dominant(label), QColor(Qt::blue));
}

// Without a colour of its own the formula takes the painter's pen at each draw; a run of
// a font tag keeps its colour, and the same kept layout serves every pen.
TEST(FormulaColours, InvalidColourIsThePen)
{
    const Formula f = Make("&#9608;<font color=\"lime\">&#9608;</font>\\frac{{&#9608;}{&#9608;}}");
    for (const QColor pen : {QColor(Qt::black), QColor(Qt::blue), QColor(200, 100, 50)}) {
        const QImage image = DrawnWithMargin(f, pen);
        const QRect ink = InkRect(image, 0xFFFFFFFFu);
        const int mid = ink.top() + ink.height() / 2;
        std::vector<QColor> seen;
        for (int x = ink.left(); x <= ink.right(); ++x) {
            const QColor c = image.pixelColor(x, mid);
            if (c != QColor(Qt::white) && (seen.empty() || seen.back() != c))
                seen.push_back(c);
        }
        EXPECT_NE(std::find(seen.begin(), seen.end(), pen), seen.end()) << pen.name().toStdString();
        EXPECT_NE(std::find(seen.begin(), seen.end(), QColor(Qt::green)), seen.end()) << pen.name().toStdString();
    }
    EXPECT_EQ(FormulaPrivate::walks(f), 1u);

    Formula coloured = f;
    coloured.setColor(Qt::red);
    const QImage image = DrawnWithMargin(coloured, Qt::blue);
    bool blue = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            blue = blue || image.pixelColor(x, y) == QColor(Qt::blue);
    EXPECT_FALSE(blue);
}

TEST(FormulaValue, CopiesAndMovesAreIndependent)
{
    Formula a = Make("x<sup>2</sup>");
    const QSizeF size = a.size();
    Formula b = a;
    b.setMarkup(QStringLiteral("x<sup>2</sup> + y<sup>2</sup> + z<sup>2</sup>"));
    EXPECT_EQ(a.size(), size);
    EXPECT_GT(b.size().width(), size.width());
    EXPECT_EQ(a.markup(), QStringLiteral("x<sup>2</sup>"));

    Formula c;
    c = b;
    b.setFont(QFont(QStringLiteral("DejaVu Sans"), 30));
    EXPECT_EQ(c.font(), TestFont());
    EXPECT_LT(c.size().height(), b.size().height());

    Formula moved = std::move(c);
    EXPECT_EQ(moved.markup(), QStringLiteral("x<sup>2</sup> + y<sup>2</sup> + z<sup>2</sup>"));
    // A moved-from formula is an empty one, still usable.
    EXPECT_TRUE(c.markup().isEmpty());
    c.setMarkup(QStringLiteral("y"));
    EXPECT_TRUE(c.isValid());
    EXPECT_GT(c.size().width(), 0);

    // Copies draw the same pixels as the original.
    const Formula original = Make(kCaptions[0]);
    const Formula copy = original;
    EXPECT_EQ(original.toImage(), copy.toImage());
}

// The layout is made once: sizes, draws and copies replay it; a change walks again.
TEST(FormulaValue, UnchangedFormulaReplaysItsLayout)
{
    Formula f = Make(kCaptions[0]);
    (void)f.size();
    const QImage first = f.toImage();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.toImage(), first);
        (void)f.ascent();
    }
    EXPECT_EQ(FormulaPrivate::walks(f), 1u);

    const Formula copy = f;
    EXPECT_EQ(copy.toImage(), first);
    EXPECT_EQ(FormulaPrivate::walks(copy), 1u);

    // Setters that change nothing keep the layout; each change makes it again.
    f.setMarkup(f.markup());
    f.setFont(f.font());
    f.setTypesetting(f.typesetting());
    f.setSyntax(f.syntax());
    (void)f.size();
    EXPECT_EQ(FormulaPrivate::walks(f), 1u);
    f.setSyntax(Formula::Syntax::Classic);
    (void)f.size();
    EXPECT_EQ(FormulaPrivate::walks(f), 2u);
    f.setMarkup(QStringLiteral("y"));
    (void)f.toImage();
    EXPECT_EQ(FormulaPrivate::walks(f), 3u);
}

// A 2x device gets the same logical layout at twice the pixels.
TEST(FormulaScale, DevicePixelRatioKeepsTheLogicalLayout)
{
    for (const char* caption : kCaptions) {
        for (const auto typesetting : {Formula::Typesetting::Classic, Formula::Typesetting::Fine}) {
            const Formula f = Make(caption, typesetting);
            const QImage one = f.toImage(1.0, Qt::white);
            for (const qreal ratio : {1.25, 1.5, 2.0}) {
                const QImage scaled = f.toImage(ratio, Qt::white);
                EXPECT_EQ(scaled.devicePixelRatio(), ratio);
                EXPECT_EQ(scaled.width(), qCeil(f.size().width() * ratio)) << caption;
                EXPECT_EQ(scaled.height(), qCeil(f.size().height() * ratio)) << caption;
                // Every run and bar is there: the ink reaches as far, scaled.
                const QRect a = InkRect(one, 0xFFFFFFFFu), b = InkRect(scaled, 0xFFFFFFFFu);
                EXPECT_NEAR(b.left() / ratio, a.left(), 2.0) << caption << " at " << ratio;
                EXPECT_NEAR(b.right() / ratio, a.right(), 2.0) << caption << " at " << ratio;
                EXPECT_NEAR(b.top() / ratio, a.top(), 2.0) << caption << " at " << ratio;
                EXPECT_NEAR(b.bottom() / ratio, a.bottom(), 2.0) << caption << " at " << ratio;
                EXPECT_NEAR(InkPixelsOf(scaled) / (ratio * ratio), InkPixelsOf(one), InkPixelsOf(one) * 0.35)
                    << caption << " at " << ratio;
            }
        }
    }
}

// Separate formulas on separate threads draw what the main thread draws. The threads
// start on fonts nothing has used yet, so that they fill the font tables together.
// Disabled until the Qt canvases' font tables are safe across threads: today the threads
// share the cached QFont/QRawFont objects, and Qt's glyph cache of a shared font engine
// crashes (QFontEngineFT::loadGlyphSet).
TEST(FormulaThreads, EightThreadsDrawTheSamePixels)
{
    struct TInput {
        QString Markup;
        Formula::Typesetting Typesetting;
        int Pixels;
    };
    std::vector<TInput> inputs;
    int pixels = 19;
    for (const char* caption : kCaptions)
        for (const auto typesetting : {Formula::Typesetting::Classic, Formula::Typesetting::Fine})
            inputs.push_back({QString::fromUtf8(caption), typesetting, pixels++});
    const auto draw = [&](const TInput& input) {
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(input.Pixels);
        Formula f(input.Markup);
        f.setFont(font);
        f.setTypesetting(input.Typesetting);
        return f.toImage(1.0, Qt::white);
    };

    constexpr int kThreads = 8, kEach = 1000;
    // Per thread, the first picture of each input and how often a later one differed.
    std::vector<std::vector<QImage>> first(kThreads, std::vector<QImage>(inputs.size()));
    std::vector<int> unstable(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto& mine = first[static_cast<std::size_t>(t)];
            for (int i = 0; i < kEach; ++i) {
                const std::size_t k = static_cast<std::size_t>(i + t) % inputs.size();
                QImage image = draw(inputs[k]);
                if (mine[k].isNull())
                    mine[k] = std::move(image);
                else if (image != mine[k])
                    ++unstable[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const QImage expected = draw(inputs[k]);
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(first[static_cast<std::size_t>(t)][k], expected)
                << "thread " << t << ": " << inputs[k].Markup.toStdString();
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(unstable[static_cast<std::size_t>(t)], 0) << "thread " << t;
}
