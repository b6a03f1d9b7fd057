// kvVst2Plugin: creates one plugin instance for a VST 2.x host.
#pragma once

#include "kvVst2Abi.h"

namespace glimmerax::vst2 {

// Builds the module, then connects it to the host; null when either fails (a host that
// answers 0 to audioMasterVersion, a null callback). Never throws.
AEffect* CreateEffect(AudioMasterCallback audioMaster) noexcept;

}  // namespace glimmerax::vst2
