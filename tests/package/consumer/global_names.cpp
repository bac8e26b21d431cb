// A program with global names of its own that the label's layer also uses inside its
// namespace: none of them may clash, at compile time or at link time.
#include <QApplication>
#include <QWidget>

#include <cstdio>

struct Exception {
    int Code;
};
struct TFont {
    int Size;
};
struct TColor {
    unsigned Rgb;
};
int Round(double x) { return static_cast<int>(x + 0.5); }
int Pos(int x) { return x + 1; }

#include <tessarel/Tessarel.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const Exception own{Round(1.6)};
    const TFont ownFont{Pos(11)};
    const TColor ownColor{0xff};

    QWidget window;
    tessarel::TTessarel formula(&window);
    formula.SetParent(&window);
    formula.Font().SetSize(ownFont.Size);
    formula.SetCaption("E=mc<sup>2</sup>");
    const int width = formula.Width();
    // The label's own exceptions are tessarel::Exception.
    bool raised = false;
    try {
        formula.SetCaption(R"(<font size="x">x)");
    } catch (const tessarel::Exception& e) {
        raised = e.Message() == "'x' is not a valid integer value";
    }
    if (own.Code != 2 || ownColor.Rgb != 0xff || width <= 0 || !raised) {
        std::fprintf(stderr, "global_names: width %d, error raised %d\n", width, raised);
        return 1;
    }
    return 0;
}
