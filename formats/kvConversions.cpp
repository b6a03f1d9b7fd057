/*
 * Holds two small conversions: finding a float in 0..1 that the store denormalizes back to exactly
 * a given value, and sizing a short MIDI message from its status byte.
 */
#include "kvConversions.h"

#include <cmath>
#include <cstring>

namespace glimmerax::formats {

float ExactNormalized(float min, float max, float value) noexcept {
  const double range = static_cast<double>(max) - min;
  // An empty, reversed or NaN range gives 0.
  if (!(range > 0.0)) return 0.0f;
  // The store maps h to float(Min + h * range) in double; a float h may land one step off.
  const auto denormalize = [&](float h) { return static_cast<float>(min + h * range); };
  const float h = static_cast<float>((static_cast<double>(value) - min) / range);
  if (denormalize(h) == value) return h;
  // Steps outward one float at a time in both directions and gives up after about 1e-5 above the
  // first guess, returning that guess.
  for (float up = h, down = h; up < 1.0f || down > 0.0f;) {
    up = std::nextafter(up, 2.0f);
    if (denormalize(up) == value) return up;
    down = std::nextafter(down, -1.0f);
    if (denormalize(down) == value) return down;
    if (up - h > 1e-5f) break;
  }
  return h;
}

uint32_t MidiMessageSize(uint8_t status) noexcept {
  if (status >= 0xF0) {
    // Of the system statuses, 0xF1 and 0xF3 take one data byte, 0xF2 takes two, and every other
    // status takes none.
    if (status == 0xF1 || status == 0xF3) return 2;
    if (status == 0xF2) return 3;
    return 1;
  }
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

}  // namespace glimmerax::formats
