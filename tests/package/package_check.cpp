// package_check [--background COLOURS] [--needs-size-hint] PICTURE RECTS
//
// Checks a window picture against the labels listed in RECTS ("x y width height" a line):
// each label left ink (pixels unlike the colour it is mostly filled with), and no two
// labels overlap. COLOURS, one for each label in turn, the last one for the rest: RRGGBB
// the label is filled with, !RRGGBB it is not filled with (a transparent label), * any.
// --needs-size-hint: the check only means something once a label tells a layout its size;
// until then it exits 77 (skipped) with a message.
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTextStream>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "tessarel/Tessarel.h"

namespace {

// Adds up the differences of the three channels, from 0 to 765, and leaves alpha out. Against
// white, a grey of 0xdfdfdf is 3 * 32 = 96 away and 0xdedede is 99, so with the limit of 96 used
// in main the first is fill and the second is ink.
int Distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Reads r without clipping it, so the caller passes a rectangle that already lies inside the
// picture. The colour comes back without its alpha bits, ready for Distance and for the six hex
// digits of the report.
QRgb MostCommonColour(const QImage& image, const QRect& r)
{
    QMap<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) & 0xffffff];
    QRgb best = 0;
    int most = -1;
    // The map runs in ascending order of colour and the comparison is strict, so of two equally
    // frequent colours the smaller value wins and the result does not vary between runs.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool needsSizeHint = false;
    QStringList backgrounds;
    while (!args.isEmpty() && args.first().startsWith("--")) {
        const QString option = args.takeFirst();
        if (option == "--needs-size-hint")
            needsSizeHint = true;
        else if (option == "--background" && !args.isEmpty())
            backgrounds = args.takeFirst().split(',');
        else {
            // Also reached by --background with nothing after it, since that branch needs a value
            // to take.
            std::fprintf(stderr, "package_check: unknown option %s\n", qPrintable(option));
            return 2;
        }
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: package_check [--background COLOURS] [--needs-size-hint] PICTURE RECTS\n");
        return 2;
    }

    if (needsSizeHint) {
        // Declared before the probe so that it is destroyed after it: the probe on the stack
        // leaves its parent first, and the window does not try to delete it.
        QWidget window;
        tessarel::TTessarel probe(&window);
        probe.SetParent(&window);
        probe.SetCaption("E=mc<sup>2</sup>");
        if (!probe.sizeHint().isValid()) {
            std::printf("SKIPPED: TTessarel::sizeHint() is QSize(%d, %d), so a layout cannot give the labels "
                        "their size yet, and the labels' ink and overlap in a layout are not checked\n",
                        probe.sizeHint().width(), probe.sizeHint().height());
            return 77;
        }
    }

    const QImage image(args[0]);
    if (image.isNull()) {
        std::fprintf(stderr, "package_check: cannot read the picture %s\n", qPrintable(args[0]));
        return 1;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "package_check: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    std::vector<QRect> labels;
    QTextStream in(&file);
    // readLine gives a null string at the end of the file but an empty, non-null one for a blank
    // line, so blank lines do not end the loop. They are passed over below for not having four
    // fields.
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
        const QStringList f = line.split(' ', Qt::SkipEmptyParts);
        if (f.size() == 4)
            labels.emplace_back(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt());
    }
    // Without this, an empty list would run none of the checks and count as a success.
    if (labels.empty()) {
        std::fprintf(stderr, "package_check: no labels listed in %s\n", qPrintable(args[1]));
        return 1;
    }

    int failures = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Ink and fill are judged on the visible part of the label, while the overlap check
        // further down uses the rectangles as they were listed.
        const QRect r = labels[i].intersected(image.rect());
        if (r.isEmpty()) {
            std::printf("label %zu: empty or outside the window (%d %d %d %d)\n", i + 1, labels[i].x(),
                        labels[i].y(), labels[i].width(), labels[i].height());
            ++failures;
            continue;
        }
        const QRgb fill = MostCommonColour(image, r);
        int ink = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ink += Distance(image.pixel(x, y), fill) > 96;
        std::printf("label %zu at %d %d %d %d: %d ink pixels on #%06x\n", i + 1, r.x(), r.y(), r.width(),
                    r.height(), ink, fill);
        if (ink < 20) {
            std::printf("label %zu: no ink\n", i + 1);
            ++failures;
        }
        if (!backgrounds.isEmpty()) {
            // The last entry serves the remaining labels: with "ffffff,*" and three labels the
            // indexes are 0, 1 and 1.
            QString expected = backgrounds[std::min<qsizetype>(i, backgrounds.size() - 1)];
            const bool negated = expected.startsWith('!');
            if (negated)
                expected.remove(0, 1);
            // Fails when "close to the colour" and "negated" agree. A fill of #fafafa is 15 away
            // from ffffff, within 24, so it passes for ffffff and fails for !ffffff.
            if (expected != "*" && (Distance(fill, expected.toUInt(nullptr, 16)) <= 24) == negated) {
                std::printf("label %zu: filled with #%06x, %s #%s\n", i + 1, fill, negated ? "which it must not be:" : "not",
                            qPrintable(expected));
                ++failures;
            }
        }
        // Looks back at earlier labels, so each pair is tested once. Labels that merely touch
        // pass: one at x 0 of width 10 covers columns 0 to 9, and its neighbour starts at 10.
        for (std::size_t j = 0; j < i; ++j)
            if (labels[i].intersects(labels[j])) {
                std::printf("labels %zu and %zu overlap\n", j + 1, i + 1);
                ++failures;
            }
    }
    return failures == 0 ? 0 : 1;
}
