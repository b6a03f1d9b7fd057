// The base module's MIDI side: incoming controllers drive the parameters bound to them;
// learn, set and teach as the editor drives them. The map and the modes are TMidiLearn's.
#include <algorithm>
#include <array>

#include "kvCommon.h"
#include "kvVSTPluginBaseDM.h"

namespace glimmerax {

namespace {
// Builds the editor's info text for a binding: the parameter's name, then " = CC# " and the
// controller number.
std::string BindingText(const std::string& name, int32_t cc) {
  return name + " = CC# " + IntToSignedText(cc, false);
}
}  // namespace

// --- processing thread -----------------------------------------------------------------

void TVSTPluginBase::VSTModuleProcessMidi(const TVstMidiEvent& event) noexcept {
  // Only control change messages pass; masking off the low nibble accepts every channel, so 0xB5
  // counts the same as 0xB0.
  if ((event.MidiData[0] & 0xF0) != 0xB0) return;  // any channel
  // Masking to 7 bits keeps both the controller number and the value within 0..127, even if a host
  // sets the high bit.
  const int32_t d1 = event.MidiData[1] & 0x7F;
  const int32_t d2 = event.MidiData[2] & 0x7F;

  // A learn waiting for a controller takes this one as its binding instead of moving a parameter;
  // the idle request lets the editor show the new binding.
  if (midiLearn_.TakeController(d1)) {
    RequestIdle();
    return;
  }
  // One controller may drive several parameters, up to TCCLookup::kCapacity of them.
  std::array<int32_t, TCCLookup::kCapacity> bound;
  const int32_t count = midiLearn_.BoundParameters(d1, bound);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t index = bound[static_cast<size_t>(k)];
    const TParameterProperties& p = ParameterProperties(index);
    // Maps 0..127 linearly onto Min..Max in double precision: with Min -24, Max 24 and d2 64, the
    // value is -24 + 48 * 64 / 127 ≈ 0.19.
    const double v = p.Min + (static_cast<double>(p.Max) - p.Min) * d2 / 127.0;
    try {
      SetParameterValueAutomated(index, static_cast<float>(v));
    } catch (...) {
      // In range by construction; a handler that still fails leaves the setting alone.
    }
  }
}

// --- GUI thread --------------------------------------------------------------------------

std::string TVSTPluginBase::TakeInfoText() {
  int32_t parameter = 0;
  int32_t cc = 0;
  // Returns "" when no learn has completed since the last take, which clears the editor's text.
  if (!midiLearn_.TakeLastLearn(parameter, cc)) return "";
  return BindingText(GetParamName(parameter), cc);
}

std::string TVSTPluginBase::LearnTarget() const {
  return midiLearn_.Target();
}

std::string TVSTPluginBase::LearnToggle() {
  if (LearnMode() == 1) {
    SetLearnMode(0);
    return "";
  }
  // Entering learn forgets any earlier target and switches teach off.
  midiLearn_.ChooseTarget("");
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
  midiLearn_.ChooseTarget(parameterName);
  return "MIDI Learn: Move MIDI controller";
}

int32_t TVSTPluginBase::SetCCInitialValue(const std::string& parameterName) const {
  const TMidiCCList map = midiLearn_.Map();
  const int32_t i = map.IndexOfName(parameterName);
  // Starts the editor at the parameter's current CC, or at 1 when it has none.
  return i >= 0 ? map.Items(i).CC : 1;
}

std::string TVSTPluginBase::CompleteSetCC(const std::string& parameterName, bool confirmed,
                                          double value) {
  std::string info;
  if (confirmed) {
    // Rounds and clamps, so 130.4 becomes 127 and -3 becomes 0.
    const int32_t cc = std::clamp(RoundToInt(value), 0, 127);
    SetMidiCC(parameterName, cc);
    info = BindingText(parameterName, cc);
    MarkStateChanged();
  }
  // Set mode ends whether or not the user confirmed.
  SetLearnMode(0);
  return info;
}

std::string TVSTPluginBase::TeachToggle(int32_t teachCC) {
  CancelLearn();
  if (TeachCC() < 0) {
    // A teachCC of 200 is clamped to 127.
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
  midiLearn_.ChangeMap([&](TMidiCCList& map) { map.SetCC(parameterName, cc); });
}

void TVSTPluginBase::RemoveMidiCC(int32_t index) {
  // Files pending learns first, so the index is checked against the current map.
  ApplyLearnCompletions();
  // An index from a menu built on an older map fails here, before anything changes.
  if (index < 0 || index >= midiLearn_.Map().Count()) throw EListIndexError(index);
  midiLearn_.ChangeMap([index](TMidiCCList& map) {
    // Checked again inside, because the map may change between the check above and this edit.
    if (index < map.Count()) map.Delete(index);
  });
  MarkStateChanged();
}

}  // namespace glimmerax
