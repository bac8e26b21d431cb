// The formula-table example run offscreen: its picture shows ink in the formula cell of
// every visible row.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "Pixels.h"

// Runs the example program as a child process that saves a picture and prints one line per row:
// row number, then the cell's x, y, width and height. The printed rectangles tell the test where
// to look in the picture, so both must come from the same run.
TEST(FormulaTableExample, EveryVisibleRowShowsItsFormula)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("table.png"));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the child run without a display; only its environment changes, not the test's.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(FORMULA_TABLE_PROGRAM), {QStringLiteral("--grab"), picture});
    ASSERT_TRUE(program.waitForFinished(60000));
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    QImage image(picture);
    ASSERT_FALSE(image.isNull());
    // RGB32 carries no alpha, so colours compare as opaque values.
    image = image.convertToFormat(QImage::Format_RGB32);
    const QList<QByteArray> lines = program.readAllStandardOutput().trimmed().split('\n');
    ASSERT_GE(lines.size(), 10) << "a window of 640 pixels shows many rows";
    // -1 accepts whatever row comes first; after row 3, say, the next must be 4.
    int expectedRow = -1;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        ASSERT_EQ(f.size(), 5) << line.toStdString();
        const int row = f[0].toInt();
        if (expectedRow >= 0) {
            EXPECT_EQ(row, expectedRow) << "rows follow one another";
        }
        expectedRow = row + 1;
        const QRect cell(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
        // The background is the cell's own (rows may alternate colours).
        const QRgb background = image.pixel(cell.right() - 1, cell.top() + 1);
        // The one-pixel inset keeps anything drawn on the cell's edge from counting as ink.
        const QRect ink = InkBox(image, background, cell.adjusted(1, 1, -1, -1));
        EXPECT_FALSE(ink.isEmpty()) << "row " << row;
        EXPECT_GT(ink.width(), 40) << "row " << row << ": a whole formula, not a speck";
    }
}
