/*
 * Tests the number helpers of kvCommon: rounding to int32, signed text for integers and floats,
 * and the flag-based pickers. Negative integers get kMinusSign, while the float text keeps an
 * ASCII hyphen, as the -2.5 case expects.
 */
#include "common/kvCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace glimmerax {
namespace {

// Ties go away from zero, values out of range clamp to the int32 limits and NaN gives 0.
TEST(RoundToInt, RoundsHalfAwayFromZeroAndSaturates) {
  const struct {
    double in;
    int32_t out;
  } cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {0.4999, 0},
      {126.5, 127},
      {0.5, 1},
      {-0.5, -1},
      {32.5, 33},
      {-0.4999, 0},
      {1e12, INT32_MAX},
      {-1e12, INT32_MIN},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundToInt(c.in), c.out) << c.in;
}

// The plus marks only values above zero, so 0 stays bare. INT32_MIN prints in full, although
// negating it as an int32 would overflow.
TEST(IntToSignedText, SignsAndNoGrouping) {
  const std::string minus(kMinusSign);
  const struct {
    int32_t v;
    bool plus;
    std::string out;
  } cases[] = {
      {0, true, "0"},
      {5, true, "+5"},
      {5, false, "5"},
      {-5, false, minus + "5"},
      {-5, true, minus + "5"},
      {12345, false, "12345"},
      {INT32_MIN, false, minus + "2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(IntToSignedText(c.v, c.plus), c.out) << c.v;
}

// 1e20f is widened to its exact value, 100000002004087734272, and shown with 15 significant digits
// and an E exponent.
TEST(FloatToSignedText, GeneralFormWithOptionalPlus) {
  const struct {
    float v;
    bool plus;
    std::string out;
  } cases[] = {
      {0.0f, true, "0"},        {63.0f, false, "63"},   {63.0f, true, "+63"},
      {-2.5f, true, "-2.5"},    {0.25f, false, "0.25"}, {1e20f, false, "1.00000002004088E20"},
      {127.5f, false, "127.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToSignedText(c.v, c.plus), c.out) << c.v;
}

TEST(IfThen, PicksByFlag) {
  EXPECT_EQ(IfThenInt(true, 1, 2), 1);
  EXPECT_EQ(IfThenInt(false, 1, 2), 2);
  EXPECT_EQ(IfThenStr(true, "a", "b"), "a");
  EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
}

}  // namespace
}  // namespace glimmerax
