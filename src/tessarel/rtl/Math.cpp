#include "Math.h"

#include "SysUtils.h"

#include <cmath>
#include <limits>

namespace tessarel {

std::int32_t RangeChecked(std::int64_t value)
{
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    return static_cast<std::int32_t>(value);
}

std::int32_t Round(long double value)
{
    // Round first, then check: -2147483648.5 goes to the even -2^31, which fits.
    const long double rounded = std::nearbyintl(value); // default mode: halves to even
    if (!(rounded >= -2147483648.0L && rounded <= 2147483647.0L)) // NaN fails here too
        throw ERangeError();
    return static_cast<std::int32_t>(rounded);
}

std::int32_t RoundDiv(std::int64_t num, std::int64_t den)
{
    if (den == 0)
        throw ERangeError();
    // In 128 bits so that negating INT64_MIN and doubling the remainder cannot overflow.
    __int128 n = num, d = den;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    __int128 q = n / d;
    __int128 r = n % d; // same sign as n
    if (r < 0) {        // floor division
        r += d;
        --q;
    }
    // q = floor(n / d), 0 <= r < d
    if (2 * r > d || (2 * r == d && (q & 1) != 0))
        ++q;
    if (q < std::numeric_limits<std::int32_t>::min() || q > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    return static_cast<std::int32_t>(q);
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
    const std::uint64_t q = (p + d / 2) / d; // halves away from zero
    const std::int64_t result = negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
    return RangeChecked(result);
}

} // namespace tessarel
