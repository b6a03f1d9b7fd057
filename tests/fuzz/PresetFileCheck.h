// The check that every preset-file and settings-file input goes through, shared by the
// fuzzer and by the replay of its corpus in the normal test run.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace glimmerax::fuzz {

struct TPresetOutcome {
  bool Loaded = false;  // a preset loaded without any message; a settings file saved
  std::string Failure;  // what went wrong that a user's file must never cause; empty if fine
};

// The first byte's low bit picks the file (0 a preset, 1 the settings file); the remaining
// bytes are written as that file in a private home folder and read by a long-lived
// instance, through LoadPresetFile or LoadSettings. Settings must come out in range, save
// without an error, read back as saved, and the save must keep the file's other lines.
// An empty input does nothing.
TPresetOutcome CheckPresetInput(std::span<const uint8_t> input);

}  // namespace glimmerax::fuzz
