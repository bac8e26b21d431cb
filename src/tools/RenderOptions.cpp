#include "RenderOptions.h"

#include <charconv>
#include <string_view>

#include "tessarel/Tessarel.h"
#include "tessarel/rtl/CodePage.h"
#include "tessarel/rtl/SysUtils.h"

using namespace tessarel;

namespace {

// A decimal integer, optionally signed, and nothing else.
std::int32_t ParseInt(std::string_view option, std::string_view text)
{
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw TUsageError(std::string(option) + ": '" + std::string(text) + "' is not a whole number");
    return value;
}

std::int32_t ParsePositive(std::string_view option, std::string_view text)
{
    const std::int32_t value = ParseInt(option, text);
    if (value <= 0)
        throw TUsageError(std::string(option) + ": '" + std::string(text) + "' must be at least 1");
    return value;
}

TColor ParseColor(std::string_view option, std::string_view text)
{
    // The value is read as a font tag's color attribute reads it, lower-cased first.
    try {
        return TTessarel::ColorAttribute(LowerCase(text));
    } catch (const Exception& e) {
        throw TUsageError(std::string(option) + ": '" + std::string(text) +
                          "' is no colour (\"#\" and hexadecimal digits with red in the low byte, or a "
                          "colour name without \"cl\"): " +
                          e.Message());
    }
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace

TRenderOptions ParseRenderOptions(const std::vector<std::string>& args)
{
    TRenderOptions options;
    bool onlyMarkup = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyMarkup || arg.size() < 2 || arg[0] != '-') {
            options.Captions.push_back({TCaptionSource::TKind::Argument, arg});
            continue;
        }
        if (arg == "--") {
            onlyMarkup = true;
            continue;
        }

        // "--name=value" and "--name value" are the same.
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= args.size())
                throw TUsageError(name + " needs a value");
            return args[++i];
        };
        auto noValue = [&] {
            if (inlineValue)
                throw TUsageError(name + " takes no value");
        };

        if (name == "--help" || name == "-h") {
            noValue();
            options.Help = true;
        } else if (name == "--raw") {
            noValue();
            options.Raw = true;
        } else if (name == "--utf8") {
            noValue();
            options.Utf8 = true;
        } else if (name == "--trace") {
            noValue();
            options.Trace = true;
        } else if (name == "--transparent") {
            noValue();
            options.Transparent = true;
        } else if (name == "--file") {
            const std::string path = value();
            if (path.empty())
                throw TUsageError("--file needs a file name");
            options.Captions.push_back({TCaptionSource::TKind::File, path});
        } else if (name == "--font") {
            options.FontName = value();
            if (options.FontName.empty())
                throw TUsageError("--font needs a face name");
        } else if (name == "--font-height") {
            options.FontHeight = ParseInt(name, value());
        } else if (name == "--color") {
            options.Color = ParseColor(name, value());
        } else if (name == "--background") {
            options.Background = ParseColor(name, value());
        } else if (name == "--dpi") {
            options.Dpi = ParsePositive(name, value());
        } else if (name == "--size") {
            const std::string text = value();
            const auto x = text.find_first_of("xX");
            if (x == std::string::npos)
                throw TUsageError("--size: '" + text + "' is not WIDTHxHEIGHT");
            options.Size = std::make_pair(ParsePositive("--size width", std::string_view(text).substr(0, x)),
                                          ParsePositive("--size height", std::string_view(text).substr(x + 1)));
        } else if (name == "--codepage") {
            options.CodePage = ParsePositive(name, value());
            if (options.CodePage == 65001)
                throw TUsageError("--codepage: 65001 is UTF-8, not an ANSI code page; use --utf8 for UTF-8 captions");
            if (!IsKnownCodePage(options.CodePage))
                throw TUsageError("--codepage: code page " + std::to_string(options.CodePage) + " is not known");
        } else if (name == "-o" || name == "--output") {
            options.Output = value();
            if (EndsWithNoCase(options.Output, ".png"))
                options.OutputSvg = false;
            else if (EndsWithNoCase(options.Output, ".svg"))
                options.OutputSvg = true;
            else
                throw TUsageError("-o: '" + options.Output + "' must end in .png or .svg");
        } else if (name == "--metrics") {
            const std::string text = value();
            if (text.rfind("mono:", 0) != 0)
                throw TUsageError("--metrics: '" + text + "' is not mono:N");
            options.MonoAdvance = ParsePositive("--metrics mono", std::string_view(text).substr(5));
        } else {
            throw TUsageError("unknown option " + name + " (a MARKUP that begins with \"-\" goes after \"--\")");
        }
    }
    if (options.Captions.empty())
        options.Captions.push_back({TCaptionSource::TKind::StandardInput, {}});
    return options;
}

const char* RenderUsage()
{
    return R"(Usage: tessarel-render [options] MARKUP...

Draws formatted-text mark-up with a real TTessarel label. Each MARKUP becomes in
turn the caption of the same label and is followed by one painting call, so that
what one caption leaves behind can be seen in the next. With no MARKUP and no
--file, standard input is read as one caption.

Mark-up: <b> <i> <u> <sup> <sub>, <font size="12" face="Arial" color="#0000ff">,
any </...> to close, &#N; for the byte N, \frac{{numerator}{denominator}}.

Input:
  --raw               take the caption bytes as they are, already in the ANSI code
                      page. Without it text is UTF-8 and is converted to the code
                      page; a character the code page has no byte for is an error.
  --file PATH         read one caption from PATH (may be repeated; captions keep
                      their order on the command line). One line break at the end
                      of a file or of standard input is dropped.
  --codepage N        the ANSI code page of the captions (default 1251)
  --utf8              the captions are UTF-8 and stay so: drawn as Unicode text,
                      &#N; standing for the Unicode character N
  --                  what follows is MARKUP, even when it begins with "-"

Label:
  --font NAME         the font face (default "MS Sans Serif")
  --font-height N     the font height in pixels: negative for the character
                      height, positive for the cell height (default -11)
  --color C           the font colour (default windowtext)
  --background C      the label colour (default btnface)
                      C as a font tag's color attribute writes it: "#" and
                      hexadecimal digits with red in the low byte (#0000ff is red),
                      or a colour name without "cl" (red, navy, btnface, ...)
  --transparent       do not fill the label with its colour
  --dpi N             pixels per inch of the fonts (default 96)
  --size WxH          a fixed label size; turns auto-size off (by default the
                      label takes the size of what it drew)

Output:
  -o FILE.png         write the last caption's picture at the label's size; the
  -o FILE.svg         picture is painted once more at the size its captions left
  --trace             write, for every caption, one JSON object a line, in drawing
                      order of its painting call:
                        {"op":"caption","index":0}
                        {"op":"text","x":0,"y":1,"end":18,"text":"abc",
                         "bytes":"616263","font":{"name":"MS Sans Serif",
                         "height":-11,"size":8,"style":[],"color":"system:8"}}
                        {"op":"line","from":[0,17],"to":[6,17],"color":"system:8"}
                        {"op":"size","width":18,"height":18}
                      "end" is the pen's X after the text, "text" the bytes as the
                      font shows them, "style" a list of "bold", "italic",
                      "underline", "strikeout", a colour "#rrggbb" (red first),
                      "system:N", "none" or "default". A caption whose pass raised
                      ends with {"op":"error","class":"EConvertError","message":...}
                      in place of its size, and the next caption is drawn.
  --metrics mono:N    every byte N pixels wide, heights as the fonts give them, so
                      that a trace is the same on every machine
  -h, --help          show this text

Exit status: 0 when every caption drew; 1 when a drawing pass raised an error
(its message also goes to standard error); 2 for a usage or input error, or when
an input or output file cannot be read or written.
)";
}
