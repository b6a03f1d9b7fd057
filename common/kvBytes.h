// kvBytes: the 32-bit little-endian fields of the stored and exchanged byte formats (state
// chunk and its bank form, tagged-value stream, clipboard block), independent of the
// machine's own byte order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace glimmerax {

inline void AppendUint32LE(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Reads the first four bytes; the caller has checked that there are four.
inline uint32_t ReadUint32LE(std::span<const uint8_t> bytes) noexcept {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace glimmerax
