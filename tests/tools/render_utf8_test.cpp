// tessarel-render --utf8: captions stay UTF-8 and are drawn as Unicode text.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <vector>

namespace {

struct TUtf8Run {
    int ExitCode = -1;
    QByteArray Err;
    std::vector<QJsonObject> Texts; // the "text" lines of the trace
    QJsonObject Last;               // the last line
};

TUtf8Run RenderTrace(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESSAREL_RENDER), QStringList{"--trace", "--metrics", "mono:6"} + args);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    TUtf8Run run;
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Err = process.readAllStandardError();
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        run.Last = QJsonDocument::fromJson(line).object();
        if (run.Last["op"].toString() == "text")
            run.Texts.push_back(run.Last);
    }
    return run;
}

} // namespace

TEST(RenderUtf8, CaptionsAreDrawnAsUnicodeMeasuredPerCharacter)
{
    const TUtf8Run run = RenderTrace({"--utf8", QStringLiteral("α<sup>2</sup> ≤ € 中&#x1F600;<font face=\"symbol\">p</font>")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    ASSERT_EQ(run.Texts.size(), 4u);
    EXPECT_EQ(run.Texts[0]["text"].toString(), QStringLiteral("α"));
    EXPECT_EQ(run.Texts[0]["bytes"].toString(), QStringLiteral("ceb1"));
    EXPECT_EQ(run.Texts[0]["end"].toInt(), 6) << "one character, 6 pixels";
    EXPECT_EQ(run.Texts[2]["text"].toString(), QStringLiteral(" ≤ € 中😀"));
    EXPECT_EQ(run.Texts[2]["x"].toInt(), 12);
    EXPECT_EQ(run.Texts[2]["end"].toInt(), 12 + 6 * 7);
    EXPECT_EQ(run.Texts[3]["text"].toString(), QStringLiteral("π")) << "the Symbol face's letter as its Greek";
    EXPECT_EQ(run.Last["op"].toString(), QStringLiteral("size"));
    EXPECT_EQ(run.Last["width"].toInt(), 60);
}

TEST(RenderUtf8, ErrorsKeepTheirMessages)
{
    const TUtf8Run run = RenderTrace({"--utf8", QStringLiteral("ж&#55296;")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Last["op"].toString(), QStringLiteral("error"));
    EXPECT_EQ(run.Last["message"].toString(), QStringLiteral("'55296' is not a valid Unicode character"));
}

TEST(RenderUtf8, CodePage65001IsRefusedWithAPointerToUtf8)
{
    const TUtf8Run run = RenderTrace({"--codepage", "65001", "x"});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.indexOf("--utf8"), -1) << run.Err.toStdString();
    EXPECT_TRUE(run.Texts.empty());
}
