#include "kvSystem.h"

#include <cstring>

namespace glimmerax::platform {

std::vector<uint8_t> MakeClipboardBlock(std::span<const uint8_t> data) {
  if (data.size() > 0x7FFFFFFF) throw EClipboardError(kClipboardNoMemory);
  const auto n = static_cast<uint32_t>(data.size());
  std::vector<uint8_t> block(4 + data.size());
  for (int i = 0; i < 4; ++i) block[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  if (!data.empty()) std::memcpy(block.data() + 4, data.data(), data.size());
  return block;
}

std::vector<uint8_t> ReadClipboardBlock(std::span<const uint8_t> block) {
  if (block.size() < 4) throw EClipboardError(kClipboardInvalidData);
  const uint32_t n = static_cast<uint32_t>(block[0]) | (static_cast<uint32_t>(block[1]) << 8) |
                     (static_cast<uint32_t>(block[2]) << 16) |
                     (static_cast<uint32_t>(block[3]) << 24);
  // The length is signed on the clipboard; the system may report a larger block.
  if (n > 0x7FFFFFFF || n > block.size() - 4) throw EClipboardError(kClipboardInvalidData);
  return {block.begin() + 4, block.begin() + 4 + n};
}

}  // namespace glimmerax::platform
