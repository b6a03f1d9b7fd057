// The base module's MIDI side: incoming controllers drive bound parameters, learn, set and
// teach. The map itself lives on the GUI side; the processing thread reads a published
// lookup and hands completed learns back through a queue.
#include <algorithm>
#include <array>

#include "kvCommon.h"
#include "kvVSTPluginBaseDM.h"

namespace glimmerax {

namespace {
std::string BindingText(const std::string& name, int32_t cc) {
  return name + " = CC# " + IntToSignedText(cc, false);
}
}  // namespace

// --- processing thread -----------------------------------------------------------------

void TVSTPluginBase::VSTModuleProcessMidi(const TVstMidiEvent& event) noexcept {
  if ((event.MidiData[0] & 0xF0) != 0xB0) return;  // any channel
  const int32_t d1 = event.MidiData[1] & 0x7F;
  const int32_t d2 = event.MidiData[2] & 0x7F;

  if (LearnMode() == 1) {
    const int32_t target = learnTargetIndex_.load(std::memory_order_acquire);
    if (target < 0) return;  // no control chosen yet: the message drives nothing
    // The binding works from this message on; the GUI side files it into the map.
    if (TCCLookup* lookup = ccLookup_.Acquire(); lookup && target < TCCLookup::kCapacity) {
      if (lookup->CC[static_cast<size_t>(target)].load(std::memory_order_relaxed) < 0)
        lookup->Order[static_cast<size_t>(target)].store(learnOrder_++, std::memory_order_relaxed);
      lookup->CC[static_cast<size_t>(target)].store(static_cast<int16_t>(d1),
                                                     std::memory_order_relaxed);
    }
    ccLookup_.Release();
    learnQueue_.Push({target, d1});
    SetLearnMode(0);
    RequestIdle();
    return;
  }

  TCCLookup* lookup = ccLookup_.Acquire();
  if (lookup == nullptr) {
    ccLookup_.Release();
    return;
  }
  // Bound parameters in map order; at most one entry per parameter.
  std::array<std::pair<int32_t, int32_t>, TCCLookup::kCapacity> bound;
  size_t count = 0;
  const int32_t params = std::min(NumParams(), TCCLookup::kCapacity);
  for (int32_t i = 0; i < params; ++i)
    if (lookup->CC[static_cast<size_t>(i)].load(std::memory_order_relaxed) == d1)
      bound[count++] = {lookup->Order[static_cast<size_t>(i)].load(std::memory_order_relaxed), i};
  ccLookup_.Release();
  std::sort(bound.begin(), bound.begin() + static_cast<std::ptrdiff_t>(count));
  for (size_t k = 0; k < count; ++k) {
    const int32_t index = bound[k].second;
    const TParameterProperties& p = ParameterProperties(index);
    const double v = p.Min + (static_cast<double>(p.Max) - p.Min) * d2 / 127.0;
    try {
      SetParameterValueAutomated(index, static_cast<float>(v));
    } catch (...) {
      // In range by construction; a handler that still fails leaves the setting alone.
    }
  }
}

// --- GUI thread --------------------------------------------------------------------------

void TVSTPluginBase::UpdateMidiCCLookup() {
  auto lookup = std::make_unique<TCCLookup>();
  for (int32_t i = 0; i < MidiCCList.Count(); ++i) {
    const TMidiCCItem& item = MidiCCList.Items(i);
    const int32_t index = ParameterIndex(item.ParameterName);
    // Unknown names (from a stored state) stay in the map for saving and drive nothing;
    // so do numbers that no controller message can carry.
    if (index < 0 || index >= TCCLookup::kCapacity || item.CC < 0 || item.CC > 127) continue;
    lookup->CC[static_cast<size_t>(index)].store(static_cast<int16_t>(item.CC));
    lookup->Order[static_cast<size_t>(index)].store(i);
  }
  ccLookup_.Publish(std::move(lookup));
}

bool TVSTPluginBase::ApplyLearnCompletions() {
  TLearnQueue::TItem item{};
  bool any = false;
  while (learnQueue_.Pop(item)) {
    if (item.Parameter < 0 || item.Parameter >= NumParams()) continue;
    const std::string name = GetParamName(item.Parameter);
    MidiCCList.SetCC(name, item.CC);
    infoText_ = BindingText(name, item.CC);
    any = true;
  }
  if (any) {
    UpdateMidiCCLookup();
    MarkStateChanged();
  }
  return any;
}

std::string TVSTPluginBase::TakeInfoText() {
  std::string text;
  text.swap(infoText_);
  return text;
}

std::string TVSTPluginBase::LearnTarget() const { return LearnMode() == 1 ? learnTarget_ : ""; }

std::string TVSTPluginBase::LearnToggle() {
  if (LearnMode() == 1) {
    SetLearnMode(0);
    return "";
  }
  learnTarget_.clear();
  SetLearnMode(1);
  SetTeachCC(-1);
  return "MIDI Learn: Click control";
}

std::string TVSTPluginBase::SetToggle() {
  if (LearnMode() == 2) {
    SetLearnMode(0);
    return "";
  }
  SetLearnMode(2);
  SetTeachCC(-1);
  return "MIDI Set CC: Click control";
}

std::string TVSTPluginBase::ControlPressLearn(const std::string& parameterName) {
  if (LearnMode() != 1) return "";
  learnTarget_ = parameterName;
  learnTargetIndex_.store(ParameterIndex(parameterName), std::memory_order_release);
  return "MIDI Learn: Move MIDI controller";
}

int32_t TVSTPluginBase::SetCCInitialValue(const std::string& parameterName) const {
  const int32_t i = MidiCCList.IndexOfName(parameterName);
  return i >= 0 ? MidiCCList.Items(i).CC : 1;
}

std::string TVSTPluginBase::CompleteSetCC(const std::string& parameterName, bool confirmed,
                                          double value) {
  std::string info;
  if (confirmed) {
    const int32_t cc = std::clamp(RoundToInt(value), 0, 127);
    SetMidiCC(parameterName, cc);
    info = BindingText(parameterName, cc);
    MarkStateChanged();
  }
  SetLearnMode(0);
  return info;
}

std::string TVSTPluginBase::TeachToggle(int32_t teachCC) {
  CancelLearn();
  if (TeachCC() < 0) {
    SetTeachCC(std::clamp(teachCC, 0, 127));
    return "MIDI Teach CC: Sending CC#" + IntToSignedText(TeachCC(), false);
  }
  SetTeachCC(-1);
  return "";
}

void TVSTPluginBase::CancelLearn() { SetLearnMode(0); }

void TVSTPluginBase::SetMidiCC(const std::string& parameterName, int32_t cc) {
  ApplyLearnCompletions();
  MidiCCList.SetCC(parameterName, cc);
  UpdateMidiCCLookup();
}

void TVSTPluginBase::RemoveMidiCC(int32_t index) {
  ApplyLearnCompletions();
  MidiCCList.Delete(index);
  UpdateMidiCCLookup();
  MarkStateChanged();
}

}  // namespace glimmerax
