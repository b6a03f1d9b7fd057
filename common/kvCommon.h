// kvCommon: the plugin family's shared number, text and rounding helpers.
// Everything here is stateless and safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// RepeatString, PadLeftWith and the Str*/Replace* helpers count characters as UTF-16 code
// units (the width of a pad character is 1 even when it takes three UTF-8 bytes) and
// number positions from 1. Out-of-range positions and counts are clamped, never thrown.
std::string RepeatString(int32_t count, std::string_view s);
// RepeatString(width - length of s, pad) followed by s; s unchanged when already wide enough.
std::string PadLeftWith(std::string_view s, std::string_view pad, int32_t width);
std::string StrLeft(std::string_view s, int32_t n);
std::string StrRight(std::string_view s, int32_t n);
std::string StrFrom(std::string_view s, int32_t index);
// The first index-1 characters, then repl, then the characters from index+count on.
std::string ReplaceRange(std::string_view s, int32_t index, int32_t count, std::string_view repl);
// Non-overlapping occurrences, left to right; inserted text is never searched again and an
// empty `old` is never found. ignoreCase compares lower-case forms.
std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view repl,
                       bool ignoreCase);

// floor/ceil(value / step), taken as a 32-bit integer, times step.
double RoundDownToMultiple(double value, double step);
double RoundUpToMultiple(double value, double step);

// Each of \ / : * ? " < > | becomes "_"; nothing else changes.
std::string MakeValidFileName(std::string_view s);
// The name after the last "\", "/" or drive colon, without the part from its last dot.
// Both delimiters count on every platform: preset paths travel between systems.
std::string ExtractFileBaseName(std::string_view path);

// Strips one pair of surrounding double quotes and blanks; true for an existing entry that
// is not a folder. A drive-letter path on a drive that is not ready is false at once.
bool FileExistsChecked(std::string_view path);

// Attribute bits for ListFiles: 0 finds ordinary files only (no hidden, system or folder
// entries). On Linux a leading dot means hidden.
inline constexpr uint32_t kFileAttrReadOnly = 0x01;
inline constexpr uint32_t kFileAttrHidden = 0x02;
inline constexpr uint32_t kFileAttrSystem = 0x04;
inline constexpr uint32_t kFileAttrDirectory = 0x10;

// mask is "folder<delim>pattern[;pattern...]" with * and ? wildcards. Appends the names
// (without folder) of matching entries that are not folders, then sorts the whole list
// case-insensitively; existing entries stay. A mask without a folder lists nothing.
// True when the last pattern found at least one entry. A null list throws
// std::logic_error("Assertion failure").
bool ListFiles(std::string_view mask, uint32_t attr, std::vector<std::string>* list);

// Colours are 0x00BBGGRR. A system colour index (top byte 0x80) is resolved through our own
// table of default colours first. Each channel moves towards black, respectively white, by
// percent (0..100, larger values are treated as 100), rounded half away from zero.
uint32_t DarkenColor(uint32_t color, uint8_t percent);
uint32_t LightenColor(uint32_t color, uint8_t percent);
// The RGB value of a colour; system colour indexes resolve through the default table.
uint32_t ResolveColor(uint32_t color);

// Last-write time of the first entry matching path (wildcards * ? allowed in the last
// component), in local time, as days with fraction since 30 December 1899; 0 when nothing
// matches.
double GetFileDateTime(std::string_view path);
// GetFileDateTime as the user's short date. Windows: the user locale's short date format.
// Linux: strftime "%x" under whatever LC_TIME the process has (the host sets the locale;
// a plugin must not call setlocale), which is "mm/dd/yy" in the C locale.
std::string GetFileDateText(std::string_view path);
// GetFileDateText of the plugin's own library file.
std::string GetModuleDateText();
// Days with fraction since 30 December 1899 for a calendar date and time of day.
double EncodeDateTime(int year, int month, int day, int hour, int minute, double second);

// U+2212 MINUS SIGN in UTF-8.
inline constexpr std::string_view kMinusSign = "\xE2\x88\x92";

}  // namespace glimmerax
