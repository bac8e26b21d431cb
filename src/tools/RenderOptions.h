#pragma once
// The command line of tessarel-render.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessarel/graphics/Color.h"

// A caption as it was given: a MARKUP argument, a file, or standard input.
struct TCaptionSource {
    enum class TKind { Argument, File, StandardInput } Kind;
    std::string Text; // the argument itself, or the file's path
};

struct TRenderOptions {
    bool Help = false;
    bool Raw = false;
    bool Utf8 = false; // captions are UTF-8 mark-up, drawn as Unicode
    bool Trace = false;
    bool Transparent = false;
    std::string FontName = "MS Sans Serif";
    std::int32_t FontHeight = -11;
    tessarel::TColor Color = tessarel::clWindowText;
    tessarel::TColor Background = tessarel::clBtnFace;
    std::int32_t Dpi = 96;
    std::optional<std::pair<std::int32_t, std::int32_t>> Size; // width, height
    std::int32_t CodePage = 1251;
    std::string Output; // empty: no picture
    bool OutputSvg = false;
    std::int32_t MonoAdvance = 0; // 0: the fonts measure
    std::vector<TCaptionSource> Captions;
};

// A command line that cannot be carried out; its text says why.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name. With no MARKUP and no --file, one caption
// comes from standard input. TUsageError for anything it cannot take.
TRenderOptions ParseRenderOptions(const std::vector<std::string>& args);

// The text of --help.
const char* RenderUsage();
