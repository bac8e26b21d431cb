// Makes the manual page tessarel-render(1) from the text of tessarel-render --help, so
// that the two say the same. Writes roff to the file given, or to standard output.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "RenderOptions.h"

namespace {

// Turns the renderer's usage text into roff, one line at a time, and writes the page in one go.
// The main loop classes each line by its indent and first characters as a heading, option, example
// or running text, and the first matching case wins. Two flags carry state between lines: whether
// a paragraph is open, and whether an example was just written. Usage text passes through Escape
// before it joins the output.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A line starting with a dot or apostrophe would be read as a roff request; the zero-width \&
    // in front makes it text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

std::size_t Indent(const std::string& line)
{
    // A line of nothing but spaces gives its full length, so cutting at the indent stays in range.
    const std::size_t at = line.find_first_not_of(' ');
    return at == std::string::npos ? line.size() : at;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    constexpr std::size_t kTextColumn = 22; // where an option's text starts
    std::istringstream usage(RenderUsage());
    std::vector<std::string> lines;
    for (std::string line; std::getline(usage, line);)
        lines.push_back(line);

    std::string out = ".TH TESSAREL-RENDER 1 \"\" \"Tessarel " TESSAREL_VERSION "\" \"User Commands\"\n"
                      ".nh\n.ad l\n.SH NAME\ntessarel-render \\- draw formatted-text mark-up as a picture or a trace\n";
    std::size_t i = 0;
    if (!lines.empty() && lines[0].rfind("Usage: ", 0) == 0) {
        out += ".SH SYNOPSIS\n" + Escape(lines[0].substr(7)) + "\n.SH DESCRIPTION\n";
        i = 1;
    }
    bool paragraph = false;
    bool example = false;
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) {
            paragraph = false;
            continue;
        }
        const std::size_t indent = Indent(line);
        // A heading: one word and a colon, alone in its paragraph's first line.
        if (indent == 0 && line.back() == ':' && line.find(' ') == std::string::npos && lines[i - 1].empty()) {
            out += ".SH " + Escape(Upper(line.substr(0, line.size() - 1))) + "\n";
            paragraph = false;
            continue;
        }
        if (indent == 0 && line.rfind("Exit status:", 0) == 0) {
            out += ".SH \"EXIT STATUS\"\n" + Escape(line.substr(13)) + "\n";
            paragraph = true;
            continue;
        }
        if (indent == 2 && line[2] == '-') {
            // The name is what lies in columns 2 to 21; a shorter line ends it sooner, and its
            // text is then empty.
            const std::string name = line.substr(2, std::min(line.size(), kTextColumn) - 2);
            const std::string text = line.size() > kTextColumn ? line.substr(kTextColumn) : std::string();
            out += ".TP\n.B " + Escape(name.substr(0, name.find_last_not_of(' ') + 1)) + "\n";
            if (!text.empty())
                out += Escape(text) + "\n";
            paragraph = true;
            continue;
        }
        // Only the first 22 columns are cut, so a line indented by 26 keeps 4 spaces of its own.
        if (indent > kTextColumn) {
            // An example inside an option's text keeps its lines.
            out += ".br\n\\ \\ " + Escape(line.substr(kTextColumn)) + "\n";
            example = true;
            continue;
        }
        // Without this break, filling would join the text to the example's last line.
        if (example)
            out += ".br\n";
        example = false;
        if (!paragraph && indent == 0)
            out += ".PP\n";
        out += Escape(line.substr(std::min(indent, kTextColumn))) + "\n";
        paragraph = true;
    }

    std::FILE* file = argc > 1 ? std::fopen(argv[1], "wb") : stdout;
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // Buffered output may fail only here, so closing or flushing runs first, even after a short
    // write.
    if ((argc > 1 ? std::fclose(file) : std::fflush(file)) != 0 || !ok) {
        std::perror(argc > 1 ? argv[1] : "standard output");
        return 1;
    }
    return 0;
}
