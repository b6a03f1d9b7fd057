/*
 * Checks the engine's step and sequence data outside playback. The tests cover TCCStepList editing
 * and its index errors, which TSequencerItem setters mark a change, and what ResetToDefaults and
 * Assign carry over. They also cover how StepValue spreads a step by its random range, how tempo,
 * signature and Stop act on sequences, and the uniqueness rules of the note and integer lists.
 * Each test builds its own objects, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/kvSequencer.h"
#include "engine/kvValueList.h"

namespace glimmerax {
namespace {

TEST(StepList, AddInsertDeleteAssignAndIndexErrors) {
  TCCStepList list;
  list.Add().SetValue(1);
  list.Add().SetValue(3);
  list.Insert(1).SetValue(2);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(1).Value(), 2.0f);
  EXPECT_EQ(list.Items(1).RandomRange(), 0.0f);
  list.Items(1).SetValue(7);  // Insert gave a default record first
  list.Delete(0);
  EXPECT_EQ(list.Items(0).Value(), 7.0f);
  // Reading an item past the end and inserting past the end both throw EListIndexError.
  EXPECT_THROW(list.Items(2), EListIndexError);
  EXPECT_THROW(list.Insert(5), EListIndexError);

  TCCStepList copy;
  copy.Add();
  // Assign replaces the one record that copy already held rather than appending to it.
  copy.Assign(list);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(1).Value(), 3.0f);
}

TEST(SequencerItem, SettersRaiseChangedOnlyOnRealChanges) {
  TSequencer seq;
  TSequencerItem& item = seq.Items(0);
  item.ClearChanged();
  item.SetOrder(item.Order());
  // Neither the CC number nor the channel raises Changed, and setting the order it already has
  // does not either; only the real order change below does.
  item.SetCCNumber(99);
  item.SetChannel(5);
  EXPECT_FALSE(item.Changed());
  EXPECT_EQ(item.CCNumber(), 99);
  item.SetOrder(kOrderBackward);
  EXPECT_TRUE(item.Changed());

  item.ClearChanged();
  TCCStepList steps;
  for (int i = 0; i < kStepCount; ++i) steps.Add().SetValue(item.Steps()[i].Value());
  item.SetStepValues(steps);  // unchanged values still count as a change
  EXPECT_TRUE(item.Changed());
}

TEST(SequencerItem, ResetToDefaultsKeepsLiveState) {
  TSequencer seq;
  TSequencerItem& item = seq.Items(2);
  item.SetActive(false);
  item.SetStepCount(5);
  item.Steps()[10].SetValue(0);
  item.Steps()[10].SetStepFlag(false);
  item.PendingValue = 42;
  item.SetTriggerState(2);
  // Settings and every step return to their defaults, while PendingValue and TriggerState are
  // kept.
  item.ResetToDefaults();
  EXPECT_TRUE(item.Active());
  EXPECT_EQ(item.StepCount(), 32);
  EXPECT_EQ(item.Rate(), 6);
  for (const auto& s : item.Steps()) {
    EXPECT_EQ(s.Value(), 63.0f);
    EXPECT_TRUE(s.StepFlag());
  }
  EXPECT_EQ(item.PendingValue, 42.0f);
  EXPECT_EQ(item.TriggerState(), 2);
}

TEST(SequencerItem, AssignCopiesSettingsAndSteps) {
  TSequencer seq;
  TSequencerItem& a = seq.Items(0);
  TSequencerItem& b = seq.Items(1);
  a.SetRate(3);
  a.SetCCNumber(77);
  a.Steps()[3].SetRandomRange(5);
  b.Assign(a);
  EXPECT_EQ(b.Rate(), 3);
  EXPECT_EQ(b.CCNumber(), 77);
  EXPECT_EQ(b.Steps()[3].RandomRange(), 5.0f);
}

TEST(SequencerItem, StepValueSpreadNeverPassesTheTop) {
  TSequencer seq;
  TSequencerItem& item = seq.Items(0);
  auto draws = [&](float value, float range) {
    item.Steps()[0].SetValue(value);
    item.Steps()[0].SetRandomRange(range);
    std::set<float> seen;
    for (int i = 0; i < 2000; ++i) seen.insert(item.StepValue(0));
    return seen;
  };
  // StepValue adds a whole offset from 0 up to the range and caps the result at 127. So 120 with
  // range 20 yields 120 through 127, eight values. A range of 0.4 adds nothing, 10.25 keeps its
  // fraction, and values outside 0..127 are clamped.
  const auto wide = draws(120, 20);
  EXPECT_EQ(*wide.begin(), 120.0f);
  EXPECT_EQ(*wide.rbegin(), 127.0f);
  EXPECT_EQ(wide.size(), 8u);
  EXPECT_EQ(draws(120, 0.4f), std::set<float>{120.0f});
  EXPECT_EQ(draws(-5, 0), std::set<float>{0.0f});
  EXPECT_EQ(draws(130, 0), std::set<float>{127.0f});
  EXPECT_EQ(draws(127, 10), std::set<float>{127.0f});
  const auto fractional = draws(10.25f, 2);
  EXPECT_EQ(fractional, (std::set<float>{10.25f, 11.25f, 12.25f}));
}

TEST(Sequencer, TempoAndSignatureChangesMarkEverySequence) {
  TSequencer seq;
  seq.ClearChanged();
  // Setting 120 marks nothing, so 120 is already the tempo; 121 then marks every sequence.
  seq.SetTempo(120);
  EXPECT_FALSE(seq.Items(7).Changed());
  seq.SetTempo(121);
  for (int k = 0; k < kSequenceCount; ++k) EXPECT_TRUE(seq.Items(k).Changed());
  seq.ClearChanged();
  seq.SetTimeSigNumerator(3);
  EXPECT_TRUE(seq.Items(4).Changed());
}

TEST(Sequencer, StopForgetsNotesTriggerStatesAndPendingValues) {
  TSequencer seq;
  seq.Items(1).SetTrigger(kTriggerNote);
  seq.NoteOn(60);
  EXPECT_EQ(seq.Items(1).TriggerState(), 1);
  EXPECT_EQ(seq.Items(0).TriggerState(), 0);  // sync sequences ignore notes
  seq.Items(1).PendingValue = 12;
  seq.Stop();
  EXPECT_EQ(seq.HeldNotes.Count(), 0);
  EXPECT_EQ(seq.Items(1).TriggerState(), 0);
  // Stop resets the pending value and the last song position to -1.
  EXPECT_EQ(seq.Items(1).PendingValue, -1.0f);
  EXPECT_EQ(seq.LastPpqPos, -1.0);
}

TEST(NoteList, NumbersAreUniqueAndRemovalReports) {
  TMidiNoteList notes;
  notes.AddNote(60);
  notes.AddNote(64);
  // A note already in the list is not added again.
  notes.AddNote(60);
  EXPECT_EQ(notes.Count(), 2);
  EXPECT_EQ(notes.IndexOfNote(64), 1);
  EXPECT_TRUE(notes.RemoveNote(60));
  EXPECT_FALSE(notes.RemoveNote(60));
  EXPECT_EQ(notes.IndexOfNote(64), 0);
  // The numbers cycle through 0..127, so the list ends with 128 distinct notes.
  for (int n = 0; n < 200; ++n) notes.AddNote(n % 128);
  EXPECT_EQ(notes.Count(), 128);
}

TEST(IntList, ShuffleIsAPermutation) {
  TRandom random(7);
  TkvIntList list;
  for (int i = 0; i < 64; ++i) list.Add(i);
  list.Add(99);  // beyond capacity: ignored
  list.Shuffle(random);
  std::set<int> seen;
  // 64 distinct values topping out at 63 show that the shuffle neither lost nor duplicated an
  // entry, and that 99 was never stored.
  for (int i = 0; i < list.Count(); ++i) seen.insert(list[i]);
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(*seen.rbegin(), 63);
}

}  // namespace
}  // namespace glimmerax
