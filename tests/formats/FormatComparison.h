// Each format against the VST 2.x build: both get the same state and the same blocks, and
// must send the same MIDI at the same frames.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "plugin/kvPlugin.h"
#include "support/ClapHost.h"
#include "support/RichState.h"
#include "tools/testhost/TestHost.h"

namespace glimmerax::test {

constexpr double kCompareSampleRate = 48000.0;
// 2^-14 quarter notes per frame at 48 kHz: every block position is exact in binary, in
// CLAP's fixed point and in the bar/beat/tick form DPF hands over, so the builds see the
// same position to the last bit. A step at "1/128" lasts 512 frames.
constexpr double kCompareTempo = 48000.0 * 60.0 / 16384.0;

// A state with no random choices: all eight sequences play, each differently, one at
// "1/128" with smoothing, some started by notes.
inline std::vector<uint8_t> PlayingState() {
  TVSTPlugin module;
  MakeRichState(module);
  for (int32_t s = 0; s < kSequenceCount; ++s) {
    const std::string seq = "Seq" + std::to_string(s + 1);
    module.SetParameterByName(seq + " Order", static_cast<float>(s % 7));
    module.SetParameterByName(seq + " Rate", static_cast<float>(s % 6));
    for (TCCStepItem& step : module.Sequencer.Items(s).Steps()) step.SetRandomRange(0.0f);
  }
  module.SetParameterByName("Seq1 Rate", 0);  // 1/128
  module.SetParameterByName("Seq1 Smooth", 1);
  module.SetParameterByName("Seq1 Trigger", 0);
  const std::span<const uint8_t> bytes = module.HostGetChunk(false);
  return {bytes.begin(), bytes.end()};
}

struct TCompareBlock {
  int32_t Index;
  uint32_t Frames;
  bool Playing;      // the song stops twice, and restarts from 0 after each stop
  int64_t Position;  // frames since the song's start
  double Quarters;
  bool NoteOn;   // middle C at the middle frame (it passes through and starts the
  bool NoteOff;  // note-triggered sequences); its end at the first frame
};

struct TCompareCounts {
  size_t Events = 0;
  size_t ControlChanges = 0;
};

// play(block, vst2) plays the block through the format, the block's notes included, and
// returns what the format sent; it may also change the VST 2.x build as it changes its own.
// inTimeOrder: the format sends each block's events ordered by frame (its host requires it),
// the VST 2.x build as the module queued them, so the comparison orders those too.
template <class Play>
TCompareCounts CompareWithVst2(const std::vector<uint8_t>& chunk, int32_t blocks, Play&& play,
                               bool inTimeOrder = false) {
  TCompareCounts counts;
  testhost::TTestHost vst2;
  if (!vst2.Load(GLIMMERAX_VST2_MODULE)) {
    ADD_FAILURE() << vst2.Error();
    return counts;
  }
  vst2.Start(kCompareSampleRate, 1024);
  EXPECT_EQ(vst2.SetChunk(1, chunk), 1);
  vst2.ManageTime = false;
  vst2.Time.tempo = kCompareTempo;
  vst2.Time.timeSigNumerator = 4;
  vst2.Time.timeSigDenominator = 4;

  const uint32_t sizes[] = {256, 100, 512, 37, 1024, 1, 700};
  int64_t position = 0;
  for (int32_t b = 0; b < blocks; ++b) {
    SCOPED_TRACE(b);
    if (b % 40 == 34) position = 0;
    const TCompareBlock block{
        b,         sizes[static_cast<size_t>(b) % std::size(sizes)], b % 40 < 34,
        position,  static_cast<double>(position) / 16384.0,          b % 9 == 2,
        b % 9 == 6};
    const auto frames = static_cast<int32_t>(block.Frames);
    if (block.NoteOn) vst2.SendMidi(0x90, 60, 100, frames / 2);
    if (block.NoteOff) vst2.SendMidi(0x80, 60, 0, 0);
    const std::vector<TClapMidiOut> got = play(block, vst2);
    if (testing::Test::HasFatalFailure()) return counts;

    vst2.Time.ppqPos = block.Quarters;
    vst2.Time.samplePos = static_cast<double>(position);
    vst2.Time.flags = vst2::kVstTempoValid | vst2::kVstPpqPosValid | vst2::kVstTimeSigValid |
                      (block.Playing ? vst2::kVstTransportPlaying : 0);
    const std::span<const testhost::TMidiRecord> sent = vst2.ProcessBlock(frames);
    std::vector<testhost::TMidiRecord> want(sent.begin(), sent.end());
    if (inTimeOrder)
      std::stable_sort(want.begin(), want.end(),
                       [](const auto& x, const auto& y) { return x.DeltaFrames < y.DeltaFrames; });
    if (got.size() != want.size()) {
      ADD_FAILURE() << got.size() << " events from the format, " << want.size()
                    << " from the VST 2.x build";
      return counts;
    }
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(static_cast<int32_t>(got[i].Time), want[i].DeltaFrames) << i;
      for (size_t k = 0; k < 3; ++k) EXPECT_EQ(got[i].Data[k], want[i].Data[k]) << i;
      if ((got[i].Data[0] & 0xF0) == 0xB0) ++counts.ControlChanges;
    }
    counts.Events += got.size();
    if (block.Playing) position += block.Frames;
  }
  return counts;
}

}  // namespace glimmerax::test
