/*
 * Decodes a clipboard block into 32 numbered steps, treats the paste's own error types as a
 * refusal and any other exception as a failure, and then re-encodes the accepted steps, decodes
 * them again and compares them bit for bit.
 */
#include "fuzz/StepDataCheck.h"

#include <cstring>
#include <exception>
#include <vector>

#include "common/kvCommon.h"
#include "editor/kvStepData.h"
#include "platform/kvSystem.h"
#include "plugin/kvTaggedStream.h"

namespace glimmerax::fuzz {

namespace {

// Both decodes start from this same fill, so any step a decode leaves untouched is equal in both
// arrays.
TStepArray Numbered() {
  TStepArray a;
  for (size_t i = 0; i < a.Steps.size(); ++i) a.Steps[i] = {static_cast<float>(i), -1.0f};
  return a;
}

// Bytes, not ==: a NaN compares equal to the same NaN, and -0 differs from +0.
bool SameBits(const TClipboardStep& a, const TClipboardStep& b) {
  return std::memcmp(&a.Value, &b.Value, sizeof a.Value) == 0 &&
         std::memcmp(&a.RandomRange, &b.RandomRange, sizeof a.RandomRange) == 0;
}

}  // namespace

TStepDataOutcome CheckStepDataInput(std::span<const uint8_t> input) {
  TStepDataOutcome outcome;
  TStepArray pasted = Numbered();
  try {
    DecodeStepData(platform::ReadClipboardBlock(input), pasted);
  } catch (const platform::EClipboardError&) {
    return outcome;
  } catch (const EStreamError&) {
    return outcome;
  } catch (const EListIndexError&) {
    return outcome;
  } catch (const std::exception& e) {
    outcome.Failure = std::string("unexpected error: ") + e.what();
    return outcome;
  }
  outcome.Pasted = true;
  if (pasted.StepCount < 1 || pasted.StepCount > kStepDataMaxSteps) {
    outcome.Failure = "step count out of range";
    return outcome;
  }
  TStepArray again = Numbered();
  // Only the active steps are copied, so only the first StepCount steps are compared.
  DecodeStepData(EncodeStepData(pasted.Active()), again);
  if (again.StepCount != pasted.StepCount) {
    outcome.Failure = "the copy of the pasted steps has another count";
    return outcome;
  }
  for (int32_t i = 0; i < pasted.StepCount; ++i) {
    if (!SameBits(again.Steps[static_cast<size_t>(i)], pasted.Steps[static_cast<size_t>(i)])) {
      outcome.Failure = "step " + std::to_string(i) + " changed on its way through a copy";
      return outcome;
    }
  }
  return outcome;
}

}  // namespace glimmerax::fuzz
