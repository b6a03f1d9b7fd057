// kvConversions: the small exact conversions between a host's view and the module's.
#pragma once

#include <cstdint>

namespace glimmerax::formats {

// A 0..1 value that the module's store turns into exactly `value` (Min..Max).
float ExactNormalized(float min, float max, float value) noexcept;

// Bytes in a short MIDI message with this status byte.
uint32_t MidiMessageSize(uint8_t status) noexcept;

}  // namespace glimmerax::formats
