// What the hostile host knows of the state chunk: where its values lie, so that a
// corruption can aim at a parameter's float, a length field or a list instead of only at
// random bytes, and which parts a load may legitimately change.
//
// The chunk: in the bank form a 32-bit little-endian length first; then "mmst", the
// payload length, the payload: "TPF0" and a tagged value stream (one tag byte per value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/hostile/HostileRandom.h"

namespace glimmerax::hostile {

struct TToken {
  size_t Offset;  // of the tag byte
  size_t Size;    // tag included
  uint8_t Tag;
};

struct TChunkMap {
  TChunkMap(std::span<const uint8_t> bytes, bool bank);

  // The envelope, the signature and every token understood, up to the payload's end.
  bool Complete = false;
  size_t Envelope = 0;  // where "mmst" starts
  std::vector<TToken> Tokens;
  std::optional<size_t> NameToken;  // the preset name, the header's second text
  std::vector<size_t> Floats;       // tokens of the 80-bit floats, in stream order
  std::vector<size_t> Strings;      // tokens of the texts

  // A float a twin may get corrupted: neither a sequence's order nor a step's random
  // range, the two ways to the module's unseedable random source.
  bool SafeForTwins(size_t floatNumber) const;
};

// Sets the payload length (and the bank form's length) to what the bytes hold.
void FixLengths(std::vector<uint8_t>& bytes, bool bank, size_t envelope);

// The chunk with the preset name emptied and the length fields zeroed: a load of a valid
// chunk may clear the name (its preset file is missing), nothing else.
std::vector<uint8_t> Normalized(std::span<const uint8_t> bytes, bool bank);

// Corrupts a chunk in one of many ways and says how. twinSafe keeps to corruptions that
// cannot reach an order or a random range (see TChunkMap::SafeForTwins).
std::string Corrupt(std::vector<uint8_t>& bytes, bool bank, bool twinSafe, TRandom& rng);

}  // namespace glimmerax::hostile
