/*
 * Tests the UTF-8 and UTF-16 conversions, length counting, sanitizing and the Windows-1252
 * conversion against each other. All of them must agree on what one character is. Utf16Length must
 * equal the length of the converted text, SanitizeUtf8 must equal a round trip through UTF-16, and
 * Utf8CharLength must cut at the same points. So a change in how one function treats bad bytes
 * shows up in the checks of the others.
 */
#include "common/kvUnicode.h"

#include <gtest/gtest.h>

#include <string>

namespace glimmerax {
namespace {

// A lead byte whose next byte is outside its allowed range is replaced on its own, and each
// continuation byte after it is replaced separately, so an overlong three-byte form gives three
// replacements. A valid start that is cut short, by the end or by another character, gives one
// replacement.
TEST(Unicode, Utf8ToUtf16ReplacesEachBadSequenceOnce) {
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"", u""},
      {"A", u"A"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xED\x9F\xBF", u"\uD7FF"},
      {"\xEF\xBF\xBD", u"\uFFFD"},
      {"\xF0\x9F\x8E\xB5", {0xD83C, 0xDFB5}},
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      // Overlong forms.
      {"\xC0\x80", u"\uFFFD\uFFFD"},
      {"\xC1\xBF", u"\uFFFD\uFFFD"},
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      // Surrogates, and beyond U+10FFFF.
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF5\x80", u"\uFFFD\uFFFD"},
      {"\xFF", u"\uFFFD"},
      // Stray continuation bytes and cut-short sequences.
      {std::string("\x80") + "A", u"\uFFFDA"},
      {"\xE2\x82", u"\uFFFD"},
      {std::string("\xE2\x82") + "A", u"\uFFFDA"},
      {"\xF0\x9F\x8E", u"\uFFFD"},
      {"a\xF0\x9F\x8E\xC3\xA9", u"a\uFFFD\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
    EXPECT_EQ(Utf16Length(c.in), c.out.size());
    EXPECT_EQ(SanitizeUtf8(c.in), Utf16ToUtf8(c.out));
  }
}

// Cuts at character lengths agree with the conversions: a bad sequence is one character.
TEST(Unicode, CharLengthsFollowTheDecoder) {
  const struct {
    std::string text;
    size_t length;
  } cases[] = {
      {"a", 1},        {"\xC3\xA9x", 2},    {"\xE2\x82\xAC", 3},     {"\xF0\x9F\x8E\xB9", 4},
      {"\x80", 1},     {"\xE2\x82", 2},     {"\xE2\x82x", 2},        {"\xF8\x88\x80\x80", 1},
      {"\xC0\xAF", 1}, {"\xED\xA0\x80", 1}, {"\xF4\x90\x80\x80", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8CharLength(c.text, 0), c.length) << c.text;
    // The bytes of one character convert to one code point (two units above U+FFFF).
    EXPECT_EQ(Utf8ToUtf16(c.text.substr(0, c.length)).size(), c.length == 4 ? 2u : 1u) << c.text;
  }
}

// Each unpaired surrogate becomes U+FFFD by itself. In the last case the first high surrogate has
// no low one after it, and the second high surrogate pairs with the low one that follows.
TEST(Unicode, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"\u00E9", "\xC3\xA9"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      {{0xD83C, 0xDFB5}, "\xF0\x9F\x8E\xB5"},
      {{0xD800}, "\xEF\xBF\xBD"},
      {{0xDC00}, "\xEF\xBF\xBD"},
      {{0xD800, u'A'}, std::string("\xEF\xBF\xBD") + "A"},
      {{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {{0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out) << testing::PrintToString(c.in);
}

// Surrogate code points are skipped. A supplementary one is split as usual: for 0x1F600, 0x1F600 -
// 0x10000 = 0xF600, which gives the units 0xD800 + 0x3D and 0xDC00 + 0x200.
TEST(Unicode, EveryScalarValueRoundTrips) {
  std::u16string all;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      all += static_cast<char16_t>(cp);
    } else {
      all += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      all += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  const std::string utf8 = Utf16ToUtf8(all);
  // EXPECT_TRUE on the comparison keeps a failure from printing the whole string of over a million
  // units.
  EXPECT_TRUE(Utf8ToUtf16(utf8) == all);
  EXPECT_EQ(Utf16Length(utf8), all.size());
  EXPECT_TRUE(SanitizeUtf8(utf8) == utf8);
}

// Bytes below 0x80 stay as they are. The bytes of the fourth case are not dropped: each comes out
// as a two-byte sequence, and every byte from 0x80 up becomes exactly one valid character.
TEST(Unicode, Windows1252MapsTheHighHalf) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"abc", "abc"},
      {"\x80", "\xE2\x82\xAC"},
      {"\x92", "\xE2\x80\x99"},
      {"\x9F", "\xC5\xB8"},
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"\xA0", "\xC2\xA0"},
      {"\xE9", "\xC3\xA9"},
      {"\xFF", "\xC3\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Windows1252ToUtf8(c.in), c.out) << c.in;
  // Every byte is one character.
  for (int b = 0; b < 256; ++b) {
    const std::string out = Windows1252ToUtf8(std::string(1, static_cast<char>(b)));
    EXPECT_EQ(Utf16Length(out), 1u) << b;
    EXPECT_EQ(SanitizeUtf8(out), out) << b;
  }
}

}  // namespace
}  // namespace glimmerax
