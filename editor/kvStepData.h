// kvStepData: the step data that "Copy Steps" puts on the clipboard and "Paste Steps" reads:
// the tagged-value encoding of stored patches, holding the step count and, per step, its
// index, value and random range (the step flag is not carried). Pure bytes in and out.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace glimmerax {

inline constexpr int32_t kStepDataMaxSteps = 64;

struct TClipboardStep {
  float Value = 63.0f;
  float RandomRange = 0.0f;
};

// Where decoded steps go, as they are read: a failure part-way leaves what was written
// before it, so a caller that must stay unchanged decodes into a copy.
class IStepDataSink {
 public:
  virtual ~IStepDataSink() = default;
  // The count as stored; the receiver clamps it.
  virtual void SetStepCount(int32_t count) = 0;
  // index is within 0..kStepDataMaxSteps - 1, possibly beyond the new step count.
  virtual void SetStepValue(int32_t index, float value) = 0;
  virtual void SetStepRandomRange(int32_t index, float range) = 0;
};

// A plain step array that takes decoded steps the way the step editor control does.
struct TStepArray final : IStepDataSink {
  int32_t StepCount = 32;
  std::array<TClipboardStep, kStepDataMaxSteps> Steps{};

  void SetStepCount(int32_t count) override;
  void SetStepValue(int32_t index, float value) override { Steps[Slot(index)].Value = value; }
  void SetStepRandomRange(int32_t index, float range) override {
    Steps[Slot(index)].RandomRange = range;
  }
  std::span<const TClipboardStep> Active() const {
    return std::span(Steps).first(static_cast<size_t>(StepCount));
  }

 private:
  static size_t Slot(int32_t index) { return static_cast<size_t>(index); }
};

// The steps in order, each with its index; their number is the step count (1..64).
std::vector<uint8_t> EncodeStepData(std::span<const TClipboardStep> steps);
// Throws EStreamError ("Invalid stream format", "Invalid property value", "Stream read
// error") for malformed data and EListIndexError for a step index outside 0..63. Bytes after
// the closing list end are ignored.
void DecodeStepData(std::span<const uint8_t> data, IStepDataSink& sink);

}  // namespace glimmerax
