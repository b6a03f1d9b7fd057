#include "kvCommon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <limits>
#include <stdexcept>

#include "kvUnicode.h"

namespace glimmerax {

EListIndexError::EListIndexError(int64_t index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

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

// ---- Text ----------------------------------------------------------------------------

namespace {

// Copy(S, Index, Count) on UTF-16 units, positions from 1, clamped like the classic
// string Copy: an index below 1 starts at 1, a count past the end stops there.
std::u16string Copy16(const std::u16string& s, int64_t index, int64_t count) {
  if (index < 1) index = 1;
  const int64_t len = static_cast<int64_t>(s.size());
  if (index > len || count <= 0) return {};
  count = std::min(count, len - index + 1);
  return s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

// One-to-one lower-case mapping of a UTF-16 unit, so that positions found in the folded
// text are positions in the original. Latin, Greek and Cyrillic capitals are mapped here
// whatever the process locale is (a host rarely sets one); the rest goes to towlower.
char16_t FoldUnit(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return u'i';
    if (c == 0x178) return 0xFF;
    const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (oddCapitals) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    return (c & 1) ? c : static_cast<char16_t>(c + 1);
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const auto lower = static_cast<uint32_t>(std::towlower(static_cast<std::wint_t>(c)));
  return lower != 0 && lower <= 0xFFFFu ? static_cast<char16_t>(lower) : c;
}

}  // namespace

std::u16string FoldCase(std::u16string s) {
  for (auto& c : s) c = FoldUnit(c);
  return s;
}

std::string RepeatString(int32_t count, std::string_view s) {
  std::string out;
  if (count <= 0 || s.empty()) return out;
  out.reserve(static_cast<size_t>(count) * s.size());
  for (int32_t i = 0; i < count; ++i) out += s;
  return out;
}

std::string PadLeftWith(std::string_view s, std::string_view pad, int32_t width) {
  const auto len = static_cast<int64_t>(Utf16Length(s));
  if (len >= width) return std::string(s);
  return RepeatString(static_cast<int32_t>(width - len), pad) + std::string(s);
}

std::string Trim(std::string_view s) {
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string StrLeft(std::string_view s, int32_t n) {
  return Utf16ToUtf8(Copy16(Utf8ToUtf16(s), 1, n));
}

std::string StrRight(std::string_view s, int32_t n) {
  const auto w = Utf8ToUtf16(s);
  if (n <= 0) return {};
  return Utf16ToUtf8(Copy16(w, static_cast<int64_t>(w.size()) - n + 1, n));
}

std::string StrFrom(std::string_view s, int32_t index) {
  const auto w = Utf8ToUtf16(s);
  return Utf16ToUtf8(Copy16(w, index, static_cast<int64_t>(w.size())));
}

std::string ReplaceRange(std::string_view s, int32_t index, int32_t count, std::string_view repl) {
  const auto w = Utf8ToUtf16(s);
  const int64_t len = static_cast<int64_t>(w.size());
  return Utf16ToUtf8(Copy16(w, 1, int64_t{index} - 1) + Utf8ToUtf16(repl) +
                     Copy16(w, int64_t{index} + count, len));
}

std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view repl,
                       bool ignoreCase) {
  if (old.empty()) return std::string(s);
  if (!ignoreCase) {
    // Byte search is exact for well-formed UTF-8; sanitising first keeps the result in
    // line with the case-insensitive path, which works on UTF-16.
    const std::string text = SanitizeUtf8(s);
    const std::string from = SanitizeUtf8(old);
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
      out.append(text, pos, hit - pos);
      out += repl;
    }
    out.append(text, pos, std::string::npos);
    return out;
  }
  const auto text = Utf8ToUtf16(s);
  const auto folded = FoldCase(text);
  const auto from = FoldCase(Utf8ToUtf16(old));
  const auto to = Utf8ToUtf16(repl);
  std::u16string out;
  size_t pos = 0;
  for (size_t hit; (hit = folded.find(from, pos)) != std::u16string::npos;
       pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out += to;
  }
  out.append(text, pos, std::u16string::npos);
  return Utf16ToUtf8(out);
}

// ---- Rounding --------------------------------------------------------------------------

namespace {

// "Taken as a 32-bit integer", without undefined behaviour for huge values or a zero step.
double SaturatedInt32(double v) {
  if (std::isnan(v)) return 0.0;
  return std::clamp(v, double{std::numeric_limits<int32_t>::min()},
                    double{std::numeric_limits<int32_t>::max()});
}

}  // namespace

double RoundDownToMultiple(double value, double step) {
  return SaturatedInt32(std::floor(value / step)) * step;
}

double RoundUpToMultiple(double value, double step) {
  return SaturatedInt32(std::ceil(value / step)) * step;
}

// ---- File names ------------------------------------------------------------------------

std::string MakeValidFileName(std::string_view s) {
  std::string out(s);
  for (const char* c : {"\\", "/", ":", "*", "?", "\"", "<", ">", "|"})
    out = ReplaceAll(out, c, "_", false);
  return out;
}

std::string ExtractFileBaseName(std::string_view path) {
  const size_t start = path.find_last_of("\\/:");
  std::string_view name = start == std::string_view::npos ? path : path.substr(start + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

// ---- Colours ---------------------------------------------------------------------------

namespace {

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r | (g << 8) | (b << 16);
}

// Our defaults for the system colour indexes 0..30: a plugin draws its own skin and must
// not change its look with the desktop theme, so these stand in for the system's values.
constexpr std::array<uint32_t, 31> kSystemColors = {
    Rgb(200, 200, 200),  // 0 scroll bar
    Rgb(0, 0, 0),        // 1 desktop
    Rgb(153, 180, 209),  // 2 active caption
    Rgb(191, 205, 219),  // 3 inactive caption
    Rgb(240, 240, 240),  // 4 menu
    Rgb(255, 255, 255),  // 5 window
    Rgb(100, 100, 100),  // 6 window frame
    Rgb(0, 0, 0),        // 7 menu text
    Rgb(0, 0, 0),        // 8 window text
    Rgb(0, 0, 0),        // 9 caption text
    Rgb(180, 180, 180),  // 10 active border
    Rgb(244, 247, 252),  // 11 inactive border
    Rgb(171, 171, 171),  // 12 application workspace
    Rgb(0, 120, 215),    // 13 highlight
    Rgb(255, 255, 255),  // 14 highlight text
    Rgb(240, 240, 240),  // 15 button face
    Rgb(160, 160, 160),  // 16 button shadow
    Rgb(109, 109, 109),  // 17 grey text
    Rgb(0, 0, 0),        // 18 button text
    Rgb(0, 0, 0),        // 19 inactive caption text
    Rgb(255, 255, 255),  // 20 button highlight
    Rgb(105, 105, 105),  // 21 3D dark shadow
    Rgb(227, 227, 227),  // 22 3D light
    Rgb(0, 0, 0),        // 23 tooltip text
    Rgb(255, 255, 225),  // 24 tooltip background
    Rgb(0, 0, 0),        // 25 (unused)
    Rgb(0, 102, 204),    // 26 hot-tracked item
    Rgb(185, 209, 234),  // 27 active caption gradient
    Rgb(215, 228, 242),  // 28 inactive caption gradient
    Rgb(51, 153, 255),   // 29 menu highlight
    Rgb(240, 240, 240),  // 30 menu bar
};

// Multiply, then divide with rounding half away from zero (all operands are >= 0 here).
uint32_t MulDivRound(uint32_t a, uint32_t b, uint32_t c) {
  return (2 * a * b + c) / (2 * c);
}

template <typename Shift>
uint32_t ShadeChannels(uint32_t color, Shift shift) {
  const uint32_t rgb = ResolveColor(color);
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) out |= shift((rgb >> (8 * i)) & 0xFF) << (8 * i);
  return out;
}

}  // namespace

uint32_t ResolveColor(uint32_t color) {
  // The top bit marks a system colour index (0x80 or 0xFF in the top byte); its low byte
  // is the index. An unknown index is black, as the system answers.
  if ((color & 0x80000000u) != 0) {
    const uint32_t index = color & 0xFF;
    return index < kSystemColors.size() ? kSystemColors[index] : 0;
  }
  return color & 0x00FFFFFFu;
}

uint32_t DarkenColor(uint32_t color, uint8_t percent) {
  const uint32_t p = std::min<uint32_t>(percent, 100);
  return ShadeChannels(color, [p](uint32_t c) { return c - MulDivRound(c, p, 100); });
}

uint32_t LightenColor(uint32_t color, uint8_t percent) {
  const uint32_t p = std::min<uint32_t>(percent, 100);
  return ShadeChannels(color, [p](uint32_t c) { return c + MulDivRound(255 - c, p, 100); });
}

// ---- Dates -----------------------------------------------------------------------------

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr int64_t kUnixEpochDay = 25569;  // 1970-01-01 counted from 1899-12-30

}  // namespace

double EncodeDateTime(int year, int month, int day, int hour, int minute, double second) {
  const double days = static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDay);
  const double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Before the epoch the fraction still counts forwards from the start of the day.
  return days >= 0 ? days + fraction : days - fraction;
}

void DecodeDate(double dateTime, int& year, int& month, int& day) {
  CivilFromDays(static_cast<int64_t>(std::trunc(dateTime)) - kUnixEpochDay, year, month, day);
}

}  // namespace glimmerax
