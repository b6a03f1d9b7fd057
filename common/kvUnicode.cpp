/*
 * Converts between UTF-8, UTF-16 and Windows-1252 around one strict UTF-8 decoder. The decoder
 * turns any malformed or truncated sequence into U+FFFD and then resumes after the bytes it
 * consumed. Length, conversion and sanitizing all step through the text with this decoder, so they
 * agree on where each character ends.
 */
#include "kvUnicode.h"

#include <cstdint>

namespace glimmerax {
namespace {

// Decodes the sequence at pos and moves past it. The ranges of the second byte are the
// ones that exclude overlong forms, surrogates and values above U+10FFFF.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int trail;
  uint8_t lo = 0x80, hi = 0xBF;
  char32_t cp;
  // 0xC0, 0xC1 and 0xF5..0xFF never begin a valid sequence, so they fall to the last branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    cp = lead & 0x0F;
    // These narrowed second-byte limits reject E0 overlongs and the surrogates that ED would
    // reach.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return kReplacementChar;
  }
  ++pos;
  for (int i = 0; i < trail; ++i, lo = 0x80, hi = 0xBF) {
    // On a bad or missing trail byte, pos stays on that byte. For example, E2 41 yields U+FFFD and
    // then 'A'.
    if (pos >= s.size() || byte(pos) < lo || byte(pos) > hi) return kReplacementChar;
    cp = (cp << 6) | (byte(pos) & 0x3F);
    ++pos;
  }
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// pos must be below utf8.size(). The result is 1 for ASCII or an invalid lead byte.
size_t Utf8CharLength(std::string_view utf8, size_t pos) {
  size_t next = pos;
  DecodeUtf8(utf8, next);
  return next - pos;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = DecodeUtf8(utf8, pos);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // For example, U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  // Counts exactly what Utf8ToUtf16 emits; each U+FFFD counts as one unit.
  for (size_t pos = 0; pos < utf8.size();) units += DecodeUtf8(utf8, pos) < 0x10000 ? 1 : 2;
  return units;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Only a high surrogate followed by a low one is combined; a lone surrogate of either kind
      // becomes U+FFFD.
      if (cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
          utf16[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
      } else {
        cp = kReplacementChar;
      }
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Windows1252ToUtf8(std::string_view text) {
  // 0x80..0x9F; the unassigned 0x81, 0x8D, 0x8F, 0x90 and 0x9D keep their own value.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const uint8_t b = static_cast<uint8_t>(c);
    // Every byte outside 0x80..0x9F keeps its own value as its code point.
    AppendUtf8(out, b >= 0x80 && b <= 0x9F ? kHigh[b - 0x80] : b);
  }
  return out;
}

std::string SanitizeUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t start = pos;
    const char32_t cp = DecodeUtf8(utf8, pos);
    // A decoded U+FFFD may be a genuine one; re-encoding it is harmless either way.
    if (cp == kReplacementChar) {
      // For example, C3 28 becomes EF BF BD 28; valid sequences are copied byte for byte.
      AppendUtf8(out, cp);
    } else {
      out.append(utf8.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace glimmerax
