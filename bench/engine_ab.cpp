// The drawing engine of another revision beside this tree's, side by side in one process:
// bench/engine_ab.sh builds both copies (each in a namespace of its own) into this program.
// Every round draws each 1 MB caption once with each engine, in a new random order, on the
// measuring canvas; the figure is the median over rounds of the per-round ratio
// after/before (below 1: this tree is faster).
//
//   engine_ab [ROUNDS] [fine|classic]
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Corpus.h"

double DrawBefore(const std::string& caption, bool fine);
double DrawAfter(const std::string& caption, bool fine);

namespace {

std::string Repeated(const std::string& unit, std::size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += unit;
    return out;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const bool fine = !(argc > 2 && std::string(argv[2]) == "classic");
    constexpr std::size_t kBytes = 1 << 20;
    struct TCase {
        const char* name;
        std::string caption;
    };
    const std::vector<TCase> cases = {
        {"formulas (corpus)", std::string(MakeLongCaption(kBytes))},
        {"<sup>x", Repeated("<sup>x", kBytes)},
        {"\\frac{{a}{b}}", Repeated("\\frac{{a}{b}}", kBytes)},
        {"\\frac{{", Repeated("\\frac{{", kBytes)},
        {"<u>x</u>y", Repeated("<u>x</u>y", kBytes)},
        {"<b>bold</b> text ", Repeated("<b>bold</b> text ", kBytes)},
    };
    std::mt19937 random(std::random_device{}());
    std::printf("%s placement, 1 MB captions, %d rounds\n", fine ? "fine" : "classic", rounds);
    std::printf("%-20s %12s %12s %14s %8s %8s\n", "caption", "before ms", "after ms", "after/before", "min", "max");
    for (const TCase& c : cases) {
        DrawBefore(c.caption, fine);
        DrawAfter(c.caption, fine);
        std::vector<double> before, after, ratio;
        for (int round = 0; round < rounds; ++round) {
            double b = 0, a = 0;
            if (random() & 1) {
                b = DrawBefore(c.caption, fine);
                a = DrawAfter(c.caption, fine);
            } else {
                a = DrawAfter(c.caption, fine);
                b = DrawBefore(c.caption, fine);
            }
            before.push_back(b);
            after.push_back(a);
            ratio.push_back(a / b);
        }
        std::printf("%-20s %12.1f %12.1f %14.3f %8.3f %8.3f\n", c.name, Median(before) * 1e3, Median(after) * 1e3,
                    Median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                    *std::max_element(ratio.begin(), ratio.end()));
    }
    return 0;
}
