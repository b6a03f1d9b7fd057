/*
 * Rewrites the active steps of a step list as whole-sequence edits: fills, random values, ramp,
 * sine and triangle shapes, inversion, reversal, rotation, and shifts of values or random ranges.
 * Each operation takes a TStepSpan and visits steps 0..Count-1, either through ForActive or by
 * index, reading its bounds from MinValue, MaxValue and Range. AddRandomRanges, InvertSteps and
 * both shifts end with ClampStepRandomRanges, which caps value plus random range at Range and
 * raises negative ranges to zero.
 */
#include "kvStepPatterns.h"

#include <cmath>
#include <numbers>

namespace glimmerax {

namespace {

// Halves to the even neighbour (the default rounding mode).
float RoundEven(double v) {
  return static_cast<float>(std::nearbyint(v));
}

// Calls f on each active step by reference, in index order; steps at or after Count are never
// visited.
template <class F>
void ForActive(const TStepSpan& s, F f) {
  for (int32_t i = 0; i < s.Count; ++i) f(s.Steps.Items(i));
}

// The increment is held as a single, as the results were designed with it, but i x inc is
// taken in double: 3 x 21.166666f must stay below 63.5 (TriangleHalf at eight steps).
double SingleIncrement(double range, int32_t parts) {
  return static_cast<double>(static_cast<float>(range / parts));
}

}  // namespace

void SetDefaultSteps(const TStepSpan& s) {
  // The division is done on integers before the cast, so bounds 0..127 give every active step 64
  // with no random range.
  const auto v = static_cast<float>((s.Range() + 1) / 2);  // ceiling of R / 2
  ForActive(s, [v](TCCStepItem& step) {
    step.SetValue(v);
    step.SetRandomRange(0.0f);
  });
}

void RandomizeStepValues(const TStepSpan& s, TRandom& random) {
  ForActive(
      s, [&random](TCCStepItem& step) { step.SetValue(static_cast<float>(random.Range(0, 127))); });
}

void RemoveRandomRanges(const TStepSpan& s) {
  ForActive(s, [](TCCStepItem& step) { step.SetRandomRange(0.0f); });
}

void RampSteps(const TStepSpan& s, bool half) {
  const int32_t n = s.Count;
  // The first step is 0 and the last is set directly rather than from inc, so rounding cannot miss
  // either end. With bounds 0..127 and five steps, inc is 31.75 and the steps become 0, 32, 64,
  // 95, 127, where 63.5 rounds to the even 64.
  s.Steps.Items(0).SetValue(0.0f);
  if (n <= 1) return;
  const double inc = SingleIncrement(half ? s.Range() / 2.0 : s.Range(), n - 1);
  for (int32_t i = 1; i < n - 1; ++i) s.Steps.Items(i).SetValue(RoundEven(i * inc));
  // The top uses MaxValue, not Range; in half mode 127 / 2.0 = 63.5 rounds to 64.
  s.Steps.Items(n - 1).SetValue(half ? RoundEven(s.MaxValue / 2.0)
                                     : static_cast<float>(s.MaxValue));
}

void SineSteps(const TStepSpan& s, bool half) {
  const double da = 2.0 * std::numbers::pi / s.Count;
  const int32_t h = s.Range() / 2;
  const int32_t q = s.Range() / 4;
  double a = 0.0;
  for (int32_t i = 0; i < s.Count; ++i) {
    // With bounds 0..127, h is 63 and q is 31. The full wave starts at 64, falls to 1 where the
    // sine is 1 and reaches 127 where it is -1. The half wave swings between 1 and 63 around 32.
    const double v =
        half ? h - std::nearbyint(std::sin(a) * q) - q : h - std::nearbyint(std::sin(a) * h) + 1;
    s.Steps.Items(i).SetValue(static_cast<float>(v));
    a += da;  // accumulated, as the table's values were
  }
}

void TriangleSteps(const TStepSpan& s, bool half) {
  const int32_t n = s.Count;
  s.Steps.Items(0).SetValue(0.0f);
  if (n <= 1) return;
  if (n > 2) {
    // k is the number of rising steps after the first, and each one is mirrored from the end. With
    // eight steps k is 3, giving 0, 42, 85, 127, 127, 85, 42, 0. With seven steps k is 3 and the
    // peak is written once, giving 0, 42, 85, 127, 85, 42, 0.
    const int32_t k = (n - 2) / 2 + n % 2;
    const double inc = SingleIncrement(half ? s.Range() / 2.0 : s.Range(), k);
    for (int32_t i = 1; i <= k; ++i) {
      const float v = RoundEven(i * inc);
      s.Steps.Items(i).SetValue(v);
      s.Steps.Items(n - 1 - i).SetValue(v);
    }
  }
  // Also covers two steps, which skip the loop and become 0, 0.
  s.Steps.Items(n - 1).SetValue(0.0f);
}

void AddRandomRanges(const TStepSpan& s, double amount) {
  ForActive(s, [amount](TCCStepItem& step) {
    // amount may be negative; the clamp below raises any result under zero back to 0.
    step.SetRandomRange(static_cast<float>(step.RandomRange() + amount));
  });
  ClampStepRandomRanges(s);
}

void InvertSteps(const TStepSpan& s) {
  ForActive(
      s, [&s](TCCStepItem& step) { step.SetValue(static_cast<float>(s.MaxValue) - step.Value()); });
  ClampStepRandomRanges(s);
}

void ReverseSteps(const TStepSpan& s) {
  TCCStepList reversed;
  // Active steps are copied in reverse, then the inactive tail in its own order, and the whole
  // list is replaced at once.
  for (int32_t i = s.Count - 1; i >= 0; --i) reversed.Add() = s.Steps.Items(i);
  for (int32_t i = s.Count; i < s.Steps.Count(); ++i) reversed.Add() = s.Steps.Items(i);
  s.Steps.Assign(reversed);
}

bool RotateStepsLeft(const TStepSpan& s) {
  if (s.Count <= 1) return false;
  // The first step is copied out, inserted at Count just past the active part, and then index 0 is
  // deleted, so only the active steps move.
  const TCCStepItem first = s.Steps.Items(0);
  s.Steps.Insert(s.Count) = first;
  s.Steps.Delete(0);
  return true;
}

bool RotateStepsRight(const TStepSpan& s) {
  if (s.Count <= 1) return false;
  // The last active step is copied to index 0, which pushes its old record to index Count, where
  // it is deleted.
  const TCCStepItem last = s.Steps.Items(s.Count - 1);
  s.Steps.Insert(0) = last;
  s.Steps.Delete(s.Count);
  return true;
}

void ShiftStepValues(const TStepSpan& s, int32_t delta) {
  const auto d = static_cast<float>(delta);
  ForActive(s, [&s, d, delta](TCCStepItem& step) {
    // A positive shift leaves a step alone when both its value and its range are 0.
    if (delta > 0 && step.Value() == 0.0f && step.RandomRange() == 0.0f) return;
    if (step.Value() == 0.0f) {
      // A step at 0 stays there: only its range moves.
      step.SetRandomRange(step.RandomRange() + d);
      return;
    }
    float v = step.Value() + d;
    // The top limit is Range, not MaxValue; for example, with bounds 0..127 a value of 120 shifted
    // by 10 becomes 127.
    if (v > static_cast<float>(s.Range())) v = static_cast<float>(s.Range());
    if (v < static_cast<float>(s.MinValue)) v = static_cast<float>(s.MinValue);
    step.SetValue(v);
  });
  ClampStepRandomRanges(s);
}

void ShiftStepRandomRanges(const TStepSpan& s, int32_t delta) {
  const auto d = static_cast<float>(delta);
  ForActive(s, [d, delta](TCCStepItem& step) {
    // A positive delta grows only ranges that are already nonzero; a negative one shrinks every
    // range, and the clamp keeps each at 0 or above.
    if (delta <= 0 || step.RandomRange() != 0.0f) step.SetRandomRange(step.RandomRange() + d);
  });
  ClampStepRandomRanges(s);
}

void ClampStepRandomRanges(const TStepSpan& s) {
  const auto r = static_cast<float>(s.Range());
  ForActive(s, [r](TCCStepItem& step) {
    // For example, with Range 127, a value of 100 and a range of 40 leave a range of 27.
    if (step.Value() + step.RandomRange() > r) {
      step.SetRandomRange(r - step.Value());
    } else if (step.RandomRange() < 0.0f) {
      step.SetRandomRange(0.0f);
    }
  });
}

}  // namespace glimmerax
