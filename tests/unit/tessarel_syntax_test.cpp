// The label's and the formula's choice of reading: classic by default, structured on
// request, set as the fine typesetting sets it, its errors reaching users as every
// mark-up error does.
#include <gtest/gtest.h>

#include <QFont>

#include "tessarel/Formula.h"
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

// A structure error is the formula's error string, and its message (braces and all) is
// what the formula draws.
TEST(FormulaSyntax, StructuredErrorsAreTheErrorString)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    Formula f(QStringLiteral("\\frac{{a}{b"));
    f.setFont(font);
    EXPECT_EQ(f.syntax(), Formula::Syntax::Classic);
    EXPECT_TRUE(f.isValid());
    f.setSyntax(Formula::Syntax::Structured);
    ASSERT_FALSE(f.isValid());
    EXPECT_EQ(f.errorString(), QStringLiteral("Unbalanced '{{' at 5"));
    EXPECT_GT(f.size().width(), 100);

    f.setMarkup(QStringLiteral("\\frac{{1}{1+\\frac{{1}{x}}}}"));
    EXPECT_TRUE(f.isValid());
    Formula classic = f;
    classic.setSyntax(Formula::Syntax::Classic);
    // Two bars stacked: taller than the classic reading's single fraction.
    EXPECT_GT(f.size().height(), classic.size().height());
}
