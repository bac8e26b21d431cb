// tessarel-render end to end: the real binary, its trace, its pictures and its exit codes.

#include "render_run.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// ---- The trace ------------------------------------------------------------------------

TEST(RenderTrace, FractionGivesTheIssuesPositions)
{
    const TRun run = Trace({"\\frac{{1}{2}}"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    const char* font = R"("font":{"name":"MS Sans Serif","height":-11,"size":8,"style":[],"color":"system:8"})";
    const std::vector<std::string> expected = {
        R"({"op":"caption","index":0})",
        std::string(R"({"op":"text","x":0,"y":1,"end":6,"text":"1","bytes":"31",)") + font + "}",
        std::string(R"({"op":"text","x":0,"y":20,"end":6,"text":"2","bytes":"32",)") + font + "}",
        R"({"op":"line","from":[0,17],"to":[6,17],"color":"system:8"})",
        R"({"op":"size","width":6,"height":46})",
    };
    ASSERT_EQ(run.Lines.size(), expected.size()) << Str(run.Out);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Str(run.Lines[i]), expected[i]);
}

// Fine typesetting in the trace: the fraction a thin space after the ink of what precedes
// it, its parts centred over a bar that is a filled band one pixel high, the label as wide
// as what it drew.
TEST(RenderTrace, FineTypesettingShowsItsPositions)
{
    const TRun run = Trace({"--typeset", "fine", "a\\frac{{1}{2}}"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    const auto texts = Ops(run, "text");
    const auto bars = Ops(run, "bar");
    ASSERT_EQ(texts.size(), 3u) << Str(run.Out);
    ASSERT_EQ(bars.size(), 1u) << Str(run.Out);
    EXPECT_TRUE(Ops(run, "line").empty());
    const QJsonArray rect = bars[0]["rect"].toArray();
    ASSERT_EQ(rect.size(), 4);
    // "a" is 6 pixels wide and its ink reaches a pixel beyond; then a thin space of 11 / 6
    // pixels.
    EXPECT_EQ(rect[0].toInt(), 9);
    EXPECT_EQ(rect[2].toInt(), 17); // the part and an overhang of a pixel on each side
    EXPECT_EQ(rect[3].toInt() - rect[1].toInt(), 1);
    EXPECT_EQ(texts[1]["x"].toInt(), 10);
    EXPECT_EQ(texts[2]["x"].toInt(), 10);
    EXPECT_LT(texts[1]["y"].toInt(), rect[1].toInt());
    EXPECT_GT(texts[2]["y"].toInt(), rect[3].toInt());
    EXPECT_EQ(Ops(run, "size").at(0)["width"].toInt(), 17);
}

TEST(RenderTrace, OnlyThePaintingCallIsTraced)
{
    // The caption's measuring call draws too, on the measuring canvas: one run, not two.
    const TRun run = Trace({"abc", "de"});
    ASSERT_EQ(run.ExitCode, 0);
    ASSERT_EQ(run.Trace.size(), 6u) << Str(run.Out);
    EXPECT_EQ(run.Trace[0]["index"].toInt(), 0);
    EXPECT_EQ(run.Trace[1]["text"].toString(), "abc");
    EXPECT_EQ(run.Trace[1]["end"].toInt(), 18);
    EXPECT_EQ(run.Trace[2]["op"].toString(), "size");
    EXPECT_EQ(run.Trace[2]["width"].toInt(), 18);
    EXPECT_EQ(run.Trace[2]["height"].toInt(), 18);
    EXPECT_EQ(run.Trace[3]["index"].toInt(), 1);
    EXPECT_EQ(run.Trace[4]["text"].toString(), "de");
    EXPECT_EQ(run.Trace[5]["width"].toInt(), 12);
}

TEST(RenderTrace, FontStylesSizesAndColours)
{
    const TRun run = Trace({"<b><i><u>x</u></i></b><font color=\"#0000ff\" size=\"12\">r</font>"
                            "<font color=\"none\">n</font><font color=\"default\">d</font>"
                            "<font face=\"Arial\" color=\"BtnFace\">f</font><sup>s</sup>"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    const auto texts = Ops(run, "text");
    ASSERT_EQ(texts.size(), 6u) << Str(run.Out);

    const QJsonObject bold = texts[0]["font"].toObject();
    EXPECT_EQ(bold["style"].toArray(), (QJsonArray{"bold", "italic", "underline"}));

    const QJsonObject red = texts[1]["font"].toObject();
    EXPECT_EQ(red["color"].toString(), "#ff0000"); // "#0000ff" holds red in its low byte
    EXPECT_EQ(red["size"].toInt(), 12);
    EXPECT_EQ(red["height"].toInt(), -16);
    EXPECT_EQ(red["style"].toArray(), QJsonArray());

    EXPECT_EQ(texts[2]["font"].toObject()["color"].toString(), "none");
    EXPECT_EQ(texts[3]["font"].toObject()["color"].toString(), "default");
    EXPECT_EQ(texts[4]["font"].toObject()["color"].toString(), "system:15");
    EXPECT_EQ(texts[4]["font"].toObject()["name"].toString(), "arial"); // as the lower-cased key holds it

    // A face name in the code page comes out as UTF-8; only A to Z are lower-cased.
    const TRun cyrillic = Trace({"<font face=\"\xD0\xA8\xD1\x80\xD0\xB8\xD1\x84\xD1\x82 X\">x</font>"});
    ASSERT_EQ(cyrillic.ExitCode, 0) << Str(cyrillic.Err);
    ASSERT_EQ(Ops(cyrillic, "text").size(), 1u);
    EXPECT_EQ(Ops(cyrillic, "text")[0]["font"].toObject()["name"].toString(), QString::fromUtf8("\xD0\xA8\xD1\x80\xD0\xB8\xD1\x84\xD1\x82 x"));
    EXPECT_NE(cyrillic.Out.indexOf("\"name\":\"\xD0\xA8\xD1\x80\xD0\xB8\xD1\x84\xD1\x82 x\""), -1) << Str(cyrillic.Out);

    const QJsonObject sup = texts[5]["font"].toObject();
    EXPECT_EQ(sup["size"].toInt(), 5);
    EXPECT_EQ(sup["height"].toInt(), -7);
    EXPECT_EQ(texts[5]["y"].toInt(), 1 - 3);
    // Runs follow one another at the pen's X.
    for (std::size_t i = 1; i < texts.size(); ++i)
        EXPECT_EQ(texts[i]["x"].toInt(), texts[i - 1]["end"].toInt());
}

TEST(RenderTrace, TextIsDecodedByTheFontAndEscaped)
{
    const TRun run = Trace({"a\"b\\c&#9;&#1;&#127;\xD0\x96<font face=\"symbol\">abg</font>"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    ASSERT_EQ(Ops(run, "text").size(), 2u) << Str(run.Out);
    // The raw line: quote and backslash escaped, control bytes as \u escapes or their
    // short forms, Ж as UTF-8 itself.
    EXPECT_NE(run.Out.indexOf(R"("text":"a\"b\\c\t\u0001\u007f)" "\xD0\x96" R"(","bytes":"6122625c6309017fc6")"), -1)
        << Str(run.Out);
    const auto texts = Ops(run, "text");
    EXPECT_EQ(texts[0]["text"].toString(), QString::fromUtf8("a\"b\\c\t\x01\x7f\xD0\x96"));
    EXPECT_EQ(texts[0]["end"].toInt(), 9 * 6);
    // The Symbol face reads Latin letters as Greek.
    EXPECT_EQ(texts[1]["text"].toString(), QString::fromUtf8("\xCE\xB1\xCE\xB2\xCE\xB3"));
    EXPECT_EQ(texts[1]["bytes"].toString(), "616267");
}

TEST(RenderTrace, WhatAPassLeavesIsSeenByTheNext)
{
    // An unclosed <b> does not reach the next caption; a stray </b> breaks nothing later.
    const TRun run = Trace({"<b>x", "y", "</b></b>z", "w"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    const auto texts = Ops(run, "text");
    ASSERT_EQ(texts.size(), 4u) << Str(run.Out);
    EXPECT_EQ(texts[0]["font"].toObject()["style"].toArray(), QJsonArray{"bold"});
    EXPECT_EQ(texts[1]["font"].toObject()["style"].toArray(), QJsonArray());
    EXPECT_EQ(texts[2]["text"].toString(), "z");
    EXPECT_EQ(texts[3]["text"].toString(), "w");
    EXPECT_EQ(Ops(run, "size").size(), 4u);
}

TEST(RenderTrace, AnErrorIsTracedAndTheNextCaptionStillDraws)
{
    const TRun run = Trace({"ok&#abc;", "<font size=\"12pt\">x", "next"});
    EXPECT_EQ(run.ExitCode, 1);
    ASSERT_EQ(run.Trace.size(), 7u) << Str(run.Out);
    EXPECT_EQ(run.Trace[0]["op"].toString(), "caption");
    // Nothing of the failing run is written, not even the "ok" in front of the reference.
    EXPECT_EQ(Str(run.Lines[1]), R"({"op":"error","class":"EConvertError","message":"'abc' is not a valid integer value"})");
    EXPECT_EQ(run.Trace[3]["op"].toString(), "error");
    EXPECT_EQ(run.Trace[3]["message"].toString(), "'12pt' is not a valid integer value");
    EXPECT_EQ(run.Trace[4]["index"].toInt(), 2);
    EXPECT_EQ(run.Trace[5]["text"].toString(), "next");
    EXPECT_EQ(run.Trace[6]["op"].toString(), "size");
    EXPECT_NE(run.Err.indexOf("'abc' is not a valid integer value"), -1) << Str(run.Err);
    EXPECT_NE(run.Err.indexOf("'12pt' is not a valid integer value"), -1) << Str(run.Err);
}

// --syntax structured: the trace shows nesting (the inner bar under the outer one, the
// radical's strokes), a structure error with its offset; without it the same caption is read
// as it always was.
TEST(RenderTrace, StructuredSyntaxNestsAndNamesItsErrors)
{
    const QString nested = QStringLiteral("\\frac{{1}{1+\\frac{{1}{x}}}}");
    const TRun run = Trace({"--syntax", "structured", nested, "\\sqrt{{x}}", "\\frac{{a}{b", "next"});
    EXPECT_EQ(run.ExitCode, 1);
    const std::vector<QJsonObject> bars = Ops(run, "bar");
    ASSERT_EQ(bars.size(), 2u) << Str(run.Out); // the fractions'; the radical is one op of its own
    EXPECT_GT(bars[0]["rect"].toArray()[1].toInt(), bars[1]["rect"].toArray()[3].toInt());
    EXPECT_EQ(Ops(run, "radical").size(), 1u);
    EXPECT_TRUE(Ops(run, "line").empty());
    ASSERT_EQ(Ops(run, "error").size(), 1u);
    EXPECT_EQ(Ops(run, "error")[0]["class"].toString(), "EStructureError");
    EXPECT_EQ(Ops(run, "error")[0]["message"].toString(), "Unbalanced '{{' at 5");
    EXPECT_EQ(Ops(run, "text").back()["text"].toString(), "next");

    const TRun classic = Trace({nested});
    EXPECT_EQ(classic.ExitCode, 0);
    EXPECT_EQ(Ops(classic, "line").size(), 1u); // one fraction, its denominator read up to the first "}}"
    EXPECT_TRUE(Ops(classic, "bar").empty());
}

namespace {

struct TBoxOf {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

TBoxOf BoxOf(const QJsonValue& rect)
{
    const QJsonArray r = rect.toArray();
    return {r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt()};
}

// A text op's cell: from its x to its end, as high as its font's character height.
TBoxOf CellOf(const QJsonObject& text)
{
    const int height = std::abs(text["font"].toObject()["height"].toInt());
    return {text["x"].toInt(), text["y"].toInt(), text["end"].toInt(), text["y"].toInt() + height};
}

bool Within(const TBoxOf& inner, const TBoxOf& outer)
{
    return inner.Left >= outer.Left && inner.Right <= outer.Right && inner.Top >= outer.Top &&
           inner.Bottom <= outer.Bottom;
}

QJsonObject TextOp(const TRun& run, const QString& text)
{
    for (const QJsonObject& op : Ops(run, "text"))
        if (op["text"].toString() == text)
            return op;
    ADD_FAILURE() << "no text " << text.toStdString() << "\n" << Str(run.Out);
    return {};
}

} // namespace

// The structured constructs each come out as one op of their own, in place of the strokes,
// bars and glyphs that draw them: what a radical covers, where an accent and a delimiter
// stand, with positions the same on every machine.
TEST(RenderTrace, StructuredConstructsAreNamedOps)
{
    // A root over a fraction: the radical covers the whole fraction (its parts and bar), its
    // vinculum no lower than any of it (the cells' tops are above the glyphs' ink), the sign
    // on the left.
    const TRun root = Trace({"--syntax", "structured", "\\sqrt{{\\frac{{a}{b}}}}"});
    ASSERT_EQ(root.ExitCode, 0) << Str(root.Err);
    ASSERT_EQ(Ops(root, "radical").size(), 1u) << Str(root.Out);
    const QJsonObject radical = Ops(root, "radical")[0];
    const TBoxOf sign = BoxOf(radical["rect"]), covers = BoxOf(radical["covers"]);
    EXPECT_EQ(radical["bar"].toInt(), BoxOf(Ops(root, "bar")[0]["rect"]).Bottom - BoxOf(Ops(root, "bar")[0]["rect"]).Top);
    // (Sideways it spans their ink, which a cell's side bearings may overstep by a pixel.)
    const TBoxOf widened{covers.Left - 1, covers.Top, covers.Right + 1, covers.Bottom};
    EXPECT_TRUE(Within(CellOf(TextOp(root, "a")), widened)) << Str(root.Out);
    EXPECT_TRUE(Within(CellOf(TextOp(root, "b")), widened)) << Str(root.Out);
    EXPECT_TRUE(Within(BoxOf(Ops(root, "bar")[0]["rect"]), covers));
    EXPECT_LE(sign.Top, covers.Top);
    EXPECT_LT(sign.Left, covers.Left);
    EXPECT_GE(sign.Right, covers.Right); // the vinculum reaches over all of it
    EXPECT_GE(sign.Bottom, CellOf(TextOp(root, "b")).Bottom - 3); // down to the denominator
    EXPECT_TRUE(Ops(root, "line").empty());

    // Nesting: each radical within the next one out, the innermost drawn first.
    const TRun nested = Trace({"--syntax", "structured", "\\sqrt{{\\sqrt{{\\sqrt{{x}}}}}}"});
    const std::vector<QJsonObject> radicals = Ops(nested, "radical");
    ASSERT_EQ(radicals.size(), 3u) << Str(nested.Out);
    for (std::size_t k = 0; k + 1 < radicals.size(); ++k) {
        EXPECT_TRUE(Within(BoxOf(radicals[k]["rect"]), BoxOf(radicals[k + 1]["covers"]))) << k << "\n" << Str(nested.Out);
        EXPECT_GE(BoxOf(radicals[k + 1]["rect"]).Bottom - BoxOf(radicals[k + 1]["rect"]).Top,
                  BoxOf(radicals[k]["rect"]).Bottom - BoxOf(radicals[k]["rect"]).Top);
    }

    // An index: smaller, left of what the radical covers, above the sign's bottom.
    const TRun index = Trace({"--syntax", "structured", "\\root{{3}{x}}"});
    const QJsonObject three = TextOp(index, "3");
    ASSERT_EQ(Ops(index, "radical").size(), 1u) << Str(index.Out);
    const TBoxOf indexSign = BoxOf(Ops(index, "radical")[0]["rect"]);
    EXPECT_LT(std::abs(three["font"].toObject()["height"].toInt()), 11);
    EXPECT_LE(CellOf(three).Right, BoxOf(Ops(index, "radical")[0]["covers"]).Left);
    EXPECT_LT(CellOf(three).Bottom, indexSign.Bottom);

    // Accents above their letter, one op each, of their kind; over an italic letter right
    // of its middle, as it leans.
    struct TAccent {
        const char* Markup;
        const char* Kind;
        bool Italic;
    };
    for (const TAccent& a : {TAccent{"\\vec{{<i>v</i>}}", "vec", true}, TAccent{"\\bar{{x}}", "bar", false},
                             TAccent{"\\hat{{<i>a</i>}}", "hat", true}, TAccent{"\\dot{{x}}", "dot", false},
                             TAccent{"\\ddot{{x}}", "ddot", false}}) {
        const TRun run = Trace({"--syntax", "structured", "--font-height", "-80", a.Markup});
        ASSERT_EQ(run.ExitCode, 0) << a.Markup;
        ASSERT_EQ(Ops(run, "accent").size(), 1u) << a.Markup << "\n" << Str(run.Out);
        const QJsonObject accent = Ops(run, "accent")[0];
        EXPECT_EQ(accent["kind"].toString(), a.Kind);
        EXPECT_TRUE(Ops(run, "line").empty() && Ops(run, "bar").empty()) << a.Markup;
        const TBoxOf mark = BoxOf(accent["rect"]), letter = CellOf(Ops(run, "text")[0]);
        EXPECT_LE(mark.Bottom, letter.Top + 40) << a.Markup; // above the letter's ink (the cell's top 0.7 em is blank)
        EXPECT_GE(mark.Top, letter.Top - 24) << a.Markup;
        // Twice the offset of the accent's middle from the letter's (the ink of a letter
        // of six pixels may stand a pixel off its middle).
        const int offset = (mark.Left + mark.Right) - (letter.Left + letter.Right);
        if (a.Italic)
            EXPECT_GE(offset, 6) << a.Markup;
        else
            EXPECT_LE(std::abs(offset), 2) << a.Markup;
    }

    // Growing brackets: one delimiter op each, no text op; both as tall, reaching over the
    // fraction they enclose and beside its bar.
    const TRun fenced = Trace({"--syntax", "structured", "\\left(\\frac{{1}{2}}\\right]"});
    ASSERT_EQ(fenced.ExitCode, 0) << Str(fenced.Err);
    const std::vector<QJsonObject> delimiters = Ops(fenced, "delimiter");
    ASSERT_EQ(delimiters.size(), 2u) << Str(fenced.Out);
    EXPECT_EQ(delimiters[0]["text"].toString(), "(");
    EXPECT_EQ(delimiters[1]["text"].toString(), "]");
    EXPECT_EQ(Ops(fenced, "text").size(), 2u); // 1 and 2
    const TBoxOf open = BoxOf(delimiters[0]["rect"]), close = BoxOf(delimiters[1]["rect"]);
    const TBoxOf bar = BoxOf(Ops(fenced, "bar")[0]["rect"]);
    EXPECT_LE(std::abs((open.Bottom - open.Top) - (close.Bottom - close.Top)), 2); // a pen's ends apart
    EXPECT_EQ(Ops(fenced, "line").size() + Ops(fenced, "bar").size(), 1u); // the fraction's bar only
    // From the numerator's cell top to the denominator's glyph (its cell's lower part is
    // blank), the bar in the middle third. (The bar's centre stands half a pixel off the
    // axis the brackets are centred on, and they are 0.9 of what they enclose: two pixels.)
    EXPECT_LE(open.Top, CellOf(TextOp(fenced, "1")).Top + 2);
    EXPECT_GE(open.Bottom, (CellOf(TextOp(fenced, "2")).Top + CellOf(TextOp(fenced, "2")).Bottom) / 2);
    EXPECT_LT(std::abs((open.Top + open.Bottom) - (bar.Top + bar.Bottom)), (open.Bottom - open.Top) / 3);
    EXPECT_LE(open.Right, bar.Left);
    EXPECT_GE(close.Left, bar.Right);
    // Around one line the bracket is the text's; "." draws none.
    const TRun plain = Trace({"--syntax", "structured", "\\left[x\\right."});
    ASSERT_EQ(Ops(plain, "delimiter").size(), 1u) << Str(plain.Out);
    const TBoxOf small = BoxOf(Ops(plain, "delimiter")[0]["rect"]);
    EXPECT_LT(small.Bottom - small.Top, open.Bottom - open.Top);
    EXPECT_LE(small.Bottom - small.Top, CellOf(TextOp(plain, "x")).Bottom - CellOf(TextOp(plain, "x")).Top + 2);

    // A sum's sign: one op, its limits centred over and under it, clear of it.
    const TRun sum = Trace({"--syntax", "structured", "\\sum{{i=1}{n}}"});
    ASSERT_EQ(Ops(sum, "operator").size(), 1u) << Str(sum.Out);
    EXPECT_EQ(Ops(sum, "operator")[0]["kind"].toString(), "sum");
    EXPECT_TRUE(Ops(sum, "line").empty() && Ops(sum, "bar").empty());
    const TBoxOf sigma = BoxOf(Ops(sum, "operator")[0]["rect"]);
    const TBoxOf over = CellOf(TextOp(sum, "n")), under = CellOf(TextOp(sum, "i=1"));
    EXPECT_LE(over.Bottom, sigma.Top + 3);
    EXPECT_GE(under.Top, sigma.Bottom - 3);
    EXPECT_LE(std::abs((over.Left + over.Right) - (sigma.Left + sigma.Right)), 1);
    EXPECT_LE(std::abs((under.Left + under.Right) - (sigma.Left + sigma.Right)), 1);

    // Stacked scripts share one x, the superscript above the subscript.
    const TRun stacked = Trace({"--syntax", "structured", "x<sub>i</sub><sup>2</sup>y"});
    const QJsonObject sub = TextOp(stacked, "i"), sup = TextOp(stacked, "2");
    EXPECT_EQ(sub["x"].toInt(), sup["x"].toInt());
    EXPECT_EQ(sub["x"].toInt(), TextOp(stacked, "x")["end"].toInt());
    EXPECT_LT(CellOf(sup).Top, CellOf(sub).Top);

    // Nothing of this in the classic or fine reading of the same mark-up.
    for (const char* typeset : {"classic", "fine"}) {
        const TRun other = Trace({"--typeset", typeset, "\\sqrt{{x}}\\left(\\frac{{1}{2}}\\right)"});
        EXPECT_TRUE(Ops(other, "radical").empty() && Ops(other, "delimiter").empty()) << typeset;
    }
}

TEST(RenderTrace, RangeErrorsCarryTheirClass)
{
    const TRun run = Trace({"<font size=\"8>x"});
    EXPECT_EQ(run.ExitCode, 1);
    ASSERT_EQ(Ops(run, "error").size(), 1u) << Str(run.Out);
    EXPECT_EQ(Ops(run, "error")[0]["class"].toString(), "ERangeError");
    EXPECT_EQ(Ops(run, "error")[0]["message"].toString(), "Range check error");
}

TEST(RenderTrace, ErrorMessagesAreUtf8)
{
    // cp1251 bytes of "пт" in the message come out as UTF-8.
    const TRun run = Trace({"<font size=\"12\xD0\xBF\xD1\x82\">x"});
    EXPECT_EQ(run.ExitCode, 1);
    ASSERT_EQ(Ops(run, "error").size(), 1u) << Str(run.Out);
    EXPECT_EQ(Ops(run, "error")[0]["message"].toString(), QString::fromUtf8("'12\xD0\xBF\xD1\x82' is not a valid integer value"));
}

TEST(RenderTrace, LabelOptionsReachTheFont)
{
    const TRun run = Trace({"--font", "Courier New", "--font-height", "-16", "--color", "#00ff00", "--dpi", "120",
                            "x\\frac{{a}{b}}"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    const auto texts = Ops(run, "text");
    ASSERT_EQ(texts.size(), 3u) << Str(run.Out);
    const QJsonObject font = texts[0]["font"].toObject();
    EXPECT_EQ(font["name"].toString(), "Courier New");
    EXPECT_EQ(font["height"].toInt(), -16);
    EXPECT_EQ(font["size"].toInt(), 10); // 16 px at 120 ppi is 9.6 points
    EXPECT_EQ(font["color"].toString(), "#00ff00");
    // D of -16 is 12: "x" moves down to the fraction's line, numerator at the top.
    EXPECT_EQ(texts[0]["y"].toInt(), 13);
    EXPECT_EQ(texts[1]["y"].toInt(), 1);
    const auto lines = Ops(run, "line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["color"].toString(), "#00ff00");
    EXPECT_EQ(lines[0]["from"].toArray(), (QJsonArray{6, 25}));
    EXPECT_EQ(lines[0]["to"].toArray(), (QJsonArray{12, 25}));
}

TEST(RenderTrace, SizeTurnsAutoSizeOff)
{
    const TRun run = Trace({"--size", "100x30", "abc"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    ASSERT_EQ(Ops(run, "size").size(), 1u);
    EXPECT_EQ(Ops(run, "size")[0]["width"].toInt(), 100);
    EXPECT_EQ(Ops(run, "size")[0]["height"].toInt(), 30);
}

TEST(RenderTrace, EmptyCaptionDrawsNothingAndIsOneByTwo)
{
    const TRun run = Trace({""});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    ASSERT_EQ(run.Lines.size(), 2u) << Str(run.Out);
    EXPECT_EQ(Str(run.Lines[1]), R"({"op":"size","width":1,"height":2})");
}

// ---- Input ----------------------------------------------------------------------------

TEST(RenderInput, StandardInputIsOneCaption)
{
    const TRun run = Trace({}, "line one\n");
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    ASSERT_EQ(Ops(run, "text").size(), 1u) << Str(run.Out);
    EXPECT_EQ(Ops(run, "text")[0]["text"].toString(), "line one"); // the final line break is dropped
}

TEST(RenderInput, FilesAndArgumentsKeepTheirOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("caption.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("from the file\r\n");
    file.close();
    const TRun run = Trace({"first", "--file", path, "last"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    const auto texts = Ops(run, "text");
    ASSERT_EQ(texts.size(), 3u) << Str(run.Out);
    EXPECT_EQ(texts[0]["text"].toString(), "first");
    EXPECT_EQ(texts[1]["text"].toString(), "from the file");
    EXPECT_EQ(texts[2]["text"].toString(), "last");

    const TRun missing = Trace({"--file", dir.filePath("none.txt")});
    EXPECT_EQ(missing.ExitCode, 2);
    EXPECT_NE(missing.Err.indexOf("none.txt"), -1) << Str(missing.Err);
}

TEST(RenderInput, CharacterOutsideTheCodePageIsNamed)
{
    const TRun run = Trace({"ok", "E=mc\xCE\xB1"});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Out.isEmpty()) << Str(run.Out); // refused before anything is drawn
    EXPECT_NE(run.Err.indexOf("\xCE\xB1"), -1) << Str(run.Err);
    EXPECT_NE(run.Err.indexOf("U+03B1"), -1) << Str(run.Err);
    EXPECT_NE(run.Err.indexOf("1251"), -1) << Str(run.Err);

    // Malformed UTF-8 from standard input is refused the same way.
    const TRun bad = Trace({}, "a\xFF");
    EXPECT_EQ(bad.ExitCode, 2);
    EXPECT_NE(bad.Err.indexOf("0xFF"), -1) << Str(bad.Err);
}

TEST(RenderInput, CodePageDecidesTheBytes)
{
    // Greek alpha has a byte in cp1253; cp1251 Ж is C6.
    const TRun greek = Trace({"--codepage", "1253", "\xCE\xB1"});
    ASSERT_EQ(greek.ExitCode, 0) << Str(greek.Err);
    ASSERT_EQ(Ops(greek, "text").size(), 1u);
    EXPECT_EQ(Ops(greek, "text")[0]["bytes"].toString(), "e1");
    EXPECT_EQ(Ops(greek, "text")[0]["text"].toString(), QString::fromUtf8("\xCE\xB1"));

    const TRun russian = Trace({"\xD0\x96"});
    ASSERT_EQ(russian.ExitCode, 0);
    EXPECT_EQ(Ops(russian, "text")[0]["bytes"].toString(), "c6");
}

TEST(RenderInput, RawTakesBytesAsTheyAre)
{
    // The cp1251 bytes of "бы" on standard input; without --raw they are no UTF-8.
    const TRun run = Trace({"--raw"}, "\xE1\xFB");
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    ASSERT_EQ(Ops(run, "text").size(), 1u);
    EXPECT_EQ(Ops(run, "text")[0]["bytes"].toString(), "e1fb");
    EXPECT_EQ(Ops(run, "text")[0]["text"].toString(), QString::fromUtf8("\xD0\xB1\xD1\x8B"));
}

// ---- Usage ----------------------------------------------------------------------------

TEST(RenderUsage, HelpDocumentsEveryOption)
{
    const TRun run = Render({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    for (const char* option : {"--raw", "--file", "--font", "--font-height", "--color", "--background",
                               "--transparent", "--typeset", "--syntax", "--dpi", "--size", "--codepage", "-o", "--trace", "--metrics",
                               "mono:N", "Exit status"})
        EXPECT_NE(run.Out.indexOf(option), -1) << option;
}

TEST(RenderUsage, BadCommandLinesExitTwo)
{
    const std::vector<QStringList> cases = {
        {"--bogus", "x"},
        {"--dpi", "0", "x"},
        {"--dpi", "ninety", "x"},
        {"--font-height", "-11px", "x"},
        {"--size", "100", "x"},
        {"--size", "0x10", "x"},
        {"--size", "10x-1", "x"},
        {"--metrics", "wide", "x"},
        {"--typeset", "tight", "x"},
        {"--syntax", "tex", "x"},
        {"--syntax", "", "x"},
        {"--metrics", "mono:0", "x"},
        {"--codepage", "12345", "x"},
        {"--color", "nosuch", "x"},
        {"--background", "#", "x"},
        {"-o", "picture.bmp", "x"},
        {"--font", "", "x"},
        {"--trace=yes", "x"},
        {"x", "--font"},
    };
    for (const auto& args : cases) {
        const TRun run = Render(args);
        EXPECT_EQ(run.ExitCode, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(run.Err.isEmpty()) << args.join(' ').toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << args.join(' ').toStdString();
    }
}

TEST(RenderUsage, MarkupAfterDoubleDashMayLookLikeAnOption)
{
    const TRun run = Trace({"--", "--font", "-x"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    const auto texts = Ops(run, "text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]["text"].toString(), "--font");
    EXPECT_EQ(texts[1]["text"].toString(), "-x");
}

TEST(RenderUsage, RunsWithoutAPlatformSet)
{
    const TRun run = Render({"--trace", "--metrics", "mono:6", "abc"}, {}, false);
    EXPECT_EQ(run.ExitCode, 0) << Str(run.Err);
    EXPECT_EQ(Ops(run, "text").size(), 1u);
}

// ---- Pictures -------------------------------------------------------------------------

TEST(RenderPicture, PngHasTheLabelsSizeAndShowsTheText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.png");
    const TRun run = Render({"--trace", "-o", path, "--background", "white", "--color", "black", "ab\\frac{{1}{2}}"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    EXPECT_EQ(run.Err.indexOf("QPainter"), -1) << Str(run.Err); // painters and canvases end in order
    const auto sizes = Ops(run, "size");
    ASSERT_EQ(sizes.size(), 1u);
    QImage image;
    ASSERT_TRUE(image.load(path, "PNG"));
    EXPECT_EQ(image.width(), sizes[0]["width"].toInt());
    EXPECT_EQ(image.height(), sizes[0]["height"].toInt());
    // White background, black text and bar.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 96)
                ++dark;
    EXPECT_GT(dark, 10);
    EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), qRgb(255, 255, 255));
    // The bar of the fraction is a dark row of pixels.
    const auto line = Ops(run, "line");
    ASSERT_EQ(line.size(), 1u);
    const int barY = line[0]["from"].toArray()[1].toInt();
    const int barX0 = line[0]["from"].toArray()[0].toInt();
    EXPECT_LT(qGray(image.pixel(barX0 + 1, barY)), 96);
}

TEST(RenderPicture, EveryRunOfTheSampleFormulaLeavesInkInItsCell)
{
    // The superscript, the Greek letter of the Symbol face, the subscript and both parts
    // of the fraction each show in the cell the trace gives them.
    QTemporaryDir dir;
    const QString path = dir.filePath("formula.png");
    const TRun run = Render({"--trace", "-o", path, "--background", "white", "--color", "black",
                             "E=mc<sup>2</sup> + <font face=\"symbol\">a</font><sub>i</sub> + \\frac{{1}{2}}"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    QImage image;
    ASSERT_TRUE(image.load(path));
    const auto texts = Ops(run, "text");
    ASSERT_EQ(texts.size(), 8u) << Str(run.Out);
    for (const auto& t : texts) {
        const int x0 = t["x"].toInt(), x1 = t["end"].toInt(), y0 = std::max(0, t["y"].toInt());
        const int y1 = std::min(image.height(), t["y"].toInt() - t["font"].toObject()["height"].toInt());
        int ink = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1 && x < image.width(); ++x)
                ink += qGray(image.pixel(x, y)) < 160;
        EXPECT_GT(ink, 0) << "no ink for " << t["text"].toString().toStdString() << " at " << x0 << "," << y0;
    }
}

TEST(RenderPicture, TransparentPngKeepsTheBackgroundClear)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clear.png");
    const TRun run = Render({"--transparent", "--size", "40x20", "-o", path, "x"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    QImage image;
    ASSERT_TRUE(image.load(path));
    EXPECT_EQ(image.size(), QSize(40, 20));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(39, 19)), 0);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(opaque, 0); // the "x"
}

TEST(RenderPicture, PngHoldsStraightColoursWhetherClearOrOpaque)
{
    // A PNG's colours are not premultiplied: a half-covered pixel of white ink on a clear
    // background is white at half alpha, not grey; on an opaque background, whatever its
    // colour, every pixel stays opaque with the colours drawn.
    QTemporaryDir dir;
    struct TCase {
        QStringList Options;
        bool Clear;
    };
    const TCase cases[] = {
        {{"--transparent", "--color", "white"}, true},
        {{"--transparent", "--color", "white", "--scale", "1.5"}, true},
        {{"--background", "navy", "--color", "white"}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options.join(' ').toStdString());
        const QString path = dir.filePath("picture.png");
        const TRun run = Render(c.Options + QStringList{"-o", path, "--font-height", "-20", "<i>x</i>/2"});
        ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
        QImage image;
        ASSERT_TRUE(image.load(path));
        image = image.convertToFormat(QImage::Format_ARGB32);
        int partial = 0, notWhite = 0, notOpaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                notOpaque += qAlpha(p) != 255;
                if (qAlpha(p) > 0 && qAlpha(p) < 255) {
                    ++partial;
                    notWhite += qRed(p) < 250 || qGreen(p) < 250 || qBlue(p) < 250;
                }
            }
        if (c.Clear) {
            EXPECT_GT(partial, 0); // the ink's smoothed edges
            EXPECT_EQ(notWhite, 0);
        } else {
            EXPECT_EQ(notOpaque, 0);
            EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 128));
        }
    }
}

TEST(RenderPicture, LastCaptionIsThePicture)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("last.png");
    const TRun run = Render({"--trace", "--metrics", "mono:6", "-o", path, "a much longer first caption", "ab"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    QImage image;
    ASSERT_TRUE(image.load(path));
    EXPECT_EQ(image.size(), QSize(12, 18));
}

TEST(RenderPicture, SvgIsValidAndHoldsTheText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.svg");
    const TRun run = Render({"-o", path, "E=mc<sup>2</sup> \xD0\x96"});
    ASSERT_EQ(run.ExitCode, 0) << Str(run.Err);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray svg = file.readAll();
    EXPECT_NE(svg.indexOf("<svg"), -1);
    EXPECT_EQ(SvgCharacters(svg), QString::fromUtf8("E=mc2 \xD0\x96")) << Str(svg); // Ж, as the font reads the byte C6
    QSvgRenderer renderer(path);
    EXPECT_TRUE(renderer.isValid());
    EXPECT_GT(renderer.viewBox().width(), 0);
}

TEST(RenderPicture, UnwritableFileExitsTwo)
{
    const TRun run = Render({"-o", "/nonexistent-dir/out.png", "x"});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.indexOf("/nonexistent-dir/out.png"), -1) << Str(run.Err);
}

} // namespace


