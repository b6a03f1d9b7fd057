/*
 * Checks the 72 host parameters of TVSTPlugin: their order, labels, ranges and defaults, how the
 * host's 0..1 values become sequence settings and display texts, how direct values are clamped or
 * refused, and how store lookups and default restoring notify the host. A fixture connects each
 * fresh plugin to a TFakeHost whose Automations list records every value the plugin pushes, so
 * tests count entries there to see which calls notify. Parameters are found by exact name through
 * ParameterIndex. The last test works on TParameterStore alone, covering duplicate names and
 * normalizing with non-finite values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/kvPlugin.h"
#include "support/FakeHost.h"

namespace glimmerax {
namespace {

class Parameters : public ::testing::Test {
 protected:
  // Built before SetUp runs, so its constructor runs with no host connected yet.
  TVSTPlugin plugin;
  test::TFakeHost host;
  // Connect must come first: anything that notifies the host before it leaves no trace in
  // host.Automations.
  void SetUp() override { plugin.Connect(&host); }
  int32_t Index(const char* name) { return plugin.ParameterIndex(name); }
  // Text for the parameter's current value, looked up by name.
  std::string Display(const char* name) { return plugin.GetParamDisplay(Index(name)); }
};

TEST_F(Parameters, DeclaredInOrderWithLabelsRangesAndDefaults) {
  // 72 is 8 sequences of 9 parameters each. Parameter k of sequence s sits at index 9 × s + k, so
  // index 66 is Seq8 CC# (9 × 7 + 3).
  ASSERT_EQ(plugin.NumParams(), 72);
  ASSERT_EQ(plugin.ParameterValues.Count(), 72);
  const struct {
    int32_t index;
    const char* name;
    const char* label;
    float min, max, def;
  } cases[] = {
      {0, "Seq1 Active", "Active_", 0, 1, 1},   {1, "Seq1 Steps", "Seq1 St", 1, 64, 32},
      {2, "Seq1 Channel", "Seq 1 C", 1, 16, 1}, {3, "Seq1 CC#", "Seq1 CC", 0, 127, 20},
      {4, "Seq1 Rate", "Seq1 Ra", 0, 12, 5},    {5, "Seq1 Rate Type", "Seq1 Ty", 0, 2, 1},
      {6, "Seq1 Order", "Seq1 Or", 0, 8, 0},    {7, "Seq1 Trigger", "Seq1 Tr", 0, 4, 0},
      {8, "Seq1 Smooth", "Seq1 Sm", 0, 1, 1},   {9, "Seq2 Active", "Active_", 0, 1, 0},
      {66, "Seq8 CC#", "Seq8 CC", 0, 127, 27},  {71, "Seq8 Smooth", "Seq8 Sm", 0, 1, 1},
  };
  // The table samples all of sequence 1, the start of sequence 2 and two entries of sequence 8.
  for (const auto& c : cases) {
    const TParameterProperties& p = plugin.ParameterProperties(c.index);
    EXPECT_EQ(p.DisplayName, c.name);
    EXPECT_EQ(plugin.GetParamName(c.index), c.name);
    EXPECT_EQ(p.ShortLabel, c.label);
    EXPECT_EQ(p.Min, c.min);
    EXPECT_EQ(p.Max, c.max);
    // MinInteger is Min truncated to an integer.
    EXPECT_EQ(p.MinInteger, static_cast<int32_t>(c.min));
    // Every declared parameter has an empty label; only out-of-range indices give "undefined".
    EXPECT_EQ(plugin.GetParamLabel(c.index), "");
    const TVSTParameterValue& entry = plugin.ParameterValues.Items(c.index);
    EXPECT_EQ(entry.Name, c.name);
    EXPECT_EQ(entry.DefaultValue, c.def);
    EXPECT_EQ(entry.Value(), c.def);
    // Group is the sequence number from zero: index 9 (Seq2 Active) gives 1, index 71 gives 7.
    EXPECT_EQ(entry.Group, c.index / 9);
  }
  // Every short label, not only the sampled ones, is at most 7 characters.
  for (int32_t i = 0; i < 72; ++i) EXPECT_LE(plugin.ParameterProperties(i).ShortLabel.size(), 7u);
  // Below zero, one past the end and far past it: none throws, and the value read back is 0.
  for (int32_t i : {-1, 72, 1000}) {
    EXPECT_EQ(plugin.GetParamName(i), "undefined");
    EXPECT_EQ(plugin.GetParamLabel(i), "undefined");
    EXPECT_EQ(plugin.GetParamDisplay(i), "undefined");
    EXPECT_EQ(plugin.GetParameter(i), 0.0f);
  }
}

TEST_F(Parameters, FreshInstancePlaysOnlyTheFirstSequence) {
  for (int32_t k = 0; k < kSequenceCount; ++k) {
    const TSequencerItem& item = plugin.Sequencer.Items(k);
    EXPECT_EQ(item.Active(), k == 0);
    // CC numbers run 20..27 by sequence, matching the CC# defaults 20 for Seq1 and 27 for Seq8 in
    // the table above.
    EXPECT_EQ(item.CCNumber(), 20 + k);
    EXPECT_EQ(item.Channel(), 1);
    EXPECT_EQ(item.StepCount(), 32);
    // Rate() reports 6 while the Rate parameter's default is 5, so the setting is not the raw
    // parameter value; the parameter is looked up as a tag in a value list (see the refusal of 13
    // below).
    EXPECT_EQ(item.Rate(), 6);
    EXPECT_EQ(item.RateType(), kNoteTypeNormal);
    EXPECT_EQ(item.Order(), kOrderForward);
    EXPECT_EQ(item.Trigger(), kTriggerSyncToHost);
    EXPECT_TRUE(item.Smooth());
  }
  EXPECT_TRUE(host.Automations.empty());  // creation happens before the host connects
  EXPECT_EQ(plugin.SelectedSequence(), 0);
  EXPECT_EQ(plugin.TeachCC(), -1);
  EXPECT_EQ(plugin.LearnMode(), 0);
  EXPECT_EQ(plugin.StateVersion(), "1.17");
  EXPECT_EQ(plugin.UserGuideFile(), "Glimmerax User Guide.pdf");
}

// A host value h becomes Min + h × (Max − Min), rounded and clamped. Steps 1..64 at 0.5 gives
// 32.5, shown as 33; Rate 0..12 at 0.04 gives 0.48, rounded to 0, "1/128"; Active at 0.49 is Off
// and at 0.5 is On; Order 0..8 at 0.125 gives 1. Values outside 0..1 clamp to the ends, and NaN
// lands on the minimum.
TEST_F(Parameters, HostValuesMapOntoSettingsAndTexts) {
  const struct {
    const char* name;
    float h;
    const char* display;
  } cases[] = {
      {"Seq1 Rate", 0.0f, "1/128"},
      {"Seq1 Rate", 1.0f, "32/1"},
      {"Seq1 Rate", 0.5f, "1/2"},
      {"Seq1 Rate", 0.04f, "1/128"},
      {"Seq1 Rate Type", 0.0f, "Dotted"},
      {"Seq1 Rate Type", 1.0f, "Triplet"},
      {"Seq1 CC#", 1.0f, "127"},
      {"Seq1 Channel", 0.0f, "1"},
      {"Seq1 Active", 0.49f, "Off"},
      {"Seq1 Active", 0.5f, "On"},
      {"Seq1 Steps", 0.5f, "33"},
      {"Seq1 Order", 0.125f, "Forward <"},
      {"Seq1 Trigger", 1.0f, "Note Retrigger 1-Shot"},
      {"Seq1 Smooth", 0.0f, "Off"},
      {"Seq1 Steps", 2.0f, "64"},
      {"Seq1 Steps", -1.0f, "1"},
      {"Seq1 Rate", std::numeric_limits<float>::quiet_NaN(), "1/128"},
  };
  for (const auto& c : cases) {
    plugin.SetParameter(Index(c.name), c.h);
    // On failure the name and host value are printed.
    EXPECT_EQ(Display(c.name), c.display) << c.name << " " << c.h;
  }
  TSequencerItem& seq1 = plugin.Sequencer.Items(0);
  // 0.5 again gives 32.5, shown as 33 steps.
  plugin.SetParameter(Index("Seq1 Steps"), 0.5f);
  EXPECT_EQ(seq1.StepCount(), 33);
  EXPECT_EQ(plugin.GetParameter(Index("Seq1 Steps")), 0.5f);  // the unrounded 32.5 is kept
  plugin.SetParameter(Index("Seq1 Rate"), 0.0f);
  plugin.SetParameter(Index("Seq1 Rate Type"), 0.5f);
  // Rate 0 with Rate Type 0.5 (the middle of 0..2, Normal) gives a step of 1/32. Rate 12 gives
  // 128.
  EXPECT_DOUBLE_EQ(seq1.StepLength(), 1.0 / 32.0);
  plugin.SetParameter(Index("Seq1 Rate"), 1.0f);
  EXPECT_DOUBLE_EQ(seq1.StepLength(), 128.0);
  plugin.Sequencer.TimeSigNumerator = 3;
  // The step length follows the numerator: 96 / 128 = 3 / 4.
  EXPECT_DOUBLE_EQ(seq1.StepLength(), 96.0);
  // The settings changed above leave idle work pending.
  EXPECT_TRUE(plugin.IdlePending());
}

TEST_F(Parameters, ASettingChangesOnlyItsOwnSequence) {
  // Index 2 × 9 + 6 = 24; 1.0 gives Order 8, the last entry.
  plugin.SetParameter(Index("Seq3 Order"), 1.0f);
  for (int32_t k = 0; k < kSequenceCount; ++k)
    EXPECT_EQ(plugin.Sequencer.Items(k).Order(), k == 2 ? kOrderRandomUnique : kOrderForward);
}

// SetParameterValueAutomated takes values in the parameter's own range, not 0..1.
TEST_F(Parameters, DirectValuesAreClampedOrRefusedByTheTables) {
  const int32_t steps = Index("Seq2 Steps");
  // Range 1..64: 100 is clamped before it is stored, so the store and the sequence both hold 64.
  plugin.SetParameterValueAutomated(steps, 100.0f);
  EXPECT_EQ(plugin.ParameterValues.Items(steps).Value(), 64.0f);
  EXPECT_EQ(plugin.Sequencer.Items(1).StepCount(), 64);
  // Channel 1..16 and CC# 0..127 clamp in the same way: −3 gives 1 and 300 gives 127.
  plugin.SetParameterValueAutomated(Index("Seq2 Channel"), -3.0f);
  EXPECT_EQ(plugin.Sequencer.Items(1).Channel(), 1);
  plugin.SetParameterValueAutomated(Index("Seq2 CC#"), 300.0f);
  EXPECT_EQ(plugin.Sequencer.Items(1).CCNumber(), 127);

  const int32_t rate = Index("Seq2 Rate");
  try {
    // Rate 13 is past Max 12, yet it is not clamped; the value-list lookup throws instead.
    plugin.SetParameterValueAutomated(rate, 13.0f);
    FAIL();
  } catch (const EValueListError& e) {
    EXPECT_STREQ(e.what(), "TValueList.FindByTag - No match: 13");
  }
  EXPECT_EQ(plugin.ParameterValues.Items(rate).Value(), 13.0f);  // stored before applied
  EXPECT_EQ(plugin.Sequencer.Items(1).Rate(), 6);                // setting unchanged
}

TEST_F(Parameters, ValueNamesByKind) {
  // The first argument picks a value list; Steps has none, so its text is empty.
  EXPECT_EQ(plugin.GetValueName("Rate", 5), "1/4");
  EXPECT_EQ(plugin.GetValueName("Rate Type", 1), "Normal");
  EXPECT_EQ(plugin.GetValueName("Order", 1), "Forward <");
  EXPECT_EQ(plugin.GetValueName("Trigger", 4), "Note Retrigger 1-Shot");
  EXPECT_EQ(plugin.GetValueName("Steps", 5), "");
  // A tag missing from the list throws, as it does when setting it.
  EXPECT_THROW(plugin.GetValueName("Rate", 13), EValueListError);
}

TEST_F(Parameters, StoreLookupsAndDefaults) {
  TVSTParameterValues& store = plugin.ParameterValues;
  EXPECT_EQ(store.Items("Seq1 Active").Value(), 1.0f);
  EXPECT_EQ(store.Items("Seq2 Active").Value(), 0.0f);
  EXPECT_EQ(store.Items("Seq8 CC#").Value(), 27.0f);
  try {
    // Name lookup is case-sensitive: the lower-case spelling throws, with the name given in the
    // message.
    store.FindByName("seq1 steps");
    FAIL();
  } catch (const EParameterValuesError& e) {
    EXPECT_STREQ(e.what(), "TVSTParameterValues.FindByName - No match: seq1 steps");
  }
  // One past the last index throws rather than returning a default.
  EXPECT_THROW(store.Items(72), EListIndexError);
  // The default of 32 in range 1..64 normalizes to (32 − 1) / (64 − 1) = 31/63, about 0.492.
  EXPECT_FLOAT_EQ(plugin.GetParameter(Index("Seq1 Steps")), 31.0f / 63.0f);

  const int32_t steps = Index("Seq1 Steps");
  store.RestoreDefault(steps, false);  // already at its default: nothing happens
  EXPECT_TRUE(host.Automations.empty());
  // With true the host is told even though nothing changed, and it gets the normalized 31/63.
  store.RestoreDefault(steps, true);
  ASSERT_EQ(host.Automations.size(), 1u);
  EXPECT_EQ(host.Automations[0].Index, steps);
  EXPECT_FLOAT_EQ(host.Automations[0].Value, 31.0f / 63.0f);

  // 1.0 sets 64 steps, so the next restore without force is a real change: it notifies once and
  // brings back 32.
  plugin.SetParameter(steps, 1.0f);
  host.Automations.clear();
  store.RestoreDefault(steps, false);
  EXPECT_EQ(plugin.Sequencer.Items(0).StepCount(), 32);
  EXPECT_EQ(host.Automations.size(), 1u);

  host.Automations.clear();
  // Every parameter is pushed, in index order 0..71, including those already at their defaults.
  store.RestoreAllDefaults();
  ASSERT_EQ(host.Automations.size(), 72u);
  for (int32_t i = 0; i < 72; ++i) EXPECT_EQ(host.Automations[i].Index, i);
  // AsInteger of Seq3 CC# gives its default 22 (20 + sequence index 2).
  EXPECT_EQ(store.AsInteger(store.Items("Seq3 CC#")), 22);
}

TEST_F(Parameters, MarkStateChangedTouchesParameterZero) {
  // Parameter 0 (Seq1 Active) is set to 0 first, so the touch shows it pushes the current value,
  // not the default.
  plugin.SetParameter(0, 0.0f);
  plugin.MarkStateChanged();
  ASSERT_EQ(host.Automations.size(), 1u);
  EXPECT_EQ(host.Automations[0].Index, 0);
  EXPECT_EQ(host.Automations[0].Value, 0.0f);
  // The push leaves the setting as it was: sequence 1 stays off.
  EXPECT_FALSE(plugin.Sequencer.Items(0).Active());
}

TEST_F(Parameters, TouchParameterSkipsHostsThatTakeItAsAChange) {
  const struct {
    const char* product;
    bool notified;
  } cases[] = {{"Live", false}, {"Bitwig Studio", false}, {"", false}, {"Some DAW", true}};
  for (const auto& c : cases) {
    TVSTPlugin p;
    test::TFakeHost h;
    h.ProductName = c.product;
    // Connect comes before the touch, so any notification reaches this case's own host.
    p.Connect(&h);
    p.TouchParameter("Seq1 Steps");
    ASSERT_EQ(h.Automations.size(), c.notified ? 1u : 0u) << c.product;
    if (c.notified) {
      EXPECT_EQ(h.Automations[0].Index, 1);
      // Seq1 Steps is index 1, and its default pushes 31/63.
      EXPECT_NEAR(h.Automations[0].Value, 0.492f, 0.001f);
    }
  }
  // The name is asked again until the host gives one, then kept.
  host.ProductName = "";
  // An empty name reads as "Unknown" and is not kept, so the next call asks the host again.
  EXPECT_EQ(plugin.HostProductName(), "Unknown");
  host.ProductName = "Some DAW";
  EXPECT_EQ(plugin.HostProductName(), "Some DAW");
  host.ProductName = "Other";
  EXPECT_EQ(plugin.HostProductName(), "Some DAW");
  // Two queries: one answered empty, one with "Some DAW"; the third call is served from the kept
  // name.
  EXPECT_EQ(host.ProductQueries, 2);
}

TEST_F(Parameters, SettingByNameNeedsAKnownName) {
  // By name the value is direct, not 0..1: 7 means 7 steps.
  plugin.SetParameterByName("Seq2 Steps", 7);
  EXPECT_EQ(plugin.Sequencer.Items(1).StepCount(), 7);
  try {
    plugin.SetParameterByName("Seq9 Steps", 7);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown parameter name: Seq9 Steps");
  }
}

TEST_F(Parameters, InitStateResetsSequencesAndSelection) {
  plugin.SetParameter(Index("Seq4 Active"), 1.0f);
  // Sequence 4 is given a step value of 0 so the reset shows; after InitState the step reads 63.
  plugin.Sequencer.Items(3).Steps()[0].SetValue(0);
  plugin.SetSequenceTitle(3, "Bass");
  plugin.SetPresetName("x");
  // A MIDI CC mapping, cleared by InitState as well.
  plugin.SetMidiCC("Seq1 Steps", 7);
  plugin.SelectSequence(3);
  plugin.InitState();
  EXPECT_EQ(plugin.MidiCCList().Count(), 0);
  EXPECT_FALSE(plugin.Sequencer.Items(3).Active());
  EXPECT_EQ(plugin.Sequencer.Items(3).Steps()[0].Value(), 63.0f);
  EXPECT_EQ(plugin.SequenceTitle(3), "Sequence #4");
  EXPECT_EQ(plugin.SelectedSequence(), 0);
  EXPECT_EQ(plugin.PresetName(), "");
  EXPECT_EQ(host.Automations.size(), 72u);  // every default pushed to the host
}

}  // namespace
}  // namespace glimmerax

namespace glimmerax {
namespace {

// The store behind the host face: names found once, a name declared twice keeps its first
// index, and the host's 0..1 view stays finite and inside 0..1 whatever a value holds.
TEST(ParameterStore, NamesAndTheHostsView) {
  // Only the name and range are filled in; everything else is left at the defaults of
  // TParameterProperties.
  auto declaration = [](const char* name, float min, float max) {
    TParameterProperties p;
    p.DisplayName = name;
    p.Min = min;
    p.Max = max;
    return p;
  };
  // The store is exercised alone, with no plugin or host.
  TParameterStore store;
  store.Declare(declaration("A", 1, 64));
  store.Declare(declaration("B", 0, 0));  // no range
  store.Declare(declaration("A", 0, 1));
  // The second "A" is stored at index 2, but lookup returns the first, index 0.
  EXPECT_EQ(store.IndexOf("A"), 0);
  EXPECT_EQ(store.IndexOf("B"), 1);
  EXPECT_EQ(store.IndexOf("a"), -1);
  // Only indices 0..2 are declared.
  EXPECT_THROW(store.Properties(3), EListIndexError);

  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct TCase {
    int32_t Index;
    float Value;
    float Normalized;
  };
  // Normalize is (v − Min) / (Max − Min), clamped: for 1..64, 32.5 gives 31.5 / 63 = 0.5, 100
  // gives 1, −5 gives 0. NaN gives 0 and ±infinity the ends. The zero-width range of index 1 gives
  // 0, and undeclared indices 7 and −1 give 0 without throwing.
  for (const TCase& c : {TCase{0, 1, 0}, TCase{0, 64, 1}, TCase{0, 32.5f, 0.5f}, TCase{0, 100, 1},
                         TCase{0, -5, 0}, TCase{0, nan, 0}, TCase{0, inf, 1}, TCase{0, -inf, 0},
                         TCase{1, 3, 0}, TCase{7, 3, 0}, TCase{-1, 3, 0}})
    EXPECT_EQ(store.Normalize(c.Index, c.Value), c.Normalized) << c.Index << " " << c.Value;
  // Denormalize is Min + n × (Max − Min), clamped: 0 gives 1, 1 and 2 give 64, NaN and −infinity
  // give Min 1, and undeclared index 7 gives 0.
  for (const TCase& c : {TCase{0, 0, 1}, TCase{0, 1, 64}, TCase{0, 2, 64}, TCase{0, nan, 1},
                         TCase{0, -inf, 1}, TCase{7, 0.5f, 0}})
    EXPECT_EQ(store.Denormalize(c.Index, c.Value), c.Normalized) << c.Index << " " << c.Value;
}

}  // namespace
}  // namespace glimmerax
