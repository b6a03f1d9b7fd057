/*
 * Implements the step sequencer plugin. Its parameters are declared from kKindRows, one per row
 * for each sequence. Each change or display call is dispatched through the row's member pointers,
 * and StoreValue first records the value and picks the sequence. CaptureState and ApplyState move
 * settings, steps, titles and the selection between the plugin and a TStateImage. The processing
 * callback reads host time, clocks the sequences and queues their controller messages, while
 * atomic flags and pendingStepNo_ carry changes to VSTModuleEditIdle on the GUI thread.
 */
#include "kvPlugin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "kvCommon.h"

namespace glimmerax {

namespace {

// Comparisons that NaN and infinities fail as well.
bool UsableTime(const TVstTimeInfo& t) noexcept {
  // A tempo of 0 or below is rejected, while a negative position within the bound is accepted.
  return t.Tempo > 0.0 && t.Tempo <= kMaxTempo && t.PpqPos >= -kMaxAbsPpqPos &&
         t.PpqPos <= kMaxAbsPpqPos;
}

bool UsableTimeSigPart(int32_t v) noexcept {
  // This accepts 1..kMaxTimeSigPart. A value of 0 wraps to the largest unsigned number and fails,
  // as every negative value does, and 1 gives 0, which passes.
  return static_cast<uint32_t>(v) - 1u < static_cast<uint32_t>(kMaxTimeSigPart);
}

}  // namespace

// Everything that differs between the nine kinds of sequence setting, in parameter order.
struct TVSTPlugin::TKindRow {
  const char* Suffix;      // after "SeqN" in the display name
  const char* ShortLabel;  // '#' stands for the sequence number
  // The declared range, also truncated to MinInteger and MaxInteger.
  float Min;
  float Max;
  float Default;             // for the first sequence
  float DefaultPerSequence;  // added for each further sequence
  float DefaultOthers;       // NaN: Default + DefaultPerSequence * sequence
  // Settings that address steps, channels and controllers never leave their range, even
  // when a stored state hands over a value outside it.
  bool Clamp;
  // Applies a host value to the parameter at index.
  void (TVSTPlugin::*Change)(int32_t index, float value);
  // Formats the current value of the parameter at index for the host.
  std::string (TVSTPlugin::*Display)(int32_t index) const;
};

namespace {
// Marks rows whose later sequences follow the Default formula, as tested with isnan.
constexpr float kNoOther = std::numeric_limits<float>::quiet_NaN();
}  // namespace

// For Active, DefaultOthers is 0, so only the first sequence starts on. For CC, the default rises
// by 1 per sequence, so the third sequence defaults to 22.
const TVSTPlugin::TKindRow TVSTPlugin::kKindRows[kKindCount] = {
    {" Active", "Active_", 0, 1, 1, 0, 0, true, &TVSTPlugin::Seq1Active_ParameterChange,
     &TVSTPlugin::Seq1Active_ParameterDisplay},
    {" Steps", "Seq# St", 1, 64, 32, 0, kNoOther, true, &TVSTPlugin::Seq1Steps_ParameterChange,
     &TVSTPlugin::Seq1Steps_ParameterDisplay},
    {" Channel", "Seq # C", 1, 16, 1, 0, kNoOther, true, &TVSTPlugin::Seq1Channel_Change,
     &TVSTPlugin::Seq1Channel_Display},
    {" CC#", "Seq# CC", 0, 127, 20, 1, kNoOther, true, &TVSTPlugin::Seq1CC_ParameterChange,
     &TVSTPlugin::Seq1CC_ParameterDisplay},
    {" Rate", "Seq# Ra", 0, 12, 5, 0, kNoOther, false, &TVSTPlugin::Seq1Rate_ParameterChange,
     &TVSTPlugin::Seq1Rate_ParameterDisplay},
    {" Rate Type", "Seq# Ty", 0, 2, 1, 0, kNoOther, false,
     &TVSTPlugin::Seq1RateType_ParameterChange, &TVSTPlugin::Seq1RateType_ParameterDisplay},
    {" Order", "Seq# Or", 0, 8, 0, 0, kNoOther, false, &TVSTPlugin::Seq1Order_ParameterChange,
     &TVSTPlugin::Seq1Order_ParameterDisplay},
    {" Trigger", "Seq# Tr", 0, 4, 0, 0, kNoOther, false, &TVSTPlugin::Seq1Trigger_ParameterChange,
     &TVSTPlugin::Seq1Trigger_ParameterDisplay},
    {" Smooth", "Seq# Sm", 0, 1, 1, 0, kNoOther, true, &TVSTPlugin::Seq1Smooth_ParameterChange,
     &TVSTPlugin::Seq1Smooth_ParameterDisplay},
};

const TVSTPlugin::TKindRow& TVSTPlugin::KindRow(int32_t index) const {
  const int32_t kind = ParameterProperties(index).Kind;
  // Kind is clamped, so an out-of-range Kind still picks a row instead of reading past the table.
  return kKindRows[std::clamp(kind, 0, kKindCount - 1)];
}

std::string TVSTPlugin::ParameterNameOf(int32_t sequence, int32_t kind) {
  // sequence is zero-based while names are one-based, so sequence 0 with kind 1 gives "Seq1
  // Steps".
  return "Seq" + IntToSignedText(sequence + 1, false) + kKindRows[kind].Suffix;
}

TVSTPlugin::TVSTPlugin() {
  SetIdentity("1.17", "Glimmerax User Guide.pdf");
  // -2 means no step is waiting for the idle, and -1 means stopped (see VSTModuleEditIdle).
  pendingStepNo_.store(-2);
  selectedSequence_.store(0);
  // Random choices differ from one run of the host to the next.
  Sequencer.Random.Seed((static_cast<uint64_t>(std::random_device{}()) << 32) ^
                        std::random_device{}());
  DeclareParameters();
  BaseCreate();
}

TVSTPlugin::~TVSTPlugin() = default;

// --- parameters ---------------------------------------------------------------------------

void TVSTPlugin::DeclareParameters() {
  // Indices run sequence-major as seq * kKindCount + kind, which CaptureState relies on.
  for (int32_t seq = 0; seq < kSequenceCount; ++seq) {
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
      const TKindRow& row = kKindRows[kind];
      TParameterProperties p;
      p.DisplayName = ParameterNameOf(seq, kind);
      // Every '#' becomes the sequence number, so "Seq# St" for the third sequence becomes "Seq3
      // St".
      for (const char* c = row.ShortLabel; *c != '\0'; ++c) {
        if (*c == '#')
          p.ShortLabel.append(IntToSignedText(seq + 1, false));
        else
          p.ShortLabel.push_back(*c);
      }
      p.Min = row.Min;
      p.Max = row.Max;
      p.MinInteger = static_cast<int32_t>(p.Min);
      p.MaxInteger = static_cast<int32_t>(p.Max);
      p.Kind = kind;
      DeclareParameter(std::move(p));
    }
  }
}

void TVSTPlugin::DeclareParameterValues() {
  for (int32_t seq = 0; seq < kSequenceCount; ++seq) {
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
      const TKindRow& row = kKindRows[kind];
      // The first sequence always uses Default. The third sequence's CC is 20 + 1 * 2 = 22, and a
      // later sequence's Active is 0.
      const float value = seq > 0 && !std::isnan(row.DefaultOthers)
                              ? row.DefaultOthers
                              : row.Default + row.DefaultPerSequence * static_cast<float>(seq);
      ParameterValues.Add(ParameterNameOf(seq, kind), value, seq);
    }
  }
}

void TVSTPlugin::ParameterChange(int32_t index, float value) {
  (this->*KindRow(index).Change)(index, value);
}

std::string TVSTPlugin::ParameterDisplay(int32_t index) const {
  return (this->*KindRow(index).Display)(index);
}

TSequencerItem& TVSTPlugin::StoreValue(int32_t index, float& value) {
  TVSTParameterValue& entry = ParameterValues.Items(index);
  const TParameterProperties& p = ParameterProperties(index);
  // NaN becomes Min first, because std::clamp would pass NaN through unchanged.
  if (std::isnan(value)) value = p.Min;
  // Rows without Clamp keep an out-of-range value, so a Rate of 20 is stored as given.
  if (KindRow(index).Clamp) value = std::clamp(value, p.Min, p.Max);
  entry.SetValue(value);
  // The group is clamped, so a stray group never indexes outside the sequencer.
  return Sequencer.Items(std::clamp(entry.Group, 0, kSequenceCount - 1));
}

void TVSTPlugin::Seq1Active_ParameterChange(int32_t index, float value) {
  // Any value that rounds to a non-zero number turns the sequence on.
  StoreValue(index, value).SetActive(RoundToInt(value) != 0);
  // The sequence buttons show which sequences play; the editor marks them at its idle.
  activeChanged_.store(true, std::memory_order_release);
  RequestIdle();
}

void TVSTPlugin::Seq1Steps_ParameterChange(int32_t index, float value) {
  StoreValue(index, value).SetStepCount(RoundToInt(value));
}

void TVSTPlugin::Seq1Channel_Change(int32_t index, float value) {
  StoreValue(index, value).SetChannel(RoundToInt(value));
}

void TVSTPlugin::Seq1CC_ParameterChange(int32_t index, float value) {
  StoreValue(index, value).SetCCNumber(RoundToInt(value));
}

void TVSTPlugin::Seq1Rate_ParameterChange(int32_t index, float value) {
  TSequencerItem& item = StoreValue(index, value);
  // The value is rounded to a tag, the tag is looked up in the table, and the entry found is
  // handed to the sequence.
  item.SetRate(NoteRates.NoteRate(NoteRates.FindByTag(RoundToInt(value))));
}

void TVSTPlugin::Seq1RateType_ParameterChange(int32_t index, float value) {
  TSequencerItem& item = StoreValue(index, value);
  item.SetRateType(NoteTypes.NoteType(NoteTypes.FindByTag(RoundToInt(value))));
}

void TVSTPlugin::Seq1Order_ParameterChange(int32_t index, float value) {
  TSequencerItem& item = StoreValue(index, value);
  item.SetOrder(SeqOrders.SeqOrder(SeqOrders.FindByTag(RoundToInt(value))));
}

void TVSTPlugin::Seq1Trigger_ParameterChange(int32_t index, float value) {
  TSequencerItem& item = StoreValue(index, value);
  item.SetTrigger(SeqTriggers.SeqTrigger(SeqTriggers.FindByTag(RoundToInt(value))));
}

void TVSTPlugin::Seq1Smooth_ParameterChange(int32_t index, float value) {
  StoreValue(index, value).SetSmooth(RoundToInt(value) != 0);
}

int32_t TVSTPlugin::RoundedValue(int32_t index) const {
  return RoundToInt(ParameterValues.Items(index).Value());
}

std::string TVSTPlugin::Seq1Active_ParameterDisplay(int32_t index) const {
  return RoundedValue(index) == 0 ? "Off" : "On";
}
std::string TVSTPlugin::Seq1Steps_ParameterDisplay(int32_t index) const {
  return IntToSignedText(RoundedValue(index), false);
}
std::string TVSTPlugin::Seq1Channel_Display(int32_t index) const {
  return IntToSignedText(RoundedValue(index), false);
}
std::string TVSTPlugin::Seq1CC_ParameterDisplay(int32_t index) const {
  return IntToSignedText(RoundedValue(index), false);
}
std::string TVSTPlugin::Seq1Rate_ParameterDisplay(int32_t index) const {
  return GetValueName("Rate", RoundedValue(index));
}
std::string TVSTPlugin::Seq1RateType_ParameterDisplay(int32_t index) const {
  return GetValueName("Rate Type", RoundedValue(index));
}
std::string TVSTPlugin::Seq1Order_ParameterDisplay(int32_t index) const {
  return GetValueName("Order", RoundedValue(index));
}
std::string TVSTPlugin::Seq1Trigger_ParameterDisplay(int32_t index) const {
  return GetValueName("Trigger", RoundedValue(index));
}
std::string TVSTPlugin::Seq1Smooth_ParameterDisplay(int32_t index) const {
  return RoundedValue(index) == 0 ? "Off" : "On";
}

std::string TVSTPlugin::GetValueName(std::string_view kind, int32_t tag) const {
  // A kind that matches no table gives an empty name.
  const TValueList* table = nullptr;
  if (kind == "Rate")
    table = &NoteRates;
  else if (kind == "Rate Type")
    table = &NoteTypes;
  else if (kind == "Order")
    table = &SeqOrders;
  else if (kind == "Trigger")
    table = &SeqTriggers;
  if (table == nullptr) return {};
  return table->Items(table->FindByTag(tag)).Name;
}

// --- state -----------------------------------------------------------------------------

void TVSTPlugin::CaptureState(TStateImage& image) const {
  // The titles are read once, so all of them come from one version.
  const auto titles = titles_.Read();
  image.Sequences.resize(kSequenceCount);
  for (int32_t k = 0; k < kSequenceCount; ++k) {
    TSequenceImage& sequence = image.Sequences[static_cast<size_t>(k)];
    sequence.Title = (*titles)[static_cast<size_t>(k)];
    for (int32_t kind = 0; kind < kKindCount; ++kind)
      sequence.Settings.push_back(ParameterValues.Items(k * kKindCount + kind).Value());
    for (const TCCStepItem& step : Sequencer.Items(k).Steps())
      sequence.Steps.push_back({step.StepFlag(), step.Value(), step.RandomRange()});
  }
  image.SelectedSequence = SelectedSequence();
}

void TVSTPlugin::ApplyState(const TStateImage& image) {
  // Titles are published whole, once, with those the image has over the current ones.
  TTitles titles = titles_.Get();
  // Extra sequences in the image are ignored, and missing ones are left as they are.
  const size_t sequences = std::min(image.Sequences.size(), static_cast<size_t>(kSequenceCount));
  for (size_t k = 0; k < sequences; ++k) {
    const TSequenceImage& sequence = image.Sequences[k];
    if (sequence.Title) titles[k] = *sequence.Title;
    const size_t settings = std::min(sequence.Settings.size(), static_cast<size_t>(kKindCount));
    for (size_t kind = 0; kind < settings; ++kind)
      SetParameterByName(ParameterNameOf(static_cast<int32_t>(k), static_cast<int32_t>(kind)),
                         static_cast<float>(sequence.Settings[kind]));
    auto& steps = Sequencer.Items(static_cast<int32_t>(k)).Steps();
    // Only steps present in both the image and the sequence are touched.
    const size_t count = std::min(sequence.Steps.size(), steps.size());
    for (size_t j = 0; j < count; ++j) {
      const TStepImage& from = sequence.Steps[j];
      TCCStepItem& step = steps[j];
      // FieldsRead says how many fields the image held. With 2, the flag and value are set and the
      // random range is kept.
      if (from.FieldsRead > 0) step.SetStepFlag(from.StepFlag);
      if (from.FieldsRead > 1) step.SetValue(from.Value);
      if (from.FieldsRead > 2) step.SetRandomRange(from.RandomRange);
    }
  }
  titles_.Set(std::move(titles));
  // Any number is accepted; it never becomes an index outside the eight sequences.
  if (image.SelectedSequence)
    SelectSequence(std::clamp(*image.SelectedSequence, 0, kSequenceCount - 1));
}

TVSTPlugin::TTitles TVSTPlugin::DefaultTitles() {
  TTitles titles;
  for (int32_t k = 0; k < kSequenceCount; ++k)
    titles[static_cast<size_t>(k)] = "Sequence #" + IntToSignedText(k + 1, false);
  return titles;
}

std::string TVSTPlugin::SequenceTitle(int32_t index) const {
  if (index < 0 || index >= kSequenceCount) throw EListIndexError(index);
  // Out-of-range indices throw here, whereas SelectSequence clamps them.
  return (*titles_.Read())[static_cast<size_t>(index)];
}

void TVSTPlugin::SetSequenceTitle(int32_t index, std::string title) {
  if (index < 0 || index >= kSequenceCount) throw EListIndexError(index);
  // The whole title array is replaced as one new version.
  titles_.Update([&](TTitles& t) { t[static_cast<size_t>(index)] = title; });
}

void TVSTPlugin::SelectSequence(int32_t index) {
  selectedSequence_.store(std::clamp(index, 0, kSequenceCount - 1), std::memory_order_release);
  if (Editor() != nullptr) SetTeachCC(-1);
  // TakeSelectionChange consumes this flag at the next idle.
  selectionChanged_.store(true, std::memory_order_release);
  RequestIdle();
}

void TVSTPlugin::InitState() {
  const TLoadWindow window(*this);
  Sequencer.ResetAllToDefaults();
  titles_.Set(DefaultTitles());
  // The defaults bypass the setters, so the clock must be told to drop plans made
  // from the old settings; otherwise a long pass would keep playing the old state.
  Sequencer.SetChangedOnAll();
  SelectSequence(0);
  TVSTPluginBase::InitState();
}

void TVSTPlugin::VSTModuleSampleRateChange(float rate) {
  Sequencer.SetSampleRate(rate);
}

void TVSTPlugin::VSTModuleEditIdle() {
  TVSTPluginBase::VSTModuleEditIdle();
  // Without a sequence editor the requests are consumed all the same: one opened later
  // reads everything when it is shown.
  auto* view = dynamic_cast<ISequenceEditor*>(Editor());
  if (TakeSelectionChange() && view != nullptr) view->SequenceSelected();
  if (activeChanged_.exchange(false) && view != nullptr) view->UpdateSequenceButtons();
  // The exchange takes the latest step once. -1 is shown as stopped, and -2 means nothing new.
  const int32_t step = pendingStepNo_.exchange(-2);
  if (step >= -1 && view != nullptr) view->ShowPlayingStep(step);
}

// --- processing --------------------------------------------------------------------------

void TVSTPlugin::QueueControlChange(int32_t channel, int32_t cc, int32_t value,
                                    int32_t delta) noexcept {
  // Channels 1..16 become 0..15 in the low nibble, so channel 1 gives 0xB0. The masks keep data
  // bytes to 7 bits, so a value of 130 is sent as 2.
  QueueMidiEvent(TVstMidiEvent::Make(static_cast<uint8_t>(0xB0 | ((channel - 1) & 0x0F)),
                                     static_cast<uint8_t>(cc & 0x7F),
                                     static_cast<uint8_t>(value & 0x7F), delta));
}

void TVSTPlugin::VSTModuleProcessMidi(const TVstMidiEvent& event) noexcept {
  TVSTPluginBase::VSTModuleProcessMidi(event);
  // The high nibble is the message type and the low nibble is the channel.
  const uint8_t status = event.MidiData[0] & 0xF0;
  const uint8_t c = event.MidiData[0] & 0x0F;
  const uint8_t d1 = event.MidiData[1] & 0x7F;
  const uint8_t d2 = event.MidiData[2] & 0x7F;
  const int32_t delta = event.DeltaFrames;
  switch (status) {
    case 0x90:
      // A note-on with velocity 0 falls through and is handled as a note-off.
      if (d2 > 0) {
        Sequencer.NoteOn(d1);
        QueueMidiEvent(TVstMidiEvent::Make(0x90 | c, d1, d2, delta));
        return;
      }
      [[fallthrough]];
    case 0x80:
      Sequencer.NoteOff(d1);
      QueueMidiEvent(TVstMidiEvent::Make(0x80 | c, d1, d2, delta));
      return;
    case 0xA0:
    case 0xB0:
    case 0xE0:
      QueueMidiEvent(TVstMidiEvent::Make(status | c, d1, d2, delta));
      return;
    case 0xC0:
    case 0xD0:
      // Program change and channel pressure carry one data byte, so the second byte is sent as 0.
      QueueMidiEvent(TVstMidiEvent::Make(status | c, d1, 0, delta));
      return;
    default:
      return;  // system messages and stray data bytes are not passed on
  }
}

[[gnu::always_inline]] inline bool TVSTPlugin::ReadTimeInfo() noexcept {
  const TVstTimeInfo* info = HostLink().TimeInfo(kTimeInfoFilter);
  // A host without time, or with a tempo or position no clock can run on, gets a
  // stopped block: MIDI still passes, no sequence is clocked.
  if (info == nullptr || !UsableTime(*info)) return false;
  Sequencer.SetTempo(info->Tempo);
  // A time signature is taken only when the host flags it valid and both parts are in range.
  // Otherwise the previous one stays.
  Sequencer.PpqPos = info->PpqPos;
  if ((info->Flags & kVstTimeSigValid) != 0 && UsableTimeSigPart(info->TimeSigNumerator) &&
      UsableTimeSigPart(info->TimeSigDenominator)) {
    Sequencer.SetTimeSigNumerator(info->TimeSigNumerator);
    Sequencer.SetTimeSigDenominator(info->TimeSigDenominator);
  }
  return (info->Flags & kVstTransportPlaying) != 0;
}

void TVSTPlugin::QueueTeachControlChange(int32_t cc) noexcept {
  // -1 means teach is off.
  if (cc < 0) return;
  // Teach messages go out on the selected sequence's channel.
  QueueControlChange(Sequencer.Items(SelectedSequence()).Channel(), cc, NextTeachValue(), 0);
}

void TVSTPlugin::VSTModuleProcess32Replacing(float* const* outputs, int32_t numOutputs,
                                             int32_t frames) noexcept {
  TVSTPluginBase::VSTModuleProcess32Replacing(outputs, numOutputs, frames);
  if (frames <= 0) return;  // no time passes, so nothing is clocked

  Sequencer.Playing = ReadTimeInfo();
  if (Sequencer.Playing) {
    // When the transport starts, learn and teach are switched off and pending changes are cleared.
    if (!WasPlaying) {
      SetLearnMode(0);
      SetTeachCC(-1);
      Sequencer.ClearChanged();
    }
    // A position that moved backwards, such as a loop or jump, resets every sequence. A negative
    // position does not trigger the reset.
    if (Sequencer.LastPpqPos > Sequencer.PpqPos && Sequencer.PpqPos >= 0.0) {
      Sequencer.ResetAll();
      if (Sequencer.HeldNotes.Count() > 0)
        for (int32_t k = 0; k < kSequenceCount; ++k) Sequencer.Items(k).SetTriggerState(1);
    }
    // Read once, so that a block either teaches or plays, whatever the GUI does meanwhile.
    const int32_t teachCC = TeachCC();
    QueueTeachControlChange(teachCC);
    const bool teaching = teachCC >= 0;
    const int32_t selected = SelectedSequence();
    Sequencer.BeginBlock(frames);
    if (!Sequencer.Idle()) {
      const TCurrentStep& cs = Sequencer.CurrentStep;
      const uint32_t visited = Sequencer.BeginSequences();
      // Each set bit is a sequence to visit, lowest first. Given 0b1010, k is 1 and then 3,
      // because live &= live - 1 clears the lowest set bit.
      for (uint32_t live = visited; live != 0; live &= live - 1) {
        const auto k = static_cast<int32_t>(std::countr_zero(live));
        // Every entry due inside the block goes out at its own offset, in time order.
        for (bool event = Sequencer.ProcessSequence(k); event;
             event = Sequencer.ContinueSequence(k))
          if (!teaching) QueueControlChange(cs.Channel, cs.CCNumber, cs.Value, cs.Offset);
      }
      Sequencer.FinishBlock(visited);
    }
    // The selected sequence's last step is handed to the idle for display.
    pendingStepNo_.store(Sequencer.LastStep(selected), std::memory_order_release);
    RequestIdleOnly();
    WasPlaying = true;
  } else {
    // Teach messages are sent even while the transport is stopped.
    QueueTeachControlChange(TeachCC());
    if (WasPlaying) {
      // Stop runs only on the change from playing to stopped.
      Sequencer.Stop();
      pendingStepNo_.store(-1, std::memory_order_release);
      RequestIdleOnly();
    }
    WasPlaying = false;
  }
}

}  // namespace glimmerax
