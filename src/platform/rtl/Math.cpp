/*
 * Rounds, divides and adds into 32-bit integers so that a result out of range throws instead of
 * wrapping. Zero divisors and out-of-range values raise ERangeError, overflowing sums and
 * differences EIntOverflow.
 */
#include "Math.h"

#include "SysUtils.h"

#include <cmath>
#include <limits>

std::int32_t RangeChecked(std::int64_t value)
{
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    return static_cast<std::int32_t>(value);
}

std::int32_t Round(long double value)
{
    // Both ends are exclusive: 2147483647.4 still rounds to the largest value, while 2147483647.5
    // would round up out of range.
    if (!(value > -2147483648.5L && value < 2147483647.5L)) // NaN fails here too
        throw ERangeError();
    return static_cast<std::int32_t>(std::nearbyintl(value)); // default mode: halves to even
}

std::int32_t RoundDiv(std::int64_t num, std::int64_t den)
{
    if (den == 0)
        throw ERangeError();
    // The sign moves to num, so that den is positive for the floor and halfway tests below.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    std::int64_t q = num / den;
    std::int64_t r = num % den; // same sign as num
    // For -7 / 2, q = -3 and r = -1 become -4 and 1; the tie then stays at the even -4.
    if (r < 0) {                // floor division
        r += den;
        --q;
    }
    // q = floor(num / den), 0 <= r < den
    if (2 * r > den || (2 * r == den && (q & 1) != 0))
        ++q;
    return RangeChecked(q);
}

std::int32_t CheckedAdd(std::int32_t a, std::int32_t b)
{
    std::int32_t result;
    if (__builtin_add_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

std::int32_t CheckedSub(std::int32_t a, std::int32_t b)
{
    std::int32_t result;
    if (__builtin_sub_overflow(a, b, &result))
        throw EIntOverflow();
    return result;
}

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c)
{
    if (c == 0)
        throw ERangeError();
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const std::uint64_t p = product < 0 ? 0ull - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
    const std::uint64_t d = c < 0 ? 0ull - static_cast<std::uint64_t>(static_cast<std::int64_t>(c)) : static_cast<std::uint64_t>(c);
    // 5 * 1 / 2 gives (5 + 1) / 2 = 3 and -5 * 1 / 2 gives -3, where RoundDiv gives 2 and -2.
    const std::uint64_t q = (p + d / 2) / d; // halves away from zero
    const std::int64_t result = negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
    return RangeChecked(result);
}
