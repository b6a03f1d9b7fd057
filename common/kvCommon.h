// kvCommon: the plugin family's shared number, text and rounding helpers.
// Everything here is stateless and safe to call from any thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace glimmerax {

// Raised by indexed access outside 0..Count-1 of any owned collection.
class EListIndexError : public std::out_of_range {
 public:
  explicit EListIndexError(int64_t index);
};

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

constexpr int32_t IfThenInt(bool flag, int32_t a, int32_t b) noexcept {
  return flag ? a : b;
}
inline std::string IfThenStr(bool flag, std::string_view a, std::string_view b) {
  return std::string(flag ? a : b);
}

// RepeatString, PadLeftWith and the Str*/Replace* helpers count characters as UTF-16 code
// units (the width of a pad character is 1 even when it takes three UTF-8 bytes) and
// number positions from 1. Out-of-range positions and counts are clamped, never thrown.
std::string RepeatString(int32_t count, std::string_view s);
// RepeatString(width - length of s, pad) followed by s; s unchanged when already wide enough.
std::string PadLeftWith(std::string_view s, std::string_view pad, int32_t width);
// s without the control characters and blanks at both ends.
std::string Trim(std::string_view s);
std::string StrLeft(std::string_view s, int32_t n);
std::string StrRight(std::string_view s, int32_t n);
std::string StrFrom(std::string_view s, int32_t index);
// The first index-1 characters, then repl, then the characters from index+count on.
std::string ReplaceRange(std::string_view s, int32_t index, int32_t count, std::string_view repl);
// Non-overlapping occurrences, left to right; inserted text is never searched again and an
// empty `old` is never found. ignoreCase compares lower-case forms.
std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view repl,
                       bool ignoreCase);
// One-to-one lower-case mapping of UTF-16 units, so that positions found in the folded text
// are positions in the original: how ReplaceAll and file name matching ignore case.
std::u16string FoldCase(std::u16string s);

// floor/ceil(value / step), taken as a 32-bit integer, times step.
double RoundDownToMultiple(double value, double step);
double RoundUpToMultiple(double value, double step);

// Each of \ / : * ? " < > | becomes "_"; nothing else changes.
std::string MakeValidFileName(std::string_view s);
// The name after the last "\", "/" or drive colon, without the part from its last dot.
// Both delimiters count on every platform: preset paths travel between systems.
std::string ExtractFileBaseName(std::string_view path);

// Colours are 0x00BBGGRR. A system colour index (top byte 0x80) is resolved through our own
// table of default colours first. Each channel moves towards black, respectively white, by
// percent (0..100, larger values are treated as 100), rounded half away from zero.
uint32_t DarkenColor(uint32_t color, uint8_t percent);
uint32_t LightenColor(uint32_t color, uint8_t percent);
// The RGB value of a colour; system colour indexes resolve through the default table.
uint32_t ResolveColor(uint32_t color);

// Days with fraction since 30 December 1899 for a calendar date and time of day.
double EncodeDateTime(int year, int month, int day, int hour, int minute, double second);
// The calendar date of such a day count (its fraction, the time of day, is dropped).
void DecodeDate(double dateTime, int& year, int& month, int& day);

// U+2212 MINUS SIGN in UTF-8.
inline constexpr std::string_view kMinusSign = "\xE2\x88\x92";

}  // namespace glimmerax
