// The module as a host drives it: time information in, MIDI in and out, block by block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plugin/kvPlugin.h"
#include "support/FakeHost.h"

namespace glimmerax {
namespace {

using test::TFakeHost;

struct Out {
  int64_t frame;  // absolute
  uint8_t status, d1, d2;
};

class Blocks : public ::testing::Test {
 protected:
  TVSTPlugin plugin;
  TFakeHost host;
  int64_t frame = 0;
  int32_t frames = 512;
  std::vector<float> left, right;

  void SetUp() override {
    plugin.Connect(&host);
    plugin.Seed(5);
    host.Time.Tempo = 120;
    host.Time.PpqPos = 0;
    host.Time.Flags = kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid;
  }

  void Param(const char* name, float units) {
    const int32_t i = plugin.ParameterIndex(name);
    ASSERT_GE(i, 0) << name;
    const TParameterProperties& p = plugin.ParameterProperties(i);
    plugin.SetParameter(i, (units - p.Min) / (p.Max - p.Min));
  }
  void Play(bool on) {
    if (on)
      host.Time.Flags |= kVstTransportPlaying;
    else
      host.Time.Flags &= ~kVstTransportPlaying;
  }
  void Midi(uint8_t s, uint8_t d1, uint8_t d2, int32_t delta = 0) {
    const TVstMidiEvent e = TVstMidiEvent::Make(s, d1, d2, delta);
    plugin.ProcessEvents({&e, 1});
  }
  // Runs blocks like a host: the position advances while playing.
  std::vector<Out> Run(int blocks) {
    std::vector<Out> out;
    for (int b = 0; b < blocks; ++b) {
      left.assign(static_cast<size_t>(std::max(frames, 1)), 0.5f);
      right = left;
      float* outputs[2] = {left.data(), right.data()};
      host.Events.clear();
      plugin.ProcessReplacing(nullptr, outputs, 2, frames);
      if (frames > 0) {
        for (float v : left) EXPECT_EQ(v, 0.0f);
        for (float v : right) EXPECT_EQ(v, 0.0f);
      }
      for (const TVstMidiEvent& e : host.Events)
        out.push_back({frame + e.DeltaFrames, e.MidiData[0], e.MidiData[1], e.MidiData[2]});
      if (host.Time.Flags & kVstTransportPlaying)
        host.Time.PpqPos += frames / (44100.0 / (host.Time.Tempo / 60.0));
      frame += frames;
    }
    return out;
  }
  static std::vector<int> Values(const std::vector<Out>& o) {
    std::vector<int> v;
    for (const Out& e : o) v.push_back(e.d2);
    return v;
  }
};

TEST_F(Blocks, TypicalEventReachesTheHostAtItsFrame) {
  Param("Seq1 Rate", 4);  // "1/8"
  Param("Seq1 Steps", 8);
  Param("Seq1 Smooth", 0);
  Play(true);
  const auto out = Run(25);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].frame, 0);
  EXPECT_EQ(out[0].status, 0xB0);
  EXPECT_EQ(out[0].d1, 20);
  EXPECT_EQ(out[0].d2, 63);
  EXPECT_EQ(out[1].frame, 10752 + 273);
  EXPECT_EQ(plugin.PendingStepNo(), 1);
}

TEST_F(Blocks, ChannelAndControllerFollowTheParameters) {
  Param("Seq1 Smooth", 0);
  Param("Seq1 Channel", 16);
  Param("Seq1 CC#", 74);
  Param("Seq3 Active", 1);
  Play(true);
  const auto out = Run(1);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].status, 0xBF);
  EXPECT_EQ(out[0].d1, 74);
  EXPECT_EQ(out[1].status, 0xB0);
  EXPECT_EQ(out[1].d1, 22);
}

TEST_F(Blocks, IncomingChannelMessagesPassThroughFirst) {
  const struct {
    uint8_t s, d1, d2;
    bool passed;
    uint8_t os, od1, od2;
  } cases[] = {
      {0x93, 60, 100, true, 0x93, 60, 100},  // note on
      {0x93, 60, 0, true, 0x83, 60, 0},      // note on with velocity 0 is a note off
      {0x85, 61, 64, true, 0x85, 61, 64},    // note off keeps its velocity
      {0xA1, 62, 5, true, 0xA1, 62, 5},      {0xB2, 7, 99, true, 0xB2, 7, 99},
      {0xC4, 12, 77, true, 0xC4, 12, 0},     {0xD5, 40, 77, true, 0xD5, 40, 0},
      {0xE6, 0, 64, true, 0xE6, 0, 64},      {0xF8, 0, 0, false, 0, 0, 0},
      {0xFE, 0, 0, false, 0, 0, 0},          {0x40, 0, 0, false, 0, 0, 0},  // a stray data byte
      {0x90, 200, 255, true, 0x90, 72, 127},  // data bytes lose their top bit
  };
  Play(true);
  Param("Seq1 Smooth", 0);
  for (const auto& c : cases) {
    Midi(c.s, c.d1, c.d2, 17);
    const auto out = Run(1);
    const int64_t at = frame - frames + 17;
    int passed = 0;
    for (const Out& e : out) {
      if (e.frame == at && e.status == c.os && e.d1 == c.od1 && e.d2 == c.od2) {
        ++passed;
        EXPECT_EQ(&e, &out[0]) << "passed-through events come first";
      }
    }
    EXPECT_EQ(passed, c.passed ? 1 : 0) << std::hex << int(c.s);
    if (!c.passed) {
      for (const Out& e : out) EXPECT_EQ(e.status, 0xB0);  // only the sequence's own CCs
    }
  }
}

TEST_F(Blocks, StoppedTransportSendsNoSequenceCCsButNotesStillCount) {
  Param("Seq2 Active", 1);
  Param("Seq2 Trigger", 1);  // "Note"
  Param("Seq2 Smooth", 0);
  Midi(0x90, 60, 100);
  auto out = Run(3);
  ASSERT_EQ(out.size(), 1u);  // only the note passed through
  EXPECT_EQ(out[0].status, 0x90);

  Play(true);  // the note is still held: the note sequence starts in the first block
  out = Run(1);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].d1, 21);
  EXPECT_EQ(out[1].frame, frames - 1 + (frame - frames));

  Play(false);  // the stop forgets held notes
  Run(1);
  EXPECT_EQ(plugin.Sequencer.HeldNotes.Count(), 0);
  EXPECT_EQ(plugin.PendingStepNo(), -1);
  Play(true);
  out = Run(20);
  for (const Out& e : out) EXPECT_NE(e.d1, 21);
}

TEST_F(Blocks, TransportStartEndsLearnAndTeachAndKeepsNoteStarts) {
  Param("Seq1 Trigger", 1);
  Param("Seq1 Smooth", 0);
  plugin.SetLearnMode(1);
  plugin.SetTeachCC(30);
  Run(2);  // teach runs while stopped
  Midi(0x90, 60, 100);
  Param("Seq1 Rate", 3);  // changed while stopped: must not cancel the note's start
  Play(true);
  const auto out = Run(1);
  EXPECT_EQ(plugin.LearnMode(), 0);
  EXPECT_EQ(plugin.TeachCC(), -1);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].status, 0x90);
  EXPECT_EQ(out[1].d1, 20);  // the sequence's own CC, no teach CC
}

TEST_F(Blocks, JumpBackReplansAndRestartsHeldNoteRuns) {
  Param("Seq1 Smooth", 0);
  Param("Seq1 Steps", 8);
  Param("Seq2 Active", 1);
  Param("Seq2 Trigger", 1);
  Param("Seq2 Smooth", 0);
  Param("Seq2 Rate", 3);  // 1/16
  plugin.Sequencer.Items(1).Steps()[0].SetValue(5);
  plugin.Sequencer.Items(1).Steps()[1].SetValue(6);
  plugin.Sequencer.Items(0).Steps()[0].SetValue(11);
  Midi(0x90, 60, 100);
  Play(true);
  host.Time.PpqPos = 7.9;
  Run(10);  // past 8.0
  host.Time.PpqPos = 0.0;
  const auto out = Run(1);
  std::vector<std::pair<int, int>> ccs;
  for (const Out& e : out) ccs.push_back({e.d1, e.d2});
  EXPECT_EQ(ccs, (std::vector<std::pair<int, int>>{{20, 11}, {21, 5}}));
}

TEST_F(Blocks, StateResetReplansRunningSequences) {
  Param("Seq1 Smooth", 0);
  Param("Seq1 Rate", 12);  // "32/1": one step every 128 beats
  Param("Seq1 Steps", 5);
  Play(true);
  host.Time.PpqPos = 1.3;
  ASSERT_EQ(Run(3).size(), 1u);
  plugin.InitState();
  const auto out = Run(1);
  ASSERT_EQ(out.size(), 1u);  // "1/4" from the defaults, at once, not after the old pass
  EXPECT_EQ(out[0].frame, frame - frames);
  EXPECT_EQ(plugin.Sequencer.Items(0).LastStep(), 1);
}

TEST_F(Blocks, TeachReplacesTheSequencesWithARamp) {
  Param("Seq3 Channel", 3);
  plugin.SelectSequence(2);
  Param("Seq1 Smooth", 0);
  plugin.SetTeachCC(20);
  auto out = Run(3);  // stopped
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].status, 0xB2);
  EXPECT_EQ(Values(out), (std::vector<int>{0, 0, 1}));

  plugin.SetTeachCC(-1);
  plugin.SetTeachCC(20);  // restarts the ramp
  std::vector<int> ramp;
  for (int i = 0; i < 640; ++i) ramp.push_back(plugin.NextTeachValue());
  EXPECT_EQ(ramp[4], 1);
  EXPECT_EQ(ramp[633], 127);
  EXPECT_EQ(ramp[634], 0);  // the 635th value wraps
  EXPECT_EQ(ramp[635], 0);
}

TEST_F(Blocks, FullQueueOverwritesItsLastSlot) {
  std::vector<TVstMidiEvent> in;
  for (int i = 0; i < 1100; ++i)
    in.push_back(TVstMidiEvent::Make(0xB0, 1, static_cast<uint8_t>(i % 128), 0));
  plugin.ProcessEvents(in);
  const auto out = Run(1);
  ASSERT_EQ(out.size(), 1024u);
  EXPECT_EQ(out[1022].d2, 1022 % 128);
  EXPECT_EQ(out[1023].d2, 1099 % 128);
}

TEST_F(Blocks, TimeSignatureNeedsItsValidBit) {
  Play(true);
  host.Time.TimeSigNumerator = 3;
  host.Time.TimeSigDenominator = 4;
  Run(1);
  EXPECT_EQ(plugin.Sequencer.TimeSigNumerator, 3);
  host.Time.Flags &= ~kVstTimeSigValid;
  host.Time.TimeSigNumerator = 7;
  host.Time.TimeSigDenominator = 8;
  Run(1);
  EXPECT_EQ(plugin.Sequencer.TimeSigNumerator, 3);
  EXPECT_EQ(plugin.Sequencer.TimeSigDenominator, 4);
}

TEST_F(Blocks, HostilTimeAndBlocksAreReadSafely) {
  Param("Seq1 Smooth", 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double tempo, ppq;
    int32_t num, den;
  } cases[] = {
      {nan, 0, 4, 4},   {inf, 0, 4, 4},     {0, 0, 4, 4},      {-120, 0, 4, 4},
      {120, nan, 4, 4}, {120, 1e300, 4, 4}, {120, -inf, 4, 4},
  };
  Play(true);
  for (const auto& c : cases) {
    host.Time.Tempo = c.tempo;
    host.Time.PpqPos = c.ppq;
    Midi(0xE0, 0, 64);
    const auto out = Run(1);
    ASSERT_EQ(out.size(), 1u);  // the pass-through only: the block counts as stopped
    EXPECT_EQ(out[0].status, 0xE0);
  }
  // Nonsense signatures are ignored; nonsense rates too.
  host.Time.Tempo = 120;
  host.Time.PpqPos = 0;
  host.Time.TimeSigNumerator = 0;
  host.Time.TimeSigDenominator = -8;
  plugin.SetSampleRate(-44100.0f);
  plugin.SetSampleRate(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(plugin.SampleRate(), 44100.0f);
  auto out = Run(1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(plugin.Sequencer.TimeSigDenominator, 4);

  // No time at all: stopped. Blocks without frames clock nothing.
  host.HasTime = false;
  EXPECT_TRUE(Run(2).empty());
  host.HasTime = true;
  frames = 0;
  EXPECT_TRUE(Run(2).empty());
  frames = 1;
  host.Time.PpqPos = 0.0;
  out = Run(1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].frame, frame - 1);

  // Enormous tempos and sample rates keep every event inside its block.
  frames = 64;
  host.Time.Tempo = 99999;
  plugin.SetSampleRate(1.0f);
  for (const Out& e : Run(50)) EXPECT_LT(e.frame, frame);
  plugin.SetSampleRate(1.0e7f);
  host.Time.Tempo = 1e-6;
  Run(5);
}

// Hosts hand over offsets for other blocks, negative ones, and events before blocks
// without frames: everything that leaves lies inside the block it leaves with.
TEST_F(Blocks, IncomingOffsetsAreClampedIntoTheBlockAndWaitForFrames) {
  frames = 163;
  Midi(0x90, 60, 100, std::numeric_limits<int32_t>::min());
  Midi(0xB0, 1, 2, -100);
  Midi(0xE0, 0, 64, 721);
  Midi(0xA0, 1, 1, 162);
  auto out = Run(1);
  ASSERT_EQ(out.size(), 4u);
  const int64_t offsets[] = {0, 0, 162, 162};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i].frame - (frame - frames), offsets[i]) << i;

  // A block of no frames sends nothing and loses nothing.
  Midi(0xB0, 7, 7, 5);
  frames = 0;
  EXPECT_TRUE(Run(2).empty());
  Midi(0xB0, 8, 8, 900);
  frames = 64;
  out = Run(1);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].d1, 7);
  EXPECT_EQ(out[0].frame - (frame - frames), 5);
  EXPECT_EQ(out[1].d1, 8);
  EXPECT_EQ(out[1].frame - (frame - frames), 63);
}

TEST_F(Blocks, SampleRateChangesMoveOffsetsWithoutReplanning) {
  Param("Seq1 Smooth", 0);
  Param("Seq1 Rate", 4);
  Play(true);
  Run(1);
  plugin.SetSampleRate(88200.0f);
  host.Time.PpqPos = 0.49;
  const auto out = Run(1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].frame - (frame - frames), std::lround(0.01 * 44100));
}

TEST_F(Blocks, PendingStepReachesTheEditorAtIdle) {
  struct Editor : IPluginEditor {
    int refreshes = 0;
    void IdleRefresh() override { ++refreshes; }
  } editor;
  Param("Seq1 Smooth", 0);
  Play(true);
  Run(1);
  EXPECT_EQ(plugin.PendingStepNo(), 0);
  plugin.EditIdle();  // no editor: nothing is consumed
  EXPECT_EQ(plugin.PendingStepNo(), 0);
  EXPECT_TRUE(plugin.IdlePending());

  plugin.SetEditor(&editor);
  plugin.EditIdle();
  EXPECT_EQ(editor.refreshes, 1);
  EXPECT_EQ(plugin.PendingStepNo(), -2);
  EXPECT_FALSE(plugin.IdlePending());
  plugin.EditIdle();
  EXPECT_EQ(editor.refreshes, 1);

  plugin.SetTeachCC(5);
  plugin.SelectSequence(4);  // with an editor, choosing a sequence ends teach
  EXPECT_EQ(plugin.TeachCC(), -1);
  plugin.SetEditor(nullptr);
  plugin.SetTeachCC(5);
  plugin.SelectSequence(1);
  EXPECT_EQ(plugin.TeachCC(), 5);
}

}  // namespace
}  // namespace glimmerax
