// kvSequencer: the eight step sequences, their step records and the step clock that
// turns host time into Control Changes, every entry due inside a block at its own offset.
//
// Threads: settings, step records, Changed and LastStep are atomics that any thread may
// write; the live state (plan, smoothing time, trigger state, pending one-shot value)
// and the clock values belong to the processing thread alone.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kvIntList.h"
#include "kvMidiNoteList.h"
#include "kvMidiNoteRateList.h"
#include "kvMidiNoteTypeList.h"
#include "kvMidiSeqOrderList.h"
#include "kvRandom.h"
#include "kvSeqTriggers.h"

namespace glimmerax {

inline constexpr int32_t kSequenceCount = 8;
inline constexpr int32_t kStepCount = 64;

// Step order codes.
enum : TMidiSeqOrder {
  kOrderForward = 0,
  kOrderForwardPendulum = 1,
  kOrderBackward = 2,
  kOrderBackwardPendulum = 3,
  kOrderEach2nd = 4,
  kOrderEach3rd = 5,
  kOrderEach4th = 6,
  kOrderRandom = 7,
  kOrderRandomUnique = 8,
};

// Trigger codes.
enum : TSeqTrigger {
  kTriggerSyncToHost = 0,
  kTriggerNote = 1,
  kTriggerNoteOneShot = 2,
  kTriggerNoteRetrigger = 3,
  kTriggerNoteRetriggerOneShot = 4,
};

// Rate type codes.
enum : TMidiNoteType { kNoteTypeTriplet = 0, kNoteTypeNormal = 1, kNoteTypeDotted = 2 };

// --- shared numeric functions -------------------------------------------------------

double NoteRateBeats(TMidiNoteRate code, int32_t numerator, int32_t denominator) noexcept;
double NoteTypeFactor(TMidiNoteType code) noexcept;
double StepLengthBeats(TMidiNoteRate rate, TMidiNoteType type, int32_t numerator,
                       int32_t denominator) noexcept;
inline double BeatsToSamples(double beats, double tempo, double sampleRate) noexcept {
  return beats * (sampleRate / (tempo / 60.0));
}
inline double SamplesToBeats(double samples, double tempo, double sampleRate) noexcept {
  return samples / (sampleRate / (tempo / 60.0));
}

// --- step records ---------------------------------------------------------------------

// One step. Its fields are atomics because the editor writes them while the clock reads.
class TCCStepItem {
 public:
  TCCStepItem() = default;
  TCCStepItem(const TCCStepItem& other) noexcept { Assign(other); }
  TCCStepItem& operator=(const TCCStepItem& other) noexcept {
    Assign(other);
    return *this;
  }
  void Assign(const TCCStepItem& other) noexcept {
    SetStepFlag(other.StepFlag());
    SetRandomRange(other.RandomRange());
    SetValue(other.Value());
  }
  void Reset() noexcept {
    SetStepFlag(true);
    SetRandomRange(0.0f);
    SetValue(63.0f);
  }

  bool StepFlag() const noexcept { return stepFlag_.load(std::memory_order_relaxed); }
  float RandomRange() const noexcept { return randomRange_.load(std::memory_order_relaxed); }
  float Value() const noexcept { return value_.load(std::memory_order_relaxed); }
  void SetStepFlag(bool v) noexcept { stepFlag_.store(v, std::memory_order_relaxed); }
  void SetRandomRange(float v) noexcept { randomRange_.store(v, std::memory_order_relaxed); }
  void SetValue(float v) noexcept { value_.store(v, std::memory_order_relaxed); }

 private:
  std::atomic<bool> stepFlag_{true};
  std::atomic<float> randomRange_{0.0f};
  std::atomic<float> value_{63.0f};
};

// An owned, growable list of step records (the editor's working copy). A sequence's own
// steps live in a fixed array instead (TSequencerItem::Steps).
class TCCStepList {
 public:
  TCCStepItem& Add();
  TCCStepItem& Insert(int32_t index);
  void Delete(int32_t index);
  void Clear() noexcept { items_.clear(); }
  TCCStepItem& Items(int32_t index);
  const TCCStepItem& Items(int32_t index) const;
  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  void Assign(const TCCStepList& other);

 private:
  std::vector<TCCStepItem> items_;
};

// --- clock records --------------------------------------------------------------------

struct TCurrentStep {
  int32_t CCNumber = -1;
  int32_t Channel = 1;
  int32_t Offset = 0;
  int32_t Value = -1;
  void Init() noexcept { *this = TCurrentStep{}; }
};

struct TLiveStepItem {
  double Time = -1.0;
  int64_t Slot = 0;  // the song's step slot of a grid entry (Time = Slot x step length)
  int32_t StepIndex = -1;
  float Value = -1.0f;
};

// The live plan in time order: a fixed ring, so planning and consuming never allocate.
class TLiveStepList {
 public:
  // A plan is refilled only once it is down to one entry, so it holds at most that entry,
  // a pass of 2 x 64 and a hold point; a power of two keeps the ring's wrap a mask.
  static constexpr int32_t kCapacity = 256;
  static_assert(kCapacity >= 2 * kStepCount + 2 && (kCapacity & (kCapacity - 1)) == 0);

  void AddStep(int32_t stepIndex, double time, float value, int64_t slot = 0) noexcept {
    if (count_ >= kCapacity) return;  // cannot happen: see kCapacity
    items_[static_cast<size_t>((head_ + count_) & (kCapacity - 1))] =
        TLiveStepItem{time, slot, stepIndex, value};
    ++count_;
  }
  void Clear() noexcept { head_ = count_ = 0; }
  void RemoveFirst() noexcept {
    if (count_ == 0) return;
    head_ = (head_ + 1) & (kCapacity - 1);
    --count_;
  }
  int32_t Count() const noexcept { return count_; }
  bool Empty() const noexcept { return count_ == 0; }
  const TLiveStepItem& Items(int32_t index) const noexcept {
    return items_[static_cast<size_t>((head_ + index) & (kCapacity - 1))];
  }
  const TLiveStepItem& First() const noexcept { return Items(0); }
  const TLiveStepItem& Last() const noexcept { return Items(count_ - 1); }

 private:
  std::array<TLiveStepItem, kCapacity> items_{};
  int32_t head_ = 0;
  int32_t count_ = 0;
};

class TSequencer;

// --- one sequence ---------------------------------------------------------------------

class TSequencerItem {
 public:
  TSequencerItem() = default;
  TSequencerItem(const TSequencerItem&) = delete;
  TSequencerItem& operator=(const TSequencerItem&) = delete;

  void Attach(TSequencer* owner, int32_t index);
  int32_t Index() const noexcept { return index_; }
  TSequencer& Sequencer() const noexcept { return *sequencer_; }

  // Settings: setters store and raise Changed when the value differs. [any thread]
  bool Active() const noexcept { return active_.load(std::memory_order_relaxed); }
  int32_t CCNumber() const noexcept { return ccNumber_.load(std::memory_order_relaxed); }
  int32_t Channel() const noexcept { return channel_.load(std::memory_order_relaxed); }
  TMidiSeqOrder Order() const noexcept { return order_.load(std::memory_order_relaxed); }
  TMidiNoteRate Rate() const noexcept { return rate_.load(std::memory_order_relaxed); }
  TMidiNoteType RateType() const noexcept { return rateType_.load(std::memory_order_relaxed); }
  bool Smooth() const noexcept { return smooth_.load(std::memory_order_relaxed); }
  int32_t StepCount() const noexcept { return stepCount_.load(std::memory_order_relaxed); }
  TSeqTrigger Trigger() const noexcept { return trigger_.load(std::memory_order_relaxed); }
  bool Changed() const noexcept { return changed_.load(std::memory_order_acquire); }

  void SetActive(bool value) noexcept;
  void SetOrder(TMidiSeqOrder value) noexcept;
  void SetRate(TMidiNoteRate value) noexcept;
  void SetRateType(TMidiNoteType value) noexcept;
  void SetSmooth(bool value) noexcept;
  void SetStepCount(int32_t value) noexcept;
  void SetTrigger(TSeqTrigger value) noexcept;
  // Take effect with the next event; they do not touch the plan.
  void SetCCNumber(int32_t value) noexcept { ccNumber_.store(value, std::memory_order_relaxed); }
  void SetChannel(int32_t value) noexcept { channel_.store(value, std::memory_order_relaxed); }
  void SetChanged() noexcept;
  void ClearChanged() noexcept { changed_.store(false, std::memory_order_release); }

  // The 64 step records; the array itself never moves.
  std::array<TCCStepItem, kStepCount>& Steps() noexcept { return steps_; }
  const std::array<TCCStepItem, kStepCount>& Steps() const noexcept { return steps_; }
  // Copies the first 64 records of the list (fewer when it is shorter), then sets Changed.
  void SetStepValues(const TCCStepList& steps) noexcept;

  // The step most recently sent; -1 none. [written by the clock, read by the editor]
  int32_t LastStep() const noexcept { return lastStep_.load(std::memory_order_relaxed); }

  // Live state. [processing thread]
  TLiveStepList LiveSteps;
  double NextSmoothTime = -1.0;
  float PendingValue = -1.0f;
  // 0 idle, 1 start requested, 2 release requested.
  uint8_t TriggerState() const noexcept { return triggerState_; }
  void SetTriggerState(uint8_t state) noexcept;

  void ResetLive() noexcept;
  void ResetToDefaults();
  void Assign(const TSequencerItem& other) noexcept;

  double StepLength() const noexcept;
  // The value to plan for a step, with its random spread drawn now. [processing thread]
  float StepValue(int32_t stepIndex) noexcept {
    const TCCStepItem& step = steps_[static_cast<size_t>(std::clamp(stepIndex, 0, kStepCount - 1))];
    const float range = step.RandomRange();
    if (range > 0.0f) return SpreadStepValue(step.Value(), range);
    const float v = step.Value();
    if (!(v >= 0.0f)) return 0.0f;  // NaN as well
    return v > 127.0f ? 127.0f : v;
  }
  // Appends one pass of the step order starting at x; a is the continuation step or -1.
  void BuildCycle(double x, int32_t a) noexcept;

  bool IsOneShot() const noexcept {
    const TSeqTrigger t = Trigger();
    return t == kTriggerNoteOneShot || t == kTriggerNoteRetriggerOneShot;
  }

 private:
  friend class TSequencer;
  template <typename T, typename V>
  void SetSetting(std::atomic<T>& field, V value) noexcept;
  static constexpr double kDueNow = -std::numeric_limits<double>::infinity();
  static constexpr double kDueNever = std::numeric_limits<double>::infinity();

  void SetLastStep(int32_t v) noexcept { lastStep_.store(v, std::memory_order_relaxed); }
  int32_t SafeStepCount() const noexcept;
  // One pass from grid slot w (grid placement) or time t (chained placement).
  void BuildPass(int64_t w, double t, int32_t a) noexcept;
  // Refills an emptied plan (or one down to its last entry) after entry f, as a consumed
  // entry does. Entries before skipTo are known to be passed: whole periods of the order
  // (2N slots) are skipped over, so that catching up after a jump stays bounded.
  void Refill(const TLiveStepItem& f, double skipTo) noexcept;
  // What the next block must reach before this sequence has anything to do.
  void UpdateNextDue() noexcept {
    if (!LiveSteps.Empty())
      nextDue_ = Smooth() ? NextSmoothTime : LiveSteps.First().Time;
    else
      UpdateNextDueEmpty();
  }
  void UpdateNextDueEmpty() noexcept;
  float SpreadStepValue(double value, float range) noexcept;

  // Clock state. [processing thread]
  uint8_t triggerState_ = 0;
  double nextDue_ = kDueNow;
  double planStep_ = 1.0;      // the step length the plan was made with
  double planGrid_ = 0.03125;  // the smoothing grid of the plan's rate type
  bool loopDone_ = false;      // no further event from this sequence in the current block
  bool smoothBlock_ = false;   // the current block consumes the plan as smoothed
  int32_t blockEvents_ = 0;

  TSequencer* sequencer_ = nullptr;
  int32_t index_ = 0;

  std::atomic<bool> active_{true};
  std::atomic<int32_t> ccNumber_{0};
  std::atomic<int32_t> channel_{1};
  std::atomic<bool> changed_{false};
  std::atomic<TMidiSeqOrder> order_{0};
  std::atomic<TMidiNoteRate> rate_{6};
  std::atomic<TMidiNoteType> rateType_{1};
  std::atomic<bool> smooth_{true};
  std::atomic<int32_t> stepCount_{32};
  std::atomic<TSeqTrigger> trigger_{0};
  std::atomic<int32_t> lastStep_{-1};
  std::array<TCCStepItem, kStepCount> steps_{};
  TkvIntList shuffle_;
};

// --- the eight sequences with the host clock -----------------------------------------

class TSequencer {
 public:
  TSequencer();
  TSequencer(const TSequencer&) = delete;
  TSequencer& operator=(const TSequencer&) = delete;

  TSequencerItem& Items(int32_t index);
  const TSequencerItem& Items(int32_t index) const;
  // The step sequence k (0..7) sent last. [any]
  int32_t LastStep(int32_t k) const noexcept {
    return items_[static_cast<uint32_t>(k) % kSequenceCount].LastStep();
  }
  static constexpr int32_t Count() noexcept { return kSequenceCount; }

  // Clock values. [processing thread, except SampleRate]
  TCurrentStep CurrentStep;
  TMidiNoteList HeldNotes;
  double PpqPos = 0.0;
  double LastPpqPos = -1.0;
  double Tempo = 120.0;
  int32_t TimeSigDenominator = 4;
  int32_t TimeSigNumerator = 4;
  bool Playing = false;

  double SampleRate() const noexcept { return sampleRate_.load(std::memory_order_relaxed); }
  void SetSampleRate(double rate) noexcept { sampleRate_.store(rate, std::memory_order_relaxed); }

  // Each block hands these over; only a change replans.
  void SetTempo(double tempo) noexcept {
    if (Tempo == tempo) return;
    Tempo = tempo;
    SetChangedOnAll();
  }
  void SetTimeSigNumerator(int32_t value) noexcept {
    if (TimeSigNumerator == value) return;
    TimeSigNumerator = value;
    SetChangedOnAll();
  }
  void SetTimeSigDenominator(int32_t value) noexcept {
    if (TimeSigDenominator == value) return;
    TimeSigDenominator = value;
    SetChangedOnAll();
  }
  void ClearChanged() noexcept;
  void SetChangedOnAll() noexcept;
  void ResetAll() noexcept;
  void Stop() noexcept;
  void ResetAllToDefaults();

  // Takes over PpqPos, Tempo and the sample rate for a block of the given frames.
  void BeginBlock(int32_t frames) noexcept {
    const double rate = SampleRate();
    if (frames != frames_ || Tempo != blockTempo_ || rate != blockRate_) {
      frames_ = frames;
      blockTempo_ = Tempo;
      blockRate_ = rate;
      // The arithmetic of BeatsToSamples and SamplesToBeats, done once per block shape.
      samplesPerBeat_ = rate / (Tempo / 60.0);
      blockLength_ = static_cast<double>(frames) / samplesPerBeat_;
      lastFrame_ = frames > 0 ? static_cast<double>(frames - 1) : 0.0;
    }
    blockStart_ = PpqPos;
    blockEnd_ = PpqPos + blockLength_;
    LastPpqPos = PpqPos;
  }
  // True when no sequence has anything to do in the block begun last: no setting changed
  // and nothing falls due before its end. The common block costs this one test.
  bool Idle() const noexcept {
    return blockEnd_ < nextDue_ && !anyChanged_.load(std::memory_order_acquire);
  }
  // Before a block's calls of ProcessSequence: the sequences that may have work, bit k
  // for sequence k (all of them after a setting changed). After the calls, FinishBlock.
  uint32_t BeginSequences() noexcept {
    if (anyChanged_.exchange(false, std::memory_order_acq_rel)) return kAllSequences;
    return liveMask_;
  }
  void FinishBlock(uint32_t visited) noexcept {
    // Sequences outside the visited set wait for ever: they do not count.
    double due = TSequencerItem::kDueNever;
    uint32_t live = 0;
    for (; visited != 0; visited &= visited - 1) {
      const auto k = static_cast<uint32_t>(std::countr_zero(visited));
      const double d = items_[k].nextDue_;
      if (d < due) due = d;
      if (d != TSequencerItem::kDueNever) live |= 1u << k;
    }
    nextDue_ = due;
    liveMask_ = live;
  }
  static constexpr uint32_t kAllSequences = (1u << kSequenceCount) - 1;
  // The first call for sequence k in the block begun last: the block's start-of-block
  // work, then the first event due; true when CurrentStep holds an event to send.
  bool ProcessSequence(int32_t k) noexcept {
    TSequencerItem& item = Item(k);
    // The common case: nothing changed and nothing is due before the block ends.
    if (!item.Changed() && blockEnd_ < item.nextDue_) {
      CurrentStep.Value = -1;
      return false;
    }
    return ProcessDue(item);
  }
  // The next event of sequence k due inside the same block; call while it returns true.
  bool ContinueSequence(int32_t k) noexcept {
    TSequencerItem& item = Item(k);
    if (item.loopDone_ || blockEnd_ < item.nextDue_) {
      CurrentStep.Value = -1;
      return false;
    }
    return ContinueDue(item);
  }
  // A block of one call: BeginBlock, then the first event of sequence k.
  bool ProcessSequence(int32_t k, int32_t frames) noexcept {
    BeginBlock(frames);
    return ProcessSequence(k);
  }
  void NoteOn(int32_t note) noexcept;
  void NoteOff(int32_t note) noexcept;

  // The module's random source. [processing thread]
  TRandom Random;

  // At most this many events per sequence and block: beyond it the output queue
  // overwrites its last event anyway, and absurd host rates cannot make a block's work
  // unbounded. What is left over is late in the next block.
  static constexpr int32_t kMaxEventsPerBlock = 1024;

 private:
  TSequencerItem& Item(int32_t k) noexcept {
    return items_[static_cast<size_t>(static_cast<uint32_t>(k) % kSequenceCount)];
  }
  bool ProcessDue(TSequencerItem& item) noexcept;
  bool ContinueDue(TSequencerItem& item) noexcept;
  bool ConsumePlain(TSequencerItem& item, bool again) noexcept;
  bool ConsumeSmooth(TSequencerItem& item) noexcept;
  void SetEvent(const TSequencerItem& item, int32_t value, double time) noexcept;
  friend class TSequencerItem;
  void Wake(int32_t k) noexcept {
    nextDue_ = TSequencerItem::kDueNow;
    liveMask_ |= 1u << (static_cast<uint32_t>(k) % kSequenceCount);
  }

  std::array<TSequencerItem, kSequenceCount> items_;
  // Raised by every setting change, on any thread; cleared by the block that reads it,
  // before it reads the sequences' own flags.
  std::atomic<bool> anyChanged_{true};
  double nextDue_ = TSequencerItem::kDueNow;  // the earliest of the sequences' next dues
  uint32_t liveMask_ = kAllSequences;         // the sequences that are not waiting for ever
  std::atomic<double> sampleRate_{44100.0};
  // The current block. [processing thread]
  int32_t frames_ = -1;
  double blockTempo_ = 0.0;
  double blockRate_ = 0.0;
  double blockStart_ = 0.0;   // B, the host position
  double blockLength_ = 0.0;  // L, in beats
  double blockEnd_ = 0.0;     // E = B + L
  double samplesPerBeat_ = 0.0;
  double lastFrame_ = 0.0;  // the block's last frame, where events due at E go
};

}  // namespace glimmerax
