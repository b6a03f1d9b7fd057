#include "common/kvCommon.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace glimmerax {

int32_t RoundToInt(double value) noexcept {
  if (std::isnan(value)) return 0;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  const double r = value >= 0.0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
  if (r >= kMax) return std::numeric_limits<int32_t>::max();
  if (r <= kMin) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

std::string IntToSignedText(int32_t value, bool showPlus) {
  // Work in 64 bits so that INT32_MIN has a magnitude.
  const int64_t v = value;
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (v < 0) return std::string(kMinusSign) + digits;
  if (v > 0 && showPlus) return "+" + digits;
  return digits;
}

std::string FloatToSignedText(float value, bool showPlus) {
  const double v = value;
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? (showPlus ? "+INF" : "INF") : "-INF";

  char buf[64];
  std::string text;
  if (v == 0.0) {
    text = "0";
  } else {
    // 15 significant digits, then decide between fixed and exponent form the way a
    // general number format does: fixed while the exponent lies in -5..14.
    std::snprintf(buf, sizeof buf, "%.14e", v);
    std::string s = buf;
    const auto ePos = s.find('e');
    const int exponent = std::stoi(s.substr(ePos + 1));
    if (exponent >= -5 && exponent < 15) {
      std::snprintf(buf, sizeof buf, "%.*f", exponent >= 14 ? 0 : 14 - exponent, v);
      text = buf;
      if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
      }
    } else {
      std::string mantissa = s.substr(0, ePos);
      while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
      if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
      text = mantissa + "E" + std::to_string(exponent);
    }
  }
  if (showPlus && v > 0.0) text.insert(text.begin(), '+');
  return text;
}

}  // namespace glimmerax
