// The scenarios the instruction counts run, the same for every format: only Seq1 or all
// eight sequences active, every active one at 1/128 with Smooth on and its steps on a
// ramp of its own, so that smoothing sends changing values; 44100 Hz, 120 BPM, 4/4,
// playing. The number in a name is the block length in frames.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugin/kvPlugin.h"

namespace glimmerax::bench {

constexpr double kSampleRate = 44100.0;
constexpr double kTempo = 120.0;
constexpr int32_t kDefaultBlocks = 2000;

struct TScenario {
  std::string_view Name;
  int32_t Sequences;
  int32_t Frames;
};

constexpr std::array<TScenario, 6> kScenarios = {{{"one-32", 1, 32},
                                                  {"one-64", 1, 64},
                                                  {"one-512", 1, 512},
                                                  {"one-1024", 1, 1024},
                                                  {"eight-64", 8, 64},
                                                  {"eight-1024", 8, 1024}}};

// Steps on ramps, a different one per sequence.
inline void ApplyRamps(TVSTPlugin& module) {
  for (int32_t seq = 0; seq < kSequenceCount; ++seq) {
    auto& steps = module.Sequencer.Items(seq).Steps();
    for (int32_t i = 0; i < kStepCount; ++i)
      steps[static_cast<size_t>(i)].SetValue(static_cast<float>((i * (seq + 3) * 5) % 128));
  }
}

// The scenario's parameters; a parameter index per kind and sequence, as every format
// numbers them.
template <class SetParameter>
void ApplyScenarioSettings(const TScenario& scenario, SetParameter&& set) {
  for (int32_t seq = 0; seq < kSequenceCount; ++seq) {
    const int32_t base = seq * kKindCount;
    set(base + kKindActive, seq < scenario.Sequences ? 1.0f : 0.0f);
    set(base + kKindRate, 0.0f);  // 1/128
    set(base + kKindSmooth, 1.0f);
  }
}

// The command line every counting program takes: SCENARIO [--blocks N] [--plugin PATH].
struct TBenchArgs {
  const TScenario* Scenario = nullptr;
  int32_t Blocks = kDefaultBlocks;
  std::string PluginPath;

  // False (after printing the usage) when the line is not understood.
  bool Parse(const char* program, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "--blocks" && i + 1 < argc) {
        Blocks = std::atoi(argv[++i]);
      } else if (arg == "--plugin" && i + 1 < argc) {
        PluginPath = argv[++i];
      } else {
        Scenario = nullptr;
        for (const TScenario& s : kScenarios)
          if (s.Name == arg) Scenario = &s;
        if (Scenario == nullptr) break;
      }
    }
    if (Scenario != nullptr && Blocks > 0) return true;
    std::fprintf(stderr, "usage: %s SCENARIO [--blocks N] [--plugin PATH]\nscenarios:", program);
    for (const TScenario& s : kScenarios)
      std::fprintf(stderr, " %.*s", int(s.Name.size()), s.Name.data());
    std::fputc('\n', stderr);
    return false;
  }
};

}  // namespace glimmerax::bench
