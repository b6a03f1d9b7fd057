#include "kvPlugin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

#include "kvCommon.h"
#include "kvTaggedStream.h"

namespace glimmerax {

namespace {

struct TKindDeclaration {
  const char* Suffix;
  float Min;
  float Max;
};

constexpr TKindDeclaration kKinds[kKindCount] = {
    {" Active", 0, 1},  {" Steps", 1, 64}, {" Channel", 1, 16}, {" CC#", 0, 127},
    {" Rate", 0, 12},   {" Rate Type", 0, 2}, {" Order", 0, 8}, {" Trigger", 0, 4},
    {" Smooth", 0, 1},
};

float DefaultOf(int32_t sequence, int32_t kind) noexcept {
  switch (kind) {
    case kKindActive: return sequence == 0 ? 1.0f : 0.0f;
    case kKindSteps: return 32.0f;
    case kKindChannel: return 1.0f;
    case kKindCC: return static_cast<float>(20 + sequence);
    case kKindRate: return 5.0f;
    case kKindRateType: return 1.0f;
    case kKindOrder: return 0.0f;
    case kKindTrigger: return 0.0f;
    default: return 1.0f;  // Smooth
  }
}

std::string ShortLabelOf(int32_t n, int32_t kind) {
  const std::string num = IntToSignedText(n, false);
  switch (kind) {
    case kKindActive: return "Active_";
    case kKindSteps: return "Seq" + num + " St";
    case kKindChannel: return "Seq " + num + " C";
    case kKindCC: return "Seq" + num + " CC";
    case kKindRate: return "Seq" + num + " Ra";
    case kKindRateType: return "Seq" + num + " Ty";
    case kKindOrder: return "Seq" + num + " Or";
    case kKindTrigger: return "Seq" + num + " Tr";
    default: return "Seq" + num + " Sm";
  }
}

// Comparisons that NaN and infinities fail as well.
bool UsableTime(const TVstTimeInfo& t) noexcept {
  return t.Tempo > 0.0 && t.Tempo <= kMaxTempo && t.PpqPos >= -kMaxAbsPpqPos &&
         t.PpqPos <= kMaxAbsPpqPos;
}

bool UsableTimeSigPart(int32_t v) noexcept {
  return static_cast<uint32_t>(v) - 1u < static_cast<uint32_t>(kMaxTimeSigPart);
}

}  // namespace

TVSTPlugin::TVSTPlugin() {
  StateVersion = "1.17";
  UserGuideFile = "Glimmerax User Guide.pdf";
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
  for (int32_t seq = 0; seq < kSequenceCount; ++seq) {
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
      TParameterProperties p;
      p.DisplayName = "Seq" + IntToSignedText(seq + 1, false) + kKinds[kind].Suffix;
      p.ShortLabel = ShortLabelOf(seq + 1, kind);
      p.Min = kKinds[kind].Min;
      p.Max = kKinds[kind].Max;
      p.MinInteger = static_cast<int32_t>(p.Min);
      p.MaxInteger = static_cast<int32_t>(p.Max);
      p.Kind = kind;
      DeclareParameter(std::move(p));
    }
  }
}

void TVSTPlugin::DeclareParameterValues() {
  for (int32_t seq = 0; seq < kSequenceCount; ++seq)
    for (int32_t kind = 0; kind < kKindCount; ++kind)
      ParameterValues.Add("Seq" + IntToSignedText(seq + 1, false) + kKinds[kind].Suffix,
                          DefaultOf(seq, kind), seq);
}

void TVSTPlugin::ParameterChange(int32_t index, float value) {
  switch (ParameterProperties(index).Kind) {
    case kKindActive: return Seq1Active_ParameterChange(index, value);
    case kKindSteps: return Seq1Steps_ParameterChange(index, value);
    case kKindChannel: return Seq1Channel_Change(index, value);
    case kKindCC: return Seq1CC_ParameterChange(index, value);
    case kKindRate: return Seq1Rate_ParameterChange(index, value);
    case kKindRateType: return Seq1RateType_ParameterChange(index, value);
    case kKindOrder: return Seq1Order_ParameterChange(index, value);
    case kKindTrigger: return Seq1Trigger_ParameterChange(index, value);
    default: return Seq1Smooth_ParameterChange(index, value);
  }
}

std::string TVSTPlugin::ParameterDisplay(int32_t index) const {
  switch (ParameterProperties(index).Kind) {
    case kKindActive: return Seq1Active_ParameterDisplay(index);
    case kKindSteps: return Seq1Steps_ParameterDisplay(index);
    case kKindChannel: return Seq1Channel_Display(index);
    case kKindCC: return Seq1CC_ParameterDisplay(index);
    case kKindRate: return Seq1Rate_ParameterDisplay(index);
    case kKindRateType: return Seq1RateType_ParameterDisplay(index);
    case kKindOrder: return Seq1Order_ParameterDisplay(index);
    case kKindTrigger: return Seq1Trigger_ParameterDisplay(index);
    default: return Seq1Smooth_ParameterDisplay(index);
  }
}

TSequencerItem& TVSTPlugin::StoreValue(int32_t index, float& value, bool clamp) {
  TVSTParameterValue& entry = ParameterValues.Items(index);
  const TParameterProperties& p = ParameterProperties(index);
  if (std::isnan(value)) value = p.Min;
  // Settings that address steps, channels and controllers never leave their range, even
  // when a stored state hands over a value outside it.
  if (clamp) value = std::clamp(value, p.Min, p.Max);
  entry.SetValue(value);
  return Sequencer.Items(std::clamp(entry.Group, 0, kSequenceCount - 1));
}

void TVSTPlugin::Seq1Active_ParameterChange(int32_t index, float value) {
  StoreValue(index, value, true).SetActive(RoundToInt(value) != 0);
}

void TVSTPlugin::Seq1Steps_ParameterChange(int32_t index, float value) {
  StoreValue(index, value, true).SetStepCount(RoundToInt(value));
}

void TVSTPlugin::Seq1Channel_Change(int32_t index, float value) {
  StoreValue(index, value, true).SetChannel(RoundToInt(value));
}

void TVSTPlugin::Seq1CC_ParameterChange(int32_t index, float value) {
  StoreValue(index, value, true).SetCCNumber(RoundToInt(value));
}

void TVSTPlugin::Seq1Rate_ParameterChange(int32_t index, float value) {
  TSequencerItem& item = StoreValue(index, value, false);
  item.SetRate(NoteRates.NoteRate(NoteRates.FindByTag(RoundToInt(value))));
}

void TVSTPlugin::Seq1RateType_ParameterChange(int32_t index, float value) {
  TSequencerItem& item = StoreValue(index, value, false);
  item.SetRateType(NoteTypes.NoteType(NoteTypes.FindByTag(RoundToInt(value))));
}

void TVSTPlugin::Seq1Order_ParameterChange(int32_t index, float value) {
  TSequencerItem& item = StoreValue(index, value, false);
  item.SetOrder(SeqOrders.SeqOrder(SeqOrders.FindByTag(RoundToInt(value))));
}

void TVSTPlugin::Seq1Trigger_ParameterChange(int32_t index, float value) {
  TSequencerItem& item = StoreValue(index, value, false);
  item.SetTrigger(SeqTriggers.SeqTrigger(SeqTriggers.FindByTag(RoundToInt(value))));
}

void TVSTPlugin::Seq1Smooth_ParameterChange(int32_t index, float value) {
  StoreValue(index, value, true).SetSmooth(RoundToInt(value) != 0);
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

void TVSTPlugin::SaveState(TValueWriter& w) {
  const auto titles = titles_.Read();
  w.WriteListBegin();
  for (int32_t k = 0; k < kSequenceCount; ++k) {
    const TSequencerItem& item = Sequencer.Items(k);
    w.WriteListBegin();
    w.WriteString((*titles)[static_cast<size_t>(k)]);
    for (int32_t kind = 0; kind < kKindCount; ++kind)
      w.WriteFloat(ParameterValues.Items(k * kKindCount + kind).Value());
    w.WriteListEnd();
    w.WriteListBegin();
    for (const TCCStepItem& step : item.Steps()) {
      w.WriteListBegin();
      w.WriteBoolean(step.StepFlag());
      w.WriteFloat(step.Value());
      w.WriteFloat(step.RandomRange());
      w.WriteListEnd();
    }
    w.WriteListEnd();
  }
  w.WriteListEnd();
  w.WriteListBegin();
  w.WriteInteger(SelectedSequence());
  w.WriteListEnd();
}

void TVSTPlugin::LoadState(TValueReader& r, const std::string& version) {
  // Before 1.10 the sequences stood directly in the body and the selection list had no end.
  const bool listed = IsVersionAtLeast(version, "1.10");
  // Titles read before a failure stay, as the values do; they are published whole.
  TTitles titles = titles_.Get();
  try {
    LoadSequences(r, listed, titles);
  } catch (...) {
    titles_.Set(titles);
    throw;
  }
  titles_.Set(std::move(titles));
  r.ReadListBegin();
  // Any number is accepted; it never becomes an index outside the eight sequences.
  SelectSequence(std::clamp(r.ReadInteger(), 0, kSequenceCount - 1));
  if (listed) r.ReadListEnd();
}

void TVSTPlugin::LoadSequences(TValueReader& r, bool listed, TTitles& titles) {
  if (listed) r.ReadListBegin();
  for (int32_t k = 0; !r.EndOfList(); ++k) {
    TSequencerItem& item = Sequencer.Items(k);  // a ninth sequence fails here
    r.ReadListBegin();
    titles[static_cast<size_t>(k)] = r.ReadString();
    const std::string prefix = "Seq" + IntToSignedText(k + 1, false);
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
      const double v = r.ReadFloat();
      SetParameterByName(prefix + kKinds[kind].Suffix, static_cast<float>(v));
    }
    r.ReadListEnd();
    r.ReadListBegin();
    for (int32_t j = 0; !r.EndOfList(); ++j) {
      if (j >= kStepCount) throw EListIndexError(j);
      TCCStepItem& step = item.Steps()[static_cast<size_t>(j)];
      r.ReadListBegin();
      step.SetStepFlag(r.ReadBoolean());
      step.SetValue(static_cast<float>(r.ReadFloat()));
      step.SetRandomRange(static_cast<float>(r.ReadFloat()));
      r.ReadListEnd();
    }
    r.ReadListEnd();
  }
  r.ReadListEnd();
}

TVSTPlugin::TTitles TVSTPlugin::DefaultTitles() {
  TTitles titles;
  for (int32_t k = 0; k < kSequenceCount; ++k)
    titles[static_cast<size_t>(k)] = "Sequence #" + IntToSignedText(k + 1, false);
  return titles;
}

std::string TVSTPlugin::SequenceTitle(int32_t index) const {
  if (index < 0 || index >= kSequenceCount) throw EListIndexError(index);
  return (*titles_.Read())[static_cast<size_t>(index)];
}

void TVSTPlugin::SetSequenceTitle(int32_t index, std::string title) {
  if (index < 0 || index >= kSequenceCount) throw EListIndexError(index);
  titles_.Update([&](TTitles& t) { t[static_cast<size_t>(index)] = title; });
}

void TVSTPlugin::SelectSequence(int32_t index) {
  selectedSequence_.store(std::clamp(index, 0, kSequenceCount - 1), std::memory_order_release);
  if (Editor() != nullptr) SetTeachCC(-1);
}

void TVSTPlugin::InitState() {
  Sequencer.ResetAllToDefaults();
  titles_.Set(DefaultTitles());
  // The defaults bypass the setters, so the clock must be told to drop plans made
  // from the old settings; otherwise a long pass would keep playing the old state.
  Sequencer.SetChangedOnAll();
  SelectSequence(0);
  TVSTPluginBase::InitState();
}

void TVSTPlugin::VSTModuleSampleRateChange(float rate) { Sequencer.SetSampleRate(rate); }

void TVSTPlugin::VSTModuleEditIdle() {
  TVSTPluginBase::VSTModuleEditIdle();
  if (pendingStepNo_.load(std::memory_order_acquire) >= -1) {
    // The step editor arrives with the editor window; until then the number is consumed.
    pendingStepNo_.store(-2, std::memory_order_release);
  }
}

// --- processing --------------------------------------------------------------------------

void TVSTPlugin::QueueControlChange(int32_t channel, int32_t cc, int32_t value,
                                    int32_t delta) noexcept {
  QueueMidiEvent(TVstMidiEvent::Make(static_cast<uint8_t>(0xB0 | ((channel - 1) & 0x0F)),
                                     static_cast<uint8_t>(cc & 0x7F),
                                     static_cast<uint8_t>(value & 0x7F), delta));
}

void TVSTPlugin::VSTModuleProcessMidi(const TVstMidiEvent& event) noexcept {
  TVSTPluginBase::VSTModuleProcessMidi(event);
  const uint8_t status = event.MidiData[0] & 0xF0;
  const uint8_t c = event.MidiData[0] & 0x0F;
  const uint8_t d1 = event.MidiData[1] & 0x7F;
  const uint8_t d2 = event.MidiData[2] & 0x7F;
  const int32_t delta = event.DeltaFrames;
  switch (status) {
    case 0x90:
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
      QueueMidiEvent(TVstMidiEvent::Make(status | c, d1, 0, delta));
      return;
    default:
      return;  // system messages and stray data bytes are not passed on
  }
}

[[gnu::always_inline]] inline bool TVSTPlugin::ReadTimeInfo() noexcept {
  IVSTHost* host = Host();
  const TVstTimeInfo* info = host != nullptr ? host->GetTimeInfo(kTimeInfoFilter) : nullptr;
  // A host without time, or with a tempo or position no clock can run on, gets a
  // stopped block: MIDI still passes, no sequence is clocked.
  if (info == nullptr || !UsableTime(*info)) return false;
  Sequencer.SetTempo(info->Tempo);
  Sequencer.PpqPos = info->PpqPos;
  if ((info->Flags & kVstTimeSigValid) != 0 && UsableTimeSigPart(info->TimeSigNumerator) &&
      UsableTimeSigPart(info->TimeSigDenominator)) {
    Sequencer.SetTimeSigNumerator(info->TimeSigNumerator);
    Sequencer.SetTimeSigDenominator(info->TimeSigDenominator);
  }
  return (info->Flags & kVstTransportPlaying) != 0;
}

void TVSTPlugin::QueueTeachControlChange(int32_t cc) noexcept {
  if (cc < 0) return;
  QueueControlChange(Sequencer.Items(SelectedSequence()).Channel(), cc, NextTeachValue(), 0);
}

void TVSTPlugin::VSTModuleProcess32Replacing(float* const* outputs, int32_t numOutputs,
                                             int32_t frames) noexcept {
  TVSTPluginBase::VSTModuleProcess32Replacing(outputs, numOutputs, frames);
  if (frames <= 0) return;  // no time passes, so nothing is clocked

  Sequencer.Playing = ReadTimeInfo();
  if (Sequencer.Playing) {
    if (!WasPlaying) {
      SetLearnMode(0);
      SetTeachCC(-1);
      Sequencer.ClearChanged();
    }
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
      for (uint32_t live = visited; live != 0; live &= live - 1) {
        const auto k = static_cast<int32_t>(std::countr_zero(live));
        // Every entry due inside the block goes out at its own offset, in time order.
        for (bool event = Sequencer.ProcessSequence(k); event;
             event = Sequencer.ContinueSequence(k))
          if (!teaching) QueueControlChange(cs.Channel, cs.CCNumber, cs.Value, cs.Offset);
      }
      Sequencer.FinishBlock(visited);
    }
    pendingStepNo_.store(Sequencer.LastStep(selected), std::memory_order_release);
    RequestIdle();
    WasPlaying = true;
  } else {
    QueueTeachControlChange(TeachCC());
    if (WasPlaying) {
      Sequencer.Stop();
      pendingStepNo_.store(-1, std::memory_order_release);
      RequestIdle();
    }
    WasPlaying = false;
  }
}

}  // namespace glimmerax
