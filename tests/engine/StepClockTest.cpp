// The step clock driven block by block, as the module drives it while the transport plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "engine/kvSequencer.h"

namespace glimmerax {
namespace {

struct Ev {
  int64_t frame;  // absolute
  int32_t value;
  int32_t step;
  int32_t offset;
  int32_t block;
};

class StepClock : public ::testing::Test {
 protected:
  TSequencer seq;
  double ppq = 0.0;
  int64_t frame = 0;
  int32_t frames = 512;
  int32_t block = 0;

  void SetUp() override {
    seq.Tempo = 120;
    seq.SetSampleRate(44100);
    seq.Random.Seed(1);
  }

  // Sequence 0 with step i holding the value 10 * i, so values name their steps.
  TSequencerItem& Setup(TMidiNoteRate rate, TMidiSeqOrder order, TSeqTrigger trigger, bool smooth,
                        int32_t count) {
    TSequencerItem& item = seq.Items(0);
    item.SetRate(rate);
    item.SetRateType(kNoteTypeNormal);
    item.SetOrder(order);
    item.SetTrigger(trigger);
    item.SetSmooth(smooth);
    item.SetStepCount(count);
    for (int i = 0; i < kStepCount; ++i) item.Steps()[i].SetValue(static_cast<float>(10 * i % 128));
    return item;
  }

  std::vector<Ev> Run(int blocks) {
    std::vector<Ev> out;
    for (int b = 0; b < blocks; ++b) {
      seq.PpqPos = ppq;
      seq.BeginBlock(frames);
      for (bool event = seq.ProcessSequence(0); event; event = seq.ContinueSequence(0)) {
        const TCurrentStep& cs = seq.CurrentStep;
        EXPECT_GE(cs.Offset, 0);
        EXPECT_LT(cs.Offset, frames);
        out.push_back({frame + cs.Offset, cs.Value, seq.Items(0).LastStep(), cs.Offset, block});
      }
      ppq += SamplesToBeats(frames, seq.Tempo, seq.SampleRate());
      frame += frames;
      ++block;
    }
    return out;
  }

  static std::vector<int32_t> Steps(const std::vector<Ev>& evs, size_t n = SIZE_MAX) {
    std::vector<int32_t> s;
    for (const Ev& e : evs)
      if (s.size() < n) s.push_back(e.step);
    return s;
  }
};

TEST_F(StepClock, TypicalEighthNotesLandOnTheirFrames) {
  Setup(5, kOrderForward, kTriggerSyncToHost, false, 8);
  const auto evs = Run(25);
  ASSERT_GE(evs.size(), 2u);
  EXPECT_EQ(evs[0].frame, 0);
  EXPECT_EQ(evs[0].value, 0);
  EXPECT_EQ(evs[1].block, 21);  // the block starting at frame 10752; 10240 sends nothing
  EXPECT_EQ(evs[1].offset, 273);
  EXPECT_EQ(evs[1].frame, 11025);
  EXPECT_EQ(evs[1].step, 1);
  EXPECT_EQ(evs[1].value, 10);
}

TEST_F(StepClock, EntryDueExactlyAtBlockEndGoesOutAtItsLastFrame) {
  seq.SetSampleRate(48000);  // 375 frames = 1/64 beat exactly
  frames = 375;
  Setup(5, kOrderForward, kTriggerSyncToHost, false, 8);
  const auto evs = Run(40);
  ASSERT_GE(evs.size(), 2u);
  EXPECT_EQ(evs[1].block, 31);  // ends exactly at 0.5 beats
  EXPECT_EQ(evs[1].offset, 374);
  EXPECT_EQ(evs[1].step, 1);
}

TEST_F(StepClock, StartInTheMiddleOfAStepSendsThatStepAtOnce) {
  Setup(6, kOrderForward, kTriggerSyncToHost, false, 8);
  ppq = 2.4;
  auto evs = Run(1);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].step, 2);
  EXPECT_EQ(evs[0].offset, 0);

  // With smoothing the first value is the step's own value as well.
  Setup(6, kOrderForward, kTriggerSyncToHost, true, 8);
  seq.ResetAll();
  ppq = 3.5;
  evs = Run(1);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].value, 30);
  EXPECT_EQ(evs[0].offset, 0);
}

TEST_F(StepClock, ChainedOrdersFromANoteStart) {
  const struct {
    TMidiSeqOrder order;
    int32_t count;
    std::vector<int32_t> steps;
  } cases[] = {
      {kOrderForward, 4, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}},
      {kOrderForwardPendulum, 4, {0, 1, 2, 3, 3, 2, 1, 0, 0, 1}},
      {kOrderBackward, 4, {3, 2, 1, 0, 3, 2, 1, 0, 3, 2}},
      {kOrderBackwardPendulum, 4, {3, 2, 1, 0, 0, 1, 2, 3, 3, 2}},
      {kOrderEach2nd, 8, {0, 2, 4, 6, 1, 3, 5, 7, 0, 2}},
      {kOrderEach3rd, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}},
      {kOrderEach3rd, 4, {0, 3, 1, 2, 0, 3, 1, 2, 0, 3}},
      {kOrderEach4th, 6, {0, 4, 1, 5, 2, 3, 0, 4, 1, 5}},
  };
  for (const auto& c : cases) {
    seq.Stop();
    Setup(4, c.order, kTriggerNote, false, c.count);
    seq.ClearChanged();
    seq.NoteOn(60);
    EXPECT_EQ(Steps(Run(120), 10), c.steps) << "order " << int(c.order) << " N " << c.count;
    seq.NoteOff(60);
  }
}

TEST_F(StepClock, NoteStartedRunsKeepWholeStepLengthsAcrossPasses) {
  Setup(4, kOrderForward, kTriggerNote, false, 3);  // 1/16 = 5512.5 frames
  seq.ClearChanged();
  seq.NoteOn(60);
  const auto evs = Run(120);
  ASSERT_GE(evs.size(), 10u);
  EXPECT_EQ(evs[0].block, 0);
  EXPECT_EQ(evs[0].offset, frames - 1);  // due at the end of the note's block
  for (size_t i = 1; i < evs.size(); ++i) {
    const int64_t gap = evs[i].frame - evs[i - 1].frame;
    EXPECT_TRUE(gap == 5512 || gap == 5513) << i << " " << gap;
  }
}

TEST_F(StepClock, GridStrideOrdersDependOnTheSongPosition) {
  Setup(4, kOrderEach2nd, kTriggerSyncToHost, false, 8);
  EXPECT_EQ(Steps(Run(120), 10), (std::vector<int32_t>{0, 2, 4, 6, 0, 2, 4, 6, 0, 2}));

  seq.ResetAll();
  ppq = 0;
  Setup(4, kOrderEach2nd, kTriggerSyncToHost, false, 7);
  EXPECT_EQ(Steps(Run(120), 10), (std::vector<int32_t>{0, 2, 4, 6, 1, 3, 5, 0, 2, 4}));

  // Starting at slot 5 of N = 7 with k = 2: five steps of 2 from 0, wrapping by 7, is 3.
  seq.ResetAll();
  ppq = 5 * 0.25;
  EXPECT_EQ(Steps(Run(20), 2), (std::vector<int32_t>{3, 5}));
}

TEST_F(StepClock, GridPendulumAndBackwardFollowTheSlot) {
  Setup(4, kOrderForwardPendulum, kTriggerSyncToHost, false, 3);
  EXPECT_EQ(Steps(Run(120), 10), (std::vector<int32_t>{0, 1, 2, 2, 1, 0, 0, 1, 2, 2}));
  seq.ResetAll();
  ppq = 0.25;  // slot 1
  Setup(4, kOrderBackward, kTriggerSyncToHost, false, 4);
  EXPECT_EQ(Steps(Run(70), 6), (std::vector<int32_t>{2, 1, 0, 3, 2, 1}));
}

TEST_F(StepClock, RandomOrdersStayInRangeAndUniquePassesArePermutations) {
  Setup(4, kOrderRandomUnique, kTriggerNote, false, 4);
  seq.ClearChanged();
  seq.NoteOn(60);
  const auto steps = Steps(Run(200));
  ASSERT_GE(steps.size(), 16u);
  for (size_t pass = 0; pass + 4 <= steps.size(); pass += 4)
    EXPECT_EQ(std::set<int32_t>(steps.begin() + pass, steps.begin() + pass + 4),
              (std::set<int32_t>{0, 1, 2, 3}));
  seq.Stop();

  Setup(4, kOrderRandom, kTriggerSyncToHost, false, 5);
  std::set<int32_t> seen;
  for (int32_t s : Steps(Run(300))) seen.insert(s);
  EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2, 3, 4}));
}

TEST_F(StepClock, OneShotPlaysOncePlusHoldThenSendsTheFirstValueOnRelease) {
  Setup(4, kOrderForward, kTriggerNoteOneShot, false, 4);
  for (int i = 0; i < 4; ++i) seq.Items(0).Steps()[i].SetValue(static_cast<float>(10 * (i + 1)));
  seq.ClearChanged();
  seq.NoteOn(60);
  auto evs = Run(80);
  std::vector<int32_t> values;
  for (const Ev& e : evs) values.push_back(e.value);
  EXPECT_EQ(values, (std::vector<int32_t>{10, 20, 30, 40, 40}));
  const int64_t hold = evs[4].frame - evs[3].frame;  // the hold point comes one step later
  EXPECT_TRUE(hold == 5512 || hold == 5513) << hold;
  seq.NoteOff(60);
  evs = Run(3);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].value, 10);
  EXPECT_EQ(evs[0].offset, 0);
}

TEST_F(StepClock, ReleasingANoteStops) {
  // Without smoothing at once; released during a one-shot run, nothing more either.
  for (TSeqTrigger trigger : {kTriggerNote, kTriggerNoteOneShot}) {
    seq.Stop();
    Setup(4, kOrderForward, trigger, false, 8);
    seq.ClearChanged();
    seq.NoteOn(60);
    ASSERT_EQ(Run(12).size(), 2u);
    seq.NoteOff(60);
    EXPECT_TRUE(Run(40).empty()) << int(trigger);
  }
  // With smoothing after one more value.
  seq.Stop();
  Setup(4, kOrderForward, kTriggerNote, true, 8);
  seq.ClearChanged();
  seq.NoteOn(60);
  Run(10);
  seq.NoteOff(60);
  EXPECT_EQ(Run(40).size(), 1u);
}

TEST_F(StepClock, RetriggerRestartsOnEveryNoteAndNoteOnlyOnTheFirst) {
  const struct {
    TSeqTrigger trigger;
    int32_t secondNote;
    bool restarts;
  } cases[] = {
      {kTriggerNote, 64, false},
      {kTriggerNoteRetrigger, 64, true},
      {kTriggerNote, 60, true},  // the same held note again: still one note held
  };
  for (const auto& c : cases) {
    seq.Stop();
    Setup(4, kOrderForward, c.trigger, false, 8);
    seq.ClearChanged();
    seq.NoteOn(60);
    Run(30);  // a few steps in
    seq.NoteOn(c.secondNote);
    const auto evs = Run(1);
    ASSERT_EQ(evs.size(), c.restarts ? 1u : 0u) << int(c.trigger);
    if (c.restarts) {
      EXPECT_EQ(evs[0].step, 0);
    }
  }
}

TEST_F(StepClock, SmoothRampSendsEveryGridPointInTime) {
  Setup(6, kOrderForward, kTriggerSyncToHost, true, 2);
  seq.Items(0).Steps()[0].SetValue(0);
  seq.Items(0).Steps()[1].SetValue(127);
  const auto evs = Run(200);  // about 2.3 beats: two segments and a refill
  ASSERT_GE(evs.size(), 70u);
  const int32_t first[] = {0, 3, 7, 11, 15};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(evs[i].value, first[i]);
    EXPECT_EQ(evs[i].frame, std::lround(i * 689.0625)) << i;
  }
  // One value per grid point, in time order, through the pass refill at 2 beats.
  for (size_t i = 1; i < evs.size(); ++i) {
    const int64_t expected = std::lround(static_cast<double>(i) * 689.0625);
    EXPECT_NEAR(evs[i].frame, expected, 1) << i;
  }
  EXPECT_EQ(evs[32].value, 127);  // the top of the first segment
  EXPECT_EQ(evs[64].value, 0);    // the start of the next pass
}

TEST_F(StepClock, SmoothingWithBlocksLongerThanTheGridStaysInsideEachSegment) {
  frames = 1024;  // 0.046 beats against a grid of 0.03125
  Setup(6, kOrderForward, kTriggerSyncToHost, true, 2);
  seq.Items(0).Steps()[0].SetValue(0);
  seq.Items(0).Steps()[1].SetValue(127);
  const auto evs = Run(400);
  ASSERT_GT(evs.size(), 300u);
  for (const Ev& e : evs) {
    // The ideal triangle at the event's time: up over beat 0..1, down over 1..2.
    const double beats = static_cast<double>(e.frame) / 22050.0;
    const double phase = std::fmod(beats, 2.0);
    const double ideal = phase < 1.0 ? 127.0 * phase : 127.0 * (2.0 - phase);
    EXPECT_NEAR(e.value, ideal, 6.0) << "frame " << e.frame;
  }
}

TEST_F(StepClock, SettingChangesRebuildThePlan) {
  // A synced sequence re-sends its current step; a note-started one stops.
  Setup(6, kOrderForward, kTriggerSyncToHost, false, 16);
  ppq = 5.5;
  Run(3);
  seq.Items(0).SetOrder(kOrderBackward);
  auto evs = Run(1);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].step, 10);  // slot 5 backwards in 16 steps
  EXPECT_EQ(evs[0].offset, 0);

  seq.Items(0).SetOrder(kOrderForward);
  seq.Items(0).SetStepCount(4);
  evs = Run(1);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].step, 5 % 4);

  seq.Stop();
  Setup(4, kOrderForward, kTriggerNote, false, 8);
  seq.ClearChanged();
  seq.NoteOn(60);
  ASSERT_FALSE(Run(10).empty());
  seq.Items(0).SetOrder(kOrderBackward);
  EXPECT_TRUE(Run(40).empty());
}

TEST_F(StepClock, InactiveSequencesSendNothingAndReplanOnReactivation) {
  Setup(6, kOrderForward, kTriggerSyncToHost, false, 8);
  Run(10);
  seq.Items(0).SetActive(false);
  EXPECT_TRUE(Run(100).empty());
  EXPECT_TRUE(seq.Items(0).LiveSteps.Empty());
  seq.Items(0).SetActive(true);
  const auto evs = Run(1);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].step, static_cast<int32_t>(std::floor(ppq - SamplesToBeats(512, 120, 44100))));
}

TEST_F(StepClock, CountInContinuesTheGridThroughZero) {
  const TMidiSeqOrder orders[] = {kOrderForward,          kOrderBackward,    kOrderForwardPendulum,
                                  kOrderBackwardPendulum, kOrderEach2nd,     kOrderEach3rd,
                                  kOrderRandom,           kOrderRandomUnique};
  for (TMidiSeqOrder order : orders) {
    seq.ResetAll();
    ppq = -4.0;
    frame = 0;
    Setup(6, order, kTriggerSyncToHost, false, 3);
    const auto evs = Run(400);  // -4 .. about +0.6 beats... and on to 4.6
    ASSERT_GE(evs.size(), 8u) << int(order);
    for (const Ev& e : evs) {
      EXPECT_GE(e.step, 0);
      EXPECT_LT(e.step, 3);
    }
    if (order == kOrderForward) {
      // Slot w plays step w mod 3 on both sides of 0: -4 -> 2, -3 -> 0, ..., 0 -> 0.
      EXPECT_EQ(Steps(evs, 6), (std::vector<int32_t>{2, 0, 1, 2, 0, 1}));
    }
  }
}

TEST_F(StepClock, JumpForwardCatchesUpOneLateEntryPerBlock) {
  Setup(6, kOrderForward, kTriggerSyncToHost, false, 8);
  Run(10);
  ppq = 100.0;
  const auto evs = Run(4);
  ASSERT_EQ(evs.size(), 4u);
  for (size_t i = 0; i < evs.size(); ++i) {
    EXPECT_EQ(evs[i].offset, 0);
    EXPECT_EQ(evs[i].step, static_cast<int32_t>(1 + i));
  }
}

// Whatever the block size, every step (or every grid point with Smooth) goes out once, in
// time order, at its own frame: steps shorter than a block do not fall behind the host.
TEST_F(StepClock, EveryStepAndGridPointGoesOutWhateverTheBlockSize) {
  struct Case {
    TMidiNoteRate rate;  // code
    TMidiNoteType type;
    bool smooth;
    int32_t frames;
  };
  const Case cases[] = {
      {1, kNoteTypeNormal, false, 1024},  {1, kNoteTypeNormal, false, 8192},
      {1, kNoteTypeTriplet, false, 4096}, {2, kNoteTypeNormal, false, 2048},
      {1, kNoteTypeNormal, false, 689},   {1, kNoteTypeNormal, false, 1},
      {1, kNoteTypeNormal, true, 1024},   {4, kNoteTypeDotted, true, 4096},
      {3, kNoteTypeTriplet, true, 8192},  {1, kNoteTypeTriplet, true, 64},
  };
  for (const Case& c : cases) {
    seq.Stop();
    ppq = 0.0;
    frame = 0;
    frames = c.frames;
    TSequencerItem& item = Setup(c.rate, kOrderForward, kTriggerSyncToHost, c.smooth, 5);
    item.SetRateType(c.type);
    const double spacing = c.smooth ? StepLengthBeats(1, c.type, 4, 4) : item.StepLength();
    const auto evs = Run(static_cast<int>(4.0 * 44100 / c.frames));  // two seconds
    const std::string what = "rate " + std::to_string(c.rate) + " type " + std::to_string(c.type) +
                             " smooth " + std::to_string(c.smooth) + " frames " +
                             std::to_string(c.frames);
    ASSERT_GE(evs.size(), 10u) << what;
    const double framesPerPoint = spacing * 22050.0;
    const int64_t first = std::llround(evs[0].frame / framesPerPoint);
    for (size_t i = 0; i < evs.size(); ++i) {
      const double ideal = static_cast<double>(first + static_cast<int64_t>(i)) * framesPerPoint;
      ASSERT_NEAR(static_cast<double>(evs[i].frame), ideal, 1.0) << what << ", event " << i;
      if (!c.smooth) {
        ASSERT_EQ(evs[i].step, (first + static_cast<int64_t>(i)) % 5) << what << ", event " << i;
      }
    }
  }
}

// After a jump far ahead, a sequence with steps shorter than the block catches up in
// one block: one late value at the first frame, then the steps due in the block.
TEST_F(StepClock, FastSequencesCatchUpAfterAJumpInOneBlock) {
  for (bool smooth : {false, true}) {
    seq.Stop();
    ppq = 0.0;
    frames = 2048;
    Setup(2, kOrderForwardPendulum, kTriggerSyncToHost, smooth, 7);  // "1/64"
    Run(10);
    ppq = 1.0e8;
    const auto evs = Run(3);
    const double spacing = smooth ? 0.03125 : 0.0625;  // the grid, or the step
    const int32_t perBlock = static_cast<int32_t>(frames / (spacing * 22050.0)) + 1;
    ASSERT_GE(evs.size(), 3u) << smooth;
    EXPECT_EQ(evs[0].offset, 0);
    EXPECT_LE(evs.size(), static_cast<size_t>(3 * perBlock + 1)) << smooth;
    // From the second block on, the sequence is back on the song's grid.
    for (const Ev& e : evs) {
      if (e.block == evs[0].block) continue;
      const double beats = 1.0e8 + (e.frame - (frame - 3 * frames)) / 22050.0;
      EXPECT_NEAR(std::remainder(beats, spacing) * 22050.0, 0.0, 1.0) << smooth;
    }
  }
}

// Host rates no musician uses cannot make a block's work unbounded.
TEST_F(StepClock, AbsurdBlockLengthsAreBounded) {
  seq.SetSampleRate(1.0);  // 8192 frames are 16384 beats
  frames = 8192;
  Setup(1, kOrderForward, kTriggerSyncToHost, false, 8);
  auto evs = Run(2);
  EXPECT_LE(evs.size(), 2u * TSequencer::kMaxEventsPerBlock);
  EXPECT_GE(evs.size(), 2u);
  Setup(1, kOrderForward, kTriggerSyncToHost, true, 8);
  evs = Run(2);
  EXPECT_LE(evs.size(), 2u * TSequencer::kMaxEventsPerBlock);
}

}  // namespace
}  // namespace glimmerax
