// kvHostTime: a host's musical position as the module reads it, in quarter notes, for
// formats that count in bars and beats of the meter's own unit.
#pragma once

namespace glimmerax::formats {

// Quarter notes since the song's start from a bar (from 0), the beat inside it (from 0, in
// beats of `beatUnit`, fractions included) and the meter. Exact in binary wherever its inputs
// are: no rounding of beats, no integer division. 0 for a meter that is no meter.
constexpr double QuartersOfBarBeat(double bar, double barBeat, double beatsPerBar,
                                   double beatUnit) noexcept {
  if (!(beatUnit > 0.0) || !(beatsPerBar > 0.0)) return 0.0;
  return (bar * beatsPerBar + barBeat) * 4.0 / beatUnit;
}

// Quarter notes that `frames` frames last at `tempo` quarter notes per minute and `speed`
// times the normal rate.
constexpr double QuartersOfFrames(double frames, double tempo, double speed,
                                  double sampleRate) noexcept {
  if (!(sampleRate > 0.0)) return 0.0;
  return frames * speed * tempo / (60.0 * sampleRate);
}

}  // namespace glimmerax::formats
