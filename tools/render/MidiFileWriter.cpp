/*
 * Builds a Standard MIDI File in memory. TTickClock turns frame offsets inside rendered blocks
 * into file ticks. TMidiFileWriter collects tempo and channel messages as entries with whole
 * ticks. Bytes sorts the entries stably by tick, writes the gaps between them as variable-length
 * deltas, adds an end-of-track event and wraps the track in a format 0 header. Save writes those
 * bytes to a file.
 */
#include "tools/render/MidiFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace glimmerax::render {

namespace {

// Four 7-bit groups hold 28 bits, so this is the largest delta the encoding can carry.
constexpr int64_t kMaxDelta = 0x0FFFFFFF;  // the longest variable-length quantity
// Far beyond any usable file; keeps rounding and subtraction defined for absurd inputs.
constexpr double kTickLimit = 1.0e15;

// Writes 7 bits per byte, most significant group first, with 0x80 set on every byte but the last.
// For example, 200 gives the groups 0x48 and 0x01 and is written as 0x81 0x48. The do-while writes
// zero as the single byte 0x00.
void PutVariableLength(std::vector<uint8_t>& out, int64_t value) {
  if (value < 0 || value > kMaxDelta)
    throw std::length_error("the rendering is too long for a MIDI file");
  uint8_t groups[4];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

void PutBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  // Only the low `bytes` bytes of value are written; higher bits are dropped.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// --- TTickClock -------------------------------------------------------------------------

void TTickClock::StartBlock(double sampleRate, double tempo) noexcept {
  // With rate and tempo unchanged, the current stretch goes on, so ticks keep coming from one
  // whole frame count. Otherwise the ticks reached so far are folded into segmentStart_ at the old
  // rate and tempo. That must happen before the fields change.
  if (sampleRate == sampleRate_ && tempo == tempo_) return;
  segmentStart_ = TickAt(0);
  segmentFrames_ = 0;
  sampleRate_ = sampleRate;
  tempo_ = tempo;
}

double TTickClock::TickAt(int32_t deltaFrames) const noexcept {
  // Before the first StartBlock the rate is zero; every frame then maps to the segment start
  // rather than dividing by zero.
  if (sampleRate_ <= 0.0) return segmentStart_;
  const double frames = static_cast<double>(segmentFrames_ + deltaFrames);
  // Quarter notes per second times 960 ticks, per frame. For example, 48000 frames at 48000 Hz and
  // 120 bpm is one second, two quarters, 1920 ticks.
  return segmentStart_ + frames * tempo_ * (kTicksPerQuarter / 60.0) / sampleRate_;
}

// --- TMidiFileWriter --------------------------------------------------------------------

int64_t TMidiFileWriter::ToTick(double tick) noexcept {
  // Negative, zero and NaN ticks all become 0, because any comparison with NaN is false.
  if (!(tick > 0.0)) return 0;  // NaN too
  return std::llround(std::min(tick, kTickLimit));
}

void TMidiFileWriter::AddTempo(double tick, double bpm) {
  // Microseconds per quarter note, within what the three bytes of the event can hold.
  double us = std::round(60.0e6 / bpm);
  if (!(us >= 1.0)) us = 1.0;
  if (us > 0xFFFFFF) us = 0xFFFFFF;
  const auto v = static_cast<uint32_t>(us);
  entries_.push_back({ToTick(tick),
                      6,
                      {0xFF, 0x51, 0x03, static_cast<uint8_t>(v >> 16),
                       static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}});
}

void TMidiFileWriter::AddMessage(double tick, uint8_t status, uint8_t data1, uint8_t data2) {
  // A channel track holds channel messages only; 0xFx bytes would read as meta or sysex.
  if (status < 0x80 || status >= 0xF0) return;
  const uint8_t kind = status & 0xF0;
  // Program change and channel pressure carry one data byte, the others two. Data bytes are masked
  // to 7 bits so they cannot read as status bytes.
  const uint8_t size = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
  entries_.push_back(
      {ToTick(tick),
       size,
       {status, static_cast<uint8_t>(data1 & 0x7F), static_cast<uint8_t>(data2 & 0x7F), 0, 0, 0}});
}

void TMidiFileWriter::SetEndTick(double tick) noexcept {
  endTick_ = ToTick(tick);
}

std::vector<uint8_t> TMidiFileWriter::Bytes() const {
  // Sorting a copy keeps Bytes const, and the stable sort keeps adding order among entries with
  // the same tick.
  std::vector<TEntry> sorted = entries_;
  // The plugin emits each sequence's event at its own offset, so a block's events are
  // not in time order; the file needs them so.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TEntry& a, const TEntry& b) { return a.Tick < b.Tick; });

  std::vector<uint8_t> track;
  int64_t last = 0;
  for (const TEntry& e : sorted) {
    // Sorted ticks make every delta non-negative. A gap past kMaxDelta throws.
    PutVariableLength(track, e.Tick - last);
    track.insert(track.end(), e.Data, e.Data + e.Size);
    last = e.Tick;
  }
  // End of track falls at endTick_ when that is later than the last event, otherwise directly
  // after it.
  PutVariableLength(track, std::max(endTick_, last) - last);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  // The track length field has only four bytes.
  if (track.size() > 0xFFFFFFFFu)
    throw std::length_error("the rendering is too long for a MIDI file");

  std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
  PutBigEndian(file, 6, 4);
  PutBigEndian(file, 0, 2);  // format 0
  PutBigEndian(file, 1, 2);  // one track
  PutBigEndian(file, kTicksPerQuarter, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  PutBigEndian(file, track.size(), 4);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

void TMidiFileWriter::Save(const std::string& path) const {
  const std::vector<uint8_t> bytes = Bytes();
  // Cleared so that an errno left over from earlier is not reported as this file's error.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes; a failed write or flush leaves the stream false, and the check below
    // catches it.
    out.close();
  }
  if (!out) {
    const int error = errno;
    throw std::runtime_error("cannot write " + path +
                             (error != 0 ? std::string(": ") + std::strerror(error) : ""));
  }
}

}  // namespace glimmerax::render
