// kvEventOrder: the module's block output in time order. The module queues what it passes
// through when it arrives and its own Control Changes as the block runs, so the queue is not
// always ordered by frame; CLAP, VST3 and LV2 hosts require output events in time order.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "kvVSTPluginBaseDM.h"

namespace glimmerax::formats {

using TEventScratch = std::array<TVstMidiEvent, TMidiOutQueue::kCapacity>;

// [processing] The events as they are when already in order (the usual case: one pass),
// else a stable copy in `scratch` sorted by frame. No allocation.
inline std::span<const TVstMidiEvent> InTimeOrder(std::span<const TVstMidiEvent> events,
                                                  TEventScratch& scratch) noexcept {
  size_t i = 1;
  while (i < events.size() && events[i - 1].DeltaFrames <= events[i].DeltaFrames) ++i;
  if (i >= events.size()) return events;
  const size_t n = std::min(events.size(), scratch.size());
  for (size_t k = 0; k < n; ++k) {
    // Insertion keeps equal frames in their order; blocks hold few events out of place.
    const TVstMidiEvent e = events[k];
    size_t j = k;
    for (; j > 0 && scratch[j - 1].DeltaFrames > e.DeltaFrames; --j) scratch[j] = scratch[j - 1];
    scratch[j] = e;
  }
  return {scratch.data(), n};
}

}  // namespace glimmerax::formats
