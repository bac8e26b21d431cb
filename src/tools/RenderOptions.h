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

enum class TPictureFormat { None, Png, Svg, Pdf };

struct TRenderOptions {
    bool Help = false;
    bool Version = false;
    bool Raw = false;
    bool Utf8 = false; // captions are UTF-8 mark-up, drawn as Unicode
    bool Trace = false;
    bool Transparent = false;
    bool FineTypesetting = false; // --typeset fine
    bool StructuredSyntax = false; // --syntax structured
    std::string FontName = "MS Sans Serif";
    std::int32_t FontHeight = -11;
    tessarel::TColor Color = tessarel::clWindowText;
    tessarel::TColor Background = tessarel::clBtnFace;
    std::int32_t Dpi = 96;
    std::optional<std::pair<std::int32_t, std::int32_t>> Size; // width, height
    std::int32_t CodePage = 1251;
    std::string Output;                                  // empty: no picture; "-": standard output
    TPictureFormat Format = TPictureFormat::None;        // from --format, else from the file name
    bool SvgPaths = false;                               // --svg-text=paths
    bool Fit = false;
    std::int32_t Padding = 0;
    double Scale = 1;
    std::int32_t MonoAdvance = 0; // 0: the fonts measure
    std::vector<TCaptionSource> Captions;
    // --batch FILE and what goes with it (see RenderBatch.h).
    std::optional<std::string> BatchSource;
    bool BatchNulSeparated = false; // -0
    bool BatchJsonLines = false;    // --jsonl
    std::string OutputPattern;
    std::int32_t Jobs = 0;
    bool Quiet = false;
};

// A command line that cannot be carried out; its text says why.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program name. With no MARKUP and no --file, one caption
// comes from standard input. TUsageError for anything it cannot take.
TRenderOptions ParseRenderOptions(const std::vector<std::string>& args);

// The largest caption read from a file or standard input.
constexpr std::size_t kMaxCaptionBytes = std::size_t{256} << 20;

// The text of --help, which is also the text of the manual page.
const char* RenderUsage();
