/*
 * Rewrites the label's mark-up into Pango markup and HTML in a single walk that feeds both
 * strings. Translate cuts the text at fractions, Tagged cuts those pieces at tags, Run decodes
 * character references, and Text turns bytes into escaped Unicode. A stack of open tags, shared by
 * all the pieces, remembers how to close each one and whether the Symbol encoding applies, so a
 * font opened before a fraction still holds inside it.
 */
#include "PeerMarkup.h"

#include <cstdio>
#include <vector>

#include "tessarel/graphics/Color.h"
#include "tessarel/qt/QtFont.h"
#include "tessarel/qt/QtText.h"
#include "tessarel/rtl/CodePage.h"
#include "tessarel/rtl/Math.h"
#include "tessarel/rtl/SysUtils.h"

using namespace tessarel;

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Both peers read XML-like text: the three markup characters are escaped.
void AppendEscaped(std::string& out, char32_t c)
{
    switch (c) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    default: AppendUtf8(out, c);
    }
}

std::string Hex(TColor color)
{
    // Red sits in the low byte of a colour value; the peers write #rrggbb.
    const auto c = static_cast<std::uint32_t>(color);
    // Seven characters and the terminating zero. A value of 0xFF8000 has 00 in the low byte, then
    // 80, then FF, and is written as #0080ff.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c & 0xFFu, (c >> 8) & 0xFFu, (c >> 16) & 0xFFu);
    return buffer;
}

// Returns a view into key, so key must outlive it. A missing attribute, a missing closing quote
// and an empty value all give an empty view, which Push treats as not set.
std::string_view Attribute(std::string_view key, std::string_view opener)
{
    const std::size_t at = key.find(opener);
    if (at == npos)
        return {};
    const std::size_t start = at + opener.size();
    const std::size_t end = key.find('"', start);
    return end == npos ? std::string_view() : key.substr(start, end - start);
}

class TTranslator {
public:
    TPeerMarkup Translate(std::string_view text)
    {
        std::size_t cur = 0;
        while (cur < text.size()) {
            // PosNoCase counts from 1 and gives 0 for no match, hence the - 1 below. In
            // "x\frac{{a}{b}}" rest is 2, p is 1, m is 9 and e is 12; the opener's 7 characters
            // put the numerator at 8, the denominator is at 11, and cur becomes 14.
            const std::size_t rest = PosNoCase("\\frac{{", text.substr(cur));
            if (rest == 0) {
                Tagged(text.substr(cur));
                break;
            }
            const std::size_t p = cur + rest - 1;
            Tagged(text.substr(cur, p - cur));
            // Both searches take the first match after the opener, so the parts must not contain
            // such brace pairs themselves.
            const std::size_t m = text.find("}{", p);
            const std::size_t e = text.find("}}", p);
            if (m != npos && m > p + 7)
                Tagged(text.substr(p + 7, m - p - 7));
            Text("/");
            // The test also keeps the unsigned length from wrapping when "}}" comes before the
            // denominator's start.
            if (m != npos && e != npos && e > m + 2)
                Tagged(text.substr(m + 2, e - m - 2));
            // Without an end just the backslash is passed, which still moves the loop forward.
            cur = e == npos ? p + 1 : e + 2;
        }
        while (!FStack.empty())
            Pop();
        // The result is moved out, so a translator serves for one call; TranslateMarkup makes a
        // new one each time.
        return std::move(FOut);
    }

private:
    struct TFrame {
        std::string PangoClose, HtmlClose;
        bool Symbol;
    };

    bool InSymbol() const { return !FStack.empty() && FStack.back().Symbol; }

    void Text(std::string_view bytes)
    {
        const auto& table = CodePageTable(AnsiCodePage());
        const auto& symbol = SymbolEncodingTable();
        for (char b : bytes) {
            // A plain char may be signed, and bytes from 128 up would then give a negative index.
            const auto byte = static_cast<unsigned char>(b);
            const char32_t c = InSymbol() ? symbol[byte] : table[byte];
            AppendEscaped(FOut.Pango, c);
            AppendEscaped(FOut.Html, c);
        }
    }

    // A run with its character references decoded.
    void Run(std::string_view run)
    {
        std::size_t from = 0;
        while (true) {
            const std::size_t p = run.find("&#", from);
            const std::size_t semicolon = p == npos ? npos : run.find(';', p + 2);
            std::int32_t code = 0;
            // On the first reference that is unfinished or not a number, the rest of the run is
            // written as it stands, including any later references.
            if (p == npos || semicolon == npos || !TryStrToInt(run.substr(p + 2, semicolon - p - 2), code)) {
                Text(run.substr(from));
                return;
            }
            Text(run.substr(from, p - from));
            // Only the low eight bits count, so 433 means the same as 177. The byte goes back
            // through Text so that the current face picks its table and a decoded "<" is escaped
            // instead of opening a tag.
            const char byte = static_cast<char>(static_cast<std::uint32_t>(code) & 0xFFu);
            Text(std::string_view(&byte, 1));
            from = semicolon + 1;
        }
    }

    void Tagged(std::string_view text)
    {
        std::size_t cur = 0;
        while (cur < text.size()) {
            if (text[cur] == '<') {
                const std::size_t gt = text.find('>', cur);
                if (gt == npos) {
                    Run(text.substr(cur));
                    return;
                }
                const AnsiString key = LowerCase(text.substr(cur, gt - cur + 1));
                if (key.starts_with("</")) {
                    // Any closing tag ends the innermost open one, whatever name it carries, and a
                    // closing tag with nothing open is ignored.
                    if (!FStack.empty())
                        Pop();
                } else {
                    Push(key);
                }
                cur = gt + 1;
                continue;
            }
            const std::size_t lt = text.find('<', cur);
            const std::size_t end = lt == npos ? text.size() : lt;
            Run(text.substr(cur, end - cur));
            cur = end;
        }
    }

    void Push(const AnsiString& key)
    {
        // A tag inherits the Symbol reading from the one around it until a face attribute of its
        // own decides anew.
        TFrame frame{"", "", InSymbol()};
        if (key.find("<font") != npos) {
            std::string pango = "<span";
            std::string style;
            const std::string_view size = Attribute(key, "size=\"");
            std::int32_t points = 0;
            if (!size.empty() && TryStrToInt(size, points) && points > 0) {
                // Both outputs start from the same whole pixel size: 12 points give 16 pixels,
                // written as 12288 for Pango and 16px for HTML.
                const std::int32_t pixels = MulDiv(points, 96, 72);
                // Pango sizes are 1024ths of a point; at 96 pixels per inch a pixel is 768 of them.
                pango += " size=\"" + std::to_string(pixels * 768) + "\"";
                style += "font-size:" + std::to_string(pixels) + "px;";
            }
            const std::string_view face = Attribute(key, "face=\"");
            if (!face.empty()) {
                const std::string family = PeerFamily(face);
                pango += " font_family=\"" + family + "\"";
                style += "font-family:'" + family + "';";
                frame.Symbol = IsSymbolFace(face);
            }
            const std::string_view color = Attribute(key, "color=\"");
            if (!color.empty()) {
                TColor value = clBlack;
                try {
                    // The digits after "#" are passed on in the order they stand, while a name
                    // gets the "cl" prefix, so "red" is looked up as "clred". A failed conversion
                    // leaves the black set above.
                    value = color.find('#') != npos ? StringToColor("$" + AnsiString(color.substr(1)))
                                                    : StringToColor("cl" + AnsiString(color));
                } catch (const Exception&) {
                }
                if (IsSystemColor(value))
                    value = clBlack;
                pango += " foreground=\"" + Hex(value) + "\"";
                style += "color:" + Hex(value) + ";";
            }
            FOut.Pango += pango + ">";
            FOut.Html += "<span style=\"" + style + "\">";
            frame.PangoClose = "</span>";
            frame.HtmlClose = "</span>";
        } else if (key == "<b>" || key == "<i>" || key == "<u>" || key == "<sup>" || key == "<sub>") {
            FOut.Pango += key;
            FOut.Html += key;
            frame.PangoClose = frame.HtmlClose = "</" + key.substr(1);
        }
        // Unknown tags are pushed too, with empty closers, so that their closing tag does not end
        // an outer one.
        FStack.push_back(std::move(frame));
    }

    void Pop()
    {
        // The stack must not be empty; both callers test this first.
        FOut.Pango += FStack.back().PangoClose;
        FOut.Html += FStack.back().HtmlClose;
        FStack.pop_back();
    }

    TPeerMarkup FOut;
    std::vector<TFrame> FStack;
};

} // namespace

TPeerMarkup TranslateMarkup(std::string_view markup) { return TTranslator().Translate(markup); }

std::string PeerFamily(std::string_view face) { return SubstituteFace(face).toStdString(); }
