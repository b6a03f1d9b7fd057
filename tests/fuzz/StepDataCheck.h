// The check that every clipboard input of the step paste goes through, shared by the fuzzer
// and by the replay of its corpus in the normal test run.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace glimmerax::fuzz {

struct TStepDataOutcome {
  bool Pasted = false;  // the paste accepted the block
  std::string Failure;  // what went wrong beyond a refusal; empty if nothing did
};

// The input is a whole clipboard block (length, then step data), pasted into 32 steps. A
// refusal must be one of the paste's own errors; pasted steps must come back unchanged
// from their own copy.
TStepDataOutcome CheckStepDataInput(std::span<const uint8_t> input);

}  // namespace glimmerax::fuzz
