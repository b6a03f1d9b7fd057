// kvUnicode: conversions between the program's UTF-8 text and the UTF-16 and 8-bit forms
// found in stored data. Malformed input never throws: every bad sequence becomes one
// U+FFFD, so the output is always well-formed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glimmerax {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Overlong forms, surrogates and code points above U+10FFFF count as bad sequences; a bad
// sequence is the longest prefix that could have started a valid one (at least one byte).
std::u16string Utf8ToUtf16(std::string_view utf8);

// UTF-16 code units Utf8ToUtf16 would produce, without building the text.
size_t Utf16Length(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Bytes 0x80..0x9F follow the Windows-1252 table; its five unassigned bytes map to the C1
// control of the same value, as the Windows conversion does.
std::string Windows1252ToUtf8(std::string_view text);

// Bytes of the character at pos (pos < size): a bad sequence counts as one character, as
// the conversions above read it, so text cut at these lengths never splits a character.
size_t Utf8CharLength(std::string_view utf8, size_t pos);

// Replaces bad sequences; well-formed text comes back unchanged.
std::string SanitizeUtf8(std::string_view utf8);

}  // namespace glimmerax
