/*
 * Turns the argument list into a filled TRenderOptions, or throws TUsageError with a text for the
 * user. A table holds one row per option, with its spelling, whether it takes a value, and a small
 * function that checks the value and stores it. The parser walks the arguments, looks up each
 * option's row and calls that function, while arguments that are no options are kept as captions
 * in the order given. Rules that tie several options together are checked after the walk, so the
 * order of options such as --format and -o does not matter.
 */
#include "RenderOptions.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "tessarel/engine/Engine.h"
#include "tessarel/rtl/CodePage.h"
#include "tessarel/rtl/SysUtils.h"

using namespace tessarel;

namespace {

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A decimal integer, optionally signed, from low to high inclusive, and nothing else;
// messages give the range as rangeText when the option names one.
std::int32_t ParseInt(std::string_view option, std::string_view text, std::int64_t low, std::int64_t high,
                      const char* rangeText = nullptr)
{
    // from_chars reads a leading "-" but refuses "+", so the plus is taken off here; messages
    // still quote the text as given.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const std::string range =
        rangeText != nullptr ? rangeText : "from " + std::to_string(low) + " to " + std::to_string(high);
    // An overflow is let through this test because from_chars still moves end past all the digits:
    // "99999999999999999999" is reported below as out of range, while the same digits followed by
    // "x" are reported here as no whole number.
    if (digits.empty() || (error != std::errc() && error != std::errc::result_out_of_range) ||
        end != digits.data() + digits.size())
        throw TUsageError(std::string(option) + ": " + Quoted(text) + " is not a whole number (" + range + ")");
    if (error == std::errc::result_out_of_range || value < low || value > high)
        throw TUsageError(std::string(option) + ": " + Quoted(text) + " is out of range (" + range + ")");
    // The cast loses nothing as long as low and high themselves fit in 32 bits, which every caller
    // in this table keeps to.
    return static_cast<std::int32_t>(value);
}

// Like ParseInt for fractions, but the range text is required and a leading "+" is refused.
// from_chars ignores the locale, so the decimal sign is a point everywhere, and an exponent is
// accepted: "1e1" is 10.
double ParseNumber(std::string_view option, std::string_view text, double low, double high, const char* range)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan". The finite test has to come before the range test,
    // since a NaN compares false with both limits and would pass it.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw TUsageError(std::string(option) + ": " + Quoted(text) + " is not a number (" + range + ")");
    if (value < low || value > high)
        throw TUsageError(std::string(option) + ": " + Quoted(text) + " is out of range (" + range + ")");
    return value;
}

TColor ParseColor(std::string_view option, std::string_view text)
{
    // The value is read as a font tag's color attribute reads it, lower-cased first.
    try {
        return tessarel::ColorAttribute(LowerCase(text));
    } catch (const Exception& e) {
        // The library's exception becomes a TUsageError, so a bad colour reaches the caller as the
        // same type as other command-line mistakes, with the library's own reason at the end.
        throw TUsageError(std::string(option) + ": '" + std::string(text) +
                          "' is no colour (\"#\" and hexadecimal digits with red in the low byte, or a "
                          "colour name without \"cl\"): " +
                          e.Message());
    }
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    // The length is compared first: with a text shorter than the suffix the unsigned subtraction
    // would wrap and substr would throw.
    return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

// Judges by the ending alone, in either case, and opens nothing; None means no known ending.
// --format uses it too, by putting a dot before its value.
TPictureFormat FormatOfFile(std::string_view path)
{
    if (EndsWithNoCase(path, ".png"))
        return TPictureFormat::Png;
    if (EndsWithNoCase(path, ".svg"))
        return TPictureFormat::Svg;
    if (EndsWithNoCase(path, ".pdf"))
        return TPictureFormat::Pdf;
    return TPictureFormat::None;
}

const char* FormatName(TPictureFormat format)
{
    switch (format) {
    case TPictureFormat::Png: return "png";
    case TPictureFormat::Svg: return "svg";
    case TPictureFormat::Pdf: return "pdf";
    default: return "none";
    }
}

// The widest label a widget can be (Qt's QWIDGETSIZE_MAX).
constexpr std::int64_t kMaxLabelSide = 16777215;

// One option: its names, whether it takes a value, and what it does with it.
struct TOption {
    const char* Name;
    // FindOption tests for nullptr before comparing, as a string view cannot be made from a null
    // pointer.
    const char* Alias; // or nullptr
    // Decides whether the parser may consume the following argument; when false, Apply receives an
    // empty value.
    bool TakesValue;
    // The name is the spelling the user typed, so messages built from it show that one. A plain
    // function pointer takes lambdas without captures, which lets the table be constexpr.
    void (*Apply)(TRenderOptions& o, const std::string& name, const std::string& value);
};

// A repeated option overwrites its earlier value, except --file, which adds another caption.
constexpr TOption kOptions[] = {
    {"--help", "-h", false, [](TRenderOptions& o, const std::string&, const std::string&) { o.Help = true; }},
    {"--version", nullptr, false, [](TRenderOptions& o, const std::string&, const std::string&) { o.Version = true; }},
    {"--raw", nullptr, false, [](TRenderOptions& o, const std::string&, const std::string&) { o.Raw = true; }},
    {"--trace", nullptr, false, [](TRenderOptions& o, const std::string&, const std::string&) { o.Trace = true; }},
    {"--transparent", nullptr, false, [](TRenderOptions& o, const std::string&, const std::string&) { o.Transparent = true; }},
    {"--fit", nullptr, false, [](TRenderOptions& o, const std::string&, const std::string&) { o.Fit = true; }},
    {"--utf8", nullptr, false, [](TRenderOptions& o, const std::string&, const std::string&) { o.Utf8 = true; }},
    {"--typeset", nullptr, true,
     [](TRenderOptions& o, const std::string&, const std::string& v) {
         if (v != "classic" && v != "fine")
             throw TUsageError("--typeset: '" + v + "' is not classic or fine");
         o.FineTypesetting = v == "fine";
     }},
    {"--syntax", nullptr, true,
     [](TRenderOptions& o, const std::string&, const std::string& v) {
         if (v != "classic" && v != "structured")
             throw TUsageError("--syntax: '" + v + "' is not classic or structured");
         o.StructuredSyntax = v == "structured";
     }},
    {"--file", nullptr, true,
     [](TRenderOptions& o, const std::string&, const std::string& v) {
         if (v.empty())
             throw TUsageError("--file needs a file name");
         // Files join the same list as markup arguments, so captions keep their command-line order
         // across both kinds.
         o.Captions.push_back({TCaptionSource::TKind::File, v});
     }},
    {"--font", nullptr, true,
     [](TRenderOptions& o, const std::string&, const std::string& v) {
         if (v.empty())
             throw TUsageError("--font needs a face name");
         o.FontName = v;
     }},
    {"--font-height", nullptr, true,
     [](TRenderOptions& o, const std::string& n, const std::string& v) {
         // A height of 0 would draw in a font of no size: the range has a hole there.
         const char* const range = "from -1000000 to -1 or from 1 to 1000000";
         o.FontHeight = ParseInt(n, v, -1000000, 1000000, range);
         // ParseInt knows one unbroken range, so "0", "+0" and "-0" pass it and are refused here.
         if (o.FontHeight == 0)
             throw TUsageError(n + ": " + Quoted(v) + " is out of range (" + range + ")");
     }},
    {"--color", nullptr, true, [](TRenderOptions& o, const std::string& n, const std::string& v) { o.Color = ParseColor(n, v); }},
    {"--background", nullptr, true,
     [](TRenderOptions& o, const std::string& n, const std::string& v) { o.Background = ParseColor(n, v); }},
    {"--dpi", nullptr, true, [](TRenderOptions& o, const std::string& n, const std::string& v) { o.Dpi = ParseInt(n, v, 1, 10000); }},
    {"--size", nullptr, true,
     [](TRenderOptions& o, const std::string&, const std::string& v) {
         const auto x = v.find_first_of("xX");
         if (x == std::string::npos)
             throw TUsageError("--size: '" + v + "' is not WIDTHxHEIGHT");
         // For "640x480" x is 3, giving 640 and 480. A missing side, as in "640x", is an empty
         // text that ParseInt refuses, and so is the "2x3" left over from "1x2x3".
         o.Size = std::make_pair(ParseInt("--size width", std::string_view(v).substr(0, x), 1, kMaxLabelSide),
                                 ParseInt("--size height", std::string_view(v).substr(x + 1), 1, kMaxLabelSide));
     }},
    {"--codepage", nullptr, true,
     [](TRenderOptions& o, const std::string& n, const std::string& v) {
         o.CodePage = ParseInt(n, v, 1, 65535);
         // 65001 lies inside the numeric range, so it is caught here, ahead of the general lookup,
         // to point the user to --utf8.
         if (o.CodePage == 65001)
             throw TUsageError("--codepage: 65001 is UTF-8, not an ANSI code page; use --utf8 for UTF-8 captions");
         if (!IsKnownCodePage(o.CodePage))
             throw TUsageError("--codepage: code page " + std::to_string(o.CodePage) + " is not known");
     }},
    {"--output", "-o", true,
     [](TRenderOptions& o, const std::string&, const std::string& v) {
         if (v.empty())
             throw TUsageError("-o needs a file name");
         o.Output = v;
     }},
    {"--format", nullptr, true,
     [](TRenderOptions& o, const std::string&, const std::string& v) {
         o.Format = FormatOfFile("." + v);
         // The dot test is needed because "a.png" becomes ".a.png", which also ends in a known
         // format.
         if (o.Format == TPictureFormat::None || v.find('.') != std::string::npos)
             throw TUsageError("--format: '" + v + "' is not png, svg or pdf");
     }},
    {"--svg-text", nullptr, true,
     [](TRenderOptions& o, const std::string&, const std::string& v) {
         if (v != "text" && v != "paths")
             throw TUsageError("--svg-text: '" + v + "' is not text or paths");
         o.SvgPaths = v == "paths";
     }},
    {"--padding", nullptr, true,
     [](TRenderOptions& o, const std::string& n, const std::string& v) { o.Padding = ParseInt(n, v, 0, 10000); }},
    {"--scale", nullptr, true,
     [](TRenderOptions& o, const std::string& n, const std::string& v) {
         o.Scale = ParseNumber(n, v, 0.25, 16, "from 0.25 to 16");
     }},
    {"--batch", nullptr, true,
     [](TRenderOptions& o, const std::string&, const std::string& v) {
         if (v.empty())
             throw TUsageError("--batch needs a file, or - for standard input");
         o.BatchSource = v;
     }},
    {"--null", "-0", false, [](TRenderOptions& o, const std::string&, const std::string&) { o.BatchNulSeparated = true; }},
    {"--jsonl", nullptr, false, [](TRenderOptions& o, const std::string&, const std::string&) { o.BatchJsonLines = true; }},
    {"--output-pattern", nullptr, true,
     [](TRenderOptions& o, const std::string&, const std::string& v) { o.OutputPattern = v; }},
    {"--jobs", nullptr, true, [](TRenderOptions& o, const std::string& n, const std::string& v) { o.Jobs = ParseInt(n, v, 1, 1024); }},
    {"--quiet", nullptr, false, [](TRenderOptions& o, const std::string&, const std::string&) { o.Quiet = true; }},
    {"--metrics", nullptr, true,
     [](TRenderOptions& o, const std::string&, const std::string& v) {
         // rfind from position 0 is a test for the prefix. "mono:7" then leaves "7" after its five
         // characters; the range starts at 1 because 0 in MonoAdvance means that the fonts
         // measure.
         if (v.rfind("mono:", 0) != 0)
             throw TUsageError("--metrics: '" + v + "' is not mono:N");
         o.MonoAdvance = ParseInt("--metrics mono", std::string_view(v).substr(5), 1, 10000);
     }},
};

// Names must match exactly, case included, with no abbreviations. The pointer refers to the static
// table and stays valid.
const TOption* FindOption(std::string_view name)
{
    for (const TOption& option : kOptions)
        if (name == option.Name || (option.Alias && name == option.Alias))
            return &option;
    return nullptr;
}

} // namespace

TRenderOptions ParseRenderOptions(const std::vector<std::string>& args)
{
    TRenderOptions options;
    bool onlyMarkup = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" are too short to be options and become captions.
        if (onlyMarkup || arg.size() < 2 || arg[0] != '-') {
            options.Captions.push_back({TCaptionSource::TKind::Argument, arg});
            continue;
        }
        // Just the first "--" is swallowed; a later one is a caption, since onlyMarkup is tested
        // before this.
        if (arg == "--") {
            onlyMarkup = true;
            continue;
        }

        // "--name=value" and "--name value" are the same.
        std::string name = arg;
        // Being optional, it tells "--font=", an empty value that the option itself refuses, from
        // "--font", which takes the next argument.
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            // Splits at the first "=", so "--output=a=b.png" gives "a=b.png". Short options are
            // not split: "-o=a.png" is looked up whole and is unknown.
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        const TOption* option = FindOption(name);
        if (!option)
            throw TUsageError("unknown option " + name + " (a MARKUP that begins with \"-\" goes after \"--\")");
        std::string value;
        if (option->TakesValue) {
            // The next argument is taken whatever it looks like, which is what makes "-o -" and
            // "--font-height -11" work.
            if (inlineValue)
                value = *inlineValue;
            else if (i + 1 < args.size())
                value = args[++i];
            else
                throw TUsageError(name + " needs a value");
        } else if (inlineValue) {
            throw TUsageError(name + " takes no value");
        }
        option->Apply(options, name, value);
    }

    // The picture's format: --format, or the file name's ending; both must agree.
    if (!options.Output.empty()) {
        const TPictureFormat named = options.Output == "-" ? TPictureFormat::None : FormatOfFile(options.Output);
        // "-" has no ending to judge by, so it needs --format; a file name may do without one of
        // the two, but not both.
        if (options.Format == TPictureFormat::None && named == TPictureFormat::None)
            throw TUsageError(options.Output == "-" ? std::string("-o -: the picture's format is needed (--format png, svg or pdf)")
                                                    : "-o: '" + options.Output + "' must end in .png, .svg or .pdf (or give --format)");
        if (options.Format != TPictureFormat::None && named != TPictureFormat::None && named != options.Format)
            throw TUsageError(std::string("--format ") + FormatName(options.Format) + " does not match '" + options.Output + "'");
        // From here on a nonempty Output always comes with a format other than None.
        if (options.Format == TPictureFormat::None)
            options.Format = named;
        if (options.Output == "-" && options.Trace)
            throw TUsageError("-o - and --trace both write to standard output: choose one");
    } else if (options.Format != TPictureFormat::None && !options.BatchSource) {
        // A batch names its files formula by formula: its --format holds for each of them.
        throw TUsageError("--format needs -o FILE or -o -");
    }
    // Looks at the list of captions alone, so the standard input entry is also added when --batch,
    // --help or --version is given without a caption.
    if (options.Captions.empty())
        options.Captions.push_back({TCaptionSource::TKind::StandardInput, {}});
    return options;
}
