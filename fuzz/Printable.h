#pragma once
// Bytes as a fuzz report prints them: printable ASCII as it is, everything else as \xNN.

#include <cstdio>
#include <string>
#include <string_view>

inline std::string Printable(std::string_view s)
{
    std::string out;
    for (unsigned char c : s) {
        char buf[8];
        std::snprintf(buf, sizeof buf, (c >= 32 && c < 127 && c != '\\') ? "%c" : "\\x%02x", c);
        out += buf;
    }
    return out;
}
