// Texts at the wide Windows API: UTF-8 in the program, UTF-16 at the system, with the same
// U+FFFD rule for malformed input as every other conversion here.
#pragma once

#include <string>
#include <string_view>

#include "kvUnicode.h"

namespace glimmerax::platform {

inline std::wstring Wide(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

inline std::string Utf8(std::wstring_view wide) {
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace glimmerax::platform
