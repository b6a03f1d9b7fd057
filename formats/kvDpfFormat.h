// kvDpfFormat: what differs between DPF's format wrappers, and the conversions the adapter
// makes between their view and the module's. No DPF types: tests use it directly.
#pragma once

#include <cstdint>

namespace glimmerax::formats {

// The one state key: the module's chunk in its program form, base64 on the wire.
inline constexpr const char* kStateKey = "chunk";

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
