#pragma once
// The inputs of the benchmark: formulas as users type them into the label, made from a
// fixed seed so that every run and every machine measures the same bytes.
//
// A formula mixes Russian (code page 1251), Latin and Greek (Latin letters in the Symbol
// face) text with bold, italic and underlined stretches, font tags with size, face and
// colour, superscripts, subscripts, fractions and character references. Every tag is
// closed and every fraction is complete.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tessarel/rtl/SysUtils.h"

constexpr std::uint32_t kCorpusSeed = 20240517;

std::vector<tessarel::AnsiString> MakeFormulas(std::size_t count, std::uint32_t seed = kCorpusSeed);

// Formulas separated by blanks up to exactly `bytes` bytes, the tail padded with plain
// Latin text so that no tag or fraction is cut.
tessarel::AnsiString MakeLongCaption(std::size_t bytes, std::uint32_t seed = kCorpusSeed);
