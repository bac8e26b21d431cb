#pragma once
// The little JSON that the trace writes: strings and the text forms of colours.

#include <string>
#include <string_view>

#include "tessarel/graphics/Color.h"

// Appends text (UTF-8) as a JSON string with its quotes: quote, backslash and every
// control character escaped; other characters, non-ASCII included, stay as they are.
void AppendJsonString(std::string& out, std::string_view utf8);
std::string JsonString(std::string_view utf8);

// "#rrggbb" (true red-green-blue order) for a plain colour, "system:N" for a system
// colour, "none" and "default" for the two special values.
std::string ColorText(tessarel::TColor color);

// Lower-case hexadecimal, two digits a byte.
std::string HexBytes(std::string_view bytes);
