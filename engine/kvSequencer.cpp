#include "kvSequencer.h"

#include <algorithm>
#include <cmath>

#include "kvCommon.h"
#include "kvValueList.h"

namespace glimmerax {

namespace {

// Floor division with a non-negative remainder, so that slot numbers and step indexes
// continue seamlessly through position 0 (count-ins).
int64_t FloorDiv(double x, double s) noexcept {
  return static_cast<int64_t>(std::floor(x / s));
}
int32_t PositiveMod(int64_t a, int32_t n) noexcept {
  const int64_t r = a % n;
  return static_cast<int32_t>(r < 0 ? r + n : r);
}

// Grid indexes come from quotients of doubles; a quotient that lands a hair below an
// integer is that integer.
constexpr double kGridEpsilon = 1e-9;

// floor, ceil and round (half away from zero) by way of a 64-bit conversion: the
// library's versions are calls on baseline x86-64. For the clock's quotients, which the
// bounds on host time keep far inside the 64-bit range.
double FastFloor(double x) noexcept {
  const double t = static_cast<double>(static_cast<int64_t>(x));
  return t > x ? t - 1.0 : t;
}
double FastCeil(double x) noexcept {
  const double t = static_cast<double>(static_cast<int64_t>(x));
  return t < x ? t + 1.0 : t;
}
double FastRound(double x) noexcept {
  return x >= 0.0 ? FastFloor(x + 0.5) : -FastFloor(0.5 - x);
}

bool IsNoteMode(TSeqTrigger t) noexcept {
  return t != kTriggerSyncToHost;
}

}  // namespace

// --- numeric functions ----------------------------------------------------------------

double NoteRateBeats(TMidiNoteRate code, int32_t numerator, int32_t denominator) noexcept {
  static constexpr double kBeats[14] = {0.015625, 0.03125, 0.0625, 0.125, 0.25, 0.5, 1,
                                        2,        4,       8,      16,    32,   64,  128};
  double beats = kBeats[std::min<int>(code, 13)];
  if ((numerator != 4 || denominator != 4) && code >= 8)
    beats *= (static_cast<double>(numerator) / 4.0) / (static_cast<double>(denominator) / 4.0);
  return beats;
}

double NoteTypeFactor(TMidiNoteType code) noexcept {
  switch (code) {
    case kNoteTypeTriplet:
      return 2.0 / 3.0;
    case kNoteTypeDotted:
      return 1.5;
    default:
      return 1.0;
  }
}

double StepLengthBeats(TMidiNoteRate rate, TMidiNoteType type, int32_t numerator,
                       int32_t denominator) noexcept {
  return NoteRateBeats(rate, numerator, denominator) * NoteTypeFactor(type);
}

// --- TCCStepList ----------------------------------------------------------------------

TCCStepItem& TCCStepList::Add() {
  return items_.emplace_back();
}

TCCStepItem& TCCStepList::Insert(int32_t index) {
  if (index < 0 || index > Count()) throw EListIndexError(index);
  return *items_.emplace(items_.begin() + index);
}

void TCCStepList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  items_.erase(items_.begin() + index);
}

TCCStepItem& TCCStepList::Items(int32_t index) {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

const TCCStepItem& TCCStepList::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

void TCCStepList::Assign(const TCCStepList& other) {
  if (&other == this) return;
  items_ = other.items_;
}

// --- TSequencerItem -------------------------------------------------------------------

void TSequencerItem::Attach(TSequencer* owner, int32_t index) {
  sequencer_ = owner;
  index_ = index;
}

template <typename T, typename V>
void TSequencerItem::SetSetting(std::atomic<T>& field, V value) noexcept {
  const T v = static_cast<T>(value);
  if (field.load(std::memory_order_relaxed) == v) return;
  field.store(v, std::memory_order_relaxed);
  SetChanged();
}

void TSequencerItem::SetActive(bool value) noexcept {
  SetSetting(active_, value);
}
void TSequencerItem::SetOrder(TMidiSeqOrder value) noexcept {
  SetSetting(order_, value);
}
void TSequencerItem::SetRate(TMidiNoteRate value) noexcept {
  SetSetting(rate_, value);
}
void TSequencerItem::SetRateType(TMidiNoteType value) noexcept {
  SetSetting(rateType_, value);
}
void TSequencerItem::SetSmooth(bool value) noexcept {
  SetSetting(smooth_, value);
}
void TSequencerItem::SetStepCount(int32_t value) noexcept {
  SetSetting(stepCount_, value);
}
void TSequencerItem::SetTrigger(TSeqTrigger value) noexcept {
  SetSetting(trigger_, value);
}

void TSequencerItem::SetStepValues(const TCCStepList& steps) noexcept {
  const int32_t n = std::min(steps.Count(), kStepCount);
  for (int32_t i = 0; i < n; ++i) steps_[static_cast<size_t>(i)].Assign(steps.Items(i));
  SetChanged();
}

void TSequencerItem::SetChanged() noexcept {
  changed_.store(true, std::memory_order_release);
  if (sequencer_ != nullptr) sequencer_->anyChanged_.store(true, std::memory_order_release);
}

void TSequencerItem::SetTriggerState(uint8_t state) noexcept {
  triggerState_ = state;
  nextDue_ = kDueNow;
  if (sequencer_ != nullptr) sequencer_->Wake(index_);
}

void TSequencerItem::ResetLive() noexcept {
  ClearChanged();
  LiveSteps.Clear();
  NextSmoothTime = -1.0;
  SetLastStep(-1);
  triggerState_ = 0;
  nextDue_ = kDueNow;
  if (sequencer_ != nullptr) sequencer_->Wake(index_);
}

void TSequencerItem::ResetToDefaults() {
  active_.store(true, std::memory_order_relaxed);
  ccNumber_.store(0, std::memory_order_relaxed);
  channel_.store(1, std::memory_order_relaxed);
  order_.store(kOrderForward, std::memory_order_relaxed);
  rate_.store(6, std::memory_order_relaxed);
  rateType_.store(kNoteTypeNormal, std::memory_order_relaxed);
  smooth_.store(true, std::memory_order_relaxed);
  stepCount_.store(32, std::memory_order_relaxed);
  trigger_.store(kTriggerSyncToHost, std::memory_order_relaxed);
  for (auto& step : steps_) step.Reset();
}

void TSequencerItem::Assign(const TSequencerItem& other) noexcept {
  if (&other == this) return;
  active_.store(other.Active(), std::memory_order_relaxed);
  ccNumber_.store(other.CCNumber(), std::memory_order_relaxed);
  channel_.store(other.Channel(), std::memory_order_relaxed);
  order_.store(other.Order(), std::memory_order_relaxed);
  rate_.store(other.Rate(), std::memory_order_relaxed);
  rateType_.store(other.RateType(), std::memory_order_relaxed);
  smooth_.store(other.Smooth(), std::memory_order_relaxed);
  stepCount_.store(other.StepCount(), std::memory_order_relaxed);
  for (size_t i = 0; i < steps_.size(); ++i) steps_[i].Assign(other.steps_[i]);
  trigger_.store(other.Trigger(), std::memory_order_relaxed);
}

int32_t TSequencerItem::SafeStepCount() const noexcept {
  return std::clamp(StepCount(), 1, kStepCount);
}

double TSequencerItem::StepLength() const noexcept {
  return StepLengthBeats(Rate(), RateType(), sequencer_->TimeSigNumerator,
                         sequencer_->TimeSigDenominator);
}

float TSequencerItem::SpreadStepValue(double v, float range) noexcept {
  const int32_t base = RoundToInt(v);
  int32_t a = RoundToInt(range);
  if (static_cast<int64_t>(a) + base > 127) a = 127 - base;
  if (a > 0) v += sequencer_->Random.Range(0, a);
  if (!(v >= 0.0)) v = 0.0;  // NaN as well
  if (v > 127.0) v = 127.0;
  return static_cast<float>(v);
}

void TSequencerItem::BuildCycle(double x, int32_t a) noexcept {
  const double s = StepLength();
  BuildPass(FloorDiv(x, s), LiveSteps.Empty() ? x : LiveSteps.Last().Time + s, a);
}

void TSequencerItem::BuildPass(int64_t w, double t, int32_t a) noexcept {
  const int32_t n = SafeStepCount();
  const double s = StepLength();
  planStep_ = s;
  planGrid_ = StepLengthBeats(1, RateType(), 4, 4);
  TMidiSeqOrder order = Order();
  if ((order == kOrderEach2nd && n < 3) || (order == kOrderEach3rd && n < 4) ||
      (order == kOrderEach4th && n < 5))
    order = kOrderForward;

  const bool grid = Trigger() == kTriggerSyncToHost;
  const bool wasEmpty = LiveSteps.Empty();
  auto add = [&](int32_t i) {
    LiveSteps.AddStep(i, grid ? static_cast<double>(w) * s : t, StepValue(i), w);
    ++w;
    t += s;
  };

  const int32_t o = grid ? PositiveMod(w, n) : 0;
  switch (order) {
    case kOrderForward:
      for (int32_t i = o; i < n; ++i) add(i);
      break;
    case kOrderForwardPendulum:
      for (int32_t i = o; i < n; ++i) add(i);
      for (int32_t i = n - 1; i >= 0; --i) add(i);
      break;
    case kOrderBackward:
      for (int32_t i = n - 1 - o; i >= 0; --i) add(i);
      break;
    case kOrderBackwardPendulum:
      for (int32_t i = n - 1 - o; i >= 0; --i) add(i);
      for (int32_t i = 0; i < n; ++i) add(i);
      break;
    case kOrderEach2nd:
    case kOrderEach3rd:
    case kOrderEach4th: {
      const int32_t k = order - kOrderEach2nd + 2;
      if (grid) {
        // Adding k w times from 0, wrapping by n, is (w * k) mod n.
        int32_t i0 = a < 0 ? PositiveMod(w * k, n) : a + k - n;
        if (i0 < 0 || i0 >= n) i0 = PositiveMod(i0, n);
        for (int32_t i = i0; i < n; i += k) add(i);
      } else {
        for (int32_t r = 0; r < k; ++r)
          for (int32_t i = r; i < n; i += k) add(i);
      }
      break;
    }
    case kOrderRandom:
      for (int32_t j = o; j < n; ++j)
        add(static_cast<int32_t>(sequencer_->Random.Below(static_cast<uint32_t>(n))));
      break;
    case kOrderRandomUnique:
    default:
      shuffle_.Clear();
      for (int32_t i = 0; i < n; ++i) shuffle_.Add(i);
      shuffle_.Shuffle(sequencer_->Random);
      for (int32_t j = o; j < n; ++j) add(shuffle_[j]);
      break;
  }

  if (LiveSteps.Empty()) return;
  // A refill never moves the smoothing time back: only a fresh plan sets it.
  if (wasEmpty) NextSmoothTime = LiveSteps.First().Time;
  if (IsOneShot()) {
    const TLiveStepItem last = LiveSteps.Last();
    LiveSteps.AddStep(last.StepIndex, last.Time + s, last.Value, last.Slot + 1);
    PendingValue = LiveSteps.First().Value;
  } else if (Smooth() && LiveSteps.Count() == 1) {
    BuildPass(w, LiveSteps.Last().Time + s, LiveSteps.First().StepIndex);
  }
}

void TSequencerItem::Refill(const TLiveStepItem& f, double skipTo) noexcept {
  if (IsOneShot()) {  // the run is over
    ResetLive();
    return;
  }
  const double s = planStep_;
  // Every order repeats after 2N slots (pendulums after their aligned 2N-entry passes,
  // stride walks after N), so skipping whole periods changes nothing but random draws.
  const double period = 2.0 * SafeStepCount() * s;
  if (Trigger() == kTriggerSyncToHost) {
    int64_t w = f.Slot + 1;  // the slot after the last planned one, never a time divided again
    const double gap = std::floor((skipTo - static_cast<double>(w) * s) / period);
    if (gap > 0.0) w += static_cast<int64_t>(gap) * 2 * SafeStepCount();
    BuildPass(w, 0.0, f.StepIndex);
  } else {
    // Note-started runs continue at whole step lengths from their start.
    double t = f.Time + s;
    const double gap = std::floor((skipTo - t) / period);
    if (gap > 0.0) t += gap * period;
    BuildPass(FloorDiv(t, s), t, f.StepIndex);
  }
}

void TSequencerItem::UpdateNextDueEmpty() noexcept {
  if (!Active()) {
    nextDue_ = kDueNever;
  } else if (Trigger() == kTriggerSyncToHost) {
    nextDue_ = kDueNow;
  } else {
    const bool pending =
        triggerState_ == 1 || (triggerState_ == 2 && IsOneShot() && PendingValue > -1.0f);
    nextDue_ = pending ? kDueNow : kDueNever;
  }
}

// --- TSequencer -----------------------------------------------------------------------

TSequencer::TSequencer() {
  for (int32_t i = 0; i < kSequenceCount; ++i) {
    items_[static_cast<size_t>(i)].Attach(this, i);
    items_[static_cast<size_t>(i)].ResetToDefaults();
  }
}

TSequencerItem& TSequencer::Items(int32_t index) {
  if (index < 0 || index >= kSequenceCount) throw EListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

const TSequencerItem& TSequencer::Items(int32_t index) const {
  if (index < 0 || index >= kSequenceCount) throw EListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

void TSequencer::SetChangedOnAll() noexcept {
  for (auto& item : items_) item.SetChanged();
}

void TSequencer::ClearChanged() noexcept {
  for (auto& item : items_) item.ClearChanged();
}

void TSequencer::ResetAll() noexcept {
  CurrentStep.Init();
  LastPpqPos = -1.0;
  for (auto& item : items_) item.ResetLive();
}

void TSequencer::Stop() noexcept {
  ResetAll();
  HeldNotes.Clear();
  for (auto& item : items_) {
    item.SetTriggerState(0);
    item.PendingValue = -1.0f;
  }
}

void TSequencer::ResetAllToDefaults() {
  for (auto& item : items_) item.ResetToDefaults();
}

void TSequencer::NoteOn(int32_t note) noexcept {
  HeldNotes.AddNote(note);
  for (auto& item : items_) {
    switch (item.Trigger()) {
      case kTriggerNote:
      case kTriggerNoteOneShot:
        if (HeldNotes.Count() == 1) item.SetTriggerState(1);
        break;
      case kTriggerNoteRetrigger:
      case kTriggerNoteRetriggerOneShot:
        item.SetTriggerState(1);
        break;
      default:
        break;
    }
  }
}

void TSequencer::NoteOff(int32_t note) noexcept {
  HeldNotes.RemoveNote(note);
  if (HeldNotes.Count() != 0) return;
  for (auto& item : items_)
    if (IsNoteMode(item.Trigger())) item.SetTriggerState(2);
}

void TSequencer::SetEvent(const TSequencerItem& item, int32_t value, double time) noexcept {
  // Every event lies inside the block: one due before it goes out at its first frame,
  // one due exactly at its end at its last frame.
  double offset = (time - blockStart_) * samplesPerBeat_;
  if (!(offset >= 0.0)) offset = 0.0;
  if (offset > lastFrame_) offset = lastFrame_;
  CurrentStep.Channel = item.Channel();
  CurrentStep.CCNumber = item.CCNumber();
  CurrentStep.Value = value;
  CurrentStep.Offset = static_cast<int32_t>(offset + 0.5);  // half up: offset is not negative
}

bool TSequencer::ProcessDue(TSequencerItem& item) noexcept {
  CurrentStep.Init();
  item.loopDone_ = false;
  item.blockEvents_ = 0;
  if (item.Changed()) item.ResetLive();
  if (item.Smooth() && !item.LiveSteps.Empty() && item.NextSmoothTime < blockStart_) {
    // A smoothing time left behind by the host position (jumps, a late plan) catches up
    // to the first grid point at or after the block's start. A plan made in this block
    // starts where it starts.
    const double g = item.planGrid_;
    item.NextSmoothTime = FastCeil(blockStart_ / g - kGridEpsilon) * g;
  }
  bool event = false;
  if (item.Active()) {
    bool proceed = true;
    if (!IsNoteMode(item.Trigger())) {
      if (item.LiveSteps.Empty()) item.BuildCycle(blockEnd_, -1);
    } else {
      switch (item.triggerState_) {
        case 0:
          proceed = !item.LiveSteps.Empty();
          break;
        case 1:
          item.ResetLive();
          item.BuildCycle(blockEnd_, -1);
          break;
        default:
          if (item.LiveSteps.Empty()) {
            if (item.IsOneShot() && item.PendingValue > -1.0f) {
              SetEvent(item, RoundToInt(item.PendingValue), blockStart_);
              item.PendingValue = -1.0f;
              event = true;
            }
            proceed = false;
            item.loopDone_ = true;
          }
          break;
      }
    }
    item.smoothBlock_ = item.Smooth();
    if (proceed && !item.LiveSteps.Empty())
      event = item.smoothBlock_ ? ConsumeSmooth(item) : ConsumePlain(item, false);
  } else {
    item.loopDone_ = true;
  }
  item.UpdateNextDue();
  item.blockEvents_ += event ? 1 : 0;
  return event;
}

bool TSequencer::ContinueDue(TSequencerItem& item) noexcept {
  CurrentStep.Init();
  if (item.LiveSteps.Empty()) return false;
  if (item.blockEvents_ >= kMaxEventsPerBlock) {
    item.loopDone_ = true;
    return false;
  }
  const bool event = item.smoothBlock_ ? ConsumeSmooth(item) : ConsumePlain(item, true);
  item.UpdateNextDue();
  item.blockEvents_ += event ? 1 : 0;
  return event;
}

bool TSequencer::ConsumePlain(TSequencerItem& item, bool again) noexcept {
  if (item.triggerState_ == 2) {  // a released note stops the run at once
    item.ResetLive();
    return false;
  }
  const bool fast = item.planStep_ < blockLength_;
  if (again && fast) {
    // A fast sequence sent its earliest late entry first; the others it has passed go
    // unsent, or it would stay late for ever, one step per block.
    const int32_t sent = item.LastStep();
    while (!item.LiveSteps.Empty() && item.LiveSteps.First().Time < blockStart_) {
      const TLiveStepItem dropped = item.LiveSteps.First();
      item.LiveSteps.RemoveFirst();
      if (item.LiveSteps.Empty()) item.Refill(dropped, blockStart_);
    }
    item.SetLastStep(sent);
    if (item.LiveSteps.Empty()) return false;
  }
  const TLiveStepItem f = item.LiveSteps.First();
  if (blockEnd_ < f.Time) return false;  // not yet due; an entry due exactly at the end is due now
  SetEvent(item, static_cast<int32_t>(static_cast<double>(f.Value) + 0.5), f.Time);
  item.SetLastStep(f.StepIndex);
  item.LiveSteps.RemoveFirst();
  // A slow sequence catches up one late entry per block.
  if (!fast && f.Time < blockStart_) item.loopDone_ = true;
  if (item.LiveSteps.Empty()) item.Refill(f, TSequencerItem::kDueNow);
  return true;
}

bool TSequencer::ConsumeSmooth(TSequencerItem& item) noexcept {
  const double g = item.planGrid_;
  if (blockEnd_ < item.NextSmoothTime) return false;
  if (item.LiveSteps.Count() < 2) {  // cannot happen: planning keeps two points
    item.ResetLive();
    return false;
  }

  const TLiveStepItem p0 = item.LiveSteps.Items(0);
  const TLiveStepItem p1 = item.LiveSteps.Items(1);
  const double q = item.NextSmoothTime / g;
  const double n = FastFloor(q + kGridEpsilon);
  const double span = p1.Time - p0.Time;
  // The interpolation position stays within the segment, so no value overshoots it.
  const double fraction = span > 0.0 ? std::clamp((n * g - p0.Time) / span, 0.0, 1.0) : 0.0;
  double value =
      static_cast<double>(static_cast<int32_t>(p0.Value + (p1.Value - p0.Value) * fraction));
  if (value > 127.0) value = 127.0;
  const bool send = value >= 0.0;
  if (send)
    SetEvent(item, static_cast<int32_t>(value), item.NextSmoothTime);
  else
    item.loopDone_ = true;
  item.SetLastStep(p0.StepIndex);

  const double next = (FastRound(q) + 1.0) * g;
  if (item.NextSmoothTime < blockStart_) {
    // A late grid point of a plan made in this block: with more grid points in the
    // block, go on at the first one at or after its start.
    if (g < blockLength_) {
      item.NextSmoothTime = std::max(next, FastCeil(blockStart_ / g - kGridEpsilon) * g);
    } else {
      item.NextSmoothTime = next;
      item.loopDone_ = true;
    }
  } else {
    item.NextSmoothTime = next;
  }

  // A segment is done once the smoothing time or the block's end has reached its end;
  // a fast sequence may pass several per grid point.
  const bool fast = item.planStep_ < blockLength_;
  const double limit = std::min(item.NextSmoothTime, blockEnd_);
  while (item.LiveSteps.Count() >= 2 && item.LiveSteps.Items(1).Time <= limit) {
    item.LiveSteps.RemoveFirst();
    if (item.LiveSteps.Count() == 1)
      item.Refill(item.LiveSteps.First(), fast ? limit : TSequencerItem::kDueNow);
    if (!fast) break;
  }
  if (item.triggerState_ == 2) item.ResetLive();  // a released note stops after this value
  return send;
}

}  // namespace glimmerax
