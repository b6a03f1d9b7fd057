// MidiFileWriter: the rendering as a Standard MIDI File (format 0, one track).
//
// File time is real time: every block lasts its frames at its own sample rate and tempo,
// so the file plays back as the rendering sounded even when the host position jumps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glimmerax::render {

inline constexpr int32_t kTicksPerQuarter = 960;

// Counts file ticks over the rendered blocks.
class TTickClock {
 public:
  // The next block runs at this sample rate and tempo (quarter notes per minute).
  void StartBlock(double sampleRate, double tempo) noexcept;
  // Tick of a frame inside the current block.
  double TickAt(int32_t deltaFrames) const noexcept;
  void EndBlock(int32_t frames) noexcept { segmentFrames_ += frames; }
  // Tick at which the next block starts.
  double Now() const noexcept { return TickAt(0); }

 private:
  // Ticks are summed per stretch of unchanged rate and tempo, from a whole frame count,
  // so that long renderings do not drift.
  double segmentStart_ = 0.0;
  int64_t segmentFrames_ = 0;
  double sampleRate_ = 0.0;
  double tempo_ = 0.0;
};

class TMidiFileWriter {
 public:
  // Ticks are rounded to whole ticks; events at the same tick keep the order of adding.
  void AddTempo(double tick, double bpm);
  void AddMessage(double tick, uint8_t status, uint8_t data1, uint8_t data2);
  // The end-of-track event goes here, or after the last event when that is later.
  void SetEndTick(double tick) noexcept;

  // The whole file. Throws std::length_error when the rendering is too long for the format.
  std::vector<uint8_t> Bytes() const;
  // Throws std::runtime_error naming the file when it cannot be written.
  void Save(const std::string& path) const;

 private:
  struct TEntry {
    int64_t Tick;
    uint8_t Size;
    uint8_t Data[6];
  };
  static int64_t ToTick(double tick) noexcept;

  std::vector<TEntry> entries_;
  int64_t endTick_ = 0;
};

}  // namespace glimmerax::render
