#include "kvSystem.h"

#include "kvBytes.h"

namespace glimmerax::platform {

std::vector<uint8_t> MakeClipboardBlock(std::span<const uint8_t> data) {
  if (data.size() > 0x7FFFFFFF) throw EClipboardError(kClipboardNoMemory);
  std::vector<uint8_t> block;
  block.reserve(4 + data.size());
  AppendUint32LE(block, static_cast<uint32_t>(data.size()));
  block.insert(block.end(), data.begin(), data.end());
  return block;
}

std::vector<uint8_t> ReadClipboardBlock(std::span<const uint8_t> block) {
  if (block.size() < 4) throw EClipboardError(kClipboardInvalidData);
  const uint32_t n = ReadUint32LE(block);
  // The length is signed on the clipboard; the system may report a larger block.
  if (n > 0x7FFFFFFF || n > block.size() - 4) throw EClipboardError(kClipboardInvalidData);
  return {block.begin() + 4, block.begin() + 4 + n};
}

}  // namespace glimmerax::platform
