// Rounding and checked arithmetic: Round and RoundDiv take halves to even, MulDiv takes
// them away from zero, and nothing wraps silently.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "tessarel/rtl/Math.h"
#include "tessarel/rtl/SysUtils.h"

using namespace tessarel;

namespace {

// Runs the callable and passes only if it throws ERangeError with this exact message and class
// name. A normal return reaches ADD_FAILURE, which is not fatal, so the caller's remaining cases
// still run. An exception of an unrelated type is not caught here and fails the whole test.
template <typename Fn> void ExpectRangeError(Fn&& fn)
{
    try {
        fn();
        ADD_FAILURE() << "no error";
    } catch (const ERangeError& e) {
        EXPECT_EQ(e.Message(), "Range check error");
        EXPECT_STREQ(e.ClassName(), "ERangeError");
    }
}

// The same check for EIntOverflow. The two kinds are kept apart: out-of-range results of rounding
// and division are expected as ERangeError, those of CheckedAdd and CheckedSub as this one.
template <typename Fn> void ExpectIntOverflow(Fn&& fn)
{
    try {
        fn();
        ADD_FAILURE() << "no error";
    } catch (const EIntOverflow& e) {
        EXPECT_EQ(e.Message(), "Integer overflow");
        EXPECT_STREQ(e.ClassName(), "EIntOverflow");
    }
}

TEST(Round, HalvesGoToEven)
{
    // Products that land on a half show the rule best: 1.5 x 3 is 4.5 and goes down to 4, while
    // 1.5 x 5 is 7.5 and goes up to 8. Adding a half and truncating would give 5 for the first.
    const struct {
        long double value;
        std::int32_t rounded;
    } cases[] = {
        {0.5L, 0},    {1.5L, 2},    {2.5L, 2},    {3.5L, 4},     {-0.5L, 0},  {-1.5L, -2},
        {-2.5L, -2},  {0.49L, 0},   {0.51L, 1},   {-0.51L, -1},  {2.4L, 2},   {2.6L, 3},
        // the label's factors: 1.5 x ExtentY, -0.75 x Height, 2.4 x D
        {1.5L * 1, 2}, {1.5L * 3, 4}, {1.5L * 5, 8}, {1.5L * 12, 18}, {1.5L * 31, 46},
        {-0.75L * -10, 8}, {-0.75L * -11, 8}, {-0.75L * -14, 10}, {-0.75L * -18, 14},
        {2.4L * 8, 19}, {2.4L * 10, 24},
        // the edges of 32 bits
        {2147483647.0L, 2147483647},
        {2147483647.4L, 2147483647},
        {2147483646.5L, 2147483646},
        {-2147483648.0L, INT32_MIN},
        {-2147483648.4L, INT32_MIN},
        {-2147483648.5L, INT32_MIN}, // the even neighbour is still in range
        {-2147483647.5L, INT32_MIN},
    };
    for (const auto& c : cases) {
        // Only the trace text is narrowed to double; Round itself gets the full long double.
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(Round(c.value), c.rounded);
    }
}

TEST(Round, OutsideThirtyTwoBitsIsARangeError)
{
    // The range is judged after rounding, so the limits are not symmetric: 2147483647.5 goes up to
    // 2^31 and is refused, whereas -2147483648.5 goes to -2^31 and is accepted in the test above.
    // NaN needs its own case because it compares false with both limits.
    const long double cases[] = {
        2147483647.5L, // rounds to the even 2^31
        2147483648.0L,
        -2147483648.6L,
        -2147483649.0L,
        1e30L,
        -1e30L,
        std::numeric_limits<long double>::infinity(),
        -std::numeric_limits<long double>::infinity(),
        std::numeric_limits<long double>::quiet_NaN(),
    };
    for (const auto value : cases) {
        SCOPED_TRACE(static_cast<double>(value));
        ExpectRangeError([&] { Round(value); });
    }
}

TEST(RoundDiv, NearestWithHalvesToEvenForEverySign)
{
    // The sign of the quotient comes from both operands: 3 / -2 is -1.5 and gives -2, -3 / -2 is
    // 1.5 and gives 2.
    const struct {
        std::int64_t num, den;
        std::int32_t q;
    } cases[] = {
        {1, 2, 0},    {3, 2, 2},    {5, 2, 2},    {7, 2, 4},    {-1, 2, 0},   {-3, 2, -2},
        {-5, 2, -2},  {1, -2, 0},   {3, -2, -2},  {-3, -2, 2},  {-5, -2, 2},  {0, 7, 0},
        {4, 3, 1},    {5, 3, 2},    {-4, 3, -1},  {-5, 3, -2},  {2, 3, 1},    {-2, 3, -1},
        {6, 3, 2},    {-6, 3, -2},  {8, 1, 8},    {-8, -1, 8},
        // Size x 2/3 of a superscript: 12 -> 8, 8 -> 5 (5.33), 9 -> 6
        {12 * 2, 3, 8}, {8 * 2, 3, 5}, {9 * 2, 3, 6}, {-2 * 2, 3, -1},
        {2147483647, 1, 2147483647}, {-2147483648LL, 1, INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        EXPECT_EQ(RoundDiv(c.num, c.den), c.q);
    }
    // 2^32 - 1 over 2 is 2147483647.5: the even neighbour 2^31 does not fit.
    ExpectRangeError([] { RoundDiv(4294967295LL, 2); });
    // 2^32 - 3 over 2 is 2147483646.5: to the even 2147483646.
    EXPECT_EQ(RoundDiv(4294967293LL, 2), 2147483646);
    // -2^32 - 1 over 2 is -2147483648.5: to the even -2^31, which fits.
    EXPECT_EQ(RoundDiv(-4294967297LL, 2), INT32_MIN);
}

TEST(RoundDiv, ZeroDivisorAndOverflowAreRangeErrors)
{
    // Integer division by zero is undefined in C++, so the divisor has to be tested before
    // dividing.
    ExpectRangeError([] { RoundDiv(1, 0); });
    ExpectRangeError([] { RoundDiv(0, 0); });
    ExpectRangeError([] { RoundDiv(2147483648LL, 1); });
    ExpectRangeError([] { RoundDiv(-2147483649LL, 1); });
    // This quotient fits 64 bits but not 32.
    ExpectRangeError([] { RoundDiv(std::numeric_limits<std::int64_t>::max(), 3); });
    // The true quotient is 2^63, one more than int64 holds, so the division itself would overflow;
    // this pair must be refused beforehand.
    ExpectRangeError([] { RoundDiv(std::numeric_limits<std::int64_t>::min(), -1); });
}

TEST(RoundDiv, ExtremeOperandsDoNotOverflowInside)
{
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // The quotient is 0 and the remainder 2^63 - 2. Doubling that remainder to compare it with the
    // divisor would overflow int64.
    EXPECT_EQ(RoundDiv(kMax - 1, kMax), 1);       // the remainder is near 2^63
    EXPECT_EQ(RoundDiv(kMax / 2, kMax), 0);       // just under a half
    EXPECT_EQ(RoundDiv(kMin, kMin), 1);
    EXPECT_EQ(RoundDiv(kMin, kMax), -1);
    // kMin has no positive counterpart in int64, so plain negation cannot supply its magnitude.
    EXPECT_EQ(RoundDiv(1, kMin), 0);
    EXPECT_EQ(RoundDiv(kMin / 2, kMin), 0);       // exactly a half: to even 0
    // Dividing by 4 first keeps the operand in range: it is -3 x 2^61, whereas 3 * kMin would
    // overflow.
    EXPECT_EQ(RoundDiv(3 * (kMin / 4), kMin), 1); // 0.75
}

TEST(RangeChecked, PassesThirtyTwoBitsOnly)
{
    EXPECT_EQ(RangeChecked(2147483647LL), 2147483647);
    EXPECT_EQ(RangeChecked(-2147483648LL), INT32_MIN);
    EXPECT_EQ(RangeChecked(0), 0);
    ExpectRangeError([] { RangeChecked(2147483648LL); });
    ExpectRangeError([] { RangeChecked(-2147483649LL); });
    // The low 32 bits of this value are all zero, so a bare narrowing cast would quietly yield 0.
    ExpectRangeError([] { RangeChecked(std::numeric_limits<std::int64_t>::min()); });
}

TEST(CheckedArithmetic, RaisesIntegerOverflowAtTheEdges)
{
    EXPECT_EQ(CheckedAdd(2147483646, 1), 2147483647);
    EXPECT_EQ(CheckedAdd(INT32_MIN, 2147483647), -1);
    EXPECT_EQ(CheckedAdd(-1, INT32_MIN + 1), INT32_MIN);
    EXPECT_EQ(CheckedSub(-2147483647, 1), INT32_MIN);
    EXPECT_EQ(CheckedSub(0, 2147483647), -2147483647);
    // The result fits although -INT32_MIN does not, so subtraction cannot be done as adding the
    // negated operand in 32 bits.
    EXPECT_EQ(CheckedSub(-1, INT32_MIN), 2147483647);

    ExpectIntOverflow([] { CheckedAdd(2147483647, 1); });
    ExpectIntOverflow([] { CheckedAdd(INT32_MIN, -1); });
    ExpectIntOverflow([] { CheckedAdd(2147483647, 2147483647); });
    ExpectIntOverflow([] { CheckedSub(INT32_MIN, 1); });
    ExpectIntOverflow([] { CheckedSub(0, INT32_MIN); });
    ExpectIntOverflow([] { CheckedSub(2147483647, -1); });
}

TEST(MulDiv, NearestWithHalvesAwayFromZero)
{
    // The cases 1/2 and 5/2 tell this rule from RoundDiv's: here they give 1 and 3, there 0 and 2.
    // A case such as 3/2 gives 2 under both.
    const struct {
        std::int32_t a, b, c, result;
    } cases[] = {
        {1, 1, 2, 1},     // 0.5
        {3, 1, 2, 2},     // 1.5
        {5, 1, 2, 3},     // 2.5: away from zero, not to even
        {-1, 1, 2, -1},
        {-5, 1, 2, -3},
        {5, -1, 2, -3},
        {5, 1, -2, -3},
        {-5, -1, -2, -3},
        {-5, 1, -2, 3},
        {4, 1, 3, 1},
        {5, 1, 3, 2},
        {-4, 1, 3, -1},
        {-5, 1, 3, -2},
        {0, 5, 7, 0},
        // Size and Height at 96 pixels per inch
        {-11, 72, 96, -8},  // -8.25
        {12, 96, 72, 16},
        {8, 96, 72, 11},    // 10.67
        {5, 96, 72, 7},     // 6.67
        {9, 96, 72, 12},
        {-7, 72, 96, -5},   // -5.25
        {3, 96, 72, 4},
        {-3, 96, 72, -4},
        {-16, 72, 96, -12},
        // at 120 pixels per inch: 8 pt is 13.33 px; -13 px is 7.8 pt
        {8, 120, 72, 13},
        {-13, 72, 120, -8},
        // the product is formed in 64 bits
        {2147483647, 2147483647, 2147483647, 2147483647},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MIN, 2, 4, -1073741824},
        {100000, 100000, 100000, 100000},
        {INT32_MIN, 1, -2, 1073741824},
        {-2147483647, 1, 2, -1073741824}, // -1073741823.5 away from zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " * " + std::to_string(c.b) + " / " + std::to_string(c.c));
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result);
    }
}

// The Windows function of this name reports failure by returning -1, which is also a valid result,
// as -1 * 1 / 2 shows above. Here failure is an exception, so -1 keeps its plain meaning.
TEST(MulDiv, ZeroDivisorAndOverflowAreRangeErrorsNotMinusOne)
{
    ExpectRangeError([] { MulDiv(1, 1, 0); });
    ExpectRangeError([] { MulDiv(0, 0, 0); });
    ExpectRangeError([] { MulDiv(2147483647, 2, 1); });
    // Both this and the next case come to 2^31, one past the largest result, once through the
    // product and once through the divisor's sign.
    ExpectRangeError([] { MulDiv(INT32_MIN, -1, 1); });
    ExpectRangeError([] { MulDiv(INT32_MIN, 1, -1); });
    ExpectRangeError([] { MulDiv(INT32_MIN, INT32_MIN, 1); });
    ExpectRangeError([] { MulDiv(2147483647, 2147483647, 2); });
}

} // namespace
