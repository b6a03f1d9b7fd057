// kvDpfFormat: what differs between DPF's format wrappers, and the conversions the adapter
// makes between their view and the module's. No DPF types: tests use it directly.
#pragma once

#include <cstdint>

namespace glimmerax::formats {

// The one state key: the module's chunk in its program form, base64 on the wire.
inline constexpr const char* kStateKey = "chunk";

// Parameters in front of the module's 72 in the named format (DPF's format name).
// DPF 1.6's VST3 wrapper mistakes the first plugin parameter for one of its hidden MIDI
// parameters when MIDI input is on: it reports it as 0 and refuses host edits, so a host
// reloading a project sets it to its minimum. There a read-only placeholder takes that
// place; every other format keeps the module's indices.
uint32_t LeadingParameters(const char* formatName) noexcept;
// Whether the wrapper hands a host's restore of its hidden MIDI parameters over as incoming
// MIDI (DPF's VST3 wrapper: a project reload brings every controller, channel pressure and
// pitch bend of the first channels at value 0 in the first block).
bool RestoresControllersAsMidi(const char* formatName) noexcept;
// Whether the first block after activation drops this incoming message: controllers,
// channel pressure and pitch bend, where the format restores them as MIDI.
bool DropsAfterActivation(uint8_t status) noexcept;
// Whether the wrapper's bar/beat position counts quarter notes whatever the time
// signature (DPF's CLAP wrapper) rather than beats of the signature's denominator.
bool BeatsAreQuarters(const char* formatName) noexcept;

// The position in quarter notes from a bar/beat/tick position (bar and beat from 1).
double PpqPosition(int32_t bar, int32_t beat, double tick, double ticksPerBeat, double beatsPerBar,
                   double beatType, bool beatsAreQuarters) noexcept;

// A 0..1 value that the module's store turns into exactly `value` (Min..Max).
float ExactNormalized(float min, float max, float value) noexcept;

// Bytes in a short MIDI message with this status byte.
uint32_t MidiMessageSize(uint8_t status) noexcept;

}  // namespace glimmerax::formats
