// MIDI CC learn, set and teach through the module's MIDI entry, as a host delivers it.
#include <gtest/gtest.h>

#include "plugin/kvMemoryStreamChunk.h"
#include "plugin/kvPlugin.h"
#include "support/FakeHost.h"

namespace glimmerax {
namespace {

class MidiLearn : public ::testing::Test {
 protected:
  TVSTPlugin plugin;
  test::TFakeHost host;

  void SetUp() override { plugin.Connect(&host); }
  void CC(int cc, int value, int channel = 1) {
    const TVstMidiEvent e =
        TVstMidiEvent::Make(static_cast<uint8_t>(0xB0 + channel - 1), static_cast<uint8_t>(cc),
                            static_cast<uint8_t>(value), 0);
    plugin.ProcessEvents({&e, 1});
  }
  int Steps(int seq) const { return plugin.Sequencer.Items(seq).StepCount(); }
  // Learns a controller for a parameter the way the editor drives it.
  void Learn(const std::string& name, int cc, int channel = 1) {
    EXPECT_EQ(plugin.LearnToggle(), "MIDI Learn: Click control");
    EXPECT_EQ(plugin.ControlPressLearn(name), "MIDI Learn: Move MIDI controller");
    CC(cc, 99, channel);
    plugin.EditIdle();
  }
};

TEST_F(MidiLearn, BoundControllersScaleOntoTheParameterRange) {
  plugin.SetMidiCC("Seq1 Steps", 7);
  plugin.SetMidiCC("Seq1 Active", 8);
  const struct {
    int cc, value;
    int steps;
    bool active;
  } cases[] = {{7, 0, 1, true},    {7, 64, 33, true}, {7, 127, 64, true},
               {8, 63, 64, false}, {8, 64, 64, true}, {8, 0, 64, false}};
  for (const auto& c : cases) {
    CC(c.cc, c.value, 16);
    EXPECT_EQ(Steps(0), c.steps) << c.cc << " " << c.value;
    EXPECT_EQ(plugin.Sequencer.Items(0).Active(), c.active) << c.cc << " " << c.value;
  }
  CC(7, 64);
  EXPECT_NEAR(plugin.ParameterValues.Items("Seq1 Steps").Value(), 1 + 63 * 64 / 127.0, 1e-4);
  EXPECT_FALSE(host.Automations.empty());  // every change reaches the host
}

TEST_F(MidiLearn, LearningBindsOnAnyChannelWithoutApplyingTheLearningValue) {
  host.Automations.clear();
  Learn("Seq3 Steps", 7, 5);
  EXPECT_EQ(plugin.LearnMode(), 0);
  EXPECT_EQ(Steps(2), 32);  // the learning message's own value changes nothing
  ASSERT_EQ(plugin.MidiCCList().Count(), 1);
  EXPECT_EQ(plugin.MidiCCList().Items(0).ParameterName, "Seq3 Steps");
  EXPECT_EQ(plugin.MidiCCList().Items(0).CC, 7);
  EXPECT_EQ(plugin.TakeInfoText(), "Seq3 Steps = CC# 7");
  EXPECT_EQ(plugin.TakeInfoText(), "");
  ASSERT_FALSE(host.Automations.empty());  // the state change was announced
  EXPECT_EQ(host.Automations.back().Index, 0);
  CC(7, 127, 2);
  EXPECT_EQ(Steps(2), 64);

  // Learning again replaces the number; the map keeps one item for the parameter.
  Learn("Seq3 Steps", 9);
  ASSERT_EQ(plugin.MidiCCList().Count(), 1);
  EXPECT_EQ(plugin.MidiCCList().Items(0).CC, 9);
  CC(7, 0);
  EXPECT_EQ(Steps(2), 64);
  CC(9, 0);
  EXPECT_EQ(Steps(2), 1);
}

TEST_F(MidiLearn, ABindingWorksBeforeTheGuiFilesIt) {
  plugin.LearnToggle();
  plugin.ControlPressLearn("Seq2 Steps");
  CC(11, 5);
  CC(11, 127);  // no idle in between
  EXPECT_EQ(Steps(1), 64);
  EXPECT_EQ(plugin.MidiCCList().Count(), 0);
  TMemoryStreamChunk chunk;  // a save files pending learns first
  ASSERT_TRUE(plugin.SaveStateToChunk(chunk, nullptr));
  EXPECT_EQ(plugin.MidiCCList().Count(), 1);
}

TEST_F(MidiLearn, TwoParametersFollowOneController) {
  Learn("Seq1 Steps", 20);
  Learn("Seq2 Steps", 20);
  CC(20, 127);
  EXPECT_EQ(Steps(0), 64);
  EXPECT_EQ(Steps(1), 64);
}

TEST_F(MidiLearn, LearnModeWaitsForAPressAndSetModeKeepsDriving) {
  plugin.SetMidiCC("Seq1 Steps", 7);
  plugin.LearnToggle();  // no control pressed yet
  CC(7, 127);
  EXPECT_EQ(Steps(0), 32);
  EXPECT_EQ(plugin.MidiCCList().Count(), 1);
  EXPECT_EQ(plugin.LearnToggle(), "");  // toggled off again
  EXPECT_EQ(plugin.LearnMode(), 0);

  EXPECT_EQ(plugin.SetToggle(), "MIDI Set CC: Click control");
  CC(7, 127);
  EXPECT_EQ(Steps(0), 64);
  EXPECT_EQ(plugin.SetCCInitialValue("Seq4 Rate"), 1);
  EXPECT_EQ(plugin.SetCCInitialValue("Seq1 Steps"), 7);
  EXPECT_EQ(plugin.CompleteSetCC("Seq4 Rate", true, 12.4), "Seq4 Rate = CC# 12");
  EXPECT_EQ(plugin.LearnMode(), 0);
  plugin.SetToggle();
  EXPECT_EQ(plugin.CompleteSetCC("Seq4 Order", false, 30), "");
  EXPECT_EQ(plugin.MidiCCList().IndexOfName("Seq4 Order"), -1);
  CC(12, 127);
  EXPECT_EQ(plugin.Sequencer.Items(3).Rate(), 13);  // "32/1"
}

TEST_F(MidiLearn, TransportStartAndTeachEndLearning) {
  plugin.LearnToggle();
  plugin.ControlPressLearn("Seq1 Steps");
  host.Time.Flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid;
  float l[8], r[8];
  float* out[2] = {l, r};
  plugin.ProcessReplacing(nullptr, out, 2, 8);
  EXPECT_EQ(plugin.LearnMode(), 0);
  EXPECT_EQ(plugin.LearnTarget(), "");
  CC(7, 1);
  EXPECT_EQ(plugin.MidiCCList().Count(), 0);

  plugin.SetToggle();
  EXPECT_EQ(plugin.TeachToggle(20), "MIDI Teach CC: Sending CC#20");
  EXPECT_EQ(plugin.LearnMode(), 0);
  EXPECT_EQ(plugin.TeachCC(), 20);
  EXPECT_EQ(plugin.LearnToggle(), "MIDI Learn: Click control");
  EXPECT_EQ(plugin.TeachCC(), -1);  // entering a learn mode ends teach
  EXPECT_EQ(plugin.TeachToggle(20), "MIDI Teach CC: Sending CC#20");
  EXPECT_EQ(plugin.TeachToggle(20), "");
  EXPECT_EQ(plugin.TeachCC(), -1);
}

TEST_F(MidiLearn, TeachSendsTheShownSequencesChannel) {
  plugin.SetParameterByName("Seq2 Channel", 3);
  plugin.SelectSequence(1);
  plugin.TeachToggle(20);
  float l[8], r[8];
  float* out[2] = {l, r};
  for (int i = 0; i < 3; ++i) plugin.ProcessReplacing(nullptr, out, 2, 8);
  ASSERT_EQ(host.Events.size(), 3u);
  const int expected[] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(host.Events[i].MidiData[0], 0xB2);
    EXPECT_EQ(host.Events[i].MidiData[1], 20);
    EXPECT_EQ(host.Events[i].MidiData[2], expected[i]);
  }
}

TEST_F(MidiLearn, UnknownNamesAreKeptAndSkipped) {
  plugin.SetMidiCC("Seq9 Steps", 7);  // as a stored state may bring
  plugin.SetMidiCC("Seq1 Steps", 7);
  CC(7, 127);
  EXPECT_EQ(Steps(0), 64);
  TMemoryStreamChunk chunk;
  ASSERT_TRUE(plugin.SaveStateToChunk(chunk, nullptr));
  TVSTPlugin other;
  ASSERT_TRUE(other.LoadStateFromChunk(chunk, false, nullptr));
  ASSERT_EQ(other.MidiCCList().Count(), 2);
  EXPECT_EQ(other.MidiCCList().Items(0).ParameterName, "Seq9 Steps");
  const TVstMidiEvent e = TVstMidiEvent::Make(0xB0, 7, 0, 0);
  other.ProcessEvents({&e, 1});
  EXPECT_EQ(other.Sequencer.Items(0).StepCount(), 1);  // the loaded map drives at once

  plugin.RemoveMidiCC(1);
  CC(7, 0);
  EXPECT_EQ(Steps(0), 64);
  plugin.InitState();
  EXPECT_EQ(plugin.MidiCCList().Count(), 0);
}

}  // namespace
}  // namespace glimmerax
