/*
 * Turns text, colours and raw bytes into plain strings; the functions share no state, and
 * JsonString is AppendJsonString run on an empty string.
 */
#include "Json.h"

#include <cstdint>
#include <cstdio>

using namespace tessarel;

void AppendJsonString(std::string& out, std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : utf8) {
        // Unsigned, since where char is signed a UTF-8 byte from 0x80 up would be negative, pass
        // the test below 0x20 and be escaped.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

std::string JsonString(std::string_view utf8)
{
    std::string out;
    AppendJsonString(out, utf8);
    return out;
}

std::string ColorText(TColor color)
{
    // Both special values are tested before the system colours and the digits, so each keeps its
    // own word.
    if (color == clNone)
        return "none";
    if (color == clDefault)
        return "default";
    if (IsSystemColor(color))
        return "system:" + std::to_string(SystemColorIndex(color));
    // Red is the low byte of the value; the text puts it first. Only the low three bytes
    // make the colour, as they do on the screen.
    const auto v = static_cast<std::uint32_t>(color);
    // Seven characters and the closing null: 0xFF8000 gives "#0080ff".
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
    return text;
}

std::string HexBytes(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        // Unsigned keeps both table indexes within 0 to 15: byte 0xE9 gives "e9".
        const auto c = static_cast<unsigned char>(ch);
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}
