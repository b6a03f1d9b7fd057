// The processing thread feeds controllers and completes learns while the GUI thread edits
// the map, files learns and loads whole states: ThreadSanitizer watches every access.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "plugin/kvPlugin.h"
#include "support/RecordingDialogs.h"
#include "support/StressFixtures.h"

namespace glimmerax {
namespace {

TEST(MidiMapStress, ProcessingAgainstMapEditsLearnsAndStateLoads) {
  test::TRecordingDialogs dialogs;
  TVSTPlugin plugin;
  plugin.SetDialogService(&dialogs);
  test::TCountingHost host;
  host.Time.Tempo = 120;
  host.Time.Flags = kVstTempoValid | kVstPpqPosValid;  // stopped: learning stays possible
  plugin.Connect(&host);

  // A state with a map, to load over and over.
  TVSTPlugin source;
  source.SetMidiCC("Seq1 Steps", 7);
  source.SetMidiCC("Seq2 Rate", 8);
  source.SetMidiCC("Nowhere", 9);
  const auto chunkSpan = source.HostGetChunk(false);
  const std::vector<uint8_t> chunk(chunkSpan.begin(), chunkSpan.end());

  std::atomic<bool> stop{false};
  std::thread processing([&] {
    float l[64], r[64];
    float* out[2] = {l, r};
    for (int block = 0; !stop.load(std::memory_order_relaxed); ++block) {
      const uint8_t values[] = {7, 8, 9, 20, static_cast<uint8_t>(block % 128)};
      for (uint8_t cc : values) {
        const TVstMidiEvent e = TVstMidiEvent::Make(0xB3, cc, static_cast<uint8_t>(block % 128), 0);
        plugin.ProcessEvents({&e, 1});
      }
      plugin.ProcessReplacing(nullptr, out, 2, 64);
    }
  });

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    switch (i % 6) {
      case 0:
        plugin.LearnToggle();
        plugin.ControlPressLearn("Seq" + std::to_string(i % 8 + 1) + " Steps");
        break;
      case 1:
        plugin.SetMidiCC("Seq3 Order", i % 128);
        break;
      case 2:
        if (plugin.MidiCCList().Count() > 0) plugin.RemoveMidiCC(0);
        break;
      case 3:
        plugin.EditIdle();
        break;
      case 4:
        plugin.HostSetChunk(false, chunk);
        break;
      default:
        plugin.SetToggle();
        plugin.CompleteSetCC("Seq4 Rate", true, i % 128);
        break;
    }
  }
  stop = true;
  processing.join();
  plugin.ApplyLearnCompletions();
  for (int i = 0; i < plugin.MidiCCList().Count(); ++i)
    EXPECT_FALSE(plugin.MidiCCList().Items(i).ParameterName.empty());
  EXPECT_GT(host.Automations.load(), 0);
  plugin.EditIdle();
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{});  // every load was a good one
}

}  // namespace
}  // namespace glimmerax
