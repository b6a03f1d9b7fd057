// kvCommon: the plugin family's shared number, text and rounding helpers.
// Everything here is stateless and safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace glimmerax {

// Half away from zero (2.5 -> 3, -2.5 -> -3). Saturates at the 32-bit limits and
// maps NaN to 0, so that a hostile host value can never cause undefined behaviour.
int32_t RoundToInt(double value) noexcept;

// Decimal text without digit grouping: "0" for zero, "+" before positive values when
// showPlus is set, U+2212 MINUS SIGN (UTF-8) before negative values.
std::string IntToSignedText(int32_t value, bool showPlus);

// General decimal form of a single: shortest text with up to 15 significant digits,
// exponent form only for very large or very small magnitudes, "." as the decimal
// separator, "+" in front when showPlus is set and the value is above 0.
std::string FloatToSignedText(float value, bool showPlus);

constexpr int32_t IfThenInt(bool flag, int32_t a, int32_t b) noexcept { return flag ? a : b; }
inline std::string IfThenStr(bool flag, std::string_view a, std::string_view b) {
  return std::string(flag ? a : b);
}

// U+2212 MINUS SIGN in UTF-8.
inline constexpr std::string_view kMinusSign = "\xE2\x88\x92";

}  // namespace glimmerax
