// kvLv2Plugin: the LV2 binding's plugin and UI descriptors. Every call from the host ends
// in kvLv2Plugin.cpp or kvLv2UI.cpp and is wrapped, so no exception crosses the C interface.
//
// The URIs, port symbols, indices and the state key are those of the bundles earlier
// builds installed: hosts restore sessions by them.
#pragma once

#include <cstdint>

#include "lv2/core/lv2.h"
#include "lv2/ui/ui.h"

namespace glimmerax {
class TVSTPlugin;
}

namespace glimmerax::lv2 {

inline constexpr const char* kPluginUri = "urn:brastone:glimmerax";
inline constexpr const char* kUiUri = "urn:brastone:glimmerax#DPF_UI";
inline constexpr const char* kStateKeyUri = "urn:distrho:chunk";
inline constexpr const char* kBinaryName = "Glimmerax_dsp";

// Port indices: two silent outputs, MIDI and time in, MIDI out, then the 72 parameters.
inline constexpr uint32_t kAudioOut1 = 0;
inline constexpr uint32_t kAudioOut2 = 1;
inline constexpr uint32_t kEventsIn = 2;
inline constexpr uint32_t kEventsOut = 3;
inline constexpr uint32_t kFirstControl = 4;
// Bytes the host's event buffers must hold at least.
inline constexpr uint32_t kMinimumEventBuffer = 2048;

const LV2_Descriptor* PluginDescriptor() noexcept;
const LV2UI_Descriptor* UiDescriptor() noexcept;

// The UI's view of a plugin instance it reaches through instance access. [GUI]
class IPluginSide {
 public:
  virtual TVSTPlugin& Module() noexcept = 0;
  // The UI opens on this thread (true) or closes (false): while open, changes on the plugin's
  // side wait for it, and those made on its thread are the editor's gestures.
  virtual void AttachUi(bool open) noexcept = 0;
  // Each parameter changed on the plugin's side since the last call, lowest index first:
  // emit(context, index, value in its range, whether it is an editor's gesture).
  using TEmit = void (*)(void* context, uint32_t index, float value, bool gesture);
  virtual void TakeChanges(TEmit emit, void* context) noexcept = 0;

 protected:
  ~IPluginSide() = default;
};

// The plugin side of an instance handle, as instance access hands it over; nullptr for a
// handle that is not ours.
IPluginSide* PluginSideOf(LV2_Handle handle) noexcept;

}  // namespace glimmerax::lv2
