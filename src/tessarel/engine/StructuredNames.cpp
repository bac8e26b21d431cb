// The named character references of the structured reading: the Greek letters and the
// signs a school formula uses. An ANSI caption draws them through the Symbol face (whose
// Latin letters are Greek), except the few the code page has itself.
#include "Structured.h"

namespace tessarel::structured {

namespace {

constexpr TNamedReference kNamed[] = {
    {"alpha", 945, 'a', true},
    {"Alpha", 913, 'A', true},
    {"beta", 946, 'b', true},
    {"Beta", 914, 'B', true},
    {"gamma", 947, 'g', true},
    {"Gamma", 915, 'G', true},
    {"delta", 948, 'd', true},
    {"Delta", 916, 'D', true},
    {"epsilon", 949, 'e', true},
    {"Epsilon", 917, 'E', true},
    {"zeta", 950, 'z', true},
    {"Zeta", 918, 'Z', true},
    {"eta", 951, 'h', true},
    {"Eta", 919, 'H', true},
    {"theta", 952, 'q', true},
    {"Theta", 920, 'Q', true},
    {"iota", 953, 'i', true},
    {"Iota", 921, 'I', true},
    {"kappa", 954, 'k', true},
    {"Kappa", 922, 'K', true},
    {"lambda", 955, 'l', true},
    {"Lambda", 923, 'L', true},
    {"mu", 956, 'm', true},
    {"Mu", 924, 'M', true},
    {"nu", 957, 'n', true},
    {"Nu", 925, 'N', true},
    {"xi", 958, 'x', true},
    {"Xi", 926, 'X', true},
    {"omicron", 959, 'o', true},
    {"Omicron", 927, 'O', true},
    {"pi", 960, 'p', true},
    {"Pi", 928, 'P', true},
    {"rho", 961, 'r', true},
    {"Rho", 929, 'R', true},
    {"sigma", 963, 's', true},
    {"Sigma", 931, 'S', true},
    {"tau", 964, 't', true},
    {"Tau", 932, 'T', true},
    {"upsilon", 965, 'u', true},
    {"Upsilon", 933, 'U', true},
    {"phi", 966, 'f', true},
    {"Phi", 934, 'F', true},
    {"chi", 967, 'c', true},
    {"Chi", 935, 'C', true},
    {"psi", 968, 'y', true},
    {"Psi", 936, 'Y', true},
    {"omega", 969, 'w', true},
    {"Omega", 937, 'W', true},
    {"plusmn", 177, 0xB1, false},
    {"times", 215, 0xB4, true},
    {"middot", 183, 0xB7, false},
    {"le", 8804, 0xA3, true},
    {"ge", 8805, 0xB3, true},
    {"ne", 8800, 0xB9, true},
    {"asymp", 8776, 0xBB, true},
    {"infin", 8734, 0xA5, true},
    {"deg", 176, 0xB0, false},
    {"rarr", 8594, 0xAE, true},
    {"minus", 8722, 0x2D, true},
};

} // namespace

const TNamedReference* FindNamedReference(std::string_view name)
{
    for (const TNamedReference& reference : kNamed)
        if (reference.Name == name)
            return &reference;
    return nullptr;
}

} // namespace tessarel::structured
