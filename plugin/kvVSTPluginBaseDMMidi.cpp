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
  mapGeneration_.fetch_add(1);
  mapSync_.Run([this] { SyncMidiMap(); });
}

void TVSTPluginBase::ChangeMidiMap(const std::function<void(TMidiCCList&)>& change) {
  texts_.Update([&change](TTexts& t) { change(t.MidiCC); });
  UpdateMidiCCLookup();
}

void TVSTPluginBase::ApplyLearnCompletions() {
  mapSync_.Run([this] { SyncMidiMap(); });
}

// One thread at a time (mapSync_): the learn queue has one consumer, the lookup one
// publisher.
void TVSTPluginBase::SyncMidiMap() {
  std::vector<TLearnQueue::TItem> learned;
  TLearnQueue::TItem item{};
  while (learnQueue_.Pop(item))
    if (item.Parameter >= 0 && item.Parameter < NumParams()) learned.push_back(item);
  if (!learned.empty()) {
    texts_.Update([&](TTexts& t) {
      for (const auto& l : learned) t.MidiCC.SetCC(GetParamName(l.Parameter), l.CC);
    });
    mapGeneration_.fetch_add(1);
    const TLearnQueue::TItem& last = learned.back();
    lastLearn_.store(static_cast<int64_t>(last.Parameter) << 8 | last.CC);
  }
  const uint32_t generation = mapGeneration_.load();
  if (generation != publishedGeneration_) {
    publishedGeneration_ = generation;
    auto lookup = std::make_unique<TCCLookup>();
    const auto texts = texts_.Read();
    const TMidiCCList& map = texts->MidiCC;
    for (int32_t i = 0; i < map.Count(); ++i) {
      const TMidiCCItem& entry = map.Items(i);
      const int32_t index = ParameterIndex(entry.ParameterName);
      // Unknown names (from a stored state) stay in the map for saving and drive nothing;
      // so do numbers that no controller message can carry.
      if (index < 0 || index >= TCCLookup::kCapacity || entry.CC < 0 || entry.CC > 127) continue;
      lookup->CC[static_cast<size_t>(index)].store(static_cast<int16_t>(entry.CC));
      lookup->Order[static_cast<size_t>(index)].store(i);
    }
    ccLookup_.Publish(std::move(lookup));
  }
  if (!learned.empty()) MarkStateChanged();
}

std::string TVSTPluginBase::TakeInfoText() {
  const int64_t learn = lastLearn_.exchange(-1);
  if (learn < 0) return "";
  return BindingText(GetParamName(static_cast<int32_t>(learn >> 8)),
                     static_cast<int32_t>(learn & 0xFF));
}

std::string TVSTPluginBase::LearnTarget() const {
  return LearnMode() == 1 ? learnTarget_ : "";
}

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
  const auto texts = texts_.Read();
  const int32_t i = texts->MidiCC.IndexOfName(parameterName);
  return i >= 0 ? texts->MidiCC.Items(i).CC : 1;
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

void TVSTPluginBase::CancelLearn() {
  SetLearnMode(0);
}

void TVSTPluginBase::SetMidiCC(const std::string& parameterName, int32_t cc) {
  ApplyLearnCompletions();
  ChangeMidiMap([&](TMidiCCList& map) { map.SetCC(parameterName, cc); });
}

void TVSTPluginBase::RemoveMidiCC(int32_t index) {
  ApplyLearnCompletions();
  // An index from a menu built on an older map fails here, before anything changes.
  if (index < 0 || index >= texts_.Read()->MidiCC.Count()) throw EListIndexError(index);
  ChangeMidiMap([index](TMidiCCList& map) {
    if (index < map.Count()) map.Delete(index);
  });
  MarkStateChanged();
}

}  // namespace glimmerax
