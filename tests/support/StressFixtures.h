// Pieces the multi-threaded tests share: a host that only counts what it is sent, from any
// thread, and random step lists to write into sequences while blocks run.
#pragma once

#include <atomic>
#include <cstdint>
#include <random>
#include <span>

#include "engine/kvSequencer.h"
#include "plugin/kvVSTPluginBaseDM.h"

namespace glimmerax::test {

class TCountingHost final : public IVSTHost {
 public:
  TVstTimeInfo Time{};  // [processing]
  std::atomic<int64_t> Automations{0};
  std::atomic<int64_t> Events{0};
  const TVstTimeInfo* GetTimeInfo(int32_t) noexcept override { return &Time; }
  void Automate(int32_t, float) noexcept override { Automations.fetch_add(1); }
  void ProcessEvents(std::span<const TVstMidiEvent> events) noexcept override {
    Events.fetch_add(static_cast<int64_t>(events.size()));
  }
};

// 64 steps: random values, a random range on about a quarter, half of them on.
inline TCCStepList RandomSteps(uint32_t seed) {
  std::mt19937 rng(seed);
  TCCStepList steps;
  for (int32_t i = 0; i < kStepCount; ++i) {
    TCCStepItem& step = steps.Add();
    step.SetValue(static_cast<float>(rng() % 128));
    step.SetRandomRange(static_cast<float>(rng() % 4 == 0 ? rng() % 128 : 0));
    step.SetStepFlag(rng() % 2 == 0);
  }
  return steps;
}

}  // namespace glimmerax::test
