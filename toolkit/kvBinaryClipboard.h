// kvBinaryClipboard: the system clipboard for blocks of bytes under a registered format name.
// The platform's own clipboard serves Windows; a window adapter installs the X11 one, whose
// selection needs an X connection of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace glimmerax {

class IBinaryClipboard {
 public:
  virtual ~IBinaryClipboard() = default;
  // true when the clipboard offers data of that format. [GUI thread]
  virtual bool HasData(std::string_view formatName) = 0;
  // Replaces the whole clipboard with the data; false when the clipboard could not be taken.
  // Throws platform::EClipboardError when no block can be made. [GUI thread]
  virtual bool PutData(std::string_view formatName, std::span<const uint8_t> data) = 0;
  // false when nothing of that format is offered; throws platform::EClipboardError when the
  // offered block is invalid. [GUI thread]
  virtual bool GetData(std::string_view formatName, std::vector<uint8_t>& data) = 0;
};

// The clipboard that the program's components use: the installed one, else the platform's.
IBinaryClipboard& SystemBinaryClipboard();
// Null goes back to the platform's. The clipboard must outlive its use.
void InstallSystemBinaryClipboard(IBinaryClipboard* clipboard);

}  // namespace glimmerax
