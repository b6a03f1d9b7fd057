/*
 * Linux versions of the system services: host texts pass as UTF-8 and stored 8-bit text is read as
 * Windows-1252. The clipboard calls answer false, the warning beep is left alone and the message
 * box returns 0.
 */
#include "kvSystem.h"
#include "kvUnicode.h"

namespace glimmerax::platform {

std::string Utf8ToHostText(std::string_view utf8) {
  return SanitizeUtf8(utf8);
}

std::string HostTextToUtf8(std::string_view text) {
  return Windows1252ToUtf8(text);
}

bool PutClipboardData(std::string_view, std::span<const uint8_t>) {
  return false;
}
bool GetClipboardData(std::string_view, std::vector<uint8_t>&) {
  return false;
}
bool HasClipboardData(std::string_view) {
  return false;
}

TWarningBeepOff::TWarningBeepOff() = default;
TWarningBeepOff::~TWarningBeepOff() = default;

uint32_t ShowSystemMessageBox(const std::string&, const std::string&, int, uint32_t) {
  return 0;
}

}  // namespace glimmerax::platform
