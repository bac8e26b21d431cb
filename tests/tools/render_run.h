#pragma once
// Running the real tessarel-render and reading back what it wrote.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <functional>
#include <string>
#include <vector>

struct TRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
    std::vector<QByteArray> Lines;  // standard output, a line each
    std::vector<QJsonObject> Trace; // the same lines as JSON objects, with --trace
};

// The program under test; TESSAREL_RENDER_UNDER_TEST names another build of it.
inline QString RenderProgram()
{
    return qEnvironmentVariable("TESSAREL_RENDER_UNDER_TEST", QStringLiteral(TESSAREL_RENDER));
}

// setup may redirect the process's standard input or output before it starts.
inline TRun Render(const QStringList& args, const QByteArray& input = {}, bool setPlatform = true,
                   const std::function<void(QProcess&)>& setup = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (setPlatform)
        env.insert("QT_QPA_PLATFORM", "offscreen");
    else
        env.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(env);
    if (setup)
        setup(process);
    process.start(RenderProgram(), args);
    EXPECT_TRUE(process.waitForStarted(10000));
    if (!setup) {
        process.write(input);
        process.closeWriteChannel();
    }
    EXPECT_TRUE(process.waitForFinished(120000));
    TRun run;
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    const bool traced = args.contains("--trace");
    for (const QByteArray& line : run.Out.split('\n')) {
        if (line.isEmpty())
            continue;
        run.Lines.push_back(line);
        if (!traced)
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        run.Trace.push_back(doc.object());
    }
    return run;
}

// The peak resident memory of a run, in kilobytes, as the test program's helper mode
// measures it (see render_main.cpp).
inline long PeakKilobytes(const QStringList& args, int exitCode = 0)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Under AddressSanitizer freed memory waits in a quarantine, which grows with how much
    // a run allocates and frees, and the leak check at exit takes memory of its own: peaks
    // would measure those, not what stays.
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") +
                                       ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0:detect_leaks=0");
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), QStringList{"--peak-kilobytes", RenderProgram()} + args);
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), exitCode) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().trimmed().toLong();
}

inline TRun Trace(QStringList args, const QByteArray& input = {})
{
    args.prepend("mono:6");
    args.prepend("--metrics");
    args.prepend("--trace");
    return Render(args, input);
}

inline std::vector<QJsonObject> Ops(const TRun& run, const QString& op)
{
    std::vector<QJsonObject> out;
    for (const auto& o : run.Trace)
        if (o["op"].toString() == op)
            out.push_back(o);
    return out;
}

inline std::string Str(const QByteArray& bytes) { return bytes.toStdString(); }

// The characters of an SVG's text elements, in the order written (every character sits
// in an element of its own, at its own place).
inline QString SvgCharacters(const QByteArray& svg)
{
    QString text;
    int depth = 0;
    QXmlStreamReader reader(svg);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("text"))
            ++depth;
        else if (reader.isEndElement() && reader.name() == QLatin1String("text"))
            --depth;
        else if (reader.isCharacters() && depth > 0)
            text += reader.text();
    }
    return text;
}

// Dark pixels (grey below 128) of a picture.
inline int DarkPixels(const QImage& image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

// Pixels of a that differ from every pixel of b within one pixel of them by more than a
// quarter of the grey scale, in both directions: what antialiasing alone does not explain.
inline int UnexplainedPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    auto oneWay = [](const QImage& p, const QImage& q) {
        int count = 0;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                const int g = qGray(p.pixel(x, y));
                int best = 256;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int qx = x + dx, qy = y + dy;
                        if (qx >= 0 && qy >= 0 && qx < q.width() && qy < q.height())
                            best = std::min(best, std::abs(g - qGray(q.pixel(qx, qy))));
                    }
                count += best > 100;
            }
        return count;
    };
    return oneWay(a, b) + oneWay(b, a);
}
