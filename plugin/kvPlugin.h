// kvPlugin: the sequencer module. It ties the engine to the host: block processing
// (host time in, Control Changes out), incoming MIDI, the 72 parameters and their texts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "kvMidiNoteRateList.h"
#include "kvMidiNoteTypeList.h"
#include "kvMidiSeqOrderList.h"
#include "kvSeqTriggers.h"
#include "kvSequencer.h"
#include "kvVSTPluginBaseDM.h"

namespace glimmerax {

// The nine settings of a sequence, in parameter order.
enum TParameterKind : int32_t {
  kKindActive = 0,
  kKindSteps,
  kKindChannel,
  kKindCC,
  kKindRate,
  kKindRateType,
  kKindOrder,
  kKindTrigger,
  kKindSmooth,
  kKindCount
};

inline constexpr int32_t kParameterCount = kSequenceCount * kKindCount;  // 72

// Host positions, tempos and sample rates outside these bounds are not usable time.
inline constexpr double kMaxAbsPpqPos = 1.0e9;
inline constexpr double kMaxTempo = 100000.0;
inline constexpr int32_t kMaxTimeSigPart = 256;

// The sequence editor's side of the idle: what a selection, an "Active" change or the
// clock handed over since the last idle, whichever thread it came from. [GUI]
class ISequenceEditor {
 public:
  virtual ~ISequenceEditor() = default;
  // Shows the selected sequence: settings, buttons, steps; clears the playing step.
  virtual void SequenceSelected() = 0;
  virtual void UpdateSequenceButtons() = 0;
  // -1 clears the marker.
  virtual void ShowPlayingStep(int32_t stepNo) = 0;
};

class TVSTPlugin : public TVSTPluginBase {
 public:
  TVSTPlugin();
  ~TVSTPlugin() override;

  // [any] Fixed tables, read only after creation.
  TMidiNoteRateList NoteRates;
  TMidiNoteTypeList NoteTypes;
  TMidiSeqOrderList SeqOrders;
  TSeqTriggers SeqTriggers;
  // The sequences: settings and steps are atomics any thread may touch; the clock and
  // plans are the processing thread's (see kvSequencer.h).
  TSequencer Sequencer;

  // [any]
  int32_t SelectedSequence() const noexcept {
    return selectedSequence_.load(std::memory_order_acquire);
  }
  // [any] Makes a sequence the editor's current one; an open editor shows it at its next
  // idle, or at once when it made the choice itself (TakeSelectionChange).
  void SelectSequence(int32_t index);
  // [GUI] Whether a selection is waiting to be shown; clears the request.
  bool TakeSelectionChange() noexcept { return selectionChanged_.exchange(false); }

  // [any] A sequence's title ("Sequence #1" ... by default), read and replaced whole.
  std::string SequenceTitle(int32_t index) const;
  void SetSequenceTitle(int32_t index, std::string title);

  // [any] -2 nothing new, -1 no step, 0..63 the step for the editor to highlight.
  int32_t PendingStepNo() const noexcept { return pendingStepNo_.load(std::memory_order_acquire); }

  // [processing, or before processing starts] Reseeds the module's random source.
  void Seed(uint64_t seed) noexcept { Sequencer.Random.Seed(seed); }

  // [any]
  void InitState() override;
  std::string GetValueName(std::string_view kind, int32_t tag) const override;

  // Change handlers, one per kind, shared by the eight sequences. [any]
  void Seq1Active_ParameterChange(int32_t index, float value);
  void Seq1Steps_ParameterChange(int32_t index, float value);
  void Seq1Channel_Change(int32_t index, float value);
  void Seq1CC_ParameterChange(int32_t index, float value);
  void Seq1Rate_ParameterChange(int32_t index, float value);
  void Seq1RateType_ParameterChange(int32_t index, float value);
  void Seq1Order_ParameterChange(int32_t index, float value);
  void Seq1Trigger_ParameterChange(int32_t index, float value);
  void Seq1Smooth_ParameterChange(int32_t index, float value);

  // Display handlers. [any]
  std::string Seq1Active_ParameterDisplay(int32_t index) const;
  std::string Seq1Steps_ParameterDisplay(int32_t index) const;
  std::string Seq1Channel_Display(int32_t index) const;
  std::string Seq1CC_ParameterDisplay(int32_t index) const;
  std::string Seq1Rate_ParameterDisplay(int32_t index) const;
  std::string Seq1RateType_ParameterDisplay(int32_t index) const;
  std::string Seq1Order_ParameterDisplay(int32_t index) const;
  std::string Seq1Trigger_ParameterDisplay(int32_t index) const;
  std::string Seq1Smooth_ParameterDisplay(int32_t index) const;

 protected:
  void DeclareParameterValues() override;
  void CaptureState(TStateImage& image) const override;
  void ApplyState(const TStateImage& image) override;
  void VSTModuleProcessMidi(const TVstMidiEvent& event) noexcept override;
  void VSTModuleProcess32Replacing(float* const* outputs, int32_t numOutputs,
                                   int32_t frames) noexcept override;
  void VSTModuleSampleRateChange(float rate) override;
  void VSTModuleEditIdle() override;
  void ParameterChange(int32_t index, float value) override;
  std::string ParameterDisplay(int32_t index) const override;

 private:
  using TTitles = std::array<std::string, kSequenceCount>;
  void DeclareParameters();
  struct TKindRow;
  static const TKindRow kKindRows[kKindCount];
  const TKindRow& KindRow(int32_t index) const;
  static std::string ParameterNameOf(int32_t sequence, int32_t kind);
  // Stores the value (clamped into Min..Max for the clamped kinds, NaN as Min) and
  // returns the sequence to apply it to.
  TSequencerItem& StoreValue(int32_t index, float& value);
  int32_t RoundedValue(int32_t index) const;
  void QueueControlChange(int32_t channel, int32_t cc, int32_t value, int32_t delta) noexcept;
  // Reads the host's time into the sequencer; true when the transport plays.
  bool ReadTimeInfo() noexcept;
  void QueueTeachControlChange(int32_t cc) noexcept;

  static TTitles DefaultTitles();
  TSnapshot<TTitles> titles_{DefaultTitles()};
  std::atomic<int32_t> selectedSequence_{0};
  std::atomic<int32_t> pendingStepNo_{-2};
  std::atomic<bool> selectionChanged_{false};
  std::atomic<bool> activeChanged_{false};
};

}  // namespace glimmerax
