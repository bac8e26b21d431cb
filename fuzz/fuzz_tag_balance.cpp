// The test program's tag-balance check against a count written out here: "<" followed by
// "/" is a closing tag, any other "<" (the last byte included) an opening one, and the
// text passes when openings plus closings equal the ">" count and openings equal
// closings.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Testform.h"

using namespace tessarel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    long opening = 0, closing = 0, greater = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<')
            ++(text.substr(i + 1, 1) == "/" ? closing : opening);
        if (text[i] == '>')
            ++greater;
    }
    const bool expected = opening + closing == greater && opening == closing;
    if (TagsBalanced(text) != expected) {
        std::fprintf(stderr, "TagsBalanced says %d for a text with %ld opening, %ld closing and %ld \">\"\n",
                     !expected, opening, closing, greater);
        std::abort();
    }
    return 0;
}
