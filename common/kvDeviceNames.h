// kvDeviceNames: file names that Windows takes for a device (CON, NUL, COM1, ...) in any
// folder, extension or not. Checked on every platform: files travel between systems.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace glimmerax {

namespace device_names_detail {

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// What Windows compares with the device names: the name up to its first dot (or stream
// colon), without the blanks it drops before that.
inline std::string_view DeviceWord(std::string_view name) noexcept {
  name = name.substr(0, name.find_first_of(".:"));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

}  // namespace device_names_detail

// True when name (one file name, no folder) opens a device on Windows: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0..COM9 and LPT0..LPT9 (also with a superscript 1, 2 or 3), in any
// case, followed by nothing, by blanks or by a dot and anything.
inline bool IsDeviceFileName(std::string_view name) noexcept {
  using device_names_detail::EqualsIgnoringAsciiCase;
  const std::string_view word = device_names_detail::DeviceWord(name);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (EqualsIgnoringAsciiCase(word, device)) return true;
  if (word.size() < 4) return false;
  const std::string_view port = word.substr(0, 3);
  if (!EqualsIgnoringAsciiCase(port, "COM") && !EqualsIgnoringAsciiCase(port, "LPT")) return false;
  const std::string_view number = word.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // Superscript one, two and three in UTF-8.
  constexpr std::array<std::string_view, 3> kSuperscripts = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  for (std::string_view s : kSuperscripts)
    if (number == s) return true;
  return false;
}

// name with "_" right after a device word ("CON" -> "CON_", "com1.take2" -> "com1_.take2",
// "NUL .x" -> "NUL_ .x"); every other name unchanged. The result is never a device name, and
// applying it twice changes nothing more.
inline std::string AvoidDeviceFileName(std::string_view name) {
  if (!IsDeviceFileName(name)) return std::string(name);
  const size_t end = device_names_detail::DeviceWord(name).size();
  std::string out(name.substr(0, end));
  out += '_';
  out += name.substr(end);
  return out;
}

}  // namespace glimmerax
