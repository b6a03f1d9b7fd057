// A host for tests: time information set by the test, automation notices and output
// events recorded.
#pragma once

#include <string>
#include <vector>

#include "plugin/kvPlugin.h"

namespace glimmerax::test {

struct TAutomation {
  int32_t Index;
  float Value;
};

class TFakeHost : public IVSTHost {
 public:
  TVstTimeInfo Time{};
  bool HasTime = true;
  std::vector<TAutomation> Automations;
  std::vector<TVstMidiEvent> Events;  // every block's output, in order
  bool RecordEvents = true;
  std::string ProductName;  // empty: the host gives none
  int ProductQueries = 0;

  const TVstTimeInfo* GetTimeInfo(int32_t) noexcept override { return HasTime ? &Time : nullptr; }
  void Automate(int32_t index, float normalized) noexcept override {
    Automations.push_back({index, normalized});
  }
  void ProcessEvents(std::span<const TVstMidiEvent> events) noexcept override {
    if (RecordEvents) Events.insert(Events.end(), events.begin(), events.end());
  }
  bool GetProductString(std::string& name) noexcept override {
    ++ProductQueries;
    if (ProductName.empty()) return false;
    name = ProductName;
    return true;
  }
};

}  // namespace glimmerax::test
