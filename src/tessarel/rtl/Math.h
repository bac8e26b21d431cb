#pragma once
// Checked integer arithmetic of the platform: every position and size stays within the
// signed 32-bit range, or the operation raises.

#include <cstdint>

#include "tessarel/Global.h"

namespace tessarel {

// Nearest integer, halves to even; ERangeError outside the signed 32-bit range.
TESSAREL_EXPORT std::int32_t Round(long double value);
// The nearest integer to num / den, halves to even, computed exactly; den must not be 0.
// ERangeError when the result leaves the signed 32-bit range.
TESSAREL_EXPORT std::int32_t RoundDiv(std::int64_t num, std::int64_t den);
// ERangeError when value leaves the signed 32-bit range.
TESSAREL_EXPORT std::int32_t RangeChecked(std::int64_t value);

// EIntOverflow when the result leaves the signed 32-bit range.
TESSAREL_EXPORT std::int32_t CheckedAdd(std::int32_t a, std::int32_t b);
TESSAREL_EXPORT std::int32_t CheckedSub(std::int32_t a, std::int32_t b);

// a * b / c with a 64-bit product, taken to the nearest integer, halves away from zero.
// ERangeError when c is 0 or the result leaves the signed 32-bit range.
TESSAREL_EXPORT std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

} // namespace tessarel
