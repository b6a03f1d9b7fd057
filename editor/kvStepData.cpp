/*
 * Encodes and decodes the step data with the tagged-value stream: a signature, then an outer list
 * holding a one-integer list with the step count, followed by one list per step with its index,
 * value and random range. Decoding hands each field to the sink as soon as it is read, count
 * first, then steps in stream order.
 */
#include "kvStepData.h"

#include <algorithm>
#include <stdexcept>

#include "kvCommon.h"
#include "kvTaggedStream.h"

namespace glimmerax {

void TStepArray::SetStepCount(int32_t count) {
  // Out-of-range counts are pulled in rather than rejected: 0 becomes 1 and 100 becomes 64.
  StepCount = std::clamp(count, 1, kStepDataMaxSteps);
}

std::vector<uint8_t> EncodeStepData(std::span<const TClipboardStep> steps) {
  if (steps.empty() || steps.size() > static_cast<size_t>(kStepDataMaxSteps)) {
    throw std::invalid_argument("EncodeStepData: 1 to 64 steps");
  }
  std::vector<uint8_t> out;
  out.reserve(10 + 14 * steps.size());
  TValueWriter w(out);
  w.WriteSignature();
  w.WriteListBegin();
  w.WriteListBegin();
  w.WriteInteger(static_cast<int32_t>(steps.size()));
  w.WriteListEnd();
  for (size_t i = 0; i < steps.size(); ++i) {
    w.WriteListBegin();
    w.WriteInteger(static_cast<int32_t>(i));
    w.WriteSingle(steps[i].Value);
    w.WriteSingle(steps[i].RandomRange);
    w.WriteListEnd();
  }
  w.WriteListEnd();
  return out;
}

void DecodeStepData(std::span<const uint8_t> data, IStepDataSink& sink) {
  TValueReader r(data);
  r.ReadSignature();
  r.ReadListBegin();
  r.ReadListBegin();
  const int32_t count = r.ReadInteger();
  r.ReadListEnd();
  sink.SetStepCount(count);
  // Steps are read until the outer list's end marker, so their number need not match the stored
  // count; each index is checked before any write, keeping it inside the 64 slots.
  while (!r.EndOfList()) {
    r.ReadListBegin();
    const int32_t index = r.ReadInteger();
    if (index < 0 || index >= kStepDataMaxSteps) throw EListIndexError(index);
    sink.SetStepValue(index, r.ReadSingle());
    sink.SetStepRandomRange(index, r.ReadSingle());
    r.ReadListEnd();
  }
  r.ReadListEnd();
}

}  // namespace glimmerax
