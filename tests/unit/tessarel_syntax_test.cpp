// The label's and the formula's choice of reading: classic by default, structured on
// request, set as the fine typesetting sets it, its errors reaching users as every
// mark-up error does.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "tessarel/Formula.h"
#include "tessarel/qt/QtCanvas.h"
#include "tessarel_fixture.h"

using namespace tessarel;

namespace {

class TessarelSyntaxTest : public TessarelTest {};

} // namespace

TEST_F(TessarelSyntaxTest, StructuredOnRequestWithTheFineBox)
{
    const std::string nested = "\\frac{{1}{1+\\frac{{1}{x}}}}";
    EXPECT_EQ(Label.Syntax(), TSyntax::sxClassic);
    EXPECT_EQ(Label.property("syntax").toInt(), 0);
    const TPassOutcome classic = Draw(nested);
    EXPECT_FALSE(classic.ErrorClass);
    EXPECT_EQ(classic.Canvas.FilledBars.size(), 0u);

    Label.SetSyntax(TSyntax::sxStructured);
    Label.SetAutoSize(true);
    const TPassOutcome structured = PaintAgain();
    EXPECT_FALSE(structured.ErrorClass);
    EXPECT_EQ(structured.Canvas.FilledBars.size(), 2u);
    // Whatever the typesetting, the label takes exactly the box of what it drew.
    int bottom = 0;
    for (const TRecordedText& t : structured.Canvas.Texts)
        bottom = std::max(bottom, t.Y + std::abs(t.Font.Height()));
    EXPECT_EQ(Label.Height(), bottom);

    const TPassOutcome error = Draw("\\sqrt{{x}");
    ASSERT_TRUE(error.ErrorClass);
    EXPECT_EQ(*error.ErrorClass, "EStructureError");
    EXPECT_EQ(error.ErrorMessage, "Unbalanced '{{' at 5");
}

TEST_F(TessarelSyntaxTest, PropertyRejectsUnknownValues)
{
    Label.setProperty("syntax", 1);
    EXPECT_EQ(Label.Syntax(), TSyntax::sxStructured);
    Label.setProperty("syntax", 2);
    EXPECT_EQ(Label.Syntax(), TSyntax::sxStructured);
    Label.setProperty("syntax", 0);
    EXPECT_EQ(Label.Syntax(), TSyntax::sxClassic);
}

// A formula reads the structured way unless told otherwise. A structure error is its error
// string, saying which syntax found it and how to write what is text, and that message
// (braces, references and all) is what the formula draws; the classic syntax reads the same
// mark-up as the label always has.
TEST(FormulaSyntax, StructuredErrorsAreTheErrorString)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    struct TCase {
        const char* Markup;
        const char* Message;
    };
    const TCase cases[] = {
        {"\\frac{{a}{b", "Unbalanced '{{' at 5 (structured syntax; a brace of the text is written &#123; or &#125;)"},
        {"M = {1, 2", "Unbalanced '{' at 4 (structured syntax; a brace of the text is written &#123; or &#125;)"},
        {"x}", "Unbalanced '}' at 1 (structured syntax; a brace of the text is written &#123; or &#125;)"},
        {"C:\\Temp", "Unknown construct '\\Temp' at 2 (structured syntax; a backslash of the text is written &#92;)"},
        {"\\frac x", "Missing arguments of '\\frac' at 0 (structured syntax)"},
    };
    for (const TCase& c : cases) {
        Formula f(QString::fromUtf8(c.Markup));
        f.setFont(font);
        EXPECT_EQ(f.syntax(), Formula::Syntax::Structured);
        ASSERT_FALSE(f.isValid()) << c.Markup;
        EXPECT_EQ(f.errorString(), QString::fromUtf8(c.Message));
        // Every character of the message is drawn (none is narrower than 4 pixels).
        EXPECT_NEAR(f.size().width(), QFontMetricsF(font).horizontalAdvance(f.errorString()), 4.0) << c.Markup;
        f.setSyntax(Formula::Syntax::Classic);
        EXPECT_TRUE(f.isValid()) << c.Markup;
        EXPECT_EQ(f.errorString(), QString());
    }
    // Written as the message says, they are text.
    Formula f(QStringLiteral("M = &#123;1, 2 C:&#92;Temp"));
    f.setFont(font);
    EXPECT_TRUE(f.isValid()) << f.errorString().toStdString();
    EXPECT_NEAR(f.size().width(), QFontMetricsF(font).horizontalAdvance(QStringLiteral("M = {1, 2 C:\\Temp")), 4.0);

    f.setMarkup(QStringLiteral("\\frac{{1}{1+\\frac{{1}{x}}}}"));
    EXPECT_TRUE(f.isValid());
    Formula classic = f;
    classic.setSyntax(Formula::Syntax::Classic);
    // Two bars stacked: taller than the classic reading's single fraction.
    EXPECT_GT(f.size().height(), classic.size().height());
}

// On the Qt canvas the structured constructs keep their ink inside the label: the
// radical's strokes, accents, large operators and grown brackets at the edges.
TEST(TessarelSyntaxQt, NoInkLeavesTheLabel)
{
    const char* captions[] = {
        "\\sqrt{{\\frac{{a}{b}}}}",
        "\\root{{3}{<i>x</i>}}\\vec{{<i>v</i>}}",
        "\\hat{{a}}\\ddot{{y}}\\bar{{<i>x</i>}}",
        "\\sum{{i=1}{n}}\\int{{a}{b}}",
        "\\left(\\frac{{1}{1+\\frac{{1}{x}}}}\\right|",
        "x<sub>j</sub><sup>2</sup>&alpha;",
    };
    const char* faces[] = {"Times New Roman", "Arial"};
    const int sizes[] = {7, 8, 11, 16, 36};
    QWidget parent;
    TTessarel label(&parent);
    label.SetParent(&parent);
    label.SetTransparent(true);
    label.SetSyntax(TSyntax::sxStructured);
    constexpr int kMargin = 40;
    for (const char* face : faces) {
        for (const int size : sizes) {
            for (const char* caption : captions) {
                label.Font().SetName(face);
                label.Font().SetSize(size);
                label.SetCaption(caption);
                {
                    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
                    QPainter painter(&scratch);
                    TQtCanvas canvas(painter);
                    label.PaintOn(canvas);
                }
                const int width = label.Width(), height = label.Height();
                QImage image(width + 2 * kMargin, height + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::white);
                {
                    QPainter painter(&image);
                    painter.translate(kMargin, kMargin);
                    TQtCanvas canvas(painter);
                    label.PaintOn(canvas);
                }
                int outside = 0, inside = 0;
                for (int y = 0; y < image.height(); ++y) {
                    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                    for (int x = 0; x < image.width(); ++x) {
                        if (line[x] == 0xFFFFFFFFu)
                            continue;
                        const bool in = x >= kMargin && x < kMargin + width && y >= kMargin && y < kMargin + height;
                        ++(in ? inside : outside);
                    }
                }
                EXPECT_GT(inside, 0) << face << " " << size << " " << caption;
                EXPECT_EQ(outside, 0) << face << " " << size << "pt " << caption << " in " << width << "x" << height;
            }
        }
    }
}
