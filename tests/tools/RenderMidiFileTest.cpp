#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "tools/render/HostScript.h"
#include "tools/render/MidiFileWriter.h"

namespace glimmerax::render {
namespace {

using TBytes = std::vector<uint8_t>;

constexpr size_t kTrackStart = 22;  // header chunk (14) + track chunk type and length (8)

TBytes TrackOf(const TBytes& file) {
  return file.size() < kTrackStart ? TBytes{} : TBytes(file.begin() + kTrackStart, file.end());
}

// The events of a format-0 file as (absolute tick, bytes), checking the chunk frames.
struct TTrackEvent {
  int64_t Tick;
  TBytes Bytes;
  friend bool operator==(const TTrackEvent&, const TTrackEvent&) = default;
};

std::vector<TTrackEvent> ReadEvents(const TBytes& file) {
  const TBytes track = TrackOf(file);
  EXPECT_EQ(TBytes(file.begin(), file.begin() + 4), (TBytes{'M', 'T', 'h', 'd'}));
  EXPECT_EQ(TBytes(file.begin() + 14, file.begin() + 18), (TBytes{'M', 'T', 'r', 'k'}));
  const size_t length =
      (size_t{file[18]} << 24) | (size_t{file[19]} << 16) | (size_t{file[20]} << 8) | file[21];
  EXPECT_EQ(length, track.size());

  std::vector<TTrackEvent> events;
  int64_t tick = 0;
  size_t i = 0;
  while (i < track.size()) {
    int64_t delta = 0;
    do delta = (delta << 7) | (track[i] & 0x7F);
    while (track[i++] & 0x80);
    tick += delta;
    const uint8_t status = track[i];
    size_t size = 3;
    if (status == 0xFF)
      size = 3 + track[i + 2];
    else if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0)
      size = 2;
    events.push_back({tick, TBytes(track.begin() + static_cast<std::ptrdiff_t>(i),
                                   track.begin() + static_cast<std::ptrdiff_t>(i + size))});
    i += size;
  }
  return events;
}

TEST(RenderMidiFile, HeaderTempoNoteAndEndOfTrack) {
  TMidiFileWriter w;
  w.AddTempo(0, 120);
  w.AddMessage(480, 0x90, 60, 100);
  w.SetEndTick(960);
  // clang-format off
  const TBytes expected = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0,  // format 0, one track, 960
      'M', 'T', 'r', 'k', 0, 0, 0, 17,
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                 // 500000 us a quarter
      0x83, 0x60, 0x90, 60, 100,                                // 480 ticks later
      0x83, 0x60, 0xFF, 0x2F, 0x00};
  // clang-format on
  EXPECT_EQ(w.Bytes(), expected);
}

TEST(RenderMidiFile, TickClockFollowsRealTime) {
  TTickClock clock;
  clock.StartBlock(44100, 120);
  EXPECT_DOUBLE_EQ(clock.TickAt(11025), 480.0);  // half a beat
  clock.EndBlock(22050);
  clock.StartBlock(44100, 60);  // half the tempo: half the ticks for the same frames
  EXPECT_DOUBLE_EQ(clock.Now(), 960.0);
  EXPECT_DOUBLE_EQ(clock.TickAt(22050), 1440.0);
  clock.EndBlock(22050);
  clock.StartBlock(22050, 60);  // half the rate: each frame lasts twice as long
  EXPECT_DOUBLE_EQ(clock.Now(), 1440.0);
  EXPECT_DOUBLE_EQ(clock.TickAt(22050), 2400.0);
}

struct TDelta {
  double Tick;
  TBytes Encoded;
};

class RenderMidiFileDelta : public testing::TestWithParam<TDelta> {};

TEST_P(RenderMidiFileDelta, IsAVariableLengthQuantity) {
  TMidiFileWriter w;
  w.AddMessage(GetParam().Tick, 0xB0, 1, 2);
  TBytes expected = GetParam().Encoded;
  expected.insert(expected.end(), {0xB0, 1, 2, 0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ(TrackOf(w.Bytes()), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Ticks, RenderMidiFileDelta,
    testing::Values(TDelta{0, {0x00}},
                    TDelta{126.5, {0x7F}},  // rounded to the nearest tick
                    TDelta{128, {0x81, 0x00}},
                    TDelta{16383, {0xFF, 0x7F}},
                    TDelta{16384, {0x81, 0x80, 0x00}},
                    TDelta{0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}));
// clang-format on

TEST(RenderMidiFile, TooLongForTheFormat) {
  TMidiFileWriter w;
  w.AddMessage(0x10000000, 0xB0, 1, 2);
  EXPECT_THROW(w.Bytes(), std::length_error);
}

TEST(RenderMidiFile, EventsInTimeOrderWithTheirOwnLengths) {
  TMidiFileWriter w;
  w.AddMessage(10, 0xB0, 7, 100);
  w.AddMessage(5, 0xC3, 5, 9);    // program change: one data byte
  w.AddMessage(10, 0xD0, 40, 3);  // same tick as the CC: stays after it
  w.AddMessage(7, 0xF8, 0, 0);    // no system messages in a channel track
  EXPECT_EQ(TrackOf(w.Bytes()),
            (TBytes{5, 0xC3, 5, 5, 0xB0, 7, 100, 0, 0xD0, 40, 0, 0xFF, 0x2F, 0x00}));
}

TEST(RenderMidiFile, ScriptTimeIsRealTime) {
  // Blocks of 11025 frames: 480 ticks at 120 BPM and 44100 Hz, 240 after the tempo
  // halves, 480 again once the rate halves too; the position jump changes nothing.
  std::istringstream script(
      "param \"Seq1 Active\" 0\n"
      "blocksize 11025\n"
      "noteon 60\n"
      "blocks 2\n"
      "tempo 60\n"
      "noteoff 60\n"
      "blocks 1\n"
      "samplerate 22050\n"
      "play 100\n"
      "noteon 62\n"
      "blocks 1\n"
      "tempo 90\n");  // never takes effect: no block follows
  std::ostringstream text;
  TMidiFileWriter w;
  RunHostScript(script, text, &w);
  EXPECT_EQ(text.str(), "0 90 60 100\n22050 80 60 0\n33075 90 62 100\n");
  // Tempo metas carry microseconds a quarter: 500000 at 120 BPM, 1000000 at 60.
  const std::vector<TTrackEvent> expected = {{0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
                                             {0, {0x90, 60, 100}},
                                             {960, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}},
                                             {960, {0x80, 60, 0}},
                                             {1200, {0x90, 62, 100}},
                                             {1680, {0xFF, 0x2F, 0x00}}};
  EXPECT_EQ(ReadEvents(w.Bytes()), expected);
}

TEST(RenderMidiFile, TempoWithoutBlocks) {
  std::istringstream script("tempo 90\n");
  std::ostringstream text;
  TMidiFileWriter w;
  RunHostScript(script, text, &w);
  const std::vector<TTrackEvent> expected = {{0, {0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2B}},
                                             {0, {0xFF, 0x2F, 0x00}}};
  EXPECT_EQ(ReadEvents(w.Bytes()), expected);
}

}  // namespace
}  // namespace glimmerax::render
