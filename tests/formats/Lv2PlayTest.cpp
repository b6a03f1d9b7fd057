// Glimmerax.lv2 played by a minimal LV2 host of ours (the LV2 headers DPF ships): the state
// restored through the state interface, the host's position as time:Position objects in
// the event input, MIDI in and out as atom MIDI events. Its Control Changes and their frames
// must equal those of the VST 2.x build given the same state and the same script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/kvPlugin.h"
#include "support/Lv2Host.h"
#include "support/RichState.h"
#include "tools/testhost/TestHost.h"

namespace glimmerax {
namespace {

constexpr double kSampleRate = 48000.0;
constexpr double kTempo = 48000.0 * 60.0 / 16384.0;  // 2^-14 quarter notes per frame

// The same deterministic state as the CLAP test's: every sequence plays, one at "1/128".
std::vector<uint8_t> PlayingState(TVSTPlugin& module) {
  test::MakeRichState(module);
  for (int32_t s = 0; s < kSequenceCount; ++s) {
    const std::string seq = "Seq" + std::to_string(s + 1);
    module.SetParameterByName(seq + " Order", static_cast<float>(s % 7));
    module.SetParameterByName(seq + " Rate", static_cast<float>(s % 6));
    for (TCCStepItem& step : module.Sequencer.Items(s).Steps()) step.SetRandomRange(0.0f);
  }
  module.SetParameterByName("Seq1 Rate", 0);
  const auto chunk = module.HostGetChunk(false);
  return {chunk.begin(), chunk.end()};
}

TEST(Lv2Format, PlaysTheSameControlChangesAsTheVst2Build) {
  TVSTPlugin module;
  const std::vector<uint8_t> chunk = PlayingState(module);

  test::TLv2Host lv2;
  ASSERT_TRUE(
      lv2.Load(GLIMMERAX_LV2_MODULE, "urn:brastone:glimmerax", kSampleRate, kParameterCount));
  // The state first, then every control port at the value the module works with, as a
  // host restoring a session does.
  ASSERT_TRUE(lv2.Restore("urn:distrho:chunk", test::Base64Encode(chunk)));
  for (int32_t i = 0; i < kParameterCount; ++i)
    lv2.Controls[static_cast<size_t>(i)] =
        static_cast<float>(RoundToInt(module.ParameterValues.Items(i).Value()));
  lv2.Activate();

  testhost::TTestHost vst2;
  ASSERT_TRUE(vst2.Load(GLIMMERAX_VST2_MODULE)) << vst2.Error();
  vst2.Start(kSampleRate, 1024);
  ASSERT_EQ(vst2.SetChunk(1, chunk), 1);
  vst2.ManageTime = false;
  vst2.Time.tempo = kTempo;
  vst2.Time.timeSigNumerator = 4;
  vst2.Time.timeSigDenominator = 4;

  const uint32_t sizes[] = {256, 100, 512, 37, 1024, 1, 700};
  int64_t position = 0;
  size_t ccs = 0;
  for (int32_t b = 0; b < 80; ++b) {
    SCOPED_TRACE(b);
    const uint32_t frames = sizes[static_cast<size_t>(b) % std::size(sizes)];
    const bool playing = b % 40 < 34;
    if (b % 40 == 34) position = 0;
    const double ppq = static_cast<double>(position) / 16384.0;
    lv2.BeginBlock(position, ppq, playing, kTempo);
    if (b % 9 == 2) {
      lv2.AddMidi(frames / 2, 0x90, 60, 100);
      vst2.SendMidi(0x90, 60, 100, static_cast<int32_t>(frames / 2));
    }
    if (b % 9 == 6) {
      lv2.AddMidi(0, 0x80, 60, 0);
      vst2.SendMidi(0x80, 60, 0, 0);
    }
    vst2.Time.ppqPos = ppq;
    vst2.Time.samplePos = static_cast<double>(position);
    vst2.Time.flags = vst2::kVstTempoValid | vst2::kVstPpqPosValid | vst2::kVstTimeSigValid |
                      (playing ? vst2::kVstTransportPlaying : 0);

    const std::span<const test::TClapMidiOut> got = lv2.Run(frames);
    const std::span<const testhost::TMidiRecord> want =
        vst2.ProcessBlock(static_cast<int32_t>(frames));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(static_cast<int32_t>(got[i].Time), want[i].DeltaFrames) << i;
      for (size_t k = 0; k < 3; ++k) EXPECT_EQ(got[i].Data[k], want[i].Data[k]) << i;
      if ((got[i].Data[0] & 0xF0) == 0xB0) ++ccs;
    }
    if (playing) position += frames;
  }
  EXPECT_GT(ccs, 200u) << "the script plays";
}

}  // namespace
}  // namespace glimmerax
