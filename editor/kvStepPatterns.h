// kvStepPatterns: the whole-sequence operations of the step editor as plain rewrites of a
// step list. They touch only the active steps 0..Count-1 (rotations and the reversal move
// records, never the steps after them), and report nothing: the control that calls them
// repaints and raises its event.
#pragma once

#include <cstdint>

#include "kvRandom.h"
#include "kvSequencer.h"

namespace glimmerax {

// The active part of a step list and the value bounds it is edited with.
struct TStepSpan {
  TCCStepList& Steps;
  int32_t Count;  // 1..Steps.Count()
  int32_t MinValue;
  int32_t MaxValue;
  int32_t Range() const noexcept { return MaxValue - MinValue; }
};

void SetDefaultSteps(const TStepSpan& s);
// Whole numbers 0..127, whatever the bounds are.
void RandomizeStepValues(const TStepSpan& s, TRandom& random);
void RemoveRandomRanges(const TStepSpan& s);
// The generators: they write whole numbers into the values and leave the ranges alone.
void RampSteps(const TStepSpan& s, bool half);
void SineSteps(const TStepSpan& s, bool half);
void TriangleSteps(const TStepSpan& s, bool half);
void AddRandomRanges(const TStepSpan& s, double amount);
void InvertSteps(const TStepSpan& s);
void ReverseSteps(const TStepSpan& s);
// False when there was nothing to rotate (one active step).
bool RotateStepsLeft(const TStepSpan& s);
bool RotateStepsRight(const TStepSpan& s);
void ShiftStepValues(const TStepSpan& s, int32_t delta);
void ShiftStepRandomRanges(const TStepSpan& s, int32_t delta);
void ClampStepRandomRanges(const TStepSpan& s);

}  // namespace glimmerax
