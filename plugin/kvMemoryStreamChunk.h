// kvMemoryStreamChunk: the named envelope around a stored byte payload: the chunk name,
// the payload length (32-bit little-endian), then the payload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "kvTaggedStream.h"

namespace glimmerax {

class TMemoryStreamChunk {
 public:
  static constexpr char kChunkName[5] = "mmst";
  static constexpr size_t kHeaderSize = 8;

  std::vector<uint8_t> Payload;

  // Appends the envelope to out.
  void SaveToBytes(std::vector<uint8_t>& out) const;
  // Throws EStreamError and leaves Payload unchanged when the envelope is malformed; bytes
  // after the payload are ignored.
  void LoadFromBytes(std::span<const uint8_t> data);

  // Throw std::system_error when the file cannot be read or written; a malformed file
  // throws EStreamError as LoadFromBytes does.
  void LoadFromFile(const std::filesystem::path& path);
  void SaveToFile(const std::filesystem::path& path) const;
};

}  // namespace glimmerax
