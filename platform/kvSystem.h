// kvSystem: services that differ between Windows and Linux beyond files and folders: the
// 8-bit texts a host reads and writes, the clipboard block of a registered format, the
// warning-beep switch and the system message box.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerax::platform {

// A text for a host's 8-bit buffer: UTF-8 on Linux, the ANSI code page on Windows
// (characters it cannot hold become '?').
std::string Utf8ToHostText(std::string_view utf8);
// An 8-bit text from stored data: the ANSI code page on Windows; on Linux the code page
// such data was made with on Windows, Windows-1252.
std::string HostTextToUtf8(std::string_view text);

// The clipboard block of a registered format: a 32-bit little-endian length n, then n
// bytes. Two processes using the same format name see the same data.
class EClipboardError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The format under which the sequence editor copies steps; every instance, in every
// process, uses this name.
inline constexpr const char* kStepClipboardFormat = "GlimmeraxStepData";
inline constexpr const char* kClipboardNoMemory = "Error! No memory?";
inline constexpr const char* kClipboardInvalidData = "Invalid data in Clipboard!";

// Builds and reads the block itself; reading takes only the n bytes after the length.
std::vector<uint8_t> MakeClipboardBlock(std::span<const uint8_t> data);
std::vector<uint8_t> ReadClipboardBlock(std::span<const uint8_t> block);

// Windows: the registered format on the system clipboard. Linux: these answer false; the
// window adapter puts the X11 selection in their place (toolkit's SystemBinaryClipboard).
bool PutClipboardData(std::string_view formatName, std::span<const uint8_t> data);
// false when the clipboard holds nothing of that format; throws EClipboardError when it
// does but the block is invalid.
bool GetClipboardData(std::string_view formatName, std::vector<uint8_t>& data);
bool HasClipboardData(std::string_view formatName);

// Switches the system's warning beep off while it lives and then back to what the user had
// (Windows; nothing on Linux).
class TWarningBeepOff {
 public:
  TWarningBeepOff();
  ~TWarningBeepOff();
  TWarningBeepOff(const TWarningBeepOff&) = delete;
  TWarningBeepOff& operator=(const TWarningBeepOff&) = delete;

 private:
  bool restore_ = false;
  bool wasOn_ = false;
};

// Windows: a system message box centred on the screen, result as a message dialog button
// (see kvDialogService); Linux: none, returns 0.
uint32_t ShowSystemMessageBox(const std::string& text, const std::string& caption, int kind,
                              uint32_t buttons);

}  // namespace glimmerax::platform
