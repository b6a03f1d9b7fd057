// kvStateStream: the state a format host keeps in its project, and the loops that move it
// through a host's stream in pieces of any size.
//
// The saved form is the one Glimmerax's CLAP builds have always written, so that projects
// saved with any of them load: NUL-terminated texts, the module's chunk (program form) as
// base64 under the key "chunk" between "__dpf_state_begin__" and "__dpf_state_end__",
// then each parameter's symbol and integer value between "__dpf_parameters_begin__" and
// "__dpf_parameters_end__", then 0xFE and a NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glimmerax {
class TVSTPlugin;
}

namespace glimmerax::formats {

class TBindingParameters;

// The one state key: the module's chunk in its program form.
inline constexpr std::string_view kChunkKey = "chunk";
// More than any state of ours can be (the chunk is a few tens of kilobytes at most): a
// host stream that goes on is not read into memory without end.
inline constexpr size_t kMaxSavedState = size_t{64} << 20;

std::string Base64Encode(std::span<const uint8_t> bytes);
// False for text that is not base64 (padding may be left out).
bool Base64Decode(std::string_view text, std::vector<uint8_t>& bytes);

struct TSavedState {
  bool HasChunk = false;
  std::vector<uint8_t> Chunk;
  // Symbol and text of each parameter value, in stream order.
  std::vector<std::pair<std::string, std::string>> Values;
};

// [any] The module's state in the saved form.
std::vector<uint8_t> WriteSavedState(TVSTPlugin& module, const TBindingParameters& params);
// [any] False for bytes that are not a saved state: no terminator, sections out of order,
// a chunk that is not base64.
bool ParseSavedState(std::span<const uint8_t> bytes, TSavedState& state);
// [any] The chunk first, then the parameter values; false when the chunk did not load (the
// module then stands as its failure rule leaves it).
bool ApplySavedState(TVSTPlugin& module, const TBindingParameters& params,
                     const TSavedState& state);

// Reads a saved state from a host stream: read(buffer, size) returns the bytes it gave
// (fewer than asked for is fine), 0 at the end, negative on an error. Reads until the
// terminator; false when the stream ends or fails before it, or runs past kMaxSavedState.
template <class Read>
bool ReadSavedState(Read&& read, std::vector<uint8_t>& bytes) {
  bytes.clear();
  uint8_t piece[4096];
  for (;;) {
    const int64_t n = read(piece, sizeof piece);
    if (n <= 0 || static_cast<uint64_t>(n) > sizeof piece) return false;
    const uint8_t* const begin = piece;
    const uint8_t* const end = begin + n;
    for (const uint8_t* p = begin; p != end; ++p) {
      if (*p == 0xFE) {
        bytes.insert(bytes.end(), begin, p + 1);
        return true;
      }
    }
    bytes.insert(bytes.end(), begin, end);
    if (bytes.size() > kMaxSavedState) return false;
  }
}

// Writes all bytes to a host stream: write(data, size) returns the bytes it took (fewer
// is fine), negative or 0 on an error. False when the stream stops taking them.
template <class Write>
bool WriteAll(Write&& write, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const int64_t n = write(bytes.data(), bytes.size());
    if (n <= 0 || static_cast<uint64_t>(n) > bytes.size()) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace glimmerax::formats
