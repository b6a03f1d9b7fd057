// The check that every host chunk input goes through, shared by the fuzzer and by the
// replay of its corpus in the normal test run, so that both judge an input the same way.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace glimmerax::fuzz {

struct TChunkOutcome {
  bool Loaded = false;  // the host's load accepted the chunk
  std::string Failure;  // why the loaded state did not survive a save and reload; empty if it did
};

// The first byte's low bit picks the form (1 bank, 0 program); the remaining bytes go to
// the host load of a long-lived instance. A state that loads must come back from its own
// saved chunk through a second instance, and that instance must save the same bytes.
// Load failures are recorded, never shown. An empty input does nothing.
TChunkOutcome CheckChunkInput(std::span<const uint8_t> input);

}  // namespace glimmerax::fuzz
